#include "transfer/cookie_jar.h"

#include <curl/curl.h>

namespace tnx::http {

static_assert(CURL_LOCK_DATA_LAST <= 8, "one mutex for each kind of shared data");

namespace {
    std::mutex& mutexFor(std::mutex* mutexes, int data)
    {
        return mutexes[data >= 0 && data < 8 ? data : 0];
    }
} // namespace

CookieJar::CookieJar()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* sh = curl_share_init();
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &CookieJar::lock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
    curl_share_setopt(sh, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    share_ = sh;
}

CookieJar::~CookieJar()
{
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void CookieJar::lock(void*, int data, int, void* userp)
{
    mutexFor(static_cast<CookieJar*>(userp)->mutexes_, data).lock();
}

void CookieJar::unlock(void*, int data, void* userp)
{
    mutexFor(static_cast<CookieJar*>(userp)->mutexes_, data).unlock();
}

void CookieJar::attach(void* curlHandle)
{
    CURL* c = static_cast<CURL*>(curlHandle);
    curl_easy_setopt(c, CURLOPT_SHARE, static_cast<CURLSH*>(share_));
    // An empty name switches the engine on without reading any file; no
    // CURLOPT_COOKIEJAR is ever set, so nothing is written out either.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
}

QList<QByteArray> CookieJar::lines()
{
    QList<QByteArray> out;
    CURL* c = curl_easy_init();
    attach(c);
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_COOKIELIST, &list) == CURLE_OK)
        for (curl_slist* l = list; l; l = l->next)
            out << QByteArray(l->data);
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    return out;
}

} // namespace tnx::http
