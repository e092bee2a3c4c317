// FetchFile on the real window, with real libcurl against a loopback fault
// server, the clock sped up, scripted dialogs and a recording shell.
#include "loopback_server.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "transfer/http_component.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>

using namespace tnx;
using namespace tnxtest;

namespace {
using Steady = std::chrono::steady_clock;

Response ok(const std::string& body)
{
    Response r;
    r.body = body;
    return r;
}

Response status404(bool date)
{
    Response r;
    r.status = 404;
    r.reason = "Not Found";
    r.body = "<html>gone</html>";
    r.date = date;
    return r;
}

// A window as Launch and the script runner leave it for a file entry: online,
// in ModeRunning, a download folder C:\Down\ chosen, a script running.
struct World {
    LoopbackServer srv;
    WindowFixture fx;
    Tenaxo* w = nullptr;

    explicit World(double speed = 50.0)
        : fx(speed)
    {
        srv.serve("/probe.html", "<html><body>probe</body></html>", "text/html");
        srv.serve("/site/index.html", "<html><body>the hosting site</body></html>", "text/html");
        open();
    }
    // Starts the program (again: the window before it goes away at once).
    void open()
    {
        w = &fx.start(QString::fromStdString(srv.url("/probe.html")));
        EXPECT_TRUE(w->run.online());
        fx.enterScriptRun();
        w->run.setConnectCheck(false);
        w->run.setCurrentSite(url("/site/index.html"));
        fx.dialogs.clear();
    }
    ~World() { srv.stop(); }

    QString url(const std::string& path) const { return QString::fromStdString(srv.url(path)); }
    QString down(const QString& name) const { return fx.cFile(QStringLiteral("Down/") + name); }
    QStringList downListing() const
    {
        return QDir(fx.cFile(QStringLiteral("Down"))).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // As a script entry asks for it, with the size the entry gave.
    tnx::FetchOutcome fetch(const QString& file, const std::string& folder, const QString& local = QString())
    {
        return w->FetchFile({ url(folder), file, local, w->run.scriptFileSize() });
    }
};

// Records when each hit of a route arrived.
struct HitTimes {
    std::mutex mu;
    std::vector<Steady::time_point> at;
    void mark()
    {
        std::lock_guard<std::mutex> g(mu);
        at.push_back(Steady::now());
    }
    double secondsBetween(size_t a, size_t b)
    {
        std::lock_guard<std::mutex> g(mu);
        return std::chrono::duration<double>(at.at(b) - at.at(a)).count();
    }
};
} // namespace

TEST(FetchFile, FirstAttemptWithTheSiteVisitedFirstAndItsReferer)
{
    World W;
    const std::string body = patternBytes(20000);
    W.srv.serve("/files/a.zip", body);
    W.w->run.setSiteVisitPending(true);
    W.w->run.setLoginPending(true);
    W.fetch(QStringLiteral("a.zip"), "/files");

    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("a.zip"))), QByteArray::fromStdString(body));
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Good);
    EXPECT_TRUE(W.w->run.fileFetched());
    EXPECT_EQ(W.w->fetch.currentAttempt(), 1);
    EXPECT_FALSE(W.w->run.siteVisitPending());
    EXPECT_FALSE(W.w->run.loginPending());
    EXPECT_EQ(W.w->fetch.lastRemoteHost(), QStringLiteral("127.0.0.1"));

    int site = -1, file = -1;
    const auto reqs = W.srv.requests();
    for (int i = 0; i < int(reqs.size()); ++i) {
        if (reqs[i].path == "/site/index.html" && site < 0)
            site = i;
        if (reqs[i].path == "/files/a.zip") {
            file = i;
            EXPECT_EQ(QString::fromStdString(reqs[i].header("referer")), W.w->run.currentSite());
        }
    }
    ASSERT_GE(site, 0) << "the site was visited";
    EXPECT_LT(site, file) << "before the file was fetched";
    // A new host: shown in the browser once the transfer passed 7000 bytes.
    EXPECT_EQ(W.fx.shell.opened, QStringList { W.w->run.currentSite() });
    EXPECT_FALSE(W.w->fetch.showSitePending());
    EXPECT_EQ(W.w->BoxText(), QStringLiteral("Downloading a.zip\r\n(attempt # 1)"));
    EXPECT_EQ(W.downListing(), QStringList { QStringLiteral("a.zip") });
}

TEST(FetchFile, AFilePresentAlreadyIsNotFetchedAgain)
{
    World W;
    W.srv.serve("/files/a.zip", "new");
    WindowFixture::write(W.down(QStringLiteral("A.ZIP")), "old");
    W.fetch(QStringLiteral("a.zip"), "/files");
    EXPECT_EQ(W.srv.hits("/files/a.zip"), 0);
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("A.ZIP"))), QByteArray("old"));
}

TEST(FetchFile, Status404IsBadWithOrWithoutADateHeader)
{
    for (bool date : { true, false }) {
        World W;
        W.srv.route(
            "/files/b.zip", [date](const Request&, int hit) { return hit == 1 ? status404(date) : ok("the file"); });
        W.fetch(QStringLiteral("b.zip"), "/files");
        EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("b.zip"))), QByteArray("the file")) << "date " << date;
        EXPECT_EQ(W.w->fetch.currentAttempt(), 2) << "date " << date;
        EXPECT_EQ(W.srv.hits("/files/b.zip"), 2);
    }
}

TEST(FetchFile, ContentLengthBelowTheScriptSizeIsStoppedAtOnce)
{
    World W;
    HitTimes times;
    W.srv.route("/files/c.zip", [&times](const Request&, int hit) {
        times.mark();
        Response r = ok(patternBytes(hit == 1 ? 3000 : 5000));
        if (hit == 1) {
            r.trickleMs = 100; // three seconds for the whole short body
            r.trickleChunk = 100;
        }
        return r;
    });
    W.w->run.setScriptFileSize(5000);
    W.fetch(QStringLiteral("c.zip"), "/files");
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("c.zip"))).size(), 5000);
    EXPECT_EQ(W.w->fetch.currentAttempt(), 2);
    EXPECT_LT(times.secondsBetween(0, 1), 2.0) << "the short announcement stopped the first transfer";
}

