#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// Loopback ports that nothing listens on right now, for servers a test starts: its servers never depend
// on a fixed port being free (the user's own programs may hold any of them).
namespace tolvan::test
{
// `count` different ports, each bound once by the system's choice and released again.
inline std::vector<int> findFreeLoopbackPorts (int count)
{
    std::vector<int> sockets, ports;
    for (int i = 0; i < count; ++i)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            if (fd >= 0)
                ::close (fd);
            break;
        }
        sockets.push_back (fd);
        ports.push_back (ntohs (address.sin_port));
    }
    for (const int fd : sockets)
        ::close (fd);
    return ports;
}
} // namespace tolvan::test
