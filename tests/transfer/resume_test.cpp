// Resume and Retry-After: FetchFile on the real window against a loopback
// server that honours (or ignores) Range and If-Range and drops its
// connections on command.
#include "loopback_server.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include "platform/clock.h"
#include "transfer/http_component.h"
#include "transfer/resume_rules.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

using namespace tnx;
using namespace tnxtest;

namespace {
using Steady = std::chrono::steady_clock;

// One file on the server, served as a careful server serves it: Range and
// If-Range honoured (unless told otherwise), every answer cut off after
// `dropEvery` body bytes.
struct Resource {
    std::mutex mu;
    std::string body;
    std::string etag; // with its quotes; empty for none
    std::string lastModified; // empty for none
    long long dropEvery = -1;
    bool honourRange = true;
    bool honourIfRange = true;
    bool refuseRanges = false; // answer every range with 416
    long long sent = 0; // body bytes put on the wire
    std::vector<Steady::time_point> at;

    Response answer(const Request& q)
    {
        std::lock_guard<std::mutex> g(mu);
        at.push_back(Steady::now());
        Response r;
        if (!etag.empty())
            r.headers.push_back({ "ETag", etag });
        if (!lastModified.empty())
            r.headers.push_back({ "Last-Modified", lastModified });
        long long from = 0;
        const std::string range = q.header("range");
        if (honourRange && range.rfind("bytes=", 0) == 0 && range.back() == '-') {
            from = std::stoll(range.substr(6));
            const std::string ifRange = q.header("if-range");
            if (honourIfRange && !ifRange.empty() && ifRange != etag && ifRange != lastModified)
                from = 0; // another version now: the whole of it
        }
        if (from > 0 && (refuseRanges || from >= (long long)body.size())) {
            r.status = 416;
            r.reason = "Range Not Satisfiable";
            r.headers.push_back({ "Content-Range", "bytes */" + std::to_string(body.size()) });
            return r;
        }
        r.body = body.substr(size_t(from));
        if (from > 0)
            r.partOf(from, (long long)body.size());
        if (dropEvery > 0 && (long long)r.body.size() > dropEvery)
            r.closeAfterBytes = dropEvery;
        sent += r.closeAfterBytes >= 0 ? r.closeAfterBytes : (long long)r.body.size();
        return r;
    }
};

// A window as the script runner leaves it for a file entry (see the file
// fetch's own tests), with Resume as the case wants it.
struct World {
    LoopbackServer srv;
    WindowFixture fx;
    Tenaxo* w = nullptr;

    World(bool resume, double speed = 50.0)
        : fx(speed)
    {
        srv.serve("/probe.html", "<html><body>probe</body></html>", "text/html");
        srv.serve("/site/index.html", "<html><body>the hosting site</body></html>", "text/html");
        w = &fx.start(QString::fromStdString(srv.url("/probe.html")));
        fx.enterScriptRun();
        w->run.setCurrentSite(QString::fromStdString(srv.url("/site/index.html")));
        w->HTTP1->Resume = resume;
        fx.dialogs.clear();
    }
    ~World() { srv.stop(); }

    void serve(const std::string& path, Resource& res)
    {
        srv.route(path, [&res](const Request& q, int) { return res.answer(q); });
    }
    void fetch(const QString& file)
    {
        w->FetchFile({ QString::fromStdString(srv.url("/files")), file, QString(), w->run.scriptFileSize() });
    }
    QByteArray down(const QString& name) const { return WindowFixture::read(fx.cFile(QStringLiteral("Down/") + name)); }
    QStringList hidden() const
    {
        return QDir(fx.cFile(QStringLiteral("Down"))).entryList({ QStringLiteral(".*") }, QDir::Files | QDir::Hidden);
    }
    std::vector<Request> requestsFor(const std::string& path) const
    {
        std::vector<Request> out;
        for (const Request& r : srv.requests())
            if (r.path == path)
                out.push_back(r);
        return out;
    }
};

} // namespace