TEST(FetchFile, NoContentLengthAgainstTheHeaderDeadline)
{
    const struct {
        const char* name;
        int chunks; // body sent in chunks of 100 bytes every 100 ms (10 s on the sped-up clock)
        qint64 script; // size in the script entry
        int attempts;
    } cases[] = {
        { "short.zip", 1, 0, 1 }, // ends well within 90 s: kept
        { "long.zip", 20, 0, 2 }, // still running after 90 s without any size: aborted
        { "sized.zip", 20, 2000, 1 }, // the script's size stands in for the missing one
    };
    for (const auto& c : cases) {
        World W(100.0);
        const std::string body = patternBytes(size_t(c.chunks) * 100);
        W.srv.route(std::string("/files/") + c.name, [body](const Request&, int hit) {
            Response r = ok(body);
            r.contentLength = false;
            if (hit == 1) {
                r.trickleMs = 100;
                r.trickleChunk = 100;
            }
            return r;
        });
        W.w->run.setScriptFileSize(c.script);
        W.fetch(QString::fromLatin1(c.name), "/files");
        EXPECT_EQ(WindowFixture::read(W.down(QString::fromLatin1(c.name))), QByteArray::fromStdString(body)) << c.name;
        EXPECT_EQ(W.w->fetch.currentAttempt(), c.attempts) << c.name;
    }
}

TEST(FetchFile, ABodyCutShortIsDeletedAndFetchedAgainWhole)
{
    World W;
    const std::string body = patternBytes(100000);
    W.srv.route("/files/d.zip", [body](const Request&, int hit) {
        Response r = ok(body);
        if (hit == 1)
            r.closeAfterBytes = 30000;
        return r;
    });
    W.fetch(QStringLiteral("d.zip"), "/files");
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("d.zip"))), QByteArray::fromStdString(body));
    EXPECT_EQ(W.w->fetch.currentAttempt(), 2);
    EXPECT_EQ(W.downListing(), QStringList { QStringLiteral("d.zip") }) << "no partial file anywhere";
}

TEST(FetchFile, AStallIsStoppedByTheSilenceLimit)
{
    World W;
    HitTimes times;
    const std::string body = patternBytes(50000);
    W.srv.route("/files/e.zip", [&times, body](const Request&, int hit) {
        times.mark();
        Response r = ok(body);
        if (hit == 1) {
            r.stallAfterBytes = 3000; // then silence: 24 s allowed, 8 s real = 400 s here
            r.stallMs = 8000;
        }
        return r;
    });
    W.fetch(QStringLiteral("e.zip"), "/files");
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("e.zip"))), QByteArray::fromStdString(body));
    EXPECT_EQ(W.w->fetch.currentAttempt(), 2);
    EXPECT_LT(times.secondsBetween(0, 1), 4.0) << "stopped by the watchdog, not by the server";
}

TEST(FetchFile, ResetsAtTheStartBuyFreePassesOnlyAfterTheTenthAttempt)
{
    const struct {
        int failures; // 404 answers before the resets
        int resets;
        int attempt; // currentAttempt when the file arrives
    } cases[] = {
        { 0, 2, 3 }, // early resets count like any failure
        { 10, 4, 11 }, // after the tenth, a reset at the start makes the passes free
    };
    for (const auto& c : cases) {
        World W(100.0);
        // A reset on a kept connection is retried by the library itself, as
        // a stale one is; this server keeps none (from a fresh start on), so
        // every reset is the fetch's.
        W.srv.keepAlive(false);
        W.open();
        W.srv.route("/files/f.zip", [c](const Request&, int hit) {
            if (hit <= c.failures)
                return status404(true);
            if (hit <= c.failures + c.resets) {
                Response r;
                r.resetBeforeResponse = true;
                return r;
            }
            return ok("whole");
        });
        W.fetch(QStringLiteral("f.zip"), "/files");
        EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("f.zip"))), QByteArray("whole"));
        EXPECT_EQ(W.srv.hits("/files/f.zip"), c.failures + c.resets + 1);
        EXPECT_EQ(W.w->fetch.currentAttempt(), c.attempt) << c.failures << " failures, " << c.resets << " resets";
        EXPECT_TRUE(W.fx.shell.opened.isEmpty());
    }
}

TEST(FetchFile, ErrorPagesOfHtmAddressesAreBad)
{
    World W;
    W.srv.route("/pages/page.htm", [](const Request&, int hit) {
        switch (hit) {
        case 1:
            return ok("<html><body>The page cannot be found</body></html>");
        case 2:
            return ok("<html><body>Error: 404</body></html>");
        default:
            return ok("<html><body>One error, but the right page</body></html>");
        }
    });
    W.fetch(QStringLiteral("page.htm"), "/pages");
    EXPECT_TRUE(WindowFixture::read(W.down(QStringLiteral("page.htm"))).contains("the right page"));
    EXPECT_EQ(W.w->fetch.currentAttempt(), 3);
}

TEST(FetchFile, ARedirectPageIsFollowedOncePerAttempt)
{
    World W;
    const QString target = W.url("/Real/Next.htm");
    W.srv.serve("/pages/go.htm",
        "<html><body>Redirecting... <a href=" + target.toStdString() + ">here</a></body></html>", "text/html");
    W.srv.serve("/Real/Next.htm",
        "<html><body>Redirect again? <a href=" + W.srv.url("/third.zip") + ">no</a></body></html>", "text/html");
    W.srv.serve("/third.zip", "never");
    const tnx::FetchOutcome out = W.w->FetchFile({ W.url("/pages"), QStringLiteral("go.htm") });
    EXPECT_EQ(W.srv.hits("/pages/go.htm"), 1);
    EXPECT_EQ(W.srv.hits("/Real/Next.htm"), 1) << "the target is fetched in its own case";
    EXPECT_EQ(W.srv.hits("/third.zip"), 0) << "followed once per attempt";
    EXPECT_EQ(out.folderUrl, target) << "the caller sees the followed address, as written";
    EXPECT_EQ(out.fetchedUrl, target);
    EXPECT_EQ(out.verdict, tnx::FetchResult::Good);
    EXPECT_TRUE(out.reason.isEmpty());
    EXPECT_TRUE(WindowFixture::read(W.down(QStringLiteral("go.htm"))).contains("Redirect again?"));
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Good);
    EXPECT_EQ(W.w->fetch.currentAttempt(), 1);
}

