#include "platform/SingleInstanceLock.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using tolvan::platform::SingleInstanceLock;
using Outcome = SingleInstanceLock::Outcome;

namespace
{
class InstanceLock : public tolvan::test::IsolatedHomeTest
{
protected:
    // A runtime folder as another user's login session would have it.
    juce::File makeRuntimeFolder (const juce::String& name)
    {
        const auto folder = temp.file (name);
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        return folder;
    }
};

TEST_F (InstanceLock, OneHolderPerUserAndFreeAgainWhenItGoes)
{
    EXPECT_EQ (SingleInstanceLock::lockFileFor ("Tolvan"), runtimeHome().getChildFile ("tolvan/Tolvan.lock"));
    EXPECT_FALSE (SingleInstanceLock::isHeldElsewhere ("Tolvan"));

    {
        SingleInstanceLock first ("Tolvan");
        ASSERT_EQ (first.acquire(), Outcome::acquired);
        EXPECT_TRUE (first.isHeld());
        EXPECT_TRUE (SingleInstanceLock::isHeldElsewhere ("Tolvan"));

        SingleInstanceLock second ("Tolvan");
        EXPECT_EQ (second.acquire(), Outcome::heldElsewhere);
        EXPECT_FALSE (second.isHeld());

        // Looking does not take it: the holder keeps it, and another program's lock is apart.
        EXPECT_TRUE (SingleInstanceLock::isHeldElsewhere ("Tolvan"));
        EXPECT_FALSE (SingleInstanceLock::isHeldElsewhere ("Tolvan Launcher"));
        SingleInstanceLock launcher ("Tolvan Launcher");
        EXPECT_EQ (launcher.acquire(), Outcome::acquired);
    }

    EXPECT_FALSE (SingleInstanceLock::isHeldElsewhere ("Tolvan"));
    SingleInstanceLock afterwards ("Tolvan");
    EXPECT_EQ (afterwards.acquire(), Outcome::acquired);
}

TEST_F (InstanceLock, AnotherUsersInstanceStopsNothing)
{
    SingleInstanceLock othersInstance ("Tolvan");
    {
        tolvan::test::ScopedEnvironment otherUser;
        otherUser.set ("XDG_RUNTIME_DIR", makeRuntimeFolder ("other-run").getFullPathName());
        ASSERT_EQ (othersInstance.acquire(), Outcome::acquired);
    }

    EXPECT_FALSE (SingleInstanceLock::isHeldElsewhere ("Tolvan"));
    SingleInstanceLock ours ("Tolvan");
    EXPECT_EQ (ours.acquire(), Outcome::acquired);
}

// A program the holder starts (a helper, a crash reporter) must not keep the lock after the holder has
// gone: the next start would find "already running" for as long as the child lives.
TEST_F (InstanceLock, ChildrenDoNotInheritIt)
{
    pid_t child = 0;
    {
        SingleInstanceLock holder ("Tolvan");
        ASSERT_EQ (holder.acquire(), Outcome::acquired);
        // posix_spawn keeps every descriptor not marked close-on-exec, as a plain fork and exec does.
        char sleepProgram[] = "sleep", seconds[] = "30";
        char* arguments[] = { sleepProgram, seconds, nullptr };
        ASSERT_EQ (posix_spawnp (&child, "sleep", nullptr, nullptr, arguments, environ), 0);
    }

    EXPECT_FALSE (SingleInstanceLock::isHeldElsewhere ("Tolvan"));
    SingleInstanceLock next ("Tolvan");
    EXPECT_EQ (next.acquire(), Outcome::acquired);

    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
}

TEST_F (InstanceLock, WithoutAPrivateFolderNothingIsKnown)
{
    environment.unset ("XDG_RUNTIME_DIR");
    ASSERT_TRUE (home().getChildFile (".cache").replaceWithText ("not a folder"));

    EXPECT_EQ (SingleInstanceLock::lockFileFor ("Tolvan"), juce::File());
    SingleInstanceLock lock ("Tolvan");
    EXPECT_EQ (lock.acquire(), Outcome::unavailable);
    EXPECT_FALSE (SingleInstanceLock::isHeldElsewhere ("Tolvan"));
}
} // namespace