// Every case fetches one file whose connection drops; what the requests
// carried and what lies on disk afterwards are checked.
TEST(Resume, BrokenTransfersGoOnFromWhereTheyStopped)
{
    const std::string v1 = patternBytes(512 * 1024, 1), v2 = patternBytes(600 * 1024, 2);
    const std::string date = "Tue, 01 Dec 2026 10:00:00 GMT";
    struct Case {
        const char* name;
        std::function<void(Resource&)> setup;
        // Called before each answer with the number of answers given so far.
        std::function<void(Resource&, size_t)> between;
        std::string expected;
        int attempts;
        // What the second request must carry: its Range and If-Range.
        std::string range2, ifRange2;
        double maxWire; // bytes on the wire against the file size
    };
    // The server most cases start from: an ETag, the connection dropped
    // every 128 KiB.
    const auto etagDropping = [](Resource& r) {
        r.etag = "\"v1\"";
        r.dropEvery = 128 * 1024;
    };
    // After the first answer the connection holds...
    const auto wholeAfterFirst = [](Resource& r, size_t n) {
        if (n == 1)
            r.dropEvery = -1;
    };
    // ...or the file has changed to the second version, and it holds.
    const auto v2AfterFirst = [&](Resource& r, size_t n) {
        if (n == 1) {
            r.body = v2;
            r.etag = "\"v2\"";
            r.dropEvery = -1;
        }
    };
    const Case cases[] = {
        { "with an ETag", etagDropping, nullptr, v1, 4, "bytes=131072-", "\"v1\"", 1.0 },
        { "with Last-Modified only",
            [&](Resource& r) {
                r.lastModified = date;
                r.dropEvery = 128 * 1024;
            },
            nullptr, v1, 4, "bytes=131072-", date, 1.0 },
        // A server that ignores Range sends the whole file: it starts again.
        { "server ignores Range",
            [&](Resource& r) {
                r.etag = "\"v1\"";
                r.honourRange = false;
                r.dropEvery = 128 * 1024;
            },
            wholeAfterFirst, v1, 2, "bytes=131072-", "\"v1\"", 1.3 },
        // The file changed: If-Range no longer matches, the new one comes whole.
        { "file changed between attempts", etagDropping, v2AfterFirst, v2, 2, "bytes=131072-", "\"v1\"", 1.3 },
        // A server that ignores If-Range sends a part of the new version:
        // its changed validator throws the data away, the next attempt
        // starts from byte 0.
        { "changed validator on a part",
            [&](Resource& r) {
                r.etag = "\"v1\"";
                r.honourIfRange = false;
                r.dropEvery = 128 * 1024;
            },
            v2AfterFirst, v2, 3, "bytes=131072-", "\"v1\"", 2.3 },
        // Data that came without a validator can never be checked against
        // the rest: it is not kept, the next attempt asks for the whole file.
        { "no validator", [&](Resource& r) { r.dropEvery = 128 * 1024; }, wholeAfterFirst, v1, 2, "", "", 1.3 },
        // A 416 starts again.
        { "416",
            [&](Resource& r) {
                r.etag = "\"v1\"";
                r.dropEvery = 128 * 1024;
                r.refuseRanges = true;
            },
            [](Resource& r, size_t n) {
                if (n == 2)
                    r.dropEvery = -1;
            },
            v1, 3, "bytes=131072-", "\"v1\"", 1.3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World W(true);
        Resource res;
        res.body = v1;
        c.setup(res);
        W.srv.route("/files/big.zip", [&res, &c](const Request& q, int hit) {
            if (c.between) {
                std::lock_guard<std::mutex> g(res.mu);
                c.between(res, size_t(hit - 1));
            }
            return res.answer(q);
        });
        // The script promises the first version's size: a part is measured
        // with the data before it, or it would fall short of the promise.
        W.w->run.setScriptFileSize(qint64(v1.size()));
        W.fetch(QStringLiteral("big.zip"));
        EXPECT_EQ(W.down(QStringLiteral("big.zip")), QByteArray::fromStdString(c.expected));
        EXPECT_EQ(W.w->transfer.fetchResult(), FetchResult::Good);
        EXPECT_EQ(W.w->transfer.bytesSoFar(), qint64(c.expected.size())) << "the count is of the whole file";
        EXPECT_EQ(W.w->fetch.currentAttempt(), c.attempts);
        const auto reqs = W.requestsFor("/files/big.zip");
        ASSERT_GE(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].header("range"), "") << "the first attempt asks for the whole file";
        EXPECT_EQ(reqs[1].header("range"), c.range2);
        EXPECT_EQ(reqs[1].header("if-range"), c.ifRange2);
        EXPECT_LE(double(res.sent), c.maxWire * double(c.expected.size()) + 1) << "bytes on the wire: " << res.sent;
        EXPECT_EQ(W.hidden(), QStringList()) << "nothing is left once the file is whole";
    }
}