TEST(FetchFile, AnUnwritableTargetFallsBackToATemporaryFile)
{
    World W;
    W.srv.serve("/files/u.zip", "content");
    W.w->run.setTargetDir(QStringLiteral("C:\\NoSuchFolder\\"));
    W.fetch(QStringLiteral("u.zip"), "/files");
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Good);
    const QString got = fs::native(W.w->transfer.localFilePath());
    EXPECT_EQ(QFileInfo(got).absolutePath(), QFileInfo(W.fx.appDir).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(got).fileName().startsWith(QStringLiteral("Tnx")));
    EXPECT_EQ(WindowFixture::read(got), QByteArray("content"));
    EXPECT_FALSE(QFileInfo::exists(W.fx.cFile(QStringLiteral("NoSuchFolder"))));
}

TEST(FetchHttpFile, TheTickStopsATransferOutsideModeRunning)
{
    World W;
    Response slow = ok(patternBytes(4000));
    slow.trickleMs = 50;
    slow.trickleChunk = 100; // two seconds
    W.srv.route("/files/slow.zip", [slow](const Request&, int) { return slow; });
    W.w->ShowScriptMode();
    const QString u = W.url("/files/slow.zip");
    const auto t0 = Steady::now();
    W.w->FetchHttpFile({ u, QString(), QStringLiteral("slow.zip") });
    EXPECT_LT(std::chrono::duration<double>(Steady::now() - t0).count(), 1.8);
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Bad);
    EXPECT_FALSE(QFileInfo::exists(W.down(QStringLiteral("slow.zip"))));

    // Post This Script's page lands at its full path, spared by the tick.
    QDir().mkpath(W.fx.cFile(QStringLiteral("elsewhere")));
    W.w->FetchHttpFile({ u, QString(), W.fx.cFile(QStringLiteral("elsewhere/kept.zip")), 0, tnx::FetchKind::OwnPage });
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Good);
    EXPECT_EQ(WindowFixture::read(W.fx.cFile(QStringLiteral("elsewhere/kept.zip"))).size(), 4000);
}

TEST(FetchFile, AnUnattendedFailureIsLoggedWithTheFileAddress)
{
    World W(100.0);
    W.w->run.setCommandUrl(W.url("/site/index.html"));
    W.srv.route("/files/g.zip", [](const Request&, int) { return status404(true); });
    const tnx::FetchOutcome out = W.fetch(QStringLiteral("g.zip"), "/files");
    EXPECT_EQ(out.verdict, tnx::FetchResult::Bad);
    EXPECT_EQ(out.reason, QStringLiteral("HTTP 404")) << "the reason the run's report gives";
    EXPECT_EQ(W.srv.hits("/files/g.zip"), 20);
    EXPECT_FALSE(W.w->run.fileFetched());
    EXPECT_TRUE(W.fx.dialogs.boxes().isEmpty()) << "nobody is at the keyboard";
    EXPECT_FALSE(QFileInfo::exists(W.down(QStringLiteral("g.zip"))));
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("Error.bad"))),
        ("Failed to Correctly Download " + W.srv.url("/files/g.zip") + "\r\n").c_str());
    EXPECT_TRUE(W.fx.shell.opened.isEmpty()) << "an unattended run never shows the site";
    EXPECT_EQ(W.fx.errorLines,
        QStringList { QStringLiteral("tenaxo: failed: ") + W.url("/files/g.zip") + QStringLiteral(": HTTP 404") });
    EXPECT_EQ(W.w->run.exitStatus(), tnx::ExitStatus::FilesFailed);
}

TEST(FetchFile, AnInteractiveFailureTakesTwentyAttemptsShowsItsSiteOnceAndIsLogged)
{
    World W(100.0);
    W.srv.route("/files/h.zip", [](const Request&, int) { return status404(false); });
    W.srv.route("/files/i.zip", [](const Request&, int) { return status404(false); });
    W.srv.route("/more/j.zip", [](const Request&, int) { return status404(false); });
    W.fetch(QStringLiteral("h.zip"), "/files");
    EXPECT_EQ(W.srv.hits("/files/h.zip"), 20);
    EXPECT_EQ(W.w->fetch.currentAttempt(), 20);
    EXPECT_FALSE(W.w->run.fileFetched());
    // Attempts 16 to 20 want the site shown; the browser opens it once.
    EXPECT_EQ(W.fx.shell.opened, QStringList { W.w->run.currentSite() });
    EXPECT_EQ(W.downListing(), QStringList { QStringLiteral("Error.bad") });

    // A second hard file of the same site in the same run opens nothing more;
    // one of another site shows that site, once.
    W.fetch(QStringLiteral("i.zip"), "/files");
    EXPECT_EQ(W.srv.hits("/files/i.zip"), 20);
    EXPECT_EQ(W.fx.shell.opened.size(), 1);
    const QString first = W.w->run.currentSite();
    W.w->run.setCurrentSite(W.url("/more/"));
    W.fetch(QStringLiteral("j.zip"), "/more");
    EXPECT_EQ(W.fx.shell.opened, QStringList({ first, W.url("/more/") }));
    EXPECT_EQ(W.w->Caption(), QStringLiteral(" 20:j.zip")) << "the status line still tells the attempt";

    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("Error.bad"))),
        QByteArray::fromStdString("Failed to Correctly Download " + W.srv.url("/files/h.zip")
            + "\r\nFailed to Correctly Download " + W.srv.url("/files/i.zip") + "\r\nFailed to Correctly Download "
            + W.srv.url("/more/j.zip") + "\r\n"));
    EXPECT_EQ(W.w->run.filesNotFetched(), 3);
}

