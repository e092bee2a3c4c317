// The HTTP component (HTTP1) against a loopback server.
#include "loopback_server.h"
#include "window_fixture.h"

#include "app/errors.h"
#include "app/run_report.h"
#include "platform/clock.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

#include <curl/curl.h>

using namespace tnx;
using namespace tnxtest;

namespace {
// One recorded signal: kind names it, a and b hold its text arguments, n its number. For a header
// a is the name and b the value, for progress n is the byte count, and for an error a is the
// description and n the code.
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
    // Optional hook run after each event is appended, so a test can act in the middle of a
    // transfer; the event it gets is already the last one in events.
    std::function<void(const Event&)> onEvent;

    Recorder()
    {
        // Each connection below has no context object, so Qt calls it directly during the emit.
        // Events therefore land in the list in the order the component emits them, and a signal
        // raised inside begin() is visible as soon as begin() returns.
        auto add = [this](Event e) {
            events.append(e);
            if (onEvent)
                onEvent(e);
        };
        QObject::connect(&http, &HttpComponent::TransferStarted, [add] { add({ QStringLiteral("started") }); });
        QObject::connect(&http, &HttpComponent::HeaderReceived, [add](const QString& n, const QString& v) {
            add({ QStringLiteral("header"), n, v });
        });
        QObject::connect(&http, &HttpComponent::HeadersComplete, [add] { add({ QStringLiteral("headers-done") }); });
        QObject::connect(&http, &HttpComponent::TransferProgress, [add](qint64 b) {
            add({ QStringLiteral("progress"), {}, {}, b });
        });
        QObject::connect(&http, &HttpComponent::TransferEnded, [add] { add({ QStringLiteral("ended") }); });
        QObject::connect(&http, &HttpComponent::TransferError, [add](int c, const QString& d) {
            add({ QStringLiteral("error"), d, {}, c });
        });
    }
    // Builds a path inside the temporary folder, for the file a transfer saves to and for the
    // checks on it afterwards.
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Hidden working files of transfers in the folder.
    QStringList partials() const
    {
        QStringList found;
        // QDir::Hidden is needed because the working files are hidden; without it entryList would
        // skip them and partials() would come back empty even while a transfer runs.
        for (const QString& n : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            if (HttpComponent::isPartialName(n))
                found << n;
        return found;
    }
    // Only the last event is checked, so a terminal event followed by any other event does not
    // count as over.
    bool over() const
    {
        return !events.isEmpty()
            && (events.last().kind == QLatin1String("ended") || events.last().kind == QLatin1String("error"));
    }
    // The request's third field is always false here; maxBytes 0 is what the tests without a limit
    // pass.
    void start(const std::string& url, const QString& file, qint64 maxBytes = 0)
    {
        http.begin({ QString::fromStdString(url), path(file), false, maxBytes });
    }
    // Collapses runs of one kind. For example started, header ×3, headers-done, progress ×N, ended
    // gives started, header, headers-done, progress, ended. Tests can then compare a fixed list
    // whatever the number of headers or progress steps, while a kind that reappears after another
    // still shows.
    QStringList kinds() const
    {
        QStringList k;
        for (const Event& e : events)
            if (k.isEmpty() || k.last() != e.kind)
                k << e.kind;
        return k;
    }
    // Returns the first header whose name matches regardless of case, or an empty string. An
    // absent header and an empty value therefore look the same to the tests.
    QString header(const QString& name) const
    {
        for (const Event& e : events)
            if (e.kind == QLatin1String("header") && e.a.compare(name, Qt::CaseInsensitive) == 0)
                return e.b;
        return {};
    }
};

// Varied bytes so that a lost, doubled or shifted chunk changes the saved file. For example i =
// 300 gives (2100 + 1) & 0xFF = 53.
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
    // begin() sets the component running before it returns, without waiting for the server.
    EXPECT_EQ(r.http.RunState(), 1);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    EXPECT_EQ(r.kinds(),
        (QStringList { QStringLiteral("started"), QStringLiteral("header"), QStringLiteral("headers-done"),
            QStringLiteral("progress"), QStringLiteral("ended") }));
    EXPECT_EQ(r.http.StatusText, QStringLiteral("200 OK"));
    EXPECT_EQ(r.header(QStringLiteral("Content-Length")), QStringLiteral("300000"));
    EXPECT_FALSE(r.header(QStringLiteral("Date")).isEmpty());
    // Progress counts must never fall, and the last one must equal the full body size, so the
    // final progress reports every byte.
    qint64 last = 0;
    for (const Event& e : r.events)
        if (e.kind == QLatin1String("progress")) {
            EXPECT_GE(e.n, last) << "byte counts only grow";
            last = e.n;
        }
    EXPECT_EQ(last, qint64(body.size()));
    EXPECT_EQ(r.http.RunState(), 0);
    EXPECT_EQ(WindowFixture::read(r.path(QStringLiteral("f.bin"))), QByteArray::fromStdString(body));
    // After a success no hidden working file is left beside the saved one.
    EXPECT_TRUE(r.partials().isEmpty());
}

