// The replay driver: runs a fuzz target over its committed corpus and then over a fixed number of
// seeded mutations of it, under the normal compiler, so CI replays every target on every run without
// libFuzzer. A crash leaves the input that caused it in the working folder as crash-<target>-<n>.
//
//   fuzz_replay_<target> [--mutations N] [--seed S] [--max-size BYTES] [--dict FILE] <folder or file>...
//
// The dictionary uses libFuzzer's format (one "token" per line, \xNN escapes), so the same file serves
// both drivers.

#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Runs the linked fuzz target over each corpus file and then over seeded mutations of them, all in
// one process. main parses the options, installs the crash handlers, loads the whole corpus into
// memory and passes every input through runOne, which publishes it in two globals for the signal
// handler to save. The Mutator draws from one seeded generator, so the same seed, corpus,
// dictionary and size limit give the same inputs again. The weak definitions here are defaults
// that a target replaces by defining the same function.
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int*, char***) { return 0; }
// Optional: targets that keep state for the whole run release it here, before static destruction.
extern "C" __attribute__ ((weak)) void TolvanFuzzCleanup() {}

namespace
{
using Bytes = std::vector<uint8_t>;

struct Options
{
    long mutations = 0;
    unsigned long long seed = 1;
    // Limits mutated inputs only; corpus files run at their full size.
    size_t maxSize = 64 * 1024;
    std::string dictionary;
    std::vector<std::string> inputs;
    std::string targetName;
};

// The input being run, for the crash handler (which may only use async-signal-safe calls).
const Bytes* currentInput = nullptr;
// Filled in by runOne before the target starts, because formatting a name is not
// async-signal-safe.
char crashFileName[256] = {};

void writeCrashInput (int signal)
{
    // Null outside a target call, so a crash while loading the corpus or cleaning up writes no
    // file.
    if (currentInput != nullptr)
    {
        const int fd = ::open (crashFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            [[maybe_unused]] auto written = ::write (fd, currentInput->data(), currentInput->size());
            ::close (fd);
        }
        const char message[] = "fuzz replay: the target crashed; its input is in ";
        [[maybe_unused]] auto a = ::write (2, message, sizeof (message) - 1);
        [[maybe_unused]] auto b = ::write (2, crashFileName, std::strlen (crashFileName));
        [[maybe_unused]] auto c = ::write (2, "\n", 1);
    }
    // Restoring the default action and raising the signal again makes the process still die by it,
    // so the caller sees a crash and not a normal exit.
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

void installCrashHandlers()
{
    // SIGABRT matters as much as the memory faults: targets report a broken rule by calling
    // std::abort.
    for (int s : { SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL })
        std::signal (s, writeCrashInput);
}

bool readWholeFile (const std::string& path, Bytes& out)
{
    FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return false;
    // Replaces what the caller's buffer held; an empty file is a success with no bytes.
    out.clear();
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), f)) > 0;)
        out.insert (out.end(), buffer, buffer + n);
    std::fclose (f);
    return true;
}