TEST(FetchFile, LocalNamesStayInsideTheDownloadFolder)
{
    World W;
    W.srv.serve("/files/x.txt", "text");
    const struct {
        const char* local;
        const char* lands;
    } cases[] = { { "../../escape.txt", "escape.txt" }, { "..\\..\\evil.txt", "evil.txt" }, { "..", "x.txt" } };
    for (const auto& c : cases) {
        W.fetch(QStringLiteral("x.txt"), "/files", QString::fromLatin1(c.local));
        EXPECT_TRUE(QFileInfo::exists(W.down(QString::fromLatin1(c.lands)))) << c.local;
    }
    EXPECT_FALSE(QFileInfo::exists(W.fx.cFile(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(W.fx.driveC + QStringLiteral("/../escape.txt")));
    EXPECT_FALSE(QFileInfo::exists(W.fx.driveC + QStringLiteral("/../evil.txt")));
}

TEST(FetchFile, ABinaryFileArrivesByteForByteWhateverItsFolderIsCalled)
{
    World W;
    const std::string body
        = std::string("PK\x03\x04\r\n\n\r\r\n\r\n\n\n\x00\xff\r", 17) + patternBytes(5000) + "\r\r\n\n";
    W.srv.serve("/files/describe.zip", body);
    QDir().mkpath(W.fx.cFile(QStringLiteral("batman")));
    W.w->run.setTargetDir(QStringLiteral("C:\\batman\\"));
    W.fetch(QStringLiteral("describe.zip"), "/files");
    EXPECT_EQ(WindowFixture::read(W.fx.cFile(QStringLiteral("batman/describe.zip"))), QByteArray::fromStdString(body));

    // A text file by its own name arrives as sent too.
    W.srv.serve("/files/notes.txt", "one\ntwo\n");
    W.fetch(QStringLiteral("notes.txt"), "/files");
    EXPECT_EQ(WindowFixture::read(W.fx.cFile(QStringLiteral("batman/notes.txt"))), QByteArray("one\ntwo\n"));
}

TEST(FetchFile, AFileLeftHalfWrittenByAKilledRunIsFetchedWhole)
{
    World W;
    const std::string body = patternBytes(60000);
    W.srv.route("/files/big.zip", [body](const Request&, int hit) {
        Response r = ok(body);
        if (hit == 1) {
            r.trickleMs = 50;
            r.trickleChunk = 1000; // three seconds
        }
        return r;
    });
    // The first program is killed in mid-transfer: its window goes away
    // with the transfer running, and nothing tidies up after it.
    W.w->HTTP1->begin({ W.url("/files/big.zip"), W.w->run.targetDir() + QStringLiteral("big.zip") });
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return W.w->transfer.bytesSoFar() >= 5000; }));
    const QString part = W.w->HTTP1->partialPath();
    W.fx.window.reset();
    ASSERT_TRUE(QFileInfo::exists(part));
    EXPECT_FALSE(QFileInfo::exists(W.down(QStringLiteral("big.zip")))) << "no truncated file under the final name";
    // The next run comes later: the dead copy's hidden file is old by then.
    {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    }

    // Started again on the same entry: fetched again, whole.
    W.open();
    W.fetch(QStringLiteral("big.zip"), "/files");
    EXPECT_EQ(W.srv.hits("/files/big.zip"), 2);
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("big.zip"))), QByteArray::fromStdString(body));
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_EQ(W.downListing(), QStringList { QStringLiteral("big.zip") });
}

TEST(Watchdog, ScriptAddressesOfTheSiteAreHitOnlyAfterTheNinthAttempt)
{
    World W;
    W.srv.serve("/js/site.html",
        "<html><a href=\"" + W.srv.url("/plain") + "\">x</a><script language=\"JavaScript\">var u = '"
            + W.srv.url("/js-hit") + "'; var v = \"" + W.srv.url("/js-two") + "\";</script>" + "<a href=\""
            + W.srv.url("/after") + "\">y</a></html>",
        "text/html");
    W.srv.serve("/js-hit", "x");
    W.srv.serve("/js-two", "x");
    W.w->run.setCurrentSite(W.url("/js/site.html"));
    W.w->SetTimerEnabled(false); // as the file fetch does before its direct call
    for (int attempt : { 9, 10 }) {
        W.srv.clearLog();
        W.w->fetch.startAttempt(attempt);
        W.w->watch.armAttempt(tnx::Watchdog::kVisitTicks);
        W.w->TimerTick();
        EXPECT_EQ(W.srv.hits("/js/site.html"), 1);
        const int expected = attempt > 9 ? 1 : 0;
        EXPECT_EQ(W.srv.hits("/js-hit"), expected) << attempt;
        EXPECT_EQ(W.srv.hits("/js-two"), expected) << attempt;
        EXPECT_EQ(W.srv.hits("/plain"), 0);
        EXPECT_EQ(W.srv.hits("/after"), 0) << "ordinary links are left alone";
        EXPECT_TRUE(W.w->watch.visitArmed());
        EXPECT_EQ(W.w->watch.tickCount(), tnx::Watchdog::kVisitTicks);
    }
}

TEST(Watchdog, TheSilenceLimitStopsARunningTransfer)
{
    World W;
    Response slow = ok(patternBytes(1000));
    slow.stallAfterBytes = 0;
    slow.stallMs = 5000;
    W.srv.route("/quiet.zip", [slow](const Request&, int) { return slow; });
    W.w->SetTimerEnabled(false);
    // Only the silence limit is under test: the page pass start-up asked for
    // may not yet have had its tick, and would run inside this one.
    W.w->page.dropPendingPass();
    W.w->HTTP1->begin({ W.url("/quiet.zip"), W.down(QStringLiteral("quiet.zip")) });
    W.w->transfer.started(tnx::clock().tickCount(), tnx::clock().monoSeconds()); // 24 s of silence allowed
    W.w->TimerTick();
    EXPECT_EQ(W.w->HTTP1->RunState(), 1);
    // Started 25 s ago, and nothing heard since.
    W.w->transfer.started(tnx::clock().tickCount(), tnx::clock().monoSeconds() - 25);
    W.w->TimerTick();
    EXPECT_EQ(W.w->HTTP1->RunState(), 0);
}

