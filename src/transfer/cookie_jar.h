#pragma once
// The cookies of one run, kept as a browser keeps them but in memory only:
// libcurl's cookie engine, shared by every request handle attached to the
// jar, whichever thread runs it. Nothing is read from or written to disk;
// the cookies end with the jar.
#include <mutex>

namespace tnx::http {

class CookieJar {
public:
    CookieJar();
    ~CookieJar(); // only once no attached handle is left
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Makes the handle send the jar's cookies that belong to its requests and
    // keep the ones its responses set.
    void attach(void* curlHandle);

private:
    void* share_ = nullptr;
    std::mutex mutexes_[8]; // one per kind of shared data libcurl locks
};

} // namespace tnx::http
