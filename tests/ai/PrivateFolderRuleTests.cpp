// The workstation and the stand-in sidecar find the sidecar's secret without being told where it is:
// both compute the user's private folder by the same rule. Checked here against each other, case by case.
#include "platform/Platform.h"
#include "platform/SidecarSecret.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
class PrivateFolderRule : public tolvan::test::IsolatedHomeTest
{
protected:
    // What the stand-in's own code says, run the way the stand-in runs: a Python child of this process.
    static juce::String standinAnswer (const juce::String& expression)
    {
        juce::ChildProcess python;
        const auto code = "import sys; sys.path.insert(0, '" TOLVAN_SIDECAR_SCRIPTS "'); "
                          "from tolvan_standin.secret import secret_file_name, user_private_folder; print("
                          + expression + ")";
        if (! python.start (juce::StringArray { TOLVAN_PYTHON, "-B", "-c", code }))
            return "<did not start>";
        const auto output = python.readAllProcessOutput();
        return python.getExitCode() == 0 ? output.trim() : "<failed> " + output;
    }
};

TEST_F (PrivateFolderRule, WorkstationAndStandinAgreeOnTheFolderAndTheSecretsName)
{
    const auto shared = temp.file ("shared-run");
    shared.createDirectory();
    ::chmod (shared.getFullPathName().toRawUTF8(), 01777);
    const auto linked = temp.file ("linked-run");
    linked.createDirectory();
    ::chmod (linked.getFullPathName().toRawUTF8(), 0700);
    const auto elsewhere = temp.file ("elsewhere");
    elsewhere.createDirectory();
    ::symlink (elsewhere.getFullPathName().toRawUTF8(), linked.getChildFile ("tolvan").getFullPathName().toRawUTF8());

    const auto runtime = runtimeHome().getFullPathName();
    const juce::String cases[] = {
        runtime,                                 // a login session's runtime folder
        runtime + "/",                           // the same, written with a trailing slash
        {},                                      // unset: the home folder's cache
        "relative/run",                          // relative values are ignored
        temp.file ("missing").getFullPathName(), // a folder that is not there
        shared.getFullPathName(),                // open to others
        linked.getFullPathName(),                // its "tolvan" is a link: no private folder at all
    };
    for (const auto& value : cases)
    {
        SCOPED_TRACE ("XDG_RUNTIME_DIR=" + value);
        if (value.isEmpty())
            environment.unset ("XDG_RUNTIME_DIR");
        else
            environment.set ("XDG_RUNTIME_DIR", value);

        const auto workstation = tolvan::platform::getUserPrivateFolder();
        EXPECT_EQ (standinAnswer ("user_private_folder() or ''"), workstation.getFullPathName());
    }

    environment.set ("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ (standinAnswer ("secret_file_name(8001)"), tolvan::platform::sidecarSecretFile (8001).getFileName());
    EXPECT_EQ (runtimeHome().getChildFile ("tolvan/sidecar-8001.secret"), tolvan::platform::sidecarSecretFile (8001));
}
} // namespace
