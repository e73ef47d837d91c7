// A console script file run by the script runner; "run" starts the same script again, so nesting and
// its limit are exercised as well as the line splitting. A script with several "run" lines branches at
// every level, so the target stops starting scripts after a fixed number per input.
#include "app/ConsoleCommandParser.h"
#include "app/ConsoleScriptRunner.h"
#include "tests/fuzz/FuzzEngineSupport.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto script = tolvan::fuzz::writeInput (tolvan::fuzz::workFolder().getChildFile ("input.tolvanscript"), data, size);

    auto& log = ActivityLog::getInstance();
    ConsoleScriptRunner* self = nullptr;
    int nestedRunsLeft = 2 * ConsoleScriptRunner::maxNestingDepth;
    ConsoleScriptRunner runner (log, [&] (const juce::String& line)
    {
        const auto parsed = ConsoleCommandParser::parse (line);
        if (parsed.has_value() && parsed->word == "run" && nestedRunsLeft-- > 0)
            return self->runScript (script);
        return parsed.has_value();
    });
    self = &runner;
    runner.runStartupScript (script);
    log.clear();
    return 0;
}
