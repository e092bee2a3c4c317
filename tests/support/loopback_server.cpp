/*
 * Runs a small HTTP/1.1 server on a loopback port for tests. One accept thread polls the listening
 * socket and starts a worker thread per connection. Each worker reads request heads and passes
 * them to answer, which parses a head, logs it, counts its hit and picks a route or the fallback
 * under mu_. It then calls the handler outside the lock and writes the Response, applying whatever
 * faults it asks for. stop must run before the members go away: it ends the accept loop first,
 * then joins every worker.
 */
#include "loopback_server.h"
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace tnxtest {

namespace {
    void sleepMs(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    void resetClose(int fd)
    {
        // Linger on with a zero timeout makes close send a reset instead of an orderly end.
        linger l { 1, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }

    std::string httpDate()
    {
        char buf[64];
        std::time_t t = std::time(nullptr);
        std::tm tm {};
        gmtime_r(&t, &tm);
        std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        return buf;
    }

    std::string lower(std::string s)
    {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
} // namespace

LoopbackServer::LoopbackServer()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads back which one.
    a.sin_port = 0;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Until fallback() replaces it, unknown paths get a bare 404 page with no Content-Type.
    fallback_ = [](const Request&, int) {
        Response r;
        r.status = 404;
        r.reason = "Not Found";
        r.body = "<html><body>404 Not Found</body></html>";
        return r;
    };
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::stop()
{
    // exchange makes stop run once, so an explicit stop followed by the destructor's call does no
    // double close or join.
    if (stopping_.exchange(true))
        return;
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    if (acceptThread_.joinable())
        acceptThread_.join();
    // The accept thread is already joined, so no worker can be added; swapping under the lock and
    // joining outside it lets workers still in answer take mu_.
    std::vector<std::thread> ws;
    {
        std::lock_guard<std::mutex> g(mu_);
        ws.swap(workers_);
    }
    for (auto& w : ws)
        if (w.joinable())
            w.join();
}

std::string LoopbackServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void LoopbackServer::serve(const std::string& path, const std::string& body, const std::string& contentType)
{
    route(path, [body, contentType](const Request&, int) {
        Response r;
        r.body = body;
        r.headers.push_back({ "Content-Type", contentType });
        return r;
    });
}

void LoopbackServer::route(const std::string& path, Handler h)
{
    std::lock_guard<std::mutex> g(mu_);
    routes_[path] = std::move(h);
}

void LoopbackServer::fallback(Handler h)
{
    std::lock_guard<std::mutex> g(mu_);
    fallback_ = std::move(h);
}

std::vector<Request> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> g(mu_);
    return log_;
}

int LoopbackServer::hits(const std::string& path) const
{
    std::lock_guard<std::mutex> g(mu_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

void LoopbackServer::clearLog()
{
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
    hits_.clear();
}

void LoopbackServer::acceptLoop()
{
    while (!stopping_.load()) {
        pollfd p { listenFd_, POLLIN, 0 };
        // The 100 ms poll timeout bounds how long stop waits for this loop to see stopping_.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Connections are numbered from 1 in accept order; Request::connection carries it.
        const int connection = ++connections_;
        std::lock_guard<std::mutex> g(mu_);
        workers_.emplace_back([this, fd, connection] { handle(fd, connection); });
    }
}

// The requests of one connection, one after another, until a response
// closes it, the client goes, or it has been idle for 30 s.
void LoopbackServer::handle(int fd, int connection)
{
    std::string buffered;
    char buf[4096];
    for (;;) {
        // Reset for each request, so the 30 s limit is per head: 150 empty 200 ms polls in a row
        // close the connection.
        int idleMs = 0;
        while (buffered.find("\r\n\r\n") == std::string::npos && buffered.size() < (1 << 20)) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 200) <= 0) {
                idleMs += 200;
                if (stopping_.load() || idleMs >= 30000) {
                    ::close(fd);
                    return;
                }
                continue;
            }
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0) {
                ::close(fd);
                return;
            }
            buffered.append(buf, size_t(r));
        }
        const size_t end = buffered.find("\r\n\r\n");
        // A head of 1 MiB or more with no blank line ends the connection.
        if (end == std::string::npos) {
            ::close(fd);
            return;
        }
        const std::string head = buffered.substr(0, end + 4);
        // Bytes past the head stay buffered as the start of the next request on this connection.
        buffered.erase(0, end + 4);
        if (!answer(fd, head, connection))
            return;
    }
}

bool LoopbackServer::answer(int fd, const std::string& head, int connection)
{
    Request req;
    req.connection = connection;
    req.atMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    {
        // From "GET /a?b HTTP/1.1" this takes method "GET" and path "/a?b".
        const size_t eol = head.find("\r\n");
        const std::string first = head.substr(0, eol);
        const size_t sp1 = first.find(' ');
        const size_t sp2 = first.find(' ', sp1 + 1);
        req.method = first.substr(0, sp1);
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = eol + 2;
        while (pos < head.size()) {
            const size_t e = head.find("\r\n", pos);
            // An empty line ends the headers.
            if (e == std::string::npos || e == pos)
                break;
            const std::string line = head.substr(pos, e - pos);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string v = line.substr(colon + 1);
                while (!v.empty() && v[0] == ' ')
                    v.erase(0, 1);
                // Names are lower-cased and leading spaces cut from values; a repeated header
                // keeps its last value.
                req.headers[lower(line.substr(0, colon))] = v;
            }
            pos = e + 2;
        }
    }
    Handler h;
    int hit = 0;
    {
        std::lock_guard<std::mutex> g(mu_);
        log_.push_back(req);
        // Hits count the full path, query included, while the route lookup falls back to the path
        // without its query.
        hit = ++hits_[req.path];
        auto it = routes_.find(req.path);
        if (it == routes_.end()) {
            const std::string noQuery = req.path.substr(0, req.path.find('?'));
            it = routes_.find(noQuery);
        }
        // The handler is copied under the lock and called after it is released.
        h = it != routes_.end() ? it->second : fallback_;
    }
    Response r = h(req, hit);
    if (r.headerDelayMs > 0)
        sleepMs(r.headerDelayMs);
    if (r.resetBeforeResponse) {
        resetClose(fd);
        return false;
    }
    if (!r.raw.empty()) {
        // Half-closing and pausing before close lets the client read the raw bytes and see an
        // orderly end.
        sendAll(fd, r.raw.data(), r.raw.size());
        ::shutdown(fd, SHUT_WR);
        sleepMs(20);
        ::close(fd);
        return false;
    }
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    if (r.neverEndHeaders) {
        sendAll(fd, out.data(), out.size());
        // Hangs at most 600 × 100 ms, 60 s, or until stop.
        for (int i = 0; i < 600 && !stopping_.load(); ++i)
            sleepMs(100);
        ::close(fd);
        return false;
    }
    if (r.date)
        out += "Date: " + httpDate() + "\r\n";
    if (r.contentLength)
        out += "Content-Length: "
            + std::to_string(r.contentLengthValue >= 0 ? r.contentLengthValue : (long long)r.body.size()) + "\r\n";
    for (const auto& kv : r.headers)
        out += kv.first + ": " + kv.second + "\r\n";
    // Only a body whose end the client can tell leaves the connection open.
    const bool keep = keepAlive_.load() && r.contentLength && r.contentLengthValue < 0 && r.closeAfterBytes < 0
        && r.stallAfterBytes < 0 && lower(req.header("connection")) != "close" && req.header("content-length").empty()
        && req.header("transfer-encoding").empty() && head.find(" HTTP/1.1\r\n") != std::string::npos;
    // Without keep-alive the response says so, and the connection is closed after the body.
    out += keep ? "\r\n" : "Connection: close\r\n\r\n";
    if (!sendAll(fd, out.data(), out.size())) {
        ::close(fd);
        return false;
    }
    // A HEAD response ends after the head; keep-alive decides whether the connection stays.
    if (req.method == "HEAD") {
        if (keep)
            return true;
        ::close(fd);
        return false;
    }
    size_t limit = r.body.size();
    if (r.closeAfterBytes >= 0 && size_t(r.closeAfterBytes) < limit)
        limit = size_t(r.closeAfterBytes);
    size_t sent = 0;
    const size_t stallAt = r.stallAfterBytes >= 0 ? size_t(r.stallAfterBytes) : size_t(-1);
    while (sent < limit && !stopping_.load()) {
        size_t chunk = r.trickleMs > 0 ? size_t(r.trickleChunk) : size_t(64 * 1024);
        // Trims the chunk to land exactly on the stall point: stallAfterBytes 100 with 1024-byte
        // chunks sends 100 first.
        if (sent < stallAt && sent + chunk > stallAt)
            chunk = stallAt - sent;
        if (chunk > limit - sent)
            chunk = limit - sent;
        if (chunk > 0 && !sendAll(fd, r.body.data() + sent, chunk))
            break;
        sent += chunk;
        if (sent == stallAt) {
            // Waits stallMs in 20 ms steps, ending early on stop, then leaves the loop so the
            // connection closes.
            for (int waited = 0; waited < r.stallMs && !stopping_.load(); waited += 20)
                sleepMs(20);
            break;
        }
        if (r.trickleMs > 0)
            sleepMs(r.trickleMs);
    }
    // Keeps the connection only when the whole body went out.
    if (keep && sent == r.body.size() && !stopping_.load())
        return true;
    // A body cut short by closeAfterBytes is half-closed first, so the client sees end of stream
    // before the close.
    if (r.closeAfterBytes >= 0 && size_t(r.closeAfterBytes) < r.body.size()) {
        ::shutdown(fd, SHUT_WR);
        sleepMs(20);
    }
    ::close(fd);
    return false;
}

} // namespace tnxtest
