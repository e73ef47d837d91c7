/*
 * Names, writes and reads the secret file of one sidecar port. The path comes from the port,
 * createSidecarSecret stores 32 random bytes there as hex text, and readSidecarSecret checks the
 * file's type, owner and mode before it takes the text. Failure comes back as an empty File or
 * String, so callers test the result first.
 */
#include "platform/SidecarSecret.h"

#include "platform/Platform.h"
#include "platform/SafeFileWrite.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform
{
namespace
{
constexpr int maxSecretFileBytes = 4096;
constexpr size_t secretBytes = 32;

bool fillRandom (uint8_t* data, size_t size)
{
    while (size > 0)
    {
        // getrandom may deliver fewer bytes than asked, so the loop advances by what came and asks
        // for the rest.
        const auto got = ::getrandom (data, size, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += got;
        size -= (size_t) got;
    }
    return true;
}
} // namespace

juce::File sidecarSecretFile (int port)
{
    const auto folder = getUserPrivateFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile ("sidecar-" + juce::String (port) + ".secret");
}

juce::String readSidecarSecret (const juce::File& file)
{
    if (file == juce::File())
        return {};
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};

    struct stat info {};
    // One byte over the limit: a longer file reads as 4097 bytes and is refused below, not cut
    // short.
    char buffer[maxSecretFileBytes + 1];
    ssize_t size = -1;
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0)
        size = ::read (fd, buffer, sizeof (buffer));
    ::close (fd);

    if (size <= 0 || size > maxSecretFileBytes)
        return {};
    return juce::String::fromUTF8 (buffer, (int) size).trim();
}

juce::String createSidecarSecret (const juce::File& file)
{
    uint8_t bytes[secretBytes];
    if (file == juce::File() || ! fillRandom (bytes, sizeof (bytes)))
        return {};
    const auto secret = juce::String::toHexString (bytes, (int) sizeof (bytes), 0);
    return writePrivateTextSafely (file, secret) ? secret : juce::String();
}
} // namespace tolvan::platform