TEST(Resume, WithoutTheKeyNoRequestCarriesRange)
{
    World W(false);
    Resource res;
    res.body = patternBytes(300 * 1024, 3);
    res.etag = "\"v1\"";
    res.dropEvery = 100 * 1024;
    W.srv.route("/files/big.zip", [&res](const Request& q, int hit) {
        if (hit == 3)
            res.dropEvery = -1;
        return res.answer(q);
    });
    W.fetch(QStringLiteral("big.zip"));
    EXPECT_EQ(W.down(QStringLiteral("big.zip")), QByteArray::fromStdString(res.body));
    const auto reqs = W.requestsFor("/files/big.zip");
    ASSERT_EQ(reqs.size(), 3u);
    for (const Request& r : reqs) {
        EXPECT_EQ(r.header("range"), "");
        EXPECT_EQ(r.header("if-range"), "");
    }
    EXPECT_EQ(W.hidden(), QStringList());
}

TEST(Resume, AStoppedRunKeepsTheDataForTheNextAndErrorPagesNeverJoinIt)
{
    World W(true);
    Resource res;
    res.body = patternBytes(400 * 1024, 4);
    res.etag = "\"v1\"";
    res.dropEvery = 100 * 1024;
    // A 503 between two drops: its page is not part of the file.
    W.srv.route("/files/big.zip", [&res](const Request& q, int hit) {
        if (hit == 2)
            return Response::busy();
        return res.answer(q);
    });
    // The run is stopped as soon as the third answer has ended, before the
    // fetch can make another attempt.
    auto stopAfterThird = [&] {
        if (W.requestsFor("/files/big.zip").size() >= 3)
            W.w->run.setStopRequested(true);
    };
    const auto onError = QObject::connect(W.w->HTTP1, &HttpComponent::TransferError, stopAfterThird);
    const auto onEnd = QObject::connect(W.w->HTTP1, &HttpComponent::TransferEnded, stopAfterThird);
    // What each answer was taken for: only the part continues the data.
    QStringList answers;
    QObject::connect(W.w->HTTP1, &HttpComponent::HeaderReceived, [&](const QString& name, const QString&) {
        if (name == QLatin1String("Date"))
            answers << W.w->HTTP1->StatusText.left(3) + QLatin1Char(' ') + QString::number(W.w->HTTP1->ResumedFrom);
    });
    W.fetch(QStringLiteral("big.zip"));
    QObject::disconnect(onError);
    QObject::disconnect(onEnd);
    EXPECT_EQ(answers, QStringList({ QStringLiteral("200 0"), QStringLiteral("503 0"), QStringLiteral("206 102400") }));
    EXPECT_FALSE(QFileInfo::exists(W.fx.cFile(QStringLiteral("Down/big.zip"))));
    const QStringList kept = W.hidden();
    ASSERT_EQ(kept.size(), 2) << kept.join(QLatin1Char(' ')).toStdString();
    for (const QString& k : kept)
        EXPECT_TRUE(HttpComponent::isResumableName(k)) << k.toStdString();
    const QByteArray data
        = WindowFixture::read(W.fx.cFile(QStringLiteral("Down/") + resume::partialNameFor(QStringLiteral("big.zip"))));
    EXPECT_EQ(data, QByteArray::fromStdString(res.body.substr(0, size_t(data.size()))));
    EXPECT_EQ(data.size(), 200 * 1024);

    // The next run (the stop cleared) goes on from there.
    W.w->run.setStopRequested(false);
    res.dropEvery = -1;
    W.fetch(QStringLiteral("big.zip"));
    EXPECT_EQ(W.down(QStringLiteral("big.zip")), QByteArray::fromStdString(res.body));
    EXPECT_EQ(W.requestsFor("/files/big.zip").back().header("range"), "bytes=204800-");
    EXPECT_EQ(W.hidden(), QStringList());
}

