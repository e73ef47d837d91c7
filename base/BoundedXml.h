#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// XML from outside (project documents, templates, the settings file, device and plug-in lists, plug-in
// states) is parsed only when JUCE's parser can take it safely: the parser descends once per level of
// elements, so a document of forty thousand nested elements exhausts the stack. The text is first read
// through a strict well-formedness check that counts the nesting; a document that check cannot vouch for
// (a document type declaration, whose entities can expand into elements, or any malformed markup, which
// JUCE reads in ways of its own) is refused before JUCE sees it.
namespace tolvan
{
constexpr int maxXmlNesting = 256;

// The document's root element, or null with `error` saying why ("The XML ..." when the text was refused
// before parsing, "The file is not valid XML: ..." when JUCE's parser failed).
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, juce::String& error,
                                                   int maxNesting = maxXmlNesting);

// The same for a file's text; a missing or unreadable file gives null with the reason.
std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File&, juce::String& error,
                                                      int maxNesting = maxXmlNesting);
} // namespace tolvan
