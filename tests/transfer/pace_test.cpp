// The pace of a run, its kept connections and its speed cap, seen where a
// site sees them: the keep-alive loopback server's request log (when each
// request came, over which connection), the real program's run, and what
// arrives on disk.
#include "loopback_server.h"
#include "real_program.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include "app/settings.h"
#include "platform/clock.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace tnx;
using namespace tnxtest;

namespace {

// The installed Settings.txt without its Pace line: an older file.
QByteArray withoutPaceLine(const QByteArray& form)
{
    QByteArray out;
    for (const QByteArray& line : form.split('\n'))
        if (!line.startsWith("Pace="))
            out += line + '\n';
    out.chop(1);
    return out;
}

std::vector<Request> requestsUnder(const LoopbackServer& srv, const std::string& prefix)
{
    std::vector<Request> out;
    for (const Request& r : srv.requests())
        if (r.path.rfind(prefix, 0) == 0)
            out.push_back(r);
    std::sort(out.begin(), out.end(), [](const Request& a, const Request& b) { return a.atMs < b.atMs; });
    return out;
}

} // namespace

// A command-line run of four small files, with the installed form
// (Pace=Brisk) and with an older file that has no Pace line. Brisk: the
// site still sees at least the two-second pause between requests, and not
// much more; the files go over one kept connection. Polite: every settle
// pause is still made, three seconds of them a file on top of the pause.
TEST(Pace, BriskKeepsThePauseBetweenRequestsAndPoliteEveryWait)
{
    constexpr int kSpeed = 5;
    const QByteArray form = installedSettingsForm();
    ASSERT_TRUE(form.contains("\nPace=Brisk"));
    struct Case {
        const char* name;
        QByteArray settings;
        double minGapMs, maxGapMs; // program milliseconds between file requests
    };
    const Case cases[] = {
        { "Pace=Brisk", form, 2000, 3000 },
        { "no Pace line", withoutPaceLine(form), 4500, 1e9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealProgram prog;
        LoopbackServer srv;
        srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
        for (const char* f : { "a", "b", "c", "d" })
            srv.serve(std::string("/files/") + f + ".bin", std::string(1024, *f));
        srv.serve("/list.htm",
            "<html>\r\n<!--\r\n"
                + crlf({ "tenaxoscript:", "site:", srv.url("/files/"), "file:", "a.bin*1024", "file:", "b.bin*1024",
                    "file:", "c.bin*1024", "file:", "d.bin*1024", "endscript!" })
                + "-->\r\n</html>\r\n",
            "text/html");
        prog.copyData({ "Main.txt", "Running.txt", "About.txt", "Script.txt" });
        QFile s(prog.app + QStringLiteral("/Settings.txt"));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(c.settings);
        s.close();
        prog.installOpener(false);
        RealProgram::Options o;
        o.clockSpeed = kSpeed;
        ASSERT_TRUE(prog.start({ QString::fromStdString(srv.url("/list.htm")) },
            prog.environment(QString::fromStdString(srv.url("/probe.htm")), o)));
        ASSERT_EQ(prog.finish(), 0) << prog.err.toStdString();
        for (const char* f : { "a", "b", "c", "d" })
            EXPECT_EQ(RealProgram::read(prog.down + QLatin1Char('/') + QLatin1String(f) + QStringLiteral(".bin")),
                QByteArray(1024, *f));

        std::vector<Request> files = requestsUnder(srv, "/files/");
        // The visit to the site's folder is no file request.
        files.erase(std::remove_if(files.begin(), files.end(), [](const Request& r) { return r.path == "/files/"; }),
            files.end());
        ASSERT_EQ(files.size(), 4u);
        for (size_t i = 1; i < files.size(); ++i) {
            const double gap = (files[i].atMs - files[i - 1].atMs) * kSpeed;
            EXPECT_GE(gap, c.minGapMs) << files[i].path;
            EXPECT_LT(gap, c.maxGapMs) << files[i].path;
        }
        // Consecutive requests to the site share one connection.
        for (const Request& r : files)
            EXPECT_EQ(r.connection, files[0].connection) << r.path;
    }
}

namespace {

// A window in a script run whose Settings.txt is `settings`, fetching from
// a keep-alive server of its own; the probes answer from another one.
struct PacedRun {
    Online online;
    LoopbackServer srv;
    WindowFixture fx;
    Tenaxo* w = nullptr;

    explicit PacedRun(const QByteArray& settings, double speed = 50)
        : fx(speed)
    {
        WindowFixture::write(fx.appFile(QStringLiteral("Settings.txt")), settings);
        w = &fx.start(online.probe());
        fx.enterScriptRun();
        w->run.setCurrentSite(QString::fromStdString(srv.url("/")));
    }
    ~PacedRun() { srv.stop(); }
    void fetch(const char* file)
    {
        w->FetchFile({ QString::fromStdString(srv.url("/files")), QString::fromLatin1(file), QString() });
    }
    QByteArray down(const char* name) const
    {
        return WindowFixture::read(fx.cFile(QStringLiteral("Down/") + QLatin1String(name)));
    }
};

} // namespace

// Files of one site go over one kept connection; a connection that broke
// in the middle of a body is not used again, and the repeat attempt after
// an error opens a connection of its own even when the server kept the old
// one open (a body that does not match its digest).
TEST(Connections, KeptForConsecutiveFilesAndNeverReusedForTheRetryAfterAnError)
{
    PacedRun R("Pace=Brisk\n");
    const std::string body(5000, 'x');
    for (const char* f : { "/files/a.bin", "/files/c.bin", "/files/e.bin" })
        R.srv.serve(f, body);
    R.srv.route("/files/b.bin", [&](const Request&, int hit) {
        Response r;
        r.body = body;
        if (hit == 1)
            r.closeAfterBytes = 1000; // the connection breaks mid-body
        return r;
    });
    R.srv.route("/files/d.bin", [&](const Request&, int hit) {
        Response r;
        r.body = body;
        r.headers.push_back({ "Repr-Digest",
            "sha-256=:" + tnxtest::hashBase64(hit == 1 ? "other" : body, QCryptographicHash::Sha256) + ":" });
        return r;
    });
    for (const char* f : { "a.bin", "b.bin", "c.bin", "d.bin", "e.bin" }) {
        R.fetch(f);
        EXPECT_EQ(R.down(f), QByteArray::fromStdString(body)) << f;
    }
    const std::vector<Request> got = requestsUnder(R.srv, "/files/");
    std::vector<std::string> paths;
    for (const Request& r : got)
        paths.push_back(r.path);
    ASSERT_EQ(paths,
        (std::vector<std::string> { "/files/a.bin", "/files/b.bin", "/files/b.bin", "/files/c.bin", "/files/d.bin",
            "/files/d.bin", "/files/e.bin" }));
    EXPECT_EQ(got[1].connection, got[0].connection) << "b.bin follows a.bin on its connection";
    EXPECT_NE(got[2].connection, got[1].connection) << "the broken connection is not reused";
    EXPECT_EQ(got[3].connection, got[2].connection) << "c.bin follows on the retry's connection";
    EXPECT_EQ(got[4].connection, got[3].connection);
    EXPECT_NE(got[5].connection, got[4].connection) << "after the digest mismatch a fresh connection";
    // That connection itself was sound (the server kept it open): the next
    // file may go over it or over the retry's, but opens none.
    EXPECT_TRUE(got[6].connection == got[4].connection || got[6].connection == got[5].connection);
    EXPECT_EQ(R.srv.connections(), 3);
}

// MaxRate holds each transfer to its cap from the first byte: no burst at
// the start, the whole within 10% of size / cap. A cap so low that one
// piece takes longer than the stall allowance (a second a piece, against
// 24 program seconds at 50 times the speed) is not taken for a stall.
TEST(MaxRate, HoldsATransferToItsCapAndTheWatchdogLetsItRun)
{
    struct Case {
        const char* setting;
        double cap; // bytes a second
        int size;
        double piece; // most bytes one write may bring
    };
    const Case cases[] = {
        { "MaxRate=1k", 1024, 3 * 1024, 1024 },
        { "MaxRate=200k", 200 * 1024, 400 * 1024, 20 * 1024 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        PacedRun R(QByteArray("Pace=Brisk\n") + c.setting + "\n");
        EXPECT_EQ(R.w->HTTP1->MaxRate, qint64(c.cap));
        const std::string body(size_t(c.size), 'r');
        R.srv.serve("/files/r.bin", body);
        QElapsedTimer clockReal;
        clockReal.start();
        std::vector<std::pair<double, qint64>> seen; // real seconds, bytes
        double endedAt = -1;
        QObject::connect(R.w->HTTP1, &HttpComponent::TransferProgress, [&](qint64 b) {
            seen.push_back({ clockReal.nsecsElapsed() / 1e9, b });
        });
        QObject::connect(R.w->HTTP1, &HttpComponent::TransferEnded, [&] { endedAt = clockReal.nsecsElapsed() / 1e9; });
        R.fetch("r.bin");
        EXPECT_EQ(R.down("r.bin"), QByteArray::fromStdString(body));
        EXPECT_EQ(R.w->fetch.currentAttempt(), 1) << "one attempt: the watchdog never stopped it";
        EXPECT_EQ(R.srv.hits("/files/r.bin"), 1);
        ASSERT_FALSE(seen.empty());
        ASSERT_GT(endedAt, 0);
        const double t0 = seen.front().first;
        const double took = endedAt - t0;
        const double expected = c.size / c.cap;
        EXPECT_GT(took, expected * 0.9) << "took " << took << " s";
        EXPECT_LT(took, expected * 1.1) << "took " << took << " s";
        for (const auto& [t, b] : seen)
            EXPECT_LE(double(b), c.cap * (t - t0) * 1.1 + c.piece) << "at " << t - t0 << " s";
    }
}

// A site visit while a file arrives on the worker thread does not touch the
// kept connections (libcurl's shared cache is not for two threads at once):
// it goes over a connection of its own, which is closed after it; the kept
// one serves the next request.
TEST(Connections, AVisitDuringATransferGoesOverItsOwnConnection)
{
    LoopbackServer srv;
    srv.serve("/page.htm", "<html>page</html>", "text/html");
    srv.route("/slow.bin", [](const Request&, int) {
        Response r;
        r.body = std::string(40 * 1024, 's');
        r.trickleMs = 20;
        r.trickleChunk = 4096;
        return r;
    });
    QTemporaryDir dir;
    HttpComponent http;
    InetControl inet;
    bool ended = false;
    QObject::connect(&http, &HttpComponent::TransferEnded, [&] { ended = true; });
    QObject::connect(&http, &HttpComponent::TransferError, [&] { ended = true; });
    auto transfer = [&](const std::string& path) {
        ended = false;
        http.begin({ QString::fromStdString(srv.url(path)), dir.path() + QStringLiteral("/f.bin") });
    };
    transfer("/page.htm");
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return ended; }));
    inet.Session = http.Session;
    transfer("/slow.bin");
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return srv.hits("/slow.bin") == 1; }));
    EXPECT_EQ(inet.OpenURL(QString::fromStdString(srv.url("/page.htm"))), QStringLiteral("<html>page</html>"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return ended; }));
    EXPECT_EQ(inet.OpenURL(QString::fromStdString(srv.url("/page.htm"))), QStringLiteral("<html>page</html>"));

    const std::vector<Request> got = srv.requests();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].path, "/slow.bin");
    EXPECT_EQ(got[1].connection, got[0].connection) << "the file follows the page on its connection";
    EXPECT_NE(got[2].connection, got[1].connection) << "the visit during the file has its own";
    EXPECT_EQ(got[3].connection, got[1].connection) << "the kept connection serves the next visit";
    EXPECT_EQ(srv.connections(), 2);
}