// The server's wait is kept on the program's clock: at speed 50 a minute is
// 1.2 real seconds; ten minutes at most, whatever it asks.
TEST(RetryAfter, TheNextAttemptWaitsAsTheServerAsked)
{
    const auto httpDate = [](qint64 fromNow) {
        return QLocale::c()
            .toString(
                QDateTime::currentDateTimeUtc().addSecs(fromNow), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
            .toStdString();
    };
    const struct {
        const char* name;
        int status;
        std::string retryAfter;
        double speed;
        double atLeast, below; // real seconds between the two requests
    } cases[] = {
        { "503, seconds", 503, "60", 50, 1.2, 2.2 },
        { "429, a date", 429, httpDate(62), 50, 1.15, 2.2 },
        { "no Retry-After", 503, "", 50, 0.0, 0.5 },
        { "capped at ten minutes", 503, "86400", 500, 1.2, 2.2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World W(false, c.speed);
        std::mutex mu;
        std::vector<Steady::time_point> at;
        const std::string body = patternBytes(10000, 5);
        W.srv.route("/files/f.zip", [&](const Request&, int hit) {
            {
                std::lock_guard<std::mutex> g(mu);
                at.push_back(Steady::now());
            }
            Response r;
            r.body = body;
            if (hit == 1) {
                r.status = c.status;
                r.reason = "Busy";
                r.body = "<html>busy</html>";
                if (!c.retryAfter.empty())
                    r.headers.push_back({ "Retry-After", c.retryAfter });
            }
            return r;
        });
        W.fetch(QStringLiteral("f.zip"));
        EXPECT_EQ(W.down(QStringLiteral("f.zip")), QByteArray::fromStdString(body));
        EXPECT_EQ(W.w->fetch.currentAttempt(), 2) << "the attempt that was asked to wait still counts";
        ASSERT_EQ(at.size(), 2u);
        const double gap = std::chrono::duration<double>(at[1] - at[0]).count();
        EXPECT_GE(gap, c.atLeast);
        EXPECT_LT(gap, c.below);
        EXPECT_EQ(W.w->fetch.serverWait(), -1) << "the last attempt asked nothing";
    }
}

// A file that always answers 503 with Retry-After: 600 waits ten minutes
// three times; from then on its attempts follow each other at the ordinary
// pace. At speed 1000 ten minutes are 0.6 real seconds.
TEST(RetryAfter, AFilesWaitsAddUpToHalfAnHourAtMost)
{
    World W(false, 1000);
    std::mutex mu;
    std::vector<Steady::time_point> at;
    W.srv.route("/files/f.zip", [&](const Request&, int) {
        {
            std::lock_guard<std::mutex> g(mu);
            at.push_back(Steady::now());
        }
        return Response::busy(600);
    });
    W.fetch(QStringLiteral("f.zip"));
    std::lock_guard<std::mutex> g(mu);
    ASSERT_EQ(at.size(), 20u);
    const auto gap = [&](size_t i) { return std::chrono::duration<double>(at[i + 1] - at[i]).count(); };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_GE(gap(i), 0.6) << "wait " << i;
    double rest = 0;
    for (size_t i = 3; i < 19; ++i)
        rest += gap(i);
    EXPECT_LT(rest, 3.0) << "sixteen more waits of ten minutes would take 9.6 s";
    EXPECT_EQ(W.w->fetch.serverWaitTotal(), 1800);
}

// Hidden files a killed copy left are swept away when the next transfer into
// their folder starts; data kept to be continued stays while Resume is on.
TEST(Resume, TheSweepLeavesDataToContinueAloneWhileResumeIsOn)
{
    for (const bool resume : { true, false }) {
        SCOPED_TRACE(resume);
        World W(resume);
        W.srv.serve("/files/small.zip", patternBytes(1000, 6));
        const QString folder = W.fx.cFile(QStringLiteral("Down/"));
        const QStringList planted = { resume::partialNameFor(QStringLiteral("big.zip")),
            resume::infoNameFor(QStringLiteral("big.zip")), QStringLiteral(".tnx999999-1.part") };
        for (const QString& name : planted)
            WindowFixture::write(folder + name, "left by a killed run");
        const timeval old[2] = { { 1'700'000'000, 0 }, { 1'700'000'000, 0 } };
        ::utimes(QFile::encodeName(folder + planted[2]).constData(), old);
        W.fetch(QStringLiteral("small.zip"));
        EXPECT_EQ(W.down(QStringLiteral("small.zip")).size(), 1000);
        QStringList expected;
        if (resume)
            expected = QStringList { planted[0], planted[1] };
        expected.sort();
        EXPECT_EQ(W.hidden(), expected);
    }
}

// Another copy of the program holds the data of the same file, and gives it
// its final name while this one waits for its lock: this one takes nothing
// of it, neither the data nor the final file, and fetches the file itself.
TEST(Resume, ACopyThatWaitedForTheDataNeverTakesAnotherCopysFile)
{
    LoopbackServer srv;
    const std::string body = patternBytes(100 * 1024, 7);
    srv.route("/big.zip", [&body](const Request&, int) {
        Response r;
        r.body = body;
        r.headers.push_back({ "ETag", "\"v1\"" });
        return r;
    });
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/big.zip");
    const QString part = dir.path() + QLatin1Char('/') + resume::partialNameFor(QStringLiteral("big.zip"));
    const QString info = dir.path() + QLatin1Char('/') + resume::infoNameFor(QStringLiteral("big.zip"));
    HttpComponent http;
    http.Resume = true;
    http.RequestUrl = QString::fromStdString(srv.url("/big.zip"));
    http.FilePath = target;
    WindowFixture::write(part, "the other copy's file");
    WindowFixture::write(info, resume::writeInfo({ http.RequestUrl.toLatin1(), "\"v1\"" }));
    const int held = ::open(QFile::encodeName(part).constData(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData());
        ::unlink(QFile::encodeName(info).constData());
        ::close(held);
    });
    bool ended = false;
    QObject::connect(&http, &HttpComponent::TransferEnded, [&] { ended = true; });
    http.setRunState(1);
    other.join();
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return http.RunState() == 0; }));
    EXPECT_TRUE(ended);
    EXPECT_EQ(srv.requests().at(0).header("range"), "") << "the other copy's data is not continued";
    EXPECT_EQ(WindowFixture::read(target), QByteArray::fromStdString(body));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("big.zip") });
}

