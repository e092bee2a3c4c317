// The whole jar's bound, filled straight through libcurl's cookie list: no
// request is made.
#include "transfer/shared_session.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <curl/curl.h>

#include <ctime>
#include <set>
#include <string>

using namespace tnx;

namespace {

// The cookies in the jar that libcurl would still send.
int liveCookies(CURL* c)
{
    curl_slist* list = nullptr;
    curl_easy_getinfo(c, CURLINFO_COOKIELIST, &list);
    int n = 0;
    const long long now = time(nullptr);
    for (curl_slist* p = list; p; p = p->next) {
        const QList<QByteArray> f = QByteArray(p->data).split('\t');
        if (f.size() >= 7 && (f[4].toLongLong() == 0 || f[4].toLongLong() > now))
            ++n;
    }
    curl_slist_free_all(list);
    return n;
}

} // namespace

// Seventy hosts of 50 cookies each, one host after another: the jar holds
// 3,000, the first ten hosts' cookies gone.
TEST(CookieJar, TheWholeJarKeepsItsThreeThousandNewest)
{
    http::SharedSession jar;
    CURL* c = curl_easy_init();
    ASSERT_NE(c, nullptr);
    jar.attach(c, true);
    for (int host = 0; host < 70; ++host) {
        for (int i = 0; i < (host == 0 ? 80 : 50); ++i) {
            const std::string line
                = "h" + std::to_string(host) + ".example\tFALSE\t/\tFALSE\t0\tn" + std::to_string(i) + "\tv";
            curl_easy_setopt(c, CURLOPT_COOKIELIST, line.c_str());
        }
        jar.attach(c, true); // as the next request does
        if (host == 0)
            EXPECT_EQ(liveCookies(c), http::SharedSession::kMaxPerHost);
    }
    EXPECT_EQ(liveCookies(c), http::SharedSession::kMaxCookies);
    curl_slist* list = nullptr;
    curl_easy_getinfo(c, CURLINFO_COOKIELIST, &list);
    std::set<int> hosts;
    for (curl_slist* p = list; p; p = p->next) {
        const QList<QByteArray> f = QByteArray(p->data).split('\t');
        if (f[4] == "0")
            hosts.insert(f[0].mid(1, f[0].indexOf('.') - 1).toInt());
    }
    curl_slist_free_all(list);
    ASSERT_FALSE(hosts.empty());
    EXPECT_EQ(*hosts.begin(), 10);
    EXPECT_EQ(hosts.size(), 60u);
    curl_easy_cleanup(c);
}
