// The blocking GET that probes and site visits use, as a loopback server
// sees it: what it is asked, and what the control says of each failure.
#include "loopback_server.h"
#include "window_fixture.h"

#include "transfer/inet_control.h"

#include <gtest/gtest.h>

using namespace tnx;
using namespace tnxtest;

TEST(InetControl, SaysWhyEachRequestFailedAndForgetsItOnTheNext)
{
    WindowFixture clockAt50; // the time-out below runs at the fixture's speed
    LoopbackServer srv;
    srv.serve("/page.htm", "<html>page</html>", "text/html");
    srv.route("/old.htm", [&](const Request&, int) {
        Response r;
        r.status = 302;
        r.reason = "Found";
        r.headers.push_back({ "Location", srv.url("/page.htm") });
        return r;
    });
    srv.route("/slow.htm", [](const Request&, int) {
        Response r;
        r.headerDelayMs = 1500;
        return r;
    });
    LoopbackServer gone;
    const std::string goneUrl = gone.url("/probe.html");
    gone.stop();

    InetControl inet;
    const struct {
        std::string url;
        const char* body;
        int number;
        int timeout; // seconds; 5 is 100 ms at the fixture's speed
    } cases[] = {
        { srv.url("/old.htm"), "<html>page</html>", 0, 0 },
        { "gopher" + srv.url("/page.htm").substr(4), "", 35750, 0 },
        { goneUrl, "", 35707, 0 }, // could not connect
        { srv.url("/page.htm"), "<html>page</html>", 0, 0 },
        { srv.url("/slow.htm"), "", InetControl::kTimeout, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        inet.RequestTimeout = c.timeout;
        EXPECT_EQ(inet.OpenURL(QString::fromStdString(c.url)), QString::fromLatin1(c.body));
        EXPECT_EQ(inet.errorNumber, c.number);
        EXPECT_EQ(inet.errorDescription.isEmpty(), c.number == 0) << inet.errorDescription.toStdString();
        EXPECT_EQ(inet.RemoteHost, QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(inet.StillExecuting());
    }
    // The address of another scheme never reaches the server.
    EXPECT_EQ(srv.hits("/old.htm") + srv.hits("/page.htm") + srv.hits("/slow.htm"), 4);
}

// A page larger than a probe or site visit needs is cut off, not refused.
TEST(InetControl, ABodyBeyondTheLimitIsCutNotFailed)
{
    LoopbackServer srv;
    srv.serve("/huge.htm", std::string(size_t(InetControl::kMaxBody) + 4096, 'x'), "text/html");
    InetControl inet;
    const QByteArray got = inet.OpenURLBytes(QString::fromStdString(srv.url("/huge.htm")));
    EXPECT_EQ(inet.errorNumber, 0);
    EXPECT_FALSE(got.isEmpty());
    EXPECT_LE(got.size(), InetControl::kMaxBody);
    EXPECT_EQ(got.count('x'), got.size());
}
