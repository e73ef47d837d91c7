// Opening a project document: the XML reader, its checks and repairs, and building the edit from it.
#include "tests/fuzz/FuzzEngineSupport.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& daw = tolvan::fuzz::engine();
    const auto document = tolvan::fuzz::workFolder().getChildFile ("Project/Project.tolvan");
    document.getParentDirectory().createDirectory();
    tolvan::fuzz::writeInput (document, data, size);
    daw.openProject (document);
    tolvan::fuzz::settleMessages();
    return 0;
}
