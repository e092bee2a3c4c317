#pragma once
// What the requests of one run share, as a browser shares it: libcurl's
// connection cache (so consecutive requests to a site go over one kept
// connection), its DNS answers and TLS sessions, and the cookies, kept in
// memory only. One share for every request handle attached to it, whichever
// thread runs it; libcurl locks each kind of data through the mutexes here.
// Nothing is read from or written to disk; it all ends with the session.
//
// The cookies are bounded as browsers bound theirs: at most kMaxPerHost
// cookies for one host and kMaxCookies in all, the oldest going first (a
// cookie a server sets again keeps its age). So a server that sets new
// cookies with every answer cannot make the program grow without end.
#include <QByteArray>

#include <map>
#include <mutex>

namespace tnx::http {

class SharedSession {
public:
    SharedSession();
    ~SharedSession(); // only once no attached handle is left
    SharedSession(const SharedSession&) = delete;
    SharedSession& operator=(const SharedSession&) = delete;

    static constexpr int kMaxPerHost = 50;
    static constexpr int kMaxCookies = 3000;

    // Makes the handle use the session's connections, DNS answers and TLS
    // sessions. With `cookies` it also sends the session's cookies that
    // belong to its requests and keeps the ones its responses set; without,
    // it neither sends nor keeps any. The cookies earlier responses set
    // beyond the bounds go first, so the request never carries them.
    void attach(void* curlHandle, bool cookies);

    // Around each perform of an attached handle: a request made while
    // another one runs on another thread (a site visit during a file, a
    // cancelled transfer still winding down) takes no kept connection and
    // leaves none, since libcurl's shared connection cache is not safe to
    // use from two threads at once. Call leave() once after each begin().
    void begin(void* curlHandle);
    void leave();

private:
    // Removes the oldest cookies beyond the bounds, through `curl`.
    void trim(void* curlHandle);

    std::mutex runningMutex_;
    int running_ = 0;
    void* share_ = nullptr;
    std::mutex mutexes_[8]; // one per kind of shared data libcurl locks
    std::mutex trimMutex_;
    // When each cookie in the jar was first seen (a running count), by its
    // host, path and name.
    std::map<QByteArray, quint64> firstSeen_;
    quint64 seen_ = 0;
};

} // namespace tnx::http
