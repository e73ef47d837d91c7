#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace tolvan::platform
{
namespace
{
juce::File homeFolder()
{
    return juce::File ("~");
}

juce::File absoluteFolderFromEnvironment (const char* name, const juce::File& fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    // The XDG base-directory rules ignore relative values.
    return juce::File::isAbsolutePath (value) && ! value.startsWith ("~") ? juce::File (value) : fallback;
}

// Reads one entry such as XDG_DOCUMENTS_DIR="$HOME/Documents" from the user-dirs file.
juce::File userDirFromXdgFile (const juce::String& key)
{
    juce::StringArray lines;
    getUserAppDataFolder().getChildFile ("user-dirs.dirs").readLines (lines);

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();

        if (! line.startsWith (key + "="))
            continue;

        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted()
                               .replace ("$HOME", homeFolder().getFullPathName());

        if (juce::File::isAbsolutePath (value))
            return juce::File (value);
    }

    return {};
}
} // namespace

juce::File getDocumentsFolder()
{
    const auto fromUserDirs = userDirFromXdgFile ("XDG_DOCUMENTS_DIR");

    // user-dirs.dirs says "$HOME/" for a disabled folder; that is no documents folder.
    if (fromUserDirs != juce::File() && fromUserDirs != homeFolder())
        return fromUserDirs;

    return homeFolder().getChildFile ("Documents");
}

juce::File getUserAppDataFolder()
{
    return absoluteFolderFromEnvironment ("XDG_CONFIG_HOME", homeFolder().getChildFile (".config"));
}

namespace
{
bool isPrivateFolderOfTheUser (const struct stat& info)
{
    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid();
}

// Makes `folder` exist as a folder of the user's with mode 0700, never following a link at its place.
bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (! folder.getParentDirectory().createDirectory())
        return false;

    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0 || ! isPrivateFolderOfTheUser (info))
        return false;

    return (info.st_mode & 0777) == 0700 || ::chmod (path.toRawUTF8(), 0700) == 0;
}

juce::File userRuntimeFolder()
{
    const auto runtime = absoluteFolderFromEnvironment ("XDG_RUNTIME_DIR", {});
    struct stat info {};

    if (runtime == juce::File() || ::stat (runtime.getFullPathName().toRawUTF8(), &info) != 0
        || ! isPrivateFolderOfTheUser (info) || (info.st_mode & 0077) != 0)
        return {};

    return runtime;
}
} // namespace

juce::File getUserPrivateFolder()
{
    const auto runtime = userRuntimeFolder();
    const auto folder = runtime != juce::File() ? runtime.getChildFile ("tolvan")
                                                : homeFolder().getChildFile (".cache/tolvan-runtime");
    return makePrivateFolder (folder) ? folder : juce::File();
}

juce::File getTempFolder()
{
    // Never the shared /tmp, where another user's file or link could stand at any name we use.
    const auto privateFolder = getUserPrivateFolder();
    return absoluteFolderFromEnvironment ("TMPDIR", privateFolder != juce::File() ? privateFolder : homeFolder());
}

juce::File getSettingsFolder()
{
    return getUserAppDataFolder().getChildFile ("Tolvan");
}

juce::PropertiesFile::Options makeSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tolvan";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;

    // On Linux JUCE places the file at "~/<folderName>/<applicationName><suffix>", and an absolute
    // folder name replaces "~" altogether.
    const auto folder = getSettingsFolder();
    options.folderName = folder.isAChildOf (homeFolder()) ? folder.getRelativePathFrom (homeFolder())
                                                          : folder.getFullPathName();
    return options;
}

juce::String fileNamePart (const juce::String& path)
{
    const auto lastSeparator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (lastSeparator + 1);
}