TEST(TransferEvents, TheShowStepNameTests)
{
    World W;
    const struct {
        const char* site;
        bool ms, aol;
        bool shown;
    } cases[] = {
        { "http://www.example.org/", false, false, true },
        { "http://www.msn.com/", false, false, false },
        { "http://www.MSN.com/", false, false, true }, // as written: capitals pass
        { "http://download.microsoft.com/", true, false, true },
        { "http://members.aol.com/x", false, false, false },
        { "http://home.netscape.com/", false, true, true },
        { "https://www.example.org/dl/", false, false, true },
        { "HTTP://www.example.org/", false, false, true },
        // Only a web page is shown, whatever a page named as its site.
        { "file:///etc/passwd", false, false, false },
        { "steam://run/400", false, false, false },
        { "smb://fileserver/share", false, false, false },
        { "--help", false, false, false },
        { "-http://www.example.org/", false, false, false },
        { " http://www.example.org/", false, false, false },
        { "http://", false, false, false },
        { "http://www.example.org/\nfile:///etc/passwd", false, false, false },
        { "javascript:alert(1)//http://x", false, false, false },
    };
    for (const auto& c : cases) {
        W.fx.shell.opened.clear();
        W.w->run.setCurrentSite(QString::fromLatin1(c.site));
        W.w->run.setMicrosoftSitesAllowed(c.ms);
        W.w->run.setAolSitesAllowed(c.aol);
        W.w->ShowStep(W.w->run.currentSite());
        EXPECT_EQ(W.fx.shell.opened.size(), c.shown ? 1 : 0) << c.site;
    }
    // The file fetch tests the lower-cased site: capitals no longer pass.
    W.fx.shell.opened.clear();
    W.w->run.setCurrentSite(QStringLiteral("http://www.MSN.com/"));
    W.w->run.setMicrosoftSitesAllowed(false);
    W.w->ShowStep(W.w->run.currentSite().toLower());
    EXPECT_TRUE(W.fx.shell.opened.isEmpty());
}

TEST(FetchFile, AConnectionLostAfterTheTenthAttemptEndsTheFile)
{
    World W(100.0);
    std::atomic<bool> up { true };
    W.srv.route("/probe.html",
        [&up](const Request&, int) { return ok(up.load() ? "<html><body>probe</body></html>" : "no connection"); });
    W.srv.route("/files/k.zip", [&up](const Request&, int hit) {
        if (hit == 11)
            up.store(false);
        return status404(true);
    });
    W.fetch(QStringLiteral("k.zip"), "/files");
    EXPECT_EQ(W.srv.hits("/files/k.zip"), 11);
    EXPECT_FALSE(W.w->run.online());
    EXPECT_FALSE(W.w->run.fileFetched());
    EXPECT_TRUE(W.fx.dialogs.sawText(QStringLiteral("I can't find your internet connection anymore")));
}

TEST(FetchFile, ASearchSavesBesideTheProgramAndGivesUpAfterTwoAttempts)
{
    World W;
    W.w->search.begin();
    W.srv.serve("/s/found.htm", "<html><body>a page</body></html>", "text/html");
    W.srv.route("/s/missing.htm", [](const Request&, int) { return status404(true); });
    // An earlier copy is never taken for the page: the search fetches afresh.
    WindowFixture::write(W.fx.appFile(QStringLiteral("found.htm")), "stale");
    W.w->SetBoxText(QStringLiteral("Searching"));
    W.fetch(QStringLiteral("found.htm"), "/s");
    EXPECT_EQ(W.srv.hits("/s/found.htm"), 1);
    EXPECT_TRUE(WindowFixture::read(W.fx.appFile(QStringLiteral("found.htm"))).contains("a page"));
    EXPECT_FALSE(QFileInfo::exists(W.down(QStringLiteral("found.htm"))));
    EXPECT_TRUE(W.w->BoxText().startsWith(QStringLiteral("Searching"))) << "no attempt lines during a search";

    W.w->SetCaption(QString());
    W.fetch(QStringLiteral("missing.htm"), "/s");
    EXPECT_EQ(W.srv.hits("/s/missing.htm"), 2);
    EXPECT_EQ(W.w->Caption(), QStringLiteral("...")) << "a dot for every pass";
}

TEST(FetchFile, ASiteEntryGetsAttemptsOneAndEighteenToTwenty)
{
    World W(100.0);
    W.w->run.setSiteLine(true);
    W.srv.route("/site/entry.htm", [](const Request&, int) { return status404(true); });
    W.fetch(QStringLiteral("entry.htm"), "/site");
    EXPECT_EQ(W.srv.hits("/site/entry.htm"), 4);
    EXPECT_EQ(W.w->fetch.currentAttempt(), 20);
    EXPECT_TRUE(W.downListing().isEmpty());
}

TEST(TransferEvents, ProgressShowsFourLinesRebuiltAtMostEveryTwoSeconds)
{
    WindowFixture fx(1.0);
    Tenaxo& w = fx.make();
    w.transfer.reset(20000);
    w.transfer.keepBoxText(QStringLiteral("Downloading a.zip\r\n(attempt # 1)"));
    w.transfer.started(tnx::clock().tickCount() - 5000, tnx::clock().monoSeconds()); // five seconds ago
    w.HTTP1_TransferProgress(5000);
    EXPECT_EQ(w.BoxText(),
        QStringLiteral("Downloading a.zip\r\n(attempt # 1)\r\n 5000 out of 20000 bytes at 1000 bps\r\n"
                       "0 minutes to go"));
    EXPECT_EQ(w.transfer.bytesSoFar(), 5000);
    EXPECT_EQ(w.transfer.stallSeconds(), 24);
    EXPECT_NEAR(w.transfer.progressDeadline(), tnx::clock().monoSeconds() + 24, 1.0);

    // Within two seconds the counts move on but the text stays.
    w.HTTP1_TransferProgress(150000);
    EXPECT_EQ(w.transfer.bytesSoFar(), 150000);
    EXPECT_EQ(w.transfer.stallSeconds(), 150);
    EXPECT_TRUE(w.BoxText().endsWith(QStringLiteral("0 minutes to go")));

    // During searches and site entries each event adds a dot instead.
    w.search.begin();
    w.SetBoxText(QStringLiteral("Searching"));
    w.HTTP1_TransferProgress(160000);
    w.HTTP1_TransferProgress(170000);
    EXPECT_EQ(w.BoxText(), QStringLiteral("Searching.."));
}

