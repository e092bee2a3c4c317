// The HTTP component (HTTP1) against a loopback server.
#include "loopback_server.h"
#include "window_fixture.h"

#include "platform/clock.h"
#include "transfer/http_component.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tnx;
using namespace tnxtest;

namespace {
struct Event {
    QString kind;
    QString a = {}, b = {};
    qint64 n = 0;
};

// One component with every event recorded in order.
struct Recorder {
    HttpComponent http;
    QList<Event> events;
    QTemporaryDir dir;
    std::function<void(const Event&)> onEvent;

    Recorder()
    {
        auto add = [this](Event e) {
            events.append(e);
            if (onEvent)
                onEvent(e);
        };
        QObject::connect(&http, &HttpComponent::TransferStarted, [add] { add({QStringLiteral("started")}); });
        QObject::connect(&http, &HttpComponent::HeaderReceived,
                         [add](const QString& n, const QString& v) { add({QStringLiteral("header"), n, v}); });
        QObject::connect(&http, &HttpComponent::HeadersComplete, [add] { add({QStringLiteral("headers-done")}); });
        QObject::connect(&http, &HttpComponent::TransferProgress,
                         [add](qint64 b) { add({QStringLiteral("progress"), {}, {}, b}); });
        QObject::connect(&http, &HttpComponent::TransferEnded, [add] { add({QStringLiteral("ended")}); });
        QObject::connect(&http, &HttpComponent::TransferError, [add](int c, const QString& d) {
            add({QStringLiteral("error"), d, {}, c});
        });
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Hidden working files of transfers in the folder.
    QStringList partials() const
    {
        QStringList found;
        for (const QString& n : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            if (HttpComponent::isPartialName(n))
                found << n;
        return found;
    }
    bool over() const
    {
        return !events.isEmpty() && (events.last().kind == QLatin1String("ended") || events.last().kind == QLatin1String("error"));
    }
    void start(const std::string& url, const QString& file)
    {
        http.RequestUrl = QString::fromStdString(url);
        http.FilePath = path(file);
        http.setRunState(1);
    }
    QStringList kinds() const
    {
        QStringList k;
        for (const Event& e : events)
            if (k.isEmpty() || k.last() != e.kind)
                k << e.kind;
        return k;
    }
    QString header(const QString& name) const
    {
        for (const Event& e : events)
            if (e.kind == QLatin1String("header") && e.a.compare(name, Qt::CaseInsensitive) == 0)
                return e.b;
        return {};
    }
};

std::string bytesOf(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}
} // namespace

TEST(HttpComponent, EventsInOrderWithByteCounts)
{
    LoopbackServer srv;
    const std::string body = bytesOf(300000);
    srv.serve("/f.bin", body);
    Recorder r;
    r.start(srv.url("/f.bin"), QStringLiteral("f.bin"));
    EXPECT_EQ(r.http.RunState(), 1);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    EXPECT_EQ(r.kinds(), (QStringList{QStringLiteral("started"), QStringLiteral("header"), QStringLiteral("headers-done"),
                                      QStringLiteral("progress"), QStringLiteral("ended")}));
    EXPECT_EQ(r.http.StatusText, QStringLiteral("200 OK"));
    EXPECT_EQ(r.header(QStringLiteral("Content-Length")), QStringLiteral("300000"));
    EXPECT_FALSE(r.header(QStringLiteral("Date")).isEmpty());
    qint64 last = 0;
    for (const Event& e : r.events)
        if (e.kind == QLatin1String("progress")) {
            EXPECT_GE(e.n, last) << "byte counts only grow";
            last = e.n;
        }
    EXPECT_EQ(last, qint64(body.size()));
    EXPECT_EQ(r.http.RunState(), 0);
    EXPECT_EQ(WindowFixture::read(r.path(QStringLiteral("f.bin"))), QByteArray::fromStdString(body));
    EXPECT_TRUE(r.partials().isEmpty());
}

TEST(HttpComponent, StatusLineOfAnErrorResponse)
{
    LoopbackServer srv;
    Recorder r;
    r.start(srv.url("/missing.zip"), QStringLiteral("m.zip"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    EXPECT_EQ(r.http.StatusText, QStringLiteral("404 Not Found"));
}

TEST(HttpComponent, StopInMidTransferDeliversNothingMoreAndLeavesNoFile)
{
    LoopbackServer srv;
    srv.route("/slow.bin", [](const Request&, int) {
        Response resp;
        resp.body = bytesOf(200000);
        resp.trickleMs = 20;
        resp.trickleChunk = 2000;
        return resp;
    });
    Recorder r;
    bool sawPartial = false, sawFinal = true;
    r.onEvent = [&](const Event& e) {
        if (e.kind == QLatin1String("progress") && r.http.RunState() != 0) {
            // While it runs the data sits in the hidden sibling, never under the final name.
            sawPartial = QFileInfo::exists(r.http.partialPath()) && r.partials().size() == 1;
            sawFinal = QFileInfo::exists(r.path(QStringLiteral("slow.bin")));
            r.http.setRunState(0);
        }
    };
    r.start(srv.url("/slow.bin"), QStringLiteral("slow.bin"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.http.RunState() == 0; }));
    const qsizetype count = r.events.size();
    WindowFixture::waitUntil([] { return false; }, 600);
    EXPECT_EQ(r.events.size(), count) << "no event after the stop";
    EXPECT_TRUE(sawPartial);
    EXPECT_FALSE(sawFinal);
    EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("slow.bin"))));
    EXPECT_TRUE(r.partials().isEmpty());
}