TEST(HttpComponent, StatusLineOfAnErrorResponse)
{
    LoopbackServer srv;
    Recorder r;
    // No route or serve call names this path, and the test expects the server's 404 status line to
    // reach StatusText.
    r.start(srv.url("/missing.zip"), QStringLiteral("m.zip"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    EXPECT_EQ(r.http.StatusText, QStringLiteral("404 Not Found"));
}

TEST(HttpComponent, StopInMidTransferDeliversNothingMoreAndLeavesNoFile)
{
    LoopbackServer srv;
    // The body arrives slowly in 2000-byte pieces, so the first progress event comes long before
    // the transfer could finish.
    srv.route("/slow.bin", [](const Request&, int) {
        Response resp;
        resp.body = bytesOf(200000);
        resp.trickleMs = 20;
        resp.trickleChunk = 2000;
        return resp;
    });
    Recorder r;
    // Both flags start at the value that fails the test, so a hook that never runs its check
    // cannot pass.
    bool sawPartial = false, sawFinal = true;
    r.onEvent = [&](const Event& e) {
        // The RunState check makes the block run once: setRunState(0) below stops the transfer
        // from inside the progress signal itself.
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
    // The predicate is never true, so this only lets time pass up to the given limit, giving any
    // late event a chance to arrive.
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
    // The server drops the connection before sending any response. The test expects error code
    // 10054 and no file.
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
    // The folder does not exist, so the local file cannot be opened. The error must come before
    // any request is made, which is why the server log stays empty.
    r.http.begin({ QString::fromStdString(srv.url("/f.bin")), r.path(QStringLiteral("no/such/folder/f.bin")) });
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
    // The first hop carries an X-Hop header that the final answer lacks. If that header is empty
    // afterwards, no header of the redirect was reported.
    srv.route("/old.zip", [&srv](const Request&, int) {
        Response resp;
        resp.status = 302;
        resp.reason = "Found";
        resp.headers.push_back({ "Location", srv.url("/new.zip") });
        resp.headers.push_back({ "X-Hop", "first" });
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
    // 3 GiB is 3221225472, more than the 2147483647 a signed 32-bit integer holds, so a size
    // squeezed through such a type would not compare equal to big.
    const long long big = 3LL * 1024 * 1024 * 1024;
    srv.route("/big.iso", [big](const Request&, int) {
        Response resp;
        resp.body = "only a little";
        resp.contentLengthValue = big; // announced, not sent
        return resp;
    });
    WindowFixture fx;
    Tenaxo& w = fx.make();
    // The window is not running a script: its tick would stop the transfer.
    w.SetTimerEnabled(false);
    // The window's transfer state is reset and pointed at a file from the fixture before the
    // component is started on that file's path.
    w.transfer.reset(0);
    w.transfer.useFile(fx.cFile(QStringLiteral("big.iso")));
    w.HTTP1->begin({ QString::fromStdString(srv.url("/big.iso")), w.transfer.localFilePath() });
    // The wait ends once a content length has been recorded, leaving kNoSize.
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return w.transfer.contentLength() != TransferState::kNoSize; }));
    EXPECT_EQ(w.transfer.contentLength(), big);
    EXPECT_EQ(w.transfer.expectedBytes(), big);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return w.HTTP1->RunState() == 0; }));
    // Only a short body is sent against the announced size, so the transfer ends without giving
    // its data the final name.
    EXPECT_FALSE(QFileInfo::exists(w.transfer.localFilePath())) << "a short body never takes the final name";
}

