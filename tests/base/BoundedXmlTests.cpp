#include "base/BoundedXml.h"

#include <gtest/gtest.h>

namespace
{
juce::String nested (int levels, const juce::String& open = "<a>", const juce::String& close = "</a>")
{
    return juce::String::repeatedString (open, levels) + juce::String::repeatedString (close, levels);
}

// Each case would take JUCE's parser `levels` deep, although some hide the nesting from a check that
// only counts tags: the check must refuse them all before the parser runs (a crash fails the test).
TEST (BoundedXml, RefusesDeepNestingBeforeParsing)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };
    const Case cases[] = {
        { "at the limit", nested (tolvan::maxXmlNesting), true },
        { "one level past the limit", nested (tolvan::maxXmlNesting + 1), false },
        { "one self-closed level past the limit", nested (tolvan::maxXmlNesting).replace ("</a>", "<b/></a>"), false },
        { "forty thousand levels", "<?xml version=\"1.0\"?>\n" + nested (40000, "<EDIT x=\"1\">", "</EDIT>"), false },
        // The parser steps from a bare "&" to the next ";", over any end tags in between.
        { "end tags hidden behind a bare ampersand", juce::String::repeatedString ("<a>& </a>;", 40000), false },
        // The parser skips comments inside a start tag, so a "/>" there does not close the element.
        { "a self-close inside a comment in a tag", juce::String::repeatedString ("<a <!-- /> --> >", 40000), false },
        // A stray quote in a tag makes the parser give up on that element and read what follows as
        // siblings; a check that took the quote for an attribute would skip the elements after it.
        { "elements behind a stray quote", "<r><a \"" + nested (40000, "<b>", "</b>") + "\"></a></r>", false },
        // Entities of a document type can expand into elements the text does not show.
        { "a document type", "<!DOCTYPE a [<!ENTITY e \"<b>&e;</b>\">]><a>&e;</a>", false },
        { "end tags hidden in an attribute", "<r>" + juce::String::repeatedString ("<a x=\"</a>\">", 40000) + "</r>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        const auto parsed = tolvan::parseBoundedXml (c.text, error);
        EXPECT_EQ (parsed != nullptr, c.accepted) << error;
        EXPECT_EQ (error.isEmpty(), c.accepted) << error;
    }

    juce::String error;
    EXPECT_EQ (tolvan::parseBoundedXml (nested (40000), error), nullptr);
    EXPECT_EQ (error, "The XML is nested deeper than 256 levels.");
}

// Whatever JUCE itself writes reads back as JUCE's own parser reads it.
TEST (BoundedXml, ReadsWhatJuceWritesAsJuceDoes)
{
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", juce::String::fromUTF8 ("odd \"text\" & <markup> 'quoted' \xc3\xa9\t\n"));
    value->setAttribute ("val", "]]> --> ?> &amp;");
    value->addTextElement ("a < b & c > d");
    auto* deep = root.createNewChildElement ("element.x-y_z:1");
    for (int i = 0; i < 50; ++i)
        deep = deep->createNewChildElement ("LEVEL");
    deep->setAttribute ("n", 50);

    for (const auto& text : { root.toString(), root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
                              "<!-- c --><?pi x?>\r\n" + root.toString (juce::XmlElement::TextFormat().withoutHeader()),
                              juce::String ("<?p <e> ?><a><![CDATA[<b></c>]]><!-- <d> -->&#60;&#x3C;&lt;&unknown;</a>") })
    {
        juce::String error;
        const auto bounded = tolvan::parseBoundedXml (text, error);
        const auto plain = juce::parseXML (text);
        ASSERT_NE (bounded, nullptr) << error << "\n" << text;
        ASSERT_NE (plain, nullptr);
        EXPECT_TRUE (bounded->isEquivalentTo (plain.get(), false)) << text;
    }
}

TEST (BoundedXml, RefusesMalformedMarkupWithTheLine)
{
    const char* const texts[] = {
        "", "just words", "<a>", "<a></b>", "<a x=1/>", "<a x></a>", "<a>&#;</a>", "<a>R & B</a>", "<a><!-- </a>",
        "< a/>", "<a><!ELEMENT b></a>", "<a x=\"1\"",
        "<a><?p?>x</a>", // JUCE's parser would loop for ever on it
    };
    for (const auto* text : texts)
    {
        juce::String error;
        EXPECT_EQ (tolvan::parseBoundedXml (text, error), nullptr) << text;
        EXPECT_TRUE (error.startsWith ("The ")) << text << ": " << error;
    }

    juce::String error;
    tolvan::parseBoundedXml ("<a>\n<b>\n</c></a>", error);
    EXPECT_TRUE (error.contains ("(line 3)")) << error;
}

TEST (BoundedXml, ReadsFilesAndSaysWhyNot)
{
    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ROOT a=\"1\"><CHILD/></ROOT>\n"));
    juce::String error;
    const auto xml = tolvan::readBoundedXmlFile (file, error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_NE (xml->getChildByName ("CHILD"), nullptr);

    ASSERT_TRUE (file.replaceWithText (nested (1000)));
    EXPECT_EQ (tolvan::readBoundedXmlFile (file, error), nullptr);
    EXPECT_TRUE (error.contains ("nested deeper")) << error;
    file.deleteFile();

    EXPECT_EQ (tolvan::readBoundedXmlFile (file, error), nullptr);
    EXPECT_TRUE (error.contains (file.getFullPathName())) << error;
}
} // namespace
