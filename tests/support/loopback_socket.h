#pragma once
// Socket pieces the loopback servers share: the tests' threaded server and
// the benchmarks' forking ones. Everything listens on 127.0.0.1 only.
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tnxtest {

// Writes all `n` bytes (a peer that has gone raises no SIGPIPE); false when
// the peer stops taking them.
inline bool sendAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Sends `size` bytes made of `block` over and over; false when the peer
// stops taking them.
inline bool sendRepeated(int fd, const std::vector<char>& block, long long size)
{
    while (size > 0) {
        const size_t n = size_t(std::min<long long>(size, (long long)block.size()));
        if (!sendAll(fd, block.data(), n))
            return false;
        size -= (long long)n;
    }
    return true;
}

// Reads a request up to the blank line that ends its head; false when the
// peer closes first.
inline bool readHead(int fd, std::string& head)
{
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            return false;
        head.append(buf, size_t(r));
    }
    return true;
}

// A server in a child process (so its CPU is not the measured program's):
// listens on a loopback port the system picks, stored in `*port`, and hands
// every connection to `serveOne` in a child of its own. Start it before any
// thread exists; the caller kills the returned process when done. Exits the
// program when the port cannot be had.
inline pid_t startForkingServer(int* port, void (*serveOne)(int fd))
{
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 16) != 0) {
        std::perror("bench server");
        std::exit(2);
    }
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGCHLD, SIG_IGN); // connection children reap themselves
        for (;;) {
            const int fd = ::accept(lfd, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (::fork() == 0) {
                ::close(lfd);
                serveOne(fd);
                ::close(fd);
                ::_exit(0);
            }
            ::close(fd);
        }
    }
    ::close(lfd);
    return pid;
}

} // namespace tnxtest