// Two copies fetching the same name at once (two programs sharing a folder):
// each writes a hidden file of its own, neither deletes nor renames the
// other's, and the final name only ever holds one whole body.
TEST(HttpComponent, TwoTransfersToOneNameKeepTheirOwnData)
{
    LoopbackServer srv;
    const std::string first(40000, '1'), second(80000, '2');
    // Each route gets its own copy of the body. The bodies split into 20 and 40 pieces, so the
    // first, started earlier, is expected to end first.
    for (auto [path, body] : { std::pair { "/one.bin", &first }, std::pair { "/two.bin", &second } }) {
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
    // Waits until the first transfer has data in its own working file, so the second starts while
    // the first is in the middle of writing.
    ASSERT_TRUE(WindowFixture::waitUntil(
        [&] { return a.http.partialPath().size() > 0 && QFileInfo(a.http.partialPath()).size() > 0; }));
    other.begin({ QString::fromStdString(srv.url("/two.bin")), a.path(QStringLiteral("same.bin")) });
    EXPECT_NE(other.partialPath(), a.http.partialPath());
    EXPECT_TRUE(QFileInfo::exists(a.http.partialPath())) << "starting the second left the first's data alone";

    ASSERT_TRUE(WindowFixture::waitUntil([&] { return a.over(); }));
    EXPECT_EQ(a.events.last().kind, QStringLiteral("ended"));
    EXPECT_EQ(WindowFixture::read(a.path(QStringLiteral("same.bin"))), QByteArray::fromStdString(first))
        << "the first to end gave its own whole data the name";
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return otherEnded; }));
    // The later finisher replaces the name with its own whole body, and neither leaves a working
    // file behind.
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
        // Only a status line is sent and no blank line ends the headers, so the response stops
        // before its headers are complete.
        r.raw = "HTTP/1.1 404 Not Found\r\n";
        return r;
    });
    srv.route("/huge.htm", [](const Request&, int) {
        Response r;
        r.body = "<html>small</html>";
        // 1000000000000 bytes are announced against a limit of 100000, so the size alone exceeds
        // it. The /long.htm case instead sends 300000 real bytes against the same limit.
        r.contentLengthValue = 1000000000000LL; // announced, never sent
        return r;
    });
    srv.serve("/long.htm", std::string(300000, 'x'));
    const struct {
        const char* path;
        qint64 max;
        int code;
    } cases[] = {
        { "/cut.zip", 0, HttpComponent::kConnectionReset },
        { "/huge.htm", 100000, HttpComponent::kTooLarge },
        { "/long.htm", 100000, HttpComponent::kTooLarge },
    };
    // Each case uses a fresh Recorder in its own folder, so files from an earlier case cannot
    // affect the checks.
    for (const auto& c : cases) {
        Recorder r;
        r.start(srv.url(c.path), QStringLiteral("f"), c.max);
        ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); })) << c.path;
        EXPECT_EQ(r.events.last().kind, QStringLiteral("error")) << c.path;
        EXPECT_EQ(r.events.last().n, c.code) << c.path;
        EXPECT_NE(r.http.StatusText, QStringLiteral("200 OK")) << c.path;
        EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("f")))) << c.path;
        EXPECT_TRUE(r.partials().isEmpty()) << c.path;
    }
    // A limit belongs to the transfer it was started with: the next start
    // without one brings the whole body.
    Recorder r;
    r.start(srv.url("/long.htm"), QStringLiteral("f"), 100000);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    ASSERT_EQ(r.events.last().n, HttpComponent::kTooLarge);
    // The list is cleared so that over() looks only at the restarted run. setRunState(1) starts
    // again on the same address and file but without the earlier 100000 limit, and the full 300000
    // bytes arrive.
    r.events.clear();
    r.http.setRunState(1);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    EXPECT_EQ(r.events.last().kind, QStringLiteral("ended"));
    EXPECT_EQ(QFileInfo(r.path(QStringLiteral("f"))).size(), 300000);
}

