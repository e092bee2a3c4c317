#pragma once
// The cookies of one run, kept as a browser keeps them but in memory only:
// libcurl's cookie engine, shared by every request handle attached to the
// jar, whichever thread runs it. Nothing is read from or written to disk;
// the cookies end with the jar.
//
// The jar is bounded as browsers bound theirs: at most kMaxPerHost cookies
// for one host and kMaxCookies in all, the oldest going first (a cookie a
// server sets again keeps its age). So a server that sets new cookies with
// every answer cannot make the program grow without end.
#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>

namespace tnx::http {

class CookieJar {
public:
    CookieJar();
    ~CookieJar(); // only once no attached handle is left
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    static constexpr int kMaxPerHost = 50;
    static constexpr int kMaxCookies = 3000;

    // Makes the handle send the jar's cookies that belong to its requests and
    // keep the ones its responses set. The cookies earlier responses set
    // beyond the bounds go first, so the request never carries them.
    void attach(void* curlHandle);

private:
    // Removes the oldest cookies beyond the bounds, through `curl`.
    void trim(void* curlHandle);

    void* share_ = nullptr;
    std::mutex mutexes_[8]; // one per kind of shared data libcurl locks
    std::mutex trimMutex_;
    // When each cookie in the jar was first seen (a running count), by its
    // host, path and name.
    std::map<QByteArray, quint64> firstSeen_;
    quint64 seen_ = 0;
};

} // namespace tnx::http