TEST(TransferEvents, HeadersRejectABadStatusOrAShortAnnouncement)
{
    WindowFixture fx;
    Tenaxo& w = fx.make();
    const struct {
        const char* status;
        bool date;
        qint64 expected;
        const char* length;
        bool stopped;
        qint64 expectedAfter;
    } cases[] = {
        { "200 OK", true, 0, "5000", false, 5000 },
        { "302 Found", true, 0, "10", false, 10 },
        { "404 Not Found", true, 0, "10", true, 0 },
        { "404 Not Found", false, 0, "10", true, 10 }, // judged when the headers end
        { "200 OK", true, 5000, "4999", true, 5000 },
        { "200 OK", true, 5000, "5000", false, 5000 },
        { "200 OK", true, 5000, "9000", false, 9000 },
        { "200 OK", true, 5000, "lots", false, 5000 },
    };
    LoopbackServer srv;
    Response slow = [] {
        Response r;
        r.body = std::string(10000, 'x');
        r.stallAfterBytes = 0;
        r.stallMs = 3000;
        return r;
    }();
    srv.route("/hold", [slow](const Request&, int) { return slow; });
    for (const auto& c : cases) {
        // A transfer that is running, so that a rejection has something to stop.
        w.HTTP1->begin({ QString::fromStdString(srv.url("/hold")), fx.cFile(QStringLiteral("h.bin")) });
        w.HTTP1->StatusText = QString::fromLatin1(c.status);
        w.transfer.reset(c.expected);
        w.transfer.begin(tnx::clock().monoSeconds(), false);
        if (c.date)
            w.HTTP1_HeaderReceived(QStringLiteral("Date"), QStringLiteral("Sun, 13 Dec 2026 00:00:00 GMT"));
        if (w.HTTP1->RunState() != 0)
            w.HTTP1_HeaderReceived(QStringLiteral("content-length"), QString::fromLatin1(c.length));
        w.HTTP1_HeadersComplete();
        EXPECT_EQ(w.HTTP1->RunState() == 0, c.stopped) << c.status << " " << c.length;
        EXPECT_EQ(w.transfer.transferBusy(), !c.stopped) << c.status << " " << c.length;
        EXPECT_EQ(w.transfer.expectedBytes(), c.expectedAfter) << c.status << " " << c.length;
        w.HTTP1->setRunState(0);
    }
}

TEST(FetchFile, NamesTakenFromTheAddress)
{
    World W;
    W.srv.serve("/dir/sub/", "<html>folder</html>", "text/html");
    W.srv.serve("/dir/page.htm", "<html>page</html>", "text/html");
    W.srv.serve("/dir/a.gz", "gz");
    W.srv.serve("/dir/q.zip", "zip");
    const struct {
        const char* folder;
        const char* local;
        const char* requested;
        const char* saved;
        const char* folderAfter;
    } cases[] = {
        { "/dir/sub", "", "/dir/sub/", "cache.pez", "/dir/sub" }, // no dot near the end: a folder
        { "/dir/page.htm", "", "/dir/page.htm", "page.htm", "/dir" }, // split into folder and file
        { "/dir/a.gz", "", "/dir/a.gz", "a.gz", "/dir" },
        { "/dir/q.zip", "q.zip?session=1", "/dir/q.zip", "q.zip", "/dir/q.zip" }, // the query is cut
    };
    for (const auto& c : cases) {
        W.srv.clearLog();
        QString file, folder = W.url(c.folder), local = QString::fromLatin1(c.local);
        if (QByteArray(c.local).size() > 0) {
            file = QString::fromLatin1(c.folder).section(QLatin1Char('/'), -1);
            folder = W.url("/dir");
        }
        const tnx::FetchOutcome out = W.w->FetchFile({ folder, file, local });
        EXPECT_EQ(W.srv.hits(c.requested), 1) << c.folder;
        EXPECT_TRUE(QFileInfo::exists(W.down(QString::fromLatin1(c.saved)))) << c.folder;
        EXPECT_EQ(out.localName, QString::fromLatin1(c.saved)) << c.folder;
        if (QByteArray(c.local).isEmpty()) {
            EXPECT_EQ(out.folderUrl, W.url(c.folderAfter)) << c.folder;
        }
    }
}

TEST(FetchHttpFile, TrailingSlashRepairsAndContentOnlyJudgedForPages)
{
    World W;
    W.srv.serve("/p/page.htm", "<html>fine</html>", "text/html");
    W.srv.serve("/p/a.zip/", "The page cannot be found"); // an error text in a zip is not looked at
    const struct {
        const char* url;
        const char* after;
    } cases[] = { { "/p/page.htm/", "/p/page.htm" }, { "/p/a.zip/", "/p/a.zip/" }, { "/p/a.zip//", "/p/a.zip/" } };
    for (const auto& c : cases) {
        const QString local = QString::fromLatin1(c.after).section(QLatin1Char('/'), 2, 2);
        const tnx::FetchOutcome out = W.w->FetchHttpFile({ W.url(c.url), QString(), local });
        EXPECT_EQ(out.fetchedUrl, W.url(c.after)) << c.url;
        EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Good) << c.url;
    }
}

TEST(Watchdog, TheHourlyShowAndTheFreshHitNotice)
{
    World W;
    Tenaxo& w = *W.w;
    w.SetTimerEnabled(false);
    using tnx::Watchdog;
    auto tickAt = [&](int tick) {
        w.watch.armAttempt(tick);
        w.TimerTick();
    };
    tickAt(Watchdog::kVisitTicks - 1); // the notice one tick before the visit
    EXPECT_EQ(w.Label1->text(), QStringLiteral("...fresh hit to site hosting download..."));
    tickAt(Watchdog::kShowSiteTicks - 2); // the label announces the site
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Here's the site you're downloading from:"));
    EXPECT_TRUE(W.fx.shell.opened.isEmpty());
    tickAt(Watchdog::kShowSiteTicks); // shown
    EXPECT_EQ(W.fx.shell.opened, QStringList { w.run.currentSite() });
    w.run.setCommandUrl(w.run.currentSite()); // unattended: never shown
    tickAt(2 * Watchdog::kShowSiteTicks);
    EXPECT_EQ(W.fx.shell.opened.size(), 1);
    EXPECT_FALSE(w.TimerEnabled()) << "the tick puts the timer's state back";
}

// ---- Names, verdicts and bounds that a hostile server must not bend ---------

namespace {
QStringList tempFilesIn(const QString& dir)
{
    return QDir(dir).entryList({ QStringLiteral("Tnx*.tmp"), QStringLiteral("File.bad") }, QDir::Files);
}
} // namespace