// libFuzzer dictionary lines: optional name=, then a double-quoted token with \\, \" and \xNN escapes.
std::vector<Bytes> readDictionary (const std::string& path)
{
    std::vector<Bytes> tokens;
    Bytes text;
    // Without tokens the Mutator inserts random bytes where it would have used one.
    if (path.empty() || ! readWholeFile (path, text))
        return tokens;

    std::string all (text.begin(), text.end());
    size_t lineStart = 0;
    while (lineStart < all.size())
    {
        auto lineEnd = all.find ('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = all.size();
        const auto line = all.substr (lineStart, lineEnd - lineStart);
        // Moves on before the checks below, since their continue would otherwise read the same
        // line for ever.
        lineStart = lineEnd + 1;

        // The first and last quotes bound the token, so a name before them is dropped: kw="RIFF"
        // gives RIFF. A line with a single quote has close equal to open and is skipped.
        const auto open = line.find ('"');
        const auto close = line.rfind ('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;

        Bytes token;
        for (size_t i = open + 1; i < close; ++i)
        {
            if (line[i] == '\\' && i + 1 < close)
            {
                // Both hex digits must lie before the closing quote; otherwise the x is taken as a
                // plain character.
                if (line[i + 1] == 'x' && i + 3 < close)
                {
                    token.push_back ((uint8_t) std::stoi (line.substr (i + 2, 2), nullptr, 16));
                    // Together with the loop's own step this passes the backslash, the x and both
                    // digits: \x41B gives the byte 0x41, then B.
                    i += 3;
                }
                else
                {
                    token.push_back ((uint8_t) line[++i]);
                }
            }
            else
            {
                token.push_back ((uint8_t) line[i]);
            }
        }
        tokens.push_back (token);
    }
    return tokens;
}

std::vector<std::string> filesIn (const std::string& path)
{
    const juce::File f (juce::String::fromUTF8 (path.c_str()));
    // A path that is not a folder is returned unchecked, so a missing file is reported by main
    // when it fails to open.
    if (! f.isDirectory())
        return { path };

    std::vector<std::string> files;
    for (const auto& entry : juce::RangedDirectoryIterator (f, false, "*", juce::File::findFiles))
        files.push_back (entry.getFile().getFullPathName().toStdString());
    std::sort (files.begin(), files.end()); // the same order on every machine, so a seed means one thing
    return files;
}

// A small set of mutations in the spirit of libFuzzer's: bit and byte changes, interesting integers,
// inserted, erased and repeated ranges, dictionary tokens and splices of another corpus entry.
class Mutator
{
public:
    Mutator (unsigned long long seed, std::vector<Bytes> dictionary, size_t maxSize)
        : random (seed), tokens (std::move (dictionary)), maxSize (maxSize) {}

    Bytes mutate (const std::vector<Bytes>& corpus)
    {
        // Works on a copy, so the corpus stays intact for later mutations and splices. An empty
        // corpus starts from no bytes.
        Bytes data = corpus.empty() ? Bytes() : corpus[below (corpus.size())];
        const auto steps = 1 + below (4);
        for (size_t i = 0; i < steps; ++i)
            mutateOnce (data, corpus);
        // Single steps may overshoot the limit; the cut here enforces it.
        if (data.size() > maxSize)
            data.resize (maxSize);
        return data;
    }

private:
    // Gives 0 to n - 1, and 0 for an empty range instead of dividing by zero, so callers must
    // still check for emptiness before indexing. Plain modulo gives the same result with every
    // standard library, which std::uniform_int_distribution does not promise.
    size_t below (size_t n) { return n == 0 ? 0 : (size_t) (random() % n); }

    void mutateOnce (Bytes& data, const std::vector<Bytes>& corpus)
    {
        switch (below (9))
        {
            case 0: if (! data.empty()) data[below (data.size())] ^= (uint8_t) (1u << below (8)); break;
            case 1: if (! data.empty()) data[below (data.size())] = (uint8_t) random(); break;
            case 2: insertRandomBytes (data); break;
            case 3: eraseRange (data); break;
            case 4: repeatRange (data); break;
            case 5: writeInterestingInteger (data); break;
            case 6: insertToken (data); break;
            case 7: splice (data, corpus); break;
            default: replaceDigitRun (data); break;
        }
    }

    void insertRandomBytes (Bytes& data)
    {
        const auto at = below (data.size() + 1);
        const auto count = 1 + below (8);
        Bytes bytes (count);
        for (auto& b : bytes)
            b = (uint8_t) random();
        data.insert (data.begin() + (long) at, bytes.begin(), bytes.end());
    }

    void eraseRange (Bytes& data)
    {
        if (data.empty())
            return;
        const auto at = below (data.size());
        // At least one byte and never past the end: 10 bytes with at = 7 allow a count of 1 to 3.
        const auto count = 1 + below (std::min<size_t> (data.size() - at, 64));
        data.erase (data.begin() + (long) at, data.begin() + (long) (at + count));
    }

    void repeatRange (Bytes& data)
    {
        if (data.empty())
            return;
        const auto at = below (data.size());
        // The range is copied out first because inserting into data can move its storage and
        // invalidate iterators into it.
        const Bytes range (data.begin() + (long) at, data.begin() + (long) (at + 1 + below (std::min<size_t> (data.size() - at, 32))));
        const auto times = 1 + below (16);
        const auto to = below (data.size() + 1);
        // The size is tested before each copy, so the last one can pass maxSize by up to 31 bytes
        // until mutate cuts it.
        for (size_t i = 0; i < times && data.size() < maxSize; ++i)
            data.insert (data.begin() + (long) to, range.begin(), range.end());
    }

    void writeInterestingInteger (Bytes& data)
    {
        static const uint32_t values[] = { 0, 1, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff, 0x10000,
                                           0x7fffffff, 0x80000000, 0xffffffff, 1000, 44100, 48000, 768001 };
        const auto value = values[below (std::size (values))];
        const auto width = (size_t) 1 << below (3); // 1, 2 or 4 bytes
        if (data.size() < width)
            return;
        // The + 1 lets the integer end exactly on the last byte.
        const auto at = below (data.size() - width + 1);
        const bool bigEndian = below (2) == 0;
        for (size_t i = 0; i < width; ++i)
        {
            // 0x8000 in two bytes becomes 80 00 big-endian and 00 80 little-endian. A value wider
            // than the field keeps its low bytes: 44100 is 0xAC44, so one byte gets 0x44.
            const auto shift = 8 * (bigEndian ? width - 1 - i : i);
            data[at + i] = (uint8_t) (value >> shift);
        }
    }

    void insertToken (Bytes& data)
    {
        if (tokens.empty())
            return insertRandomBytes (data);
        const auto& token = tokens[below (tokens.size())];
        const auto at = below (data.size() + 1);
        // Half the time the token is inserted, otherwise it overwrites bytes in place; data
        // shorter than the token always takes the insertion.
        if (below (2) == 0 || data.size() < token.size())
            data.insert (data.begin() + (long) at, token.begin(), token.end());
        else
            std::copy (token.begin(), token.end(), data.begin() + (long) std::min (at, data.size() - token.size()));
    }

    void splice (Bytes& data, const std::vector<Bytes>& corpus)
    {
        if (corpus.empty())
            return;
        const auto& other = corpus[below (corpus.size())];
        // Keeps a random head of data and appends a random tail of the other entry; either part
        // may be empty.
        const auto cut = below (data.size() + 1);
        const auto from = below (other.size() + 1);
        data.resize (cut);
        data.insert (data.end(), other.begin() + (long) from, other.end());
    }

    // Text formats hide their numbers in digits: replace one run of digits with an extreme value.
    void replaceDigitRun (Bytes& data)
    {
        static const char* const numbers[] = { "0", "-1", "1e300", "-1e300", "1e-300", "nan", "inf", "4294967296",
                                               "9223372036854775808", "1", "999999999999" };
        std::vector<size_t> starts;
        // Records only the first digit of each run, so a long number counts once.
        for (size_t i = 0; i < data.size(); ++i)
            if (data[i] >= '0' && data[i] <= '9' && (i == 0 || data[i - 1] < '0' || data[i - 1] > '9'))
                starts.push_back (i);
        if (starts.empty())
            return insertToken (data);

        const auto start = starts[below (starts.size())];
        auto end = start;
        // The dot is taken along, so 12.5 is replaced whole when its 1 was picked. The 5 is a
        // start of its own, and picking it gives a text such as 12.nan.
        while (end < data.size() && ((data[end] >= '0' && data[end] <= '9') || data[end] == '.'))
            ++end;
        const std::string number = numbers[below (std::size (numbers))];
        data.erase (data.begin() + (long) start, data.begin() + (long) end);
        data.insert (data.begin() + (long) start, number.begin(), number.end());
    }

    // Every draw advances this generator, so adding, removing or reordering draws changes what an
    // existing seed produces.
    std::mt19937_64 random;
    std::vector<Bytes> tokens;
    size_t maxSize;
};

Options parseOptions (int argc, char** argv)
{
    Options options;
    options.targetName = juce::File (juce::String::fromUTF8 (argv[0])).getFileName().toStdString();
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option given last without its value falls through to the inputs and is treated as a
        // path.
        const bool hasValue = i + 1 < argc;
        if (arg == "--mutations" && hasValue)     options.mutations = std::strtol (argv[++i], nullptr, 10);
        else if (arg == "--seed" && hasValue)     options.seed = std::strtoull (argv[++i], nullptr, 10);
        else if (arg == "--max-size" && hasValue) options.maxSize = (size_t) std::strtoull (argv[++i], nullptr, 10);
        else if (arg == "--dict" && hasValue)     options.dictionary = argv[++i];
        else                                      options.inputs.push_back (arg);
    }
    return options;
}

void runOne (const Bytes& input, long index, const Options& options)
{
    std::snprintf (crashFileName, sizeof (crashFileName), "crash-%s-%ld", options.targetName.c_str(), index);
    // The handler reads through this pointer, so the input must outlive the target call; it is
    // cleared straight afterwards.
    currentInput = &input;
    LLVMFuzzerTestOneInput (input.data(), input.size());
    currentInput = nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    installCrashHandlers();
    LLVMFuzzerInitialize (&argc, &argv);

    // Loaded in full before the first run, since a mutation may start from or splice in any entry.
    std::vector<Bytes> corpus;
    for (const auto& input : options.inputs)
        for (const auto& file : filesIn (input))
        {
            Bytes data;
            if (! readWholeFile (file, data))
            {
                std::fprintf (stderr, "fuzz replay: cannot read %s\n", file.c_str());
                return 2;
            }
            corpus.push_back (std::move (data));
        }

    // Numbering continues from the corpus into the mutations: after 10 files the first mutation is
    // number 10, which is also the number in its crash file name.
    long index = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (const auto& input : corpus)
        runOne (input, index++, options);

    Mutator mutator (options.seed, readDictionary (options.dictionary), options.maxSize);
    for (long i = 0; i < options.mutations; ++i)
        runOne (mutator.mutate (corpus), index++, options);

    std::printf ("fuzz replay: %s ran %zu corpus inputs and %ld mutations (seed %llu) in %.1f s\n",
                 options.targetName.c_str(), corpus.size(), options.mutations, options.seed,
                 (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    TolvanFuzzCleanup();
    return 0;
}
