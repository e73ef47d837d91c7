#include "base/BoundedXml.h"

#include <cstring>
#include <vector>

namespace tolvan
{
namespace
{
using Text = juce::String::CharPointerType;

// The characters JUCE's parser takes into tag, attribute and entity names (ASCII letters and digits,
// "_", "-", ":" and ".", and letters and digits from U+00A0 on): the check must end a name exactly where
// the parser does.
bool isNameCharacter (juce::juce_wchar c)
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
}

bool startsWith (Text p, const char* literal)
{
    return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (literal), (int) std::strlen (literal)) == 0;
}

// Reads a document as JUCE's parser would, but iteratively, accepting only well-formed markup, where
// the parser's reading is the document's plain structure. Stops after the root element's end, as the
// parser does.
class WellFormednessCheck
{
public:
    WellFormednessCheck (const juce::String& textToCheck, int nestingLimit)
        : start (textToCheck.getCharPointer()), p (start), maxNesting (nestingLimit) {}

    // Empty when the document is well formed and nested no deeper than the limit; otherwise why not.
    juce::String run()
    {
        skipWhitespaceCommentsAndInstructions();
        if (! problem.isEmpty())
            return problem;
        if (startsWith (p, "<!DOCTYPE"))
            return "The XML declares a document type, which no file of this program has.";
        if (*p != '<')
            return "The text is not an XML document (it has no root element).";

        readStartTag();
        while (problem.isEmpty() && ! openElements.empty())
            readContent();
        return problem;
    }

private:
    const Text start;
    Text p;
    const int maxNesting;
    std::vector<juce::String> openElements;
    juce::String problem;

    void fail (const juce::String& what)
    {
        if (problem.isNotEmpty())
            return;
        int line = 1;
        for (auto q = start; q.getAddress() < p.getAddress() && ! q.isEmpty(); ++q)
            line += *q == '\n' ? 1 : 0;
        problem = "The file is not well-formed XML: " + what + " (line " + juce::String (line) + ").";
    }

    void skipWhitespace()
    {
        while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    }

    // Moves past `terminator`, searched from `offset` characters on; false (with the problem) when it is missing.
    bool skipPast (int offset, const char* terminator, const char* what)
    {
        p += offset;
        const auto found = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (found < 0)
        {
            fail (juce::String ("an unterminated ") + what);
            return false;
        }
        p += found + (int) std::strlen (terminator);
        return true;
    }

    // Comments and processing instructions (the XML declaration among them) at `p`, if any.
    bool skipCommentOrInstruction()
    {
        if (startsWith (p, "<!--"))
            return skipPast (4, "-->", "comment");
        if (startsWith (p, "<?"))
            return skipPast (2, "?>", "processing instruction");
        return false;
    }

    void skipWhitespaceCommentsAndInstructions()
    {
        for (;;)
        {
            skipWhitespace();
            if (! skipCommentOrInstruction())
                return;
        }
    }

    juce::String readName()
    {
        const auto nameStart = p;
        while (isNameCharacter (*p))
            ++p;
        return juce::String (nameStart, p);
    }

    // "&name;", "&#digits;" or "&#xhex;" at `p`: the parser ends a reference at the next ";", wherever
    // that is, so a bare "&" could make it step over markup the check has counted.
    void readReference()
    {
        ++p;
        bool wellFormed = false;
        if (*p == '#')
        {
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            int digits = 0;
            while (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p))
            {
                ++p;
                ++digits;
            }
            wellFormed = digits > 0 && digits <= (hex ? 6 : 7);
        }
        else
        {
            wellFormed = readName().isNotEmpty();
        }

        if (! wellFormed || *p != ';')
        {
            fail ("a malformed character or entity reference");
            return;
        }
        ++p;
    }

    void readAttribute()
    {
        readName();
        skipWhitespace();
        if (*p != '=')
            return fail ("an attribute without a value");
        ++p;
        skipWhitespace();
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return fail ("an attribute value without quotes");
        ++p;
        while (problem.isEmpty() && *p != quote)
        {
            if (p.isEmpty())
                return fail ("an unterminated attribute value");
            if (*p == '&')
                readReference();
            else
                ++p;
        }
        ++p;
    }

    // At "<name": reads the start tag; an element that stays open is pushed.
    void readStartTag()
    {
        ++p;
        const auto name = readName();
        if (name.isEmpty())
            return fail ("a tag without a name");
        if ((int) openElements.size() >= maxNesting)
        {
            problem = "The XML is nested deeper than " + juce::String (maxNesting) + " levels.";
            return;
        }

        while (problem.isEmpty())
        {
            skipWhitespace();
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                return;
            }
            if (*p == '>')
            {
                ++p;
                openElements.push_back (name);
                return;
            }
            if (! isNameCharacter (*p))
                return fail (p.isEmpty() ? juce::String ("a document that ends inside <" + name + ">")
                                         : "an unexpected character in <" + name + ">");
            readAttribute();
        }
    }

    void readEndTag()
    {
        p += 2;
        const auto name = readName();
        skipWhitespace();
        if (*p != '>' || name != openElements.back())
            return fail ("</" + name + "> where </" + openElements.back() + "> belongs");
        ++p;
        openElements.pop_back();
    }

    // One piece of an open element's content: text, a reference, markup or a child's start tag.
    void readContent()
    {
        const auto c = *p;
        if (c == 0)
            return fail ("<" + openElements.back() + "> is never closed");
        if (c == '&')
            return readReference();
        if (c != '<')
        {
            ++p;
            return;
        }

        // JUCE's parser loops for ever on an instruction followed by text inside an element, and no file
        // of this program has one there.
        if (startsWith (p, "<?"))
            return fail ("a processing instruction inside an element");
        if (skipCommentOrInstruction())
            return;
        if (startsWith (p, "<![CDATA["))
            skipPast (9, "]]>", "CDATA section");
        else if (p[1] == '/')
            readEndTag();
        else if (p[1] == '!')
            fail ("a declaration inside an element");
        else
            readStartTag();
    }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, juce::String& error, int maxNesting)
{
    if (const auto problem = WellFormednessCheck (text, maxNesting).run(); problem.isNotEmpty())
    {
        error = problem;
        return {};
    }

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr)
        error = "The file is not valid XML: " + document.getLastParseError();
    return root;
}

std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, juce::String& error, int maxNesting)
{
    if (! file.existsAsFile())
    {
        error = "The file does not exist: " + file.getFullPathName();
        return {};
    }

    juce::FileInputStream in (file);
    if (in.failedToOpen())
    {
        error = "The file cannot be read: " + in.getStatus().getErrorMessage();
        return {};
    }
    return parseBoundedXml (in.readEntireStreamAsString(), error, maxNesting);
}
} // namespace tolvan
