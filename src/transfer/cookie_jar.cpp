/*
 * Builds one libcurl share object holding the cookie engine and hands it to request handles.
 * libcurl calls lockData and unlockData around each access to shared data, and both pick a mutex
 * from the jar's array of eight by the kind of data locked. The constructor must run before
 * attach, because attach joins a handle to the share it set up.
 */
#include "transfer/cookie_jar.h"

#include <curl/curl.h>

namespace tnx::http {

static_assert(CURL_LOCK_DATA_LAST <= 8, "one mutex for each kind of shared data");

namespace {
    std::mutex& mutexFor(void* userp, curl_lock_data data)
    {
        auto* mutexes = static_cast<std::mutex*>(userp);
        // A kind outside 0–7 falls back to mutex 0, so the index never leaves the array.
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

CookieJar::CookieJar()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* sh = curl_share_init();
    curl_lock_function lock = lockData;
    curl_unlock_function unlock = unlockData;
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, unlock);
    // The callbacks receive this array as userp.
    curl_share_setopt(sh, CURLSHOPT_USERDATA, static_cast<void*>(mutexes_));
    // Cookies are the only data this share is set to hold.
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    share_ = sh;
}

CookieJar::~CookieJar()
{
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void CookieJar::attach(void* curlHandle)
{
    CURL* c = static_cast<CURL*>(curlHandle);
    curl_easy_setopt(c, CURLOPT_SHARE, static_cast<CURLSH*>(share_));
    // An empty name switches the engine on without reading any file; no
    // CURLOPT_COOKIEJAR is ever set, so nothing is written out either.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
}

} // namespace tnx::http
