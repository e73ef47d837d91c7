#pragma once

#include <juce_core/juce_core.h>

// The Hugging Face access token, stored where the runtime's Hugging Face tools read it:
// ~/.cache/huggingface/token, plain text, no line end.
namespace tolvan::launcher
{
// $HOME when it is an absolute path, else the password database's entry; empty when neither is known.
juce::File userHomeFolder();

juce::File tokenFileFor (const juce::File& home);

// Writes the token (trimmed) only its owner may read: missing folders are created 0700, the file goes
// through a temporary created exclusively with mode 0600 beside it and renamed over "token". Refused
// when the home folder is unknown or the token is empty. The error never holds the token.
juce::Result saveHuggingFaceToken (const juce::File& home, const juce::String& token);
} // namespace tolvan::launcher
