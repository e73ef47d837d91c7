/*
 * Runs a Python server as a forked child and talks to it over HTTP on the loopback address. The
 * constructor learns the port from the first line the child prints, looks up the secret by that
 * port, then leaves a thread reading the rest of the output. Control calls go through one JSON
 * helper that carries the secret. Stopping ends the child first, which closes its end of the pipe
 * and so lets the reading thread finish.
 */
#include "tests/support/StandinSidecar.h"

#include "platform/SidecarSecret.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#ifndef TOLVAN_PYTHON
 #define TOLVAN_PYTHON "python3"
#endif
#ifndef TOLVAN_STANDIN_MANAGER
 #error "TOLVAN_STANDIN_MANAGER must name sidecar/scripts/acestep_ram_manager.py"
#endif

namespace tolvan::test
{
namespace
{
// Blocks until a newline or the end of the pipe. A child that exits before printing gives an empty
// line, which leaves the port at 0 and isRunning() false.
juce::String readLine (int fd)
{
    juce::String line;
    char c = 0;
    while (::read (fd, &c, 1) == 1 && c != '\n')
        line += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    return line;
}

// A failed connection and a reply that isn't JSON both come back as a void var, so callers can't
// tell them apart.
juce::var httpJson (const juce::String& method, const juce::String& address, const juce::String& secret, const juce::var& body)
{
    auto url = juce::URL (address);
    const bool post = method == "POST";
    if (post)
        url = url.withPOSTData (juce::JSON::toString (body, true));
    juce::WebInputStream stream (url, post);
    const juce::String headers = (post ? "Content-Type: application/json\r\n" : "") + juce::String ("Authorization: Bearer ") + secret + "\r\n";
    stream.withExtraHeaders (headers).withConnectionTimeout (5000);
    if (! stream.connect (nullptr))
        return {};
    return juce::JSON::parse (stream.readEntireStreamAsString());
}
} // namespace

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        object->setProperty (key, value);
    return juce::var (object);
}

StandinSidecar::StandinSidecar (const juce::StringArray& extraArguments, const juce::File& workingFolder)
{
    folder = juce::File::createTempFile ("standin");
    folder.createDirectory();
    const auto cwd = workingFolder == juce::File() ? folder : workingFolder;

    std::vector<std::string> args { TOLVAN_PYTHON, "-B", TOLVAN_STANDIN_MANAGER, "--port", "0", "--test-controls",
                                    "--task-seconds", "0", "--output-dir", folder.getChildFile ("outputs").getFullPathName().toStdString() };
    folder.getChildFile ("outputs").createDirectory();
    for (const auto& a : extraArguments)
        args.push_back (a.toStdString());

    int fds[2];
    if (::pipe (fds) != 0)
        return;
    pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (fds[1], STDOUT_FILENO);
        ::close (fds[0]);
        ::close (fds[1]);
        if (::chdir (cwd.getFullPathName().toRawUTF8()) != 0)
            ::_exit (126);
        for (auto* name : { "TOLVAN_STANDIN_TASK_SECONDS", "TOLVAN_STANDIN_RESULT_STYLE", "TOLVAN_STANDIN_OUTPUT_DIR" })
            ::unsetenv (name);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (fds[1]);
    // The parent has closed its own write end by now: otherwise read would never report the end of
    // the output, and stop() would hang in join().
    outputFd = fds[0];
    if (pid < 0)
        return;
    const auto first = readLine (outputFd).trim();
    if (first.containsOnly ("0123456789") && first.isNotEmpty())
        port = first.getIntValue();
    secret = tolvan::platform::readSidecarSecret (tolvan::platform::sidecarSecretFile (port));
    // A pipe nobody reads fills up and then blocks the child's next write.
    drain = std::thread ([this] { drainOutput(); });
}

StandinSidecar::~StandinSidecar()
{
    stop();
    folder.deleteRecursively();
}

void StandinSidecar::drainOutput()
{
    char buffer[4096];
    while (::read (outputFd, buffer, sizeof (buffer)) > 0)
    {
    }
}

int StandinSidecar::stop()
{
    if (pid <= 0)
        return -1;
    ::kill (pid, SIGTERM);
    int status = 0, code = -1;
    // Polls 100 times with 50 ms between, so about 5 s of grace before SIGKILL. A child that dies
    // from a signal also gives -1, as only a normal exit has a code.
    for (int i = 0; i < 100; ++i)
    {
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            break;
        }
        juce::Thread::sleep (50);
        if (i == 99)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
        }
    }
    // Makes a second call, such as the destructor's after a test's own, return -1 without
    // signalling a pid the system may have reused.
    pid = -1;
    port = 0;
    if (drain.joinable())
        drain.join();
    ::close (outputFd);
    outputFd = -1;
    return code;
}

juce::var StandinSidecar::control (const juce::String& method, const juce::String& path, const juce::var& body)
{
    return httpJson (method, baseUrl() + path, secret, body);
}

void StandinSidecar::addFault (const juce::var& fault)
{
    configure (jsonObject ({ { "faults", juce::Array<juce::var> { fault } } }));
}

juce::Array<juce::var> StandinSidecar::requestsTo (const juce::String& path)
{
    const auto reply = control ("GET", "/_standin/requests?path=" + juce::URL::addEscapeChars (path, false));
    juce::Array<juce::var> found;
    // A failed request gives no array here, so the result is empty, just as when nothing was
    // recorded.
    if (auto* list = reply["requests"].getArray())
        for (const auto& r : *list)
            found.add (r);
    return found;
}
} // namespace tolvan::test
