// The workstation's command line: "--project" and "--script" with quoted values, relative paths taken
// from the working folder.
#include "app/StartupCommandLine.h"
#include "tests/fuzz/FuzzEngineSupport.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto parsed = StartupCommandLine::parse (tolvan::fuzz::textOf (data, size), tolvan::fuzz::workFolder());
    parsed.configForImmediateMainWindow();
    return 0;
}