TEST(HttpComponent, ResetIs10054)
{
    LoopbackServer srv;
    srv.route("/reset", [](const Request&, int) {
        Response resp;
        resp.resetBeforeResponse = true;
        return resp;
    });
    Recorder r;
    r.start(srv.url("/reset"), QStringLiteral("r.bin"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    EXPECT_EQ(r.events.last().kind, QStringLiteral("error"));
    EXPECT_EQ(r.events.last().n, 10054);
    EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("r.bin"))));
}

TEST(HttpComponent, UnwritablePathFailsWhileStarting)
{
    LoopbackServer srv;
    srv.serve("/f.bin", "data");
    Recorder r;
    r.http.RequestUrl = QString::fromStdString(srv.url("/f.bin"));
    r.http.FilePath = r.path(QStringLiteral("no/such/folder/f.bin"));
    r.http.setRunState(1);
    // Raised synchronously, inside the write of RunState = 1.
    ASSERT_EQ(r.events.size(), 1);
    EXPECT_EQ(r.events[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(r.events[0].a.contains(QStringLiteral("Can't open local file for writing")));
    EXPECT_EQ(r.http.RunState(), 0);
    EXPECT_EQ(srv.requests().size(), 0u);
}

TEST(HttpComponent, RedirectIsFollowedAndOnlyTheFinalHeadersReported)
{
    LoopbackServer srv;
    srv.route("/old.zip", [&srv](const Request&, int) {
        Response resp;
        resp.status = 302;
        resp.reason = "Found";
        resp.headers.push_back({"Location", srv.url("/new.zip")});
        resp.headers.push_back({"X-Hop", "first"});
        return resp;
    });
    srv.serve("/new.zip", "the new one");
    Recorder r;
    r.start(srv.url("/old.zip"), QStringLiteral("f.zip"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    EXPECT_EQ(r.events.last().kind, QStringLiteral("ended"));
    EXPECT_EQ(r.http.StatusText, QStringLiteral("200 OK"));
    EXPECT_TRUE(r.header(QStringLiteral("X-Hop")).isEmpty());
    EXPECT_EQ(WindowFixture::read(r.path(QStringLiteral("f.zip"))), QByteArray("the new one"));
    EXPECT_EQ(srv.hits("/new.zip"), 1);
}

TEST(HttpComponent, ThreeGibContentLengthReadWhole)
{
    LoopbackServer srv;
    const long long big = 3LL * 1024 * 1024 * 1024;
    srv.route("/big.iso", [big](const Request&, int) {
        Response resp;
        resp.body = "only a little";
        resp.contentLengthValue = big; // announced, not sent
        return resp;
    });
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.transfer.expectedBytes = 0;
    w.transfer.contentLength = TransferState::kNoSize;
    w.transfer.localFilePath = fx.cFile(QStringLiteral("big.iso"));
    w.HTTP1->RequestUrl = QString::fromStdString(srv.url("/big.iso"));
    w.HTTP1->FilePath = w.transfer.localFilePath;
    w.HTTP1->setRunState(1);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return w.transfer.contentLength != TransferState::kNoSize; }));
    EXPECT_EQ(w.transfer.contentLength, big);
    EXPECT_EQ(w.transfer.expectedBytes, big);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return w.HTTP1->RunState() == 0; }));
    EXPECT_FALSE(QFileInfo::exists(w.transfer.localFilePath)) << "a short body never takes the final name";
}