TEST(FetchFile, NoNameFromAScriptOrAddressLandsOnTheProgramsOwnFiles)
{
    World W;
    W.srv.serve("/files/a.bin", "server bytes");
    W.srv.serve("/x.htm/custom", "#!/bin/sh\necho planted\n");
    W.srv.serve("/files/Settings.txt", "Proxy=evil\r\n");

    // A script entry "a.bin>Error.bad": the run log stays the run log.
    WindowFixture::write(W.down(QStringLiteral("Error.bad")), "Earlier line\r\n");
    W.fetch(QStringLiteral("a.bin"), "/files", QStringLiteral("Error.bad"));
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("_Error.bad"))), QByteArray("server bytes"));
    const QByteArray log = WindowFixture::read(W.down(QStringLiteral("Error.bad")));
    EXPECT_TRUE(log.startsWith("Earlier line\r\n"));
    EXPECT_TRUE(log.contains("Saved Error.bad as _Error.bad")) << log.toStdString();
    EXPECT_FALSE(log.contains("server bytes"));

    // The program folder chosen as the download folder: custom and the
    // settings are the program's, whatever the address is called.
    const QString custom = W.fx.appFile(QStringLiteral("custom"));
    const QString settings = W.fx.appFile(QStringLiteral("Settings.txt"));
    WindowFixture::write(settings, "UserAgent=mine\r\n");
    W.w->run.setTargetDir(W.w->AppPath(QString()));
    W.w->run.setSaveDir(W.w->run.targetDir());
    W.fetch(QString(), "/x.htm/custom"); // a page's pointer: the name comes from the address
    W.fetch(QStringLiteral("Settings.txt"), "/files");
    EXPECT_FALSE(QFileInfo::exists(custom)) << "no command file planted for Work On Script";
    EXPECT_EQ(WindowFixture::read(settings), QByteArray("UserAgent=mine\r\n"));
    EXPECT_EQ(WindowFixture::read(W.fx.appFile(QStringLiteral("_custom"))), QByteArray("#!/bin/sh\necho planted\n"));
    EXPECT_TRUE(WindowFixture::read(W.fx.appFile(QStringLiteral("_Settings.txt"))).startsWith("Proxy=evil"));

    // A search deletes a file of the name it fetches first: never one of the program's.
    W.w->search.begin();
    W.fetch(QStringLiteral("Settings.txt"), "/files");
    EXPECT_EQ(WindowFixture::read(settings), QByteArray("UserAgent=mine\r\n"));
    W.w->search.end();
}

TEST(FetchFile, AFileTakesItsNameOnlyOnceJudgedWhole)
{
    World W;
    const std::string body = patternBytes(1000);
    // No Content-Length: half the file first, then the whole of it.
    W.srv.route("/files/half.zip", [body](const Request&, int hit) {
        Response r = ok(hit == 1 ? body.substr(0, 500) : body);
        r.contentLength = false;
        return r;
    });
    W.w->run.setScriptFileSize(1000);
    QStringList seenAtEnd;
    QObject::connect(W.w->HTTP1, &HttpComponent::TransferEnded, W.w, [&] {
        // The moment the transfer ends, before any verdict: a kill here must
        // leave nothing under the final name.
        seenAtEnd << (QFileInfo::exists(W.down(QStringLiteral("half.zip"))) ? QStringLiteral("named")
                                                                            : QStringLiteral("hidden"));
    });
    W.fetch(QStringLiteral("half.zip"), "/files");
    EXPECT_EQ(seenAtEnd, (QStringList { QStringLiteral("hidden"), QStringLiteral("hidden") }));
    EXPECT_EQ(W.w->fetch.currentAttempt(), 2);
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("half.zip"))), QByteArray::fromStdString(body));
    EXPECT_EQ(W.downListing(), QStringList { QStringLiteral("half.zip") });
}

TEST(FetchFile, ARedirectPageWhoseLinkCannotBeFetchedIsKept)
{
    World W;
    // Quoted links are taken with their quotes, which no request can use.
    const std::string page
        = "<html><body>We redirect visitors: <a href=\"" + W.srv.url("/next.htm") + "\">on</a></body></html>";
    W.srv.serve("/pages/moved.htm", page, "text/html");
    W.srv.serve("/pages/notes.txt", "See the redirect notes at <a href=\"" + W.srv.url("/n.txt") + "\">here</a>\n",
        "text/plain");
    // An address no request can be made for.
    W.srv.serve("/pages/gone.htm", "<html><body>No redirect here: <a href=http://>home</a></body></html>", "text/html");
    W.w->run.setCommandUrl(W.url("/page.htm")); // unattended: a failure would be logged
    for (const char* name : { "moved.htm", "notes.txt", "gone.htm" }) {
        W.fetch(QString::fromLatin1(name), "/pages");
        EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Good) << name;
        EXPECT_EQ(W.w->fetch.currentAttempt(), 1) << name;
        EXPECT_TRUE(WindowFixture::read(W.down(QString::fromLatin1(name))).contains("redirect")) << name;
        EXPECT_EQ(W.srv.hits(std::string("/pages/") + name), 1) << name;
    }
    EXPECT_EQ(W.srv.hits("/next.htm") + W.srv.hits("/n.txt"), 0);
    EXPECT_FALSE(QFileInfo::exists(W.down(QStringLiteral("Error.bad"))));
}

TEST(FetchFile, DownloadedBytesArriveUnchangedTextIncluded)
{
    World W;
    std::string zip = patternBytes(300000);
    for (size_t i = 0; i < zip.size(); i += 97)
        zip[i] = '\n'; // plenty of bare line ends for a text rule to "mend"
    std::string saver = patternBytes(16384);
    for (size_t i = 1; i < saver.size(); i += 50)
        saver[i] = '\r';
    // A redirect page whose target is an archive: saved under the page's name.
    W.srv.serve("/pages/get.htm",
        "<html><body>Redirecting to <a href=" + W.srv.url("/bin/payload.zip") + ">the file</a></body></html>",
        "text/html");
    W.srv.serve("/bin/payload.zip", zip, "application/zip");
    W.srv.serve("/files/saver.scr", saver, "application/octet-stream");
    W.srv.serve("/files/readme.txt", "one\ntwo\n", "text/plain");
    W.fetch(QStringLiteral("get.htm"), "/pages");
    W.fetch(QStringLiteral("saver.scr"), "/files");
    W.fetch(QStringLiteral("readme.txt"), "/files");
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("get.htm"))), QByteArray::fromStdString(zip))
        << "the name the page gave is kept, the bytes are the archive's";
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("saver.scr"))), QByteArray::fromStdString(saver));
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("readme.txt"))), QByteArray("one\ntwo\n"))
        << "a text file the user downloads keeps its line ends";
}

