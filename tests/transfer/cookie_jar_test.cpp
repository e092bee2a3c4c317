// The cookie jar keeps what a browser keeps and no more: 50 cookies a host,
// 3,000 in all, the oldest going first. Seen on the wire: what the next
// request carries.
#include "loopback_server.h"
#include "window_fixture.h"

#include "transfer/http_component.h"
#include "transfer/shared_session.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <curl/curl.h>

#include <set>

using namespace tnx;
using namespace tnxtest;

namespace {

// The names of the cookies a request carried.
std::set<std::string> cookieNames(const Request& r)
{
    std::set<std::string> names;
    for (QByteArray c : QByteArray::fromStdString(r.header("cookie")).split(';')) {
        c = c.trimmed();
        if (!c.isEmpty())
            names.insert(c.left(c.indexOf('=')).toStdString());
    }
    return names;
}

std::set<std::string> named(const char* prefix, int from, int to)
{
    std::set<std::string> s;
    for (int i = from; i < to; ++i)
        s.insert(prefix + std::to_string(i));
    return s;
}

} // namespace

// Three answers of 30 new cookies each for one host; the second sets a0 once
// more, which keeps its age. The fourth request carries the 50 newest.
TEST(CookieJar, AHostKeepsItsFiftyNewestCookies)
{
    LoopbackServer srv;
    srv.route("/set", [](const Request&, int hit) {
        Response r;
        r.body = "ok";
        const char* prefix = hit == 1 ? "a" : hit == 2 ? "b" : "c";
        for (int i = 0; i < 30; ++i)
            r.headers.push_back({ "Set-Cookie", prefix + std::to_string(i) + "=v; Path=/" });
        if (hit == 2)
            r.headers.push_back({ "Set-Cookie", "a0=again; Path=/" });
        return r;
    });
    srv.serve("/file", "file");
    HttpComponent http;
    http.Cookies = true;
    QTemporaryDir dir;
    int ended = 0;
    QObject::connect(&http, &HttpComponent::TransferEnded, [&] { ++ended; });
    for (const char* path : { "/set", "/set", "/set", "/file" }) {
        const int before = ended;
        http.begin({ QString::fromStdString(srv.url(path)), dir.path() + QStringLiteral("/f.bin") });
        ASSERT_TRUE(WindowFixture::waitUntil([&] { return ended > before; }));
    }
    const std::vector<Request> asked = srv.requests();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(cookieNames(asked[1]), named("a", 0, 30));
    // 60 after the second answer: a0 to a9 are the oldest, a0 set again or not.
    std::set<std::string> third = named("a", 10, 30);
    for (const std::string& b : named("b", 0, 30))
        third.insert(b);
    EXPECT_EQ(cookieNames(asked[2]), third);
    std::set<std::string> fourth = named("b", 10, 30);
    for (const std::string& c : named("c", 0, 30))
        fourth.insert(c);
    EXPECT_EQ(cookieNames(asked[3]), fourth);
}