// Two copies fetching the same name at once (two programs sharing a folder):
// each writes a hidden file of its own, neither deletes nor renames the
// other's, and the final name only ever holds one whole body.
TEST(HttpComponent, TwoTransfersToOneNameKeepTheirOwnData)
{
    LoopbackServer srv;
    const std::string first(40000, '1'), second(80000, '2');
    for (auto [path, body] : {std::pair{"/one.bin", &first}, std::pair{"/two.bin", &second}}) {
        const std::string b = *body;
        srv.route(path, [b](const Request&, int) {
            Response r;
            r.body = b;
            r.trickleMs = 20;
            r.trickleChunk = 2000;
            return r;
        });
    }
    Recorder a;
    HttpComponent other;
    bool otherEnded = false;
    QObject::connect(&other, &HttpComponent::TransferEnded, [&] { otherEnded = true; });
    a.start(srv.url("/one.bin"), QStringLiteral("same.bin"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return a.http.partialPath().size() > 0 && QFileInfo(a.http.partialPath()).size() > 0; }));
    other.RequestUrl = QString::fromStdString(srv.url("/two.bin"));
    other.FilePath = a.path(QStringLiteral("same.bin"));
    other.setRunState(1);
    EXPECT_NE(other.partialPath(), a.http.partialPath());
    EXPECT_TRUE(QFileInfo::exists(a.http.partialPath())) << "starting the second left the first's data alone";

    ASSERT_TRUE(WindowFixture::waitUntil([&] { return a.over(); }));
    EXPECT_EQ(a.events.last().kind, QStringLiteral("ended"));
    EXPECT_EQ(WindowFixture::read(a.path(QStringLiteral("same.bin"))), QByteArray::fromStdString(first))
        << "the first to end gave its own whole data the name";
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return otherEnded; }));
    EXPECT_EQ(WindowFixture::read(a.path(QStringLiteral("same.bin"))), QByteArray::fromStdString(second));
    EXPECT_TRUE(a.partials().isEmpty());
}

// A response cut before its headers end, or refused for its size, is an
// error: no made-up status, no file.
TEST(HttpComponent, CutOrOversizedResponsesAreErrors)
{
    LoopbackServer srv;
    srv.route("/cut.zip", [](const Request&, int) {
        Response r;
        r.raw = "HTTP/1.1 404 Not Found\r\n";
        return r;
    });
    srv.route("/huge.htm", [](const Request&, int) {
        Response r;
        r.body = "<html>small</html>";
        r.contentLengthValue = 1000000000000LL; // announced, never sent
        return r;
    });
    srv.serve("/long.htm", std::string(300000, 'x'));
    const struct {
        const char* path;
        qint64 max;
        int code;
    } cases[] = {
        {"/cut.zip", 0, HttpComponent::kConnectionReset},
        {"/huge.htm", 100000, HttpComponent::kTooLarge},
        {"/long.htm", 100000, HttpComponent::kTooLarge},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.http.MaxBytes = c.max;
        r.start(srv.url(c.path), QStringLiteral("f"));
        ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); })) << c.path;
        EXPECT_EQ(r.events.last().kind, QStringLiteral("error")) << c.path;
        EXPECT_EQ(r.events.last().n, c.code) << c.path;
        EXPECT_NE(r.http.StatusText, QStringLiteral("200 OK")) << c.path;
        EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("f")))) << c.path;
        EXPECT_TRUE(r.partials().isEmpty()) << c.path;
    }
}
