#pragma once
// A small HTTP responder on 127.0.0.1 for tests. It serves canned responses,
// records every request, and misbehaves on command: resets, stalls, short
// bodies, lying Content-Length, slow trickles, missing Date headers.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tnxtest {

struct Request {
    std::string method;
    std::string path; // as requested, query included
    std::map<std::string, std::string> headers; // names in lower case
    int connection = 0; // which accepted connection brought it: 1, 2, ...
    double atMs = 0; // when its head had arrived, in real ms since the server started
    std::string header(const std::string& lowerName) const
    {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Response {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // extra headers
    bool date = true; // send a Date header
    bool contentLength = true; // send Content-Length
    long long contentLengthValue = -1; // announce this instead of body.size()
    // Faults
    bool resetBeforeResponse = false; // RST without answering
    long long closeAfterBytes = -1; // close after this many body bytes
    long long stallAfterBytes = -1; // stop sending after this many body bytes...
    int stallMs = 0; // ...for this long (then close)
    int trickleMs = 0; // delay between chunks of trickleChunk bytes
    int trickleChunk = 1024;
    bool neverEndHeaders = false; // send a status line and hang
    int headerDelayMs = 0; // wait before answering
    std::string raw; // when set: send exactly these bytes, then close

    // A 503 with a short page, asking the client to wait `retryAfter`
    // seconds when that is given.
    static Response busy(int retryAfter = -1)
    {
        Response r;
        r.status = 503;
        r.reason = "Service Unavailable";
        r.body = "<html>busy</html>";
        if (retryAfter >= 0)
            r.headers.push_back({ "Retry-After", std::to_string(retryAfter) });
        return r;
    }

    // Makes this a 206 whose body is the bytes from `first` on of a file of
    // `total` bytes.
    void partOf(long long first, long long total)
    {
        status = 206;
        reason = "Partial Content";
        headers.push_back({ "Content-Range",
            "bytes " + std::to_string(first) + "-" + std::to_string(first + (long long)body.size() - 1) + "/"
                + std::to_string(total) });
    }
};

using Handler = std::function<Response(const Request&, int hitNumber)>;

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const; // http://127.0.0.1:port/path

    // Fixed content at a path (query ignored for matching unless present in `path`).
    void serve(
        const std::string& path, const std::string& body, const std::string& contentType = "application/octet-stream");
    void route(const std::string& path, Handler h);
    // Fallback for unknown paths (default: 404 page).
    void fallback(Handler h);

    std::vector<Request> requests() const;
    int hits(const std::string& path) const;
    // Connections accepted so far. A plain response (its true
    // Content-Length, no fault) keeps its connection open for the next
    // request, as a real server does, unless the request asked to close it
    // or keep-alive is switched off.
    int connections() const { return connections_.load(); }
    void keepAlive(bool on) { keepAlive_.store(on); }
    void clearLog();
    void stop();

private:
    void acceptLoop();
    void handle(int fd, int connection);
    // Answers one request of `head`; false when the connection is done.
    bool answer(int fd, const std::string& head, int connection);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::atomic<int> connections_ { 0 };
    std::atomic<bool> keepAlive_ { true };
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::thread acceptThread_;
    mutable std::mutex mu_;
    std::map<std::string, Handler> routes_;
    Handler fallback_;
    std::map<std::string, int> hits_;
    std::vector<Request> log_;
    std::vector<std::thread> workers_;
};

} // namespace tnxtest
