#include "transfer/shared_session.h"

#include <curl/curl.h>

namespace tnx::http {

static_assert(CURL_LOCK_DATA_LAST <= 8, "one mutex for each kind of shared data");

namespace {
    std::mutex& mutexFor(void* userp, curl_lock_data data)
    {
        auto* mutexes = static_cast<std::mutex*>(userp);
        return mutexes[data >= 0 && data < 8 ? data : 0];
    }

    void lockData(CURL*, curl_lock_data data, curl_lock_access, void* userp)
    {
        mutexFor(userp, data).lock();
    }

    void unlockData(CURL*, curl_lock_data data, void* userp)
    {
        mutexFor(userp, data).unlock();
    }
} // namespace

SharedSession::SharedSession()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* sh = curl_share_init();
    curl_lock_function lock = lockData;
    curl_unlock_function unlock = unlockData;
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(sh, CURLSHOPT_USERDATA, static_cast<void*>(mutexes_));
    for (curl_lock_data d :
        { CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT })
        curl_share_setopt(sh, CURLSHOPT_SHARE, d);
    share_ = sh;
}

SharedSession::~SharedSession()
{
    // Closes the connections still kept.
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void SharedSession::attach(void* curlHandle, bool cookies)
{
    CURL* c = static_cast<CURL*>(curlHandle);
    curl_easy_setopt(c, CURLOPT_SHARE, static_cast<CURLSH*>(share_));
    // Sharing the cookies does not switch a handle's cookie engine on: an
    // empty name does, without reading any file; no CURLOPT_COOKIEJAR is ever
    // set, so nothing is written out either.
    if (cookies)
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
}

void SharedSession::begin(void* curlHandle)
{
    bool alone;
    {
        std::lock_guard<std::mutex> g(runningMutex_);
        alone = running_++ == 0;
    }
    if (!alone) {
        CURL* c = static_cast<CURL*>(curlHandle);
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    }
}

void SharedSession::leave()
{
    std::lock_guard<std::mutex> g(runningMutex_);
    --running_;
}

} // namespace tnx::http