// The settle step and the probe's pauses, on the program's clock: 500 ms at
// the polite pace (an older Settings.txt), none at the brisk pace when no
// control runs.
TEST(Pace, SettlePausesOnlyAtThePolitePace)
{
    for (const char* settings : { "UserAgent=\n", "Pace=Brisk\n" }) {
        SCOPED_TRACE(settings);
        const bool brisk = QByteArray(settings).startsWith("Pace=Brisk");
        Online online;
        WindowFixture fx(5);
        WindowFixture::write(fx.appFile(QStringLiteral("Settings.txt")), settings);
        Tenaxo& w = fx.start(online.probe());
        ASSERT_TRUE(w.run.online());
        EXPECT_EQ(w.run.brisk(), brisk);
        auto programMs = [](const std::function<void()>& f) {
            const double t0 = tnx::clock().monoSeconds();
            f();
            return (tnx::clock().monoSeconds() - t0) * 1000;
        };
        const double settle = programMs([&] { w.Settle(); });
        // Online already: the probe returns after its first pause, with no request.
        const double probe = programMs([&] { EXPECT_TRUE(w.ProbeUrl(online.probe())); });
        if (brisk) {
            EXPECT_LT(settle, 100);
            EXPECT_LT(probe, 100);
        } else {
            EXPECT_GE(settle, 500);
            EXPECT_LT(settle, 600);
            EXPECT_GE(probe, 500);
            EXPECT_LT(probe, 600);
        }
    }
}