bool launchDetached (const juce::StringArray& programAndArguments)
{
    if (programAndArguments.isEmpty() || programAndArguments[0].isEmpty())
        return false;

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls follow.
    std::vector<std::string> storage;
    for (const auto& argument : programAndArguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    // A pipe with close-on-exec tells the parent whether exec succeeded: it closes silently on success
    // and carries the errno of a failed exec otherwise.
    int statusPipe[2];
    if (pipe2 (statusPipe, O_CLOEXEC) != 0)
        return false;

    const auto child = fork();

    if (child < 0)
    {
        close (statusPipe[0]);
        close (statusPipe[1]);
        return false;
    }

    if (child == 0)
    {
        // The intermediate child starts a new session and forks the real program, which init adopts,
        // so no zombie is left behind in this process.
        setsid();
        const auto grandchild = fork();

        if (grandchild == 0)
        {
            execvp (argv[0], argv.data());
            const int error = errno;
            [[maybe_unused]] auto written = write (statusPipe[1], &error, sizeof (error));
            _exit (127);
        }

        _exit (grandchild < 0 ? 1 : 0);
    }

    close (statusPipe[1]);
    int intermediateStatus = 0;
    waitpid (child, &intermediateStatus, 0);

    int execError = 0;
    const auto bytesRead = read (statusPipe[0], &execError, sizeof (execError));
    close (statusPipe[0]);

    return WIFEXITED (intermediateStatus) && WEXITSTATUS (intermediateStatus) == 0 && bytesRead == 0;
}

bool openWithDefaultHandler (const juce::String& pathOrAddress)
{
    if (pathOrAddress.isEmpty())
        return false;

    return launchDetached ({ "xdg-open", pathOrAddress });
}

bool revealInFileManager (const juce::File& file)
{
    if (file == juce::File())
        return false;

    return openWithDefaultHandler ((file.isDirectory() ? file : file.getParentDirectory()).getFullPathName());
}

namespace
{
int signalPipe[2] { -1, -1 };
volatile std::sig_atomic_t terminationSignalled = 0;

extern "C" void writeSignalToPipe (int signalNumber)
{
    terminationSignalled = 1;
    const auto savedErrno = errno;
    const auto byte = static_cast<char> (signalNumber);
    [[maybe_unused]] auto written = write (signalPipe[1], &byte, 1);
    errno = savedErrno;
}

std::function<bool()> quitRequestProbe;     // message thread only
double lastProbeTime = -1.0e9;
bool lastProbeAnswer = false;

bool askQuitRequestProbe()
{
    if (! quitRequestProbe || ! juce::MessageManager::existsAndIsCurrentThread())
        return false;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (lastProbeAnswer || now - lastProbeTime >= 100.0)   // a request, once seen, is re-read until it is handled
    {
        lastProbeTime = now;
        lastProbeAnswer = quitRequestProbe();
    }
    return lastProbeAnswer;
}
} // namespace

bool terminationRequested()
{
    return terminationSignalled != 0 || askQuitRequestProbe();
}

void setQuitRequestProbe (std::function<bool()> probe)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    quitRequestProbe = std::move (probe);
    lastProbeTime = -1.0e9;
    lastProbeAnswer = false;
}

void quitOnTerminationSignals (std::function<void()> onQuitRequest)
{
    if (signalPipe[0] >= 0 || pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [callback = std::move (onQuitRequest)] (int fd)
    {
        char drained[16];
        while (read (fd, drained, sizeof (drained)) > 0) {}

        if (callback)
            callback();
    });

    struct sigaction action {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}
bool writeWholly (int fileDescriptor, const void* data, size_t size)
{
    // SIGPIPE is held back for this thread while it writes; one that the write raised is taken from the
    // pending set before it is let through again, unless it was already pending before.
    sigset_t pipeSignal, previousMask, pendingBefore;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    sigpending (&pendingBefore);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, &previousMask);

    auto* next = static_cast<const char*> (data);
    bool written = true;
    int failure = 0;
    while (size > 0)
    {
        const auto count = ::write (fileDescriptor, next, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            written = false;
            failure = errno;
            break;
        }
        next += count;
        size -= (size_t) count;
    }

    if (failure == EPIPE && ! sigismember (&pendingBefore, SIGPIPE))
    {
        const timespec noWait {};
        while (sigtimedwait (&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
    }

    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    return written;
}
} // namespace tolvan::platform