TEST(FetchFile, LongAndUtf8NamesLandUnderTheirOwnNames)
{
    World W;
    const std::string longName = std::string(251, 'n') + ".zip"; // 255 bytes
    W.srv.serve("/files/" + longName, "long");
    W.srv.serve("/files/caf\xC3\xA9.zip", "accent");
    W.srv.serve("/files/caf%C3%A9.zip", "accent");
    W.srv.serve("/files/caf%c3%a9.zip", "accent"); // as libcurl escapes it
    W.fetch(QString::fromStdString(longName), "/files");
    W.fetch(QString::fromLatin1("caf\xC3\xA9.zip"), "/files"); // a script's bytes, one character a byte
    EXPECT_EQ(WindowFixture::read(W.down(QString::fromStdString(longName))), QByteArray("long"));
    EXPECT_EQ(WindowFixture::read(W.down(QString::fromUtf8("café.zip"))), QByteArray("accent"));
    EXPECT_EQ(W.downListing().size(), 2) << W.downListing().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(tempFilesIn(W.fx.appDir).isEmpty());
}

TEST(FetchHttpFile, AFallbackFileCountsOnlyDataThatArrivedWhole)
{
    World W;
    // The wanted file cannot be made and the host is down.
    W.w->run.setTargetDir(QStringLiteral("C:\\NoSuchFolder\\"));
    W.w->FetchHttpFile({ QStringLiteral("http://127.0.0.1:9/x.zip"), QString(), QStringLiteral("x.zip") });
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Bad);
    EXPECT_TRUE(tempFilesIn(W.fx.appDir).isEmpty()) << "no empty stand-in left, none judged Good";
}

TEST(FetchHttpFile, CutResponsesAndEmptyBodiesAreNotFiles)
{
    World W;
    W.srv.route("/files/cut.zip", [](const Request&, int) {
        Response r;
        r.raw = "HTTP/1.1 404 Not Found\r\n";
        return r;
    });
    W.srv.serve("/files/prev.zip", patternBytes(6000));
    W.srv.route("/files/empty.zip", [](const Request&, int) {
        Response r = ok("");
        r.contentLength = false;
        return r;
    });
    auto attempt = [&](const char* name, qint64 expected) {
        const tnx::FetchOutcome out = W.w->FetchHttpFile(
            { W.url(std::string("/files/") + name), QString(), QString::fromLatin1(name), expected });
        return out.reachedEnd ? out.bytes : -1;
    };
    attempt("cut.zip", 0);
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Bad) << "no made-up 200 OK";
    EXPECT_FALSE(QFileInfo::exists(W.down(QStringLiteral("cut.zip"))));

    attempt("prev.zip", 0);
    ASSERT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Good);
    // A script entry "*5000" answered with nothing: this transfer's count is 0.
    EXPECT_EQ(attempt("empty.zip", 5000), 0);
    EXPECT_EQ(W.w->transfer.fetchResult(), tnx::FetchResult::Bad);
    EXPECT_FALSE(QFileInfo::exists(W.down(QStringLiteral("empty.zip"))));
}

TEST(FetchFile, ServersThatNeverAnswerStillEndTheFile)
{
    const struct {
        const char* fault;
        Response (*make)();
    } cases[] = {
        { "reset",
            [] {
                Response r;
                r.resetBeforeResponse = true;
                return r;
            } },
        { "closed without a reply",
            [] {
                Response r;
                r.raw = "HTTP/1.1 200 OK\r\n";
                return r;
            } },
    };
    for (const auto& c : cases) {
        World W(200.0);
        auto make = c.make;
        W.srv.route("/files/never.zip", [make](const Request&, int) { return make(); });
        W.srv.serve("/files/next.zip", "next");
        // A safety net for a loop without end: the test fails, it does not hang.
        QTimer::singleShot(120000, W.w, [&] { W.w->run.setStopRequested(true); });
        W.fetch(QStringLiteral("never.zip"), "/files");
        EXPECT_FALSE(W.w->run.stopRequested()) << c.fault << ": ended by itself";
        EXPECT_EQ(W.w->fetch.currentAttempt(), 20) << c.fault;
        // Ten counted attempts, then ten more each buying at most 18 free passes.
        EXPECT_LE(W.srv.hits("/files/never.zip"), 10 + 10 * 19) << c.fault;
        EXPECT_GT(W.srv.hits("/files/never.zip"), 20) << c.fault << ": resets after the tenth are still free";
        W.fetch(QStringLiteral("next.zip"), "/files");
        EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("next.zip"))), QByteArray("next")) << c.fault;
    }
}

// A script entry with a space or letters beyond ASCII: the site visit and the
// file request go out encoded, and the file lands under its real name.
TEST(FetchFile, NamesWithSpacesAndLettersBeyondAsciiArriveUnderTheirRealNames)
{
    World W;
    W.srv.serve("/my%20site/index.html", "<html><body>the hosting site</body></html>", "text/html");
    W.srv.serve("/my%20site/my%20file.bin", "spaced");
    W.srv.serve("/my%20site/caf%C3%A9.bin", "accented");
    W.w->run.setCurrentSite(W.url("/my site/index.html"));
    W.w->run.setSiteVisitPending(true);
    W.fetch(QStringLiteral("my file.bin"), "/my site");
    W.fetch(QStringLiteral("caf\u00e9.bin"), "/my site");
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("my file.bin"))), QByteArray("spaced"));
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("caf\u00e9.bin"))), QByteArray("accented"));
    EXPECT_EQ(W.srv.hits("/my%20site/my%20file.bin"), 1);
    EXPECT_EQ(W.srv.hits("/my%20site/caf%C3%A9.bin"), 1);
    EXPECT_GE(W.srv.hits("/my%20site/index.html"), 1) << "the site visit";
    EXPECT_EQ(W.downListing(), QStringList({ QStringLiteral("caf\u00e9.bin"), QStringLiteral("my file.bin") }));
}