// A server that answers with something other than HTTP is at fault, and
// the error says so: libcurl's code, never one that blames the local file.
TEST(HttpComponent, AnAnswerThatIsNotHttpIsNoLocalFileError)
{
    LoopbackServer srv;
    // Each route sends the given bytes as they are, in place of a built HTTP response.
    auto answer = [&srv](const char* path, const std::string& bytes) {
        srv.route(path, [bytes](const Request&, int) {
            Response r;
            r.raw = bytes;
            return r;
        });
    };
    // A Content-Length that is not a number is expected to give libcurl's weird-reply code, offset
    // by kCurlErrorBase.
    answer("/weird.zip", "HTTP/1.1 200 OK\r\nContent-Length: twelve\r\n\r\nhello");
    // A line that is not HTTP at all; the exact libcurl code varies, so for this case only its
    // kind and wording are checked.
    answer("/ssh.zip", "SSH-2.0-OpenSSH_9.6\r\n");
    const struct {
        const char* path;
        int code; // 0: whichever code of libcurl's this version gives
        const char* reason;
    } cases[] = {
        { "/weird.zip", kCurlErrorBase + CURLE_WEIRD_SERVER_REPLY, "the server's reply was not HTTP" },
        { "/ssh.zip", 0, nullptr },
    };
    for (const auto& c : cases) {
        Recorder r;
        r.start(srv.url(c.path), QStringLiteral("f.zip"));
        ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); })) << c.path;
        const Event& e = r.events.last();
        ASSERT_EQ(e.kind, QStringLiteral("error")) << c.path;
        if (c.code) {
            EXPECT_EQ(e.n, c.code) << c.path;
        }
        EXPECT_EQ(transferErrorKind(int(e.n)), ErrorKind::Curl) << c.path << " " << e.n;
        // The last two fields are zero here; the refused-write test passes the cap and the body
        // size there.
        const QString reason = failureReason({ int(e.n), e.a, r.http.StatusText, 0, 0 });
        if (c.reason) {
            EXPECT_EQ(reason, QString::fromLatin1(c.reason)) << c.path;
        }
        EXPECT_FALSE(reason.contains(QStringLiteral("local file"))) << c.path << ": " << reason.toStdString();
        EXPECT_FALSE(e.a.contains(QStringLiteral("local file"))) << c.path;
        EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("f.zip")))) << c.path;
        EXPECT_TRUE(r.partials().isEmpty()) << c.path;
    }
}

