// ProbeUrl against loopback pages.
#include "loopback_server.h"
#include "window_fixture.h"

#include "transfer/inet_control.h"

#include <gtest/gtest.h>

using namespace tnx;
using namespace tnxtest;

namespace {
std::string longPage(const std::string& at1001)
{
    return std::string(1000, 'x') + at1001;
}
} // namespace

TEST(ProbeUrl, LowerCaseHtmlInTheFirstThousandCharacters)
{
    LoopbackServer srv;
    srv.serve("/lower", "<!doctype html><p>hi</p>", "text/html");
    srv.serve("/upper", "<!DOCTYPE HTML><P>HI</P>", "text/html");
    srv.serve("/late", longPage("<html>"), "text/html");
    // 996 filler characters plus "html" end at character 1000, so the word lies just inside the
    // first thousand, while longPage puts its text at character 1001, just outside.
    srv.serve("/edge", std::string(996, 'x') + "html", "text/html");
    const struct {
        const char* path;
        bool online;
    } cases[] = { { "/lower", true }, { "/upper", false }, { "/late", false }, { "/edge", true } };
    WindowFixture fx;
    Tenaxo& w = fx.make();
    for (const auto& c : cases) {
        // Each case starts offline, because a window that is already online returns true without
        // making any request.
        w.run.setOnline(false);
        // Attempt 0 gets a single try, so each page is expected to be hit exactly once.
        w.fetch.startAttempt(0);
        EXPECT_EQ(w.ProbeUrl(QString::fromStdString(srv.url(c.path))), c.online) << c.path;
        EXPECT_EQ(w.run.online(), c.online) << c.path;
        EXPECT_EQ(srv.hits(c.path), 1) << c.path;
    }
}

TEST(ProbeUrl, OneTryAtStartUpFourWhenAttemptsMount)
{
    LoopbackServer srv;
    srv.serve("/miss", "no such word", "text/plain");
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.Inet1->RequestTimeout = 7;
    const struct {
        int attempt;
        int tries;
    } cases[] = { { 0, 1 }, { 1, 1 }, { 2, 4 }, { 15, 4 } };
    for (const auto& c : cases) {
        srv.clearLog();
        w.fetch.startAttempt(c.attempt);
        EXPECT_FALSE(w.ProbeUrl(QString::fromStdString(srv.url("/miss"))));
        EXPECT_EQ(srv.hits("/miss"), c.tries) << "attempt " << c.attempt;
        EXPECT_EQ(w.Inet1->RequestTimeout, 7) << "the time-out is put back";
    }
    // A dead port is a miss too.
    w.fetch.startAttempt(2);
    EXPECT_FALSE(w.ProbeUrl(QStringLiteral("http://127.0.0.1:9/")));
    EXPECT_FALSE(w.run.online());
}

TEST(ProbeUrl, AlreadyOnlineMakesNoRequest)
{
    LoopbackServer srv;
    srv.serve("/p", "<html></html>", "text/html");
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.run.setOnline(true);
    EXPECT_TRUE(w.ProbeUrl(QString::fromStdString(srv.url("/p"))));
    // Once online, even an address with nothing listening reads as online.
    EXPECT_TRUE(w.ProbeUrl(QStringLiteral("http://127.0.0.1:9/")));
    EXPECT_EQ(srv.requests().size(), 0u);
}
