#include "transfer/shared_session.h"

#include <QList>

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <vector>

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

    // One cookie as libcurl lists it: a line of the Netscape cookie file
    // (host, subdomains, path, secure, expiry, name, value; the host marked
    // "#HttpOnly_" for an HttpOnly cookie).
    struct Listed {
        QByteArray line;
        QByteArray host; // without the mark and the leading dot, lower case
        QByteArray key; // host, path and name
        quint64 age = 0;
    };

    bool parseLine(const char* text, std::time_t now, Listed& out)
    {
        const QByteArray line(text);
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 7)
            return false;
        bool ok = false;
        const qint64 expires = f.at(4).toLongLong(&ok);
        if (ok && expires != 0 && expires < qint64(now))
            return false; // expired: libcurl neither sends nor keeps it
        QByteArray host = f.at(0);
        if (host.startsWith("#HttpOnly_"))
            host = host.mid(10);
        while (host.startsWith('.'))
            host = host.mid(1);
        out.line = line;
        out.host = host.toLower();
        out.key = f.at(0) + '\t' + f.at(2) + '\t' + f.at(5);
        return true;
    }

    // The same cookie with an expiry in the past: handed back to libcurl, it
    // takes the cookie out of the jar.
    QByteArray expiredLine(const QByteArray& line)
    {
        QList<QByteArray> f = line.split('\t');
        f[4] = "1";
        f[6] = QByteArray();
        return f.join('\t');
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
    if (cookies) {
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
        trim(c);
    }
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

void SharedSession::trim(void* curlHandle)
{
    CURL* c = static_cast<CURL*>(curlHandle);
    std::lock_guard<std::mutex> g(trimMutex_);
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return;
    const std::time_t now = std::time(nullptr);
    std::vector<Listed> cookies;
    std::map<QByteArray, quint64> seen;
    for (curl_slist* p = list; p; p = p->next) {
        Listed l;
        if (!parseLine(p->data, now, l))
            continue;
        const auto known = firstSeen_.find(l.key);
        l.age = known != firstSeen_.end() ? known->second : ++seen_;
        seen[l.key] = l.age;
        cookies.push_back(std::move(l));
    }
    curl_slist_free_all(list);
    // Only the cookies still in the jar are remembered.
    firstSeen_.swap(seen);

    // Oldest first; among cookies first seen together, the jar's own order.
    std::stable_sort(cookies.begin(), cookies.end(), [](const Listed& a, const Listed& b) { return a.age < b.age; });
    std::map<QByteArray, int> perHost;
    for (const Listed& l : cookies)
        ++perHost[l.host];
    std::vector<bool> drop(cookies.size(), false);
    int total = int(cookies.size());
    for (size_t i = 0; i < cookies.size(); ++i) {
        int& n = perHost[cookies[i].host];
        if (n > kMaxPerHost) {
            drop[i] = true;
            --n;
            --total;
        }
    }
    for (size_t i = 0; i < cookies.size() && total > kMaxCookies; ++i)
        if (!drop[i]) {
            drop[i] = true;
            --total;
        }
    for (size_t i = 0; i < cookies.size(); ++i)
        if (drop[i]) {
            curl_easy_setopt(c, CURLOPT_COOKIELIST, expiredLine(cookies[i].line).constData());
            firstSeen_.erase(cookies[i].key);
        }
}

} // namespace tnx::http