// A part that stops before the end of its file is not the file, whether its
// Content-Range ends short or its connection closes before the end without
// a length: the next attempt asks for the rest from where it stopped, and
// the size to reach is the total the part names.
TEST(Resume, APartThatEndsShortIsContinuedNeverTakenWhole)
{
    const std::string body = patternBytes(512 * 1024, 5);
    const long long piece = 128 * 1024;
    struct Case {
        const char* name;
        bool announced; // a Content-Length for the short part
    };
    for (const Case& c : { Case { "Content-Range ends before the total", true },
             Case { "closes before its end without a length", false } }) {
        SCOPED_TRACE(c.name);
        World W(true);
        std::mutex mu;
        long long sent = 0;
        W.srv.route("/files/big.zip", [&](const Request& q, int) {
            std::lock_guard<std::mutex> g(mu);
            Response r;
            r.headers.push_back({ "ETag", "\"v1\"" });
            const std::string range = q.header("range");
            const long long from = range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : 0;
            if (from == 0) {
                r.body = body;
                r.closeAfterBytes = piece;
            } else if (c.announced) {
                r.body = body.substr(size_t(from), size_t(piece)); // "bytes N-M/T" with M short of the end
                r.partOf(from, (long long)body.size());
            } else {
                r.body = body.substr(size_t(from));
                r.partOf(from, (long long)body.size());
                r.contentLength = false;
                r.closeAfterBytes = piece;
            }
            sent += qMin<long long>(piece, (long long)r.body.size());
            return r;
        });
        W.fetch(QStringLiteral("big.zip"));
        EXPECT_EQ(W.down(QStringLiteral("big.zip")), QByteArray::fromStdString(body));
        EXPECT_EQ(W.w->transfer.fetchResult(), FetchResult::Good);
        EXPECT_EQ(W.w->transfer.expectedBytes(), qint64(body.size())) << "the size is the part's total";
        std::vector<std::string> ranges;
        for (const Request& q : W.requestsFor("/files/big.zip"))
            ranges.push_back(q.header("range"));
        EXPECT_EQ(ranges, (std::vector<std::string> { "", "bytes=131072-", "bytes=262144-", "bytes=393216-" }));
        EXPECT_EQ(sent, (long long)body.size()) << "no byte is asked for twice";
        EXPECT_EQ(W.hidden(), QStringList());
    }
}