// A disk that takes no more (here the file size limit refuses the write, as
// a full disk would) ends the transfer with the write-failed code and its
// words, and leaves nothing behind.
TEST(HttpComponent, ARefusedWriteEndsWithTheWriteFailedCode)
{
    LoopbackServer srv;
    // A 4 MiB body (4194304 bytes) against a 1 MiB (1048576) file size cap, so the write fails
    // partway through.
    srv.serve("/big.zip", bytesOf(4 << 20));
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit cap = old;
    cap.rlim_cur = 1 << 20;
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The guard restores both the limit and the handler however the test leaves, including an
    // early ASSERT return. It is in place before the cap is set.
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
    Recorder r;
    r.start(srv.url("/big.zip"), QStringLiteral("big.zip"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    const Event& e = r.events.last();
    ASSERT_EQ(e.kind, QStringLiteral("error"));
    EXPECT_EQ(e.n, HttpComponent::kWriteFailed);
    EXPECT_EQ(transferErrorKind(int(e.n)), ErrorKind::WriteFailed);
    EXPECT_EQ(e.a, QStringLiteral("Can't write local file: disk full or write error"));
    EXPECT_EQ(failureReason({ int(e.n), e.a, r.http.StatusText, 1 << 20, 4 << 20 }),
        QStringLiteral("the local file could not be written"));
    EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("big.zip"))));
    EXPECT_TRUE(r.partials().isEmpty());
}

// What reaches the server: the address encoded as a browser would encode it,
// whatever form the text came in; the file keeps its real name.
TEST(HttpComponent, AddressesAreSentEncodedAsABrowserWould)
{
    LoopbackServer srv;
    // Every path gets the same short body, so only the request path sent on the wire differs
    // between cases.
    srv.fallback([](const Request&, int) {
        Response resp;
        resp.body = "body";
        return resp;
    });
    const struct {
        // The Latin-1 case holds the two UTF-8 bytes of é as two characters, yet the same single
        // encoded é is expected. Escapes already present are not doubled, and the fragment after
        // '#' is never sent.
        QString path; // as the address holds it
        const char* wire;
    } cases[] = {
        { QStringLiteral("/dl/my file.bin"), "/dl/my%20file.bin" },
        { QStringLiteral("/dl/caf\u00e9 au lait.bin"), "/dl/caf%C3%A9%20au%20lait.bin" }, // typed letters
        { QString::fromLatin1("/dl/caf\xc3\xa9.bin"), "/dl/caf%C3%A9.bin" }, // UTF-8 bytes of a page
        { QStringLiteral("/dl/\u043f\u0440\u0438.bin"), "/dl/%D0%BF%D1%80%D0%B8.bin" },
        { QStringLiteral("/dl/already%20encoded%C3%A9.bin"), "/dl/already%20encoded%C3%A9.bin" }, // left alone
        { QStringLiteral("/dl/get.cgi?name=a b&q=\"x\"<y>"), "/dl/get.cgi?name=a%20b&q=%22x%22%3Cy%3E" },
        { QStringLiteral("/dl/frag.bin#part 2"), "/dl/frag.bin" },
    };
    for (const auto& c : cases) {
        srv.clearLog();
        Recorder r;
        r.http.begin(
            { QString::fromStdString(srv.url("")).chopped(1) + c.path, r.path(QStringLiteral("my file.bin")) });
        ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
        EXPECT_EQ(r.events.last().kind, QStringLiteral("ended"))
            << qPrintable(c.path) << " " << qPrintable(r.events.last().a);
        ASSERT_EQ(srv.requests().size(), 1u) << qPrintable(c.path);
        EXPECT_EQ(srv.requests()[0].path, c.wire);
        EXPECT_EQ(WindowFixture::read(r.path(QStringLiteral("my file.bin"))), QByteArray("body"));
        // Encoding happens only on the wire: RequestUrl still ends with the path exactly as given.
        EXPECT_EQ(r.http.RequestUrl.right(c.path.size()), c.path) << "the address itself is not changed";
    }
}

// libcurl follows any 3xx that names a Location: the status and headers
// reported are those of the answer that was saved.
TEST(HttpComponent, AFollowedRedirectOfAnyKindReportsTheFinalResponse)
{
    LoopbackServer srv;
    srv.serve("/final.zip", "the final body");
    const struct {
        int status;
        const char* reason;
        bool location;
        const char* statusText;
    } cases[] = {
        { 300, "Multiple Choices", true, "200 OK" }, { 301, "Moved Permanently", true, "200 OK" },
        { 307, "Temporary Redirect", true, "200 OK" },
        { 300, "Multiple Choices", false, "300 Multiple Choices" }, // nothing to follow
    };
    for (const auto& c : cases) {
        // c refers to an element of cases, which lives until the end of the test, so the handler's
        // reference stays valid. Each iteration registers a new handler for /hop.zip.
        srv.route("/hop.zip", [&](const Request&, int) {
            Response resp;
            resp.status = c.status;
            resp.reason = c.reason;
            resp.body = "<html>choose</html>";
            if (c.location)
                resp.headers.push_back({ "Location", srv.url("/final.zip") });
            resp.headers.push_back({ "X-Hop", "first" });
            return resp;
        });
        Recorder r;
        r.start(srv.url("/hop.zip"), QStringLiteral("f.zip"));
        ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
        EXPECT_EQ(r.http.StatusText, QString::fromLatin1(c.statusText)) << c.status;
        if (c.location) {
            EXPECT_TRUE(r.header(QStringLiteral("X-Hop")).isEmpty()) << c.status << " reported the redirect's headers";
            // "the final body" is 14 bytes, so this Content-Length shows that the reported headers
            // are the final answer's.
            EXPECT_EQ(r.header(QStringLiteral("Content-Length")), QStringLiteral("14")) << c.status;
            EXPECT_EQ(WindowFixture::read(r.path(QStringLiteral("f.zip"))), QByteArray("the final body")) << c.status;
        } else {
            // Without a Location there is nothing to follow, so the 300 answer and its own headers
            // are what the component reports.
            EXPECT_EQ(r.header(QStringLiteral("X-Hop")), QStringLiteral("first"));
        }
    }
}

// Every request names its client; the settings' UserAgent replaces the
// default on the component's requests only.
TEST(HttpComponent, EveryRequestCarriesAUserAgent)
{
    LoopbackServer srv;
    srv.serve("/f.bin", "data");
    srv.route("/moved.bin", [&srv](const Request&, int) {
        Response resp;
        resp.status = 302;
        resp.reason = "Found";
        resp.headers.push_back({ "Location", srv.url("/f.bin") });
        return resp;
    });
    // The default is a fixed client name followed by "libcurl/" and the version libcurl reports at
    // run time.
    const std::string expected = std::string("Tenaxo/2.0 libcurl/") + curl_version_info(CURLVERSION_NOW)->version;

    Recorder r;
    r.start(srv.url("/moved.bin"), QStringLiteral("f.bin"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.over(); }));
    InetControl inet;
    inet.RequestTimeout = 10;
    EXPECT_EQ(inet.OpenURL(QString::fromStdString(srv.url("/f.bin"))), QStringLiteral("data"));
    // Three requests: the redirect hop, the followed fetch of /f.bin, and the InetControl fetch.
    // Each must carry the default agent, the followed one included.
    ASSERT_EQ(srv.requests().size(), 3u);
    for (const Request& q : srv.requests())
        EXPECT_EQ(q.header("user-agent"), expected) << q.path;

    srv.clearLog();
    Recorder own;
    // Set before start, so it applies to this component's request only. The InetControl request
    // that follows must keep the default.
    own.http.UserAgent = QStringLiteral("Mozilla/5.0 (Settings)");
    own.start(srv.url("/f.bin"), QStringLiteral("g.bin"));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return own.over(); }));
    inet.OpenURL(QString::fromStdString(srv.url("/f.bin")));
    ASSERT_EQ(srv.requests().size(), 2u);
    EXPECT_EQ(srv.requests()[0].header("user-agent"), "Mozilla/5.0 (Settings)");
    EXPECT_EQ(srv.requests()[1].header("user-agent"), expected) << "the internet transfer control keeps its own";
}
