// Digests a response declares and the cookies of a run, against a loopback
// server: what is kept on disk, what goes on the wire, and what a run says.
#include "loopback_server.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include "transfer/digest.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"
#include "transfer/shared_session.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

using namespace tnx;
using namespace tnxtest;

namespace {

Response withHeader(const std::string& body, const std::string& name, const std::string& value)
{
    Response r;
    r.body = body;
    r.headers.push_back({ name, value });
    return r;
}

// One transfer of the component to its end: the error code (0 when it ended
// whole) and what lies in the folder afterwards.
struct OneTransfer {
    HttpComponent http;
    QTemporaryDir dir;
    int code = -1;
    QString text;

    OneTransfer()
    {
        QObject::connect(&http, &HttpComponent::TransferEnded, [this] { code = 0; });
        QObject::connect(&http, &HttpComponent::TransferError, [this](int c, const QString& d) {
            code = c;
            text = d;
        });
    }
    void run(const std::string& url)
    {
        code = -1;
        http.RequestUrl = QString::fromStdString(url);
        http.FilePath = path();
        http.setRunState(1);
        EXPECT_TRUE(WindowFixture::waitUntil([this] { return code >= 0; }));
    }
    QString path() const { return dir.path() + QStringLiteral("/f.bin"); }
    QStringList listing() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

// Each kind of digest, matching and not: a match ends whole under the final
// name; a mismatch is an error of its own and leaves nothing on disk.
TEST(Digests, EachKindMatchingIsKeptMismatchingIsRefused)
{
    LoopbackServer srv;
    const std::string body = patternBytes(700000);
    std::string other = body;
    other[123456] ^= 1; // one bit of the declared body differs
    struct Kind {
        const char* field;
        const char* algorithm;
        QCryptographicHash::Algorithm hash;
        bool structured;
    };
    const Kind kinds[] = {
        { "Repr-Digest", "sha-256", QCryptographicHash::Sha256, true },
        { "Repr-Digest", "sha-512", QCryptographicHash::Sha512, true },
        { "Content-Digest", "sha-256", QCryptographicHash::Sha256, true },
        { "Content-Digest", "sha-512", QCryptographicHash::Sha512, true },
        { "Digest", "SHA-256", QCryptographicHash::Sha256, false },
        { "Digest", "SHA-512", QCryptographicHash::Sha512, false },
        { "Digest", "MD5", QCryptographicHash::Md5, false },
        { "Digest", "SHA", QCryptographicHash::Sha1, false },
    };
    for (const Kind& k : kinds) {
        for (bool match : { true, false }) {
            const std::string h = hashBase64(match ? body : other, k.hash);
            const std::string value = std::string(k.algorithm) + "=" + (k.structured ? ":" + h + ":" : h);
            srv.route("/f.bin", [&](const Request&, int) { return withHeader(body, k.field, value); });
            OneTransfer t;
            t.run(srv.url("/f.bin"));
            const std::string what = std::string(k.field) + " " + k.algorithm + (match ? " matching" : " mismatching");
            if (match) {
                EXPECT_EQ(t.code, 0) << what << ": " << t.text.toStdString();
                EXPECT_EQ(WindowFixture::read(t.path()), QByteArray::fromStdString(body)) << what;
                EXPECT_EQ(t.listing(), QStringList { QStringLiteral("f.bin") }) << what;
            } else {
                EXPECT_EQ(t.code, HttpComponent::kDigestMismatch) << what;
                EXPECT_TRUE(t.text.contains(QLatin1String(k.field))) << t.text.toStdString();
                EXPECT_TRUE(t.listing().isEmpty()) << what << ": nothing of it stays";
            }
        }
    }
}

// A field given on several lines that disagree cannot be right for the body,
// whichever line comes first; lines that agree are one digest.
TEST(Digests, SeveralLinesOfOneFieldMustAllMatch)
{
    LoopbackServer srv;
    const std::string body = patternBytes(5000);
    const std::string right = "sha-256=:" + hashBase64(body, QCryptographicHash::Sha256) + ":";
    const std::string wrong = "sha-256=:" + hashBase64(body.substr(1), QCryptographicHash::Sha256) + ":";
    const struct {
        std::vector<std::string> lines;
        int code;
    } cases[] = {
        { { right, wrong }, HttpComponent::kDigestMismatch },
        { { wrong, right }, HttpComponent::kDigestMismatch },
        { { right, right }, 0 },
        { { right + ", " + wrong }, HttpComponent::kDigestMismatch },
    };
    for (const auto& c : cases) {
        srv.route("/f.bin", [&](const Request&, int) {
            Response r;
            r.body = body;
            for (const std::string& l : c.lines)
                r.headers.push_back({ "Repr-Digest", l });
            return r;
        });
        OneTransfer t;
        t.run(srv.url("/f.bin"));
        EXPECT_EQ(t.code, c.code) << c.lines.size() << " lines, first " << (c.lines[0] == right ? "right" : "wrong");
        EXPECT_EQ(t.listing().isEmpty(), c.code != 0);
    }
}

// A digest only binds a success: an error page's body is not judged by it,
// and a body without a length is hashed as the bytes that came.
TEST(Digests, ErrorPagesAreNotJudgedAndBodiesWithoutALengthAre)
{
    LoopbackServer srv;
    srv.route("/gone", [](const Request&, int) {
        Response r = withHeader(
            "<html>gone</html>", "Repr-Digest", "sha-256=:" + hashBase64("x", QCryptographicHash::Sha256) + ":");
        r.status = 404;
        r.reason = "Not Found";
        return r;
    });
    const std::string body = patternBytes(50000);
    srv.route("/unsized", [&](const Request&, int hit) {
        Response r = withHeader(body, "Content-Digest",
            "sha-256=:" + hashBase64(hit == 1 ? body : "other", QCryptographicHash::Sha256) + ":");
        r.contentLength = false; // the body ends with the connection
        return r;
    });
    OneTransfer t;
    t.run(srv.url("/gone"));
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.http.StatusText, QStringLiteral("404 Not Found"));
    t.run(srv.url("/unsized"));
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(WindowFixture::read(t.path()), QByteArray::fromStdString(body));
    t.run(srv.url("/unsized"));
    EXPECT_EQ(t.code, HttpComponent::kDigestMismatch);
}

// A 206 carries a part: its digest is checked against the part that came.
TEST(Digests, APartIsCheckedAgainstThePart)
{
    LoopbackServer srv;
    const std::string whole = patternBytes(4000);
    const std::string part = whole.substr(1000, 1000);
    struct Case {
        const char* field;
        std::string of; // the bytes the digest was made of
        bool kept;
    };
    const Case cases[] = {
        { "Content-Digest", part, true },
        { "Content-Digest", whole, false },
        { "Repr-Digest", part, true },
        { "Repr-Digest", whole.substr(0, 1000), false },
    };
    for (const Case& c : cases) {
        srv.route("/p.bin", [&](const Request&, int) {
            Response r = withHeader(part, c.field, "sha-256=:" + hashBase64(c.of, QCryptographicHash::Sha256) + ":");
            r.partOf(1000, 4000);
            return r;
        });
        OneTransfer t;
        t.run(srv.url("/p.bin"));
        EXPECT_EQ(t.code, c.kept ? 0 : HttpComponent::kDigestMismatch) << c.field << " " << c.kept;
        EXPECT_EQ(QFileInfo::exists(t.path()), c.kept);
    }
}

// Cookies of earlier responses go back on later requests of the same
// component; and a jar shared with an internet transfer control passes the
// cookies of a page visit to the file. Without the switch nothing is sent.
TEST(Cookies, KeptInMemoryAndSharedOnlyWithTheSwitch)
{
    LoopbackServer srv;
    srv.route("/visit", [](const Request&, int) {
        Response r = withHeader("<html>welcome</html>", "Set-Cookie", "vis=v1; Path=/");
        return r;
    });
    srv.route("/first", [](const Request&, int) { return withHeader("one", "Set-Cookie", "sid=s1; Path=/"); });
    srv.serve("/second", "two");
    for (bool on : { true, false }) {
        srv.clearLog();
        const QString cwdBefore = QDir::current().entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(','));
        OneTransfer t;
        t.http.Cookies = on;
        t.run(srv.url("/first"));
        t.run(srv.url("/second"));
        InetControl inet;
        inet.Session = t.http.Session; // as the window hands it over
        inet.Cookies = on;
        EXPECT_EQ(inet.OpenURL(QString::fromStdString(srv.url("/visit"))), QStringLiteral("<html>welcome</html>"));
        t.run(srv.url("/second"));
        std::vector<std::string> sent;
        for (const Request& r : srv.requests()) {
            // The order of the cookies in the header is libcurl's.
            QList<QByteArray> each = QByteArray::fromStdString(r.header("cookie")).split(';');
            for (QByteArray& c : each)
                c = c.trimmed();
            std::sort(each.begin(), each.end());
            sent.push_back(each.join("; ").toStdString());
        }
        if (on)
            EXPECT_EQ(sent, (std::vector<std::string> { "", "sid=s1", "sid=s1", "sid=s1; vis=v1" }));
        else
            EXPECT_EQ(sent, std::vector<std::string>(4, ""));
        // Nothing of them is written anywhere.
        EXPECT_EQ(t.listing(), QStringList { QStringLiteral("f.bin") });
        EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')), cwdBefore);
    }
}

namespace {
// A window in a script run, as the script runner leaves it for a file entry,
// started with `settings` as its Settings.txt.
struct ScriptRun {
    LoopbackServer srv;
    WindowFixture fx;
    Tenaxo* w = nullptr;

    explicit ScriptRun(const QByteArray& settings)
    {
        srv.serve("/probe.html", "<html><body>probe</body></html>", "text/html");
        WindowFixture::write(fx.appFile(QStringLiteral("Settings.txt")), settings);
        w = &fx.start(QString::fromStdString(srv.url("/probe.html")));
        fx.enterScriptRun();
        w->run.setConnectCheck(false);
        w->run.setCurrentSite(QString::fromStdString(srv.url("/site/index.html")));
        fx.dialogs.clear();
    }
    ~ScriptRun() { srv.stop(); }
    QString down(const QString& name) const { return fx.cFile(QStringLiteral("Down/") + name); }
    QStringList downListing() const
    {
        return QDir(fx.cFile(QStringLiteral("Down"))).entryList(QDir::Files | QDir::Hidden);
    }
    void fetch(const QString& file) { w->FetchFile({ QString::fromStdString(srv.url("/files")), file }); }
};
} // namespace

// The site visit sets a session cookie the file needs: with Cookies=Yes the
// file arrives at once; without the key no request carries a cookie.
TEST(Cookies, TheSiteVisitsCookieGoesWithTheFile)
{
    for (bool on : { true, false }) {
        ScriptRun R(on ? QByteArray("Cookies=Yes\n") : QByteArray("UserAgent=\n"));
        R.srv.route("/site/index.html", [](const Request&, int) {
            Response r = withHeader("<html>the hosting site</html>", "Set-Cookie", "session=abc123; Path=/; HttpOnly");
            r.headers.push_back({ "Content-Type", "text/html" });
            return r;
        });
        R.srv.route("/files/a.zip", [](const Request& q, int) {
            if (q.header("cookie").find("session=abc123") != std::string::npos)
                return withHeader("the file", "Content-Type", "application/zip");
            Response r;
            r.status = 403;
            r.reason = "Forbidden";
            r.body = "<html>no session</html>";
            return r;
        });
        R.w->run.setSiteVisitPending(true);
        if (on) {
            R.fetch(QStringLiteral("a.zip"));
            EXPECT_EQ(WindowFixture::read(R.down(QStringLiteral("a.zip"))), QByteArray("the file"));
            EXPECT_EQ(R.w->fetch.currentAttempt(), 1);
            EXPECT_EQ(R.srv.hits("/files/a.zip"), 1);
            EXPECT_GE(R.srv.hits("/site/index.html"), 1) << "the site was visited";
            // They end with the program: the next one starts without them.
            R.srv.clearLog();
            R.w = &R.fx.start(QString::fromStdString(R.srv.url("/probe.html")));
            R.w->Inet2->OpenURL(QString::fromStdString(R.srv.url("/site/index.html")));
            ASSERT_FALSE(R.srv.requests().empty());
            for (const Request& q : R.srv.requests())
                EXPECT_EQ(q.header("cookie"), "") << q.path;
        } else {
            // One attempt is enough to see what goes on the wire.
            R.srv.route("/files/a.zip", [](const Request&, int) { return withHeader("the file", "X-A", "b"); });
            R.fetch(QStringLiteral("a.zip"));
            for (const Request& q : R.srv.requests())
                EXPECT_EQ(q.header("cookie"), "") << q.path;
            EXPECT_GE(R.srv.hits("/site/index.html"), 1) << "the site was visited";
        }
    }
}

// A body that differs from its digest is a bad attempt: nothing is kept and
// the next attempt is made; a matching one is kept.
TEST(Digests, AMismatchIsABadAttemptAndTheNextOneMayArrive)
{
    ScriptRun R("");
    const std::string body = patternBytes(30000);
    R.srv.route("/files/d.bin", [&](const Request&, int hit) {
        return withHeader(body, "Repr-Digest",
            "sha-256=:" + hashBase64(hit == 1 ? body.substr(1) : body, QCryptographicHash::Sha256) + ":");
    });
    R.fetch(QStringLiteral("d.bin"));
    EXPECT_EQ(R.srv.hits("/files/d.bin"), 2);
    EXPECT_EQ(R.w->fetch.currentAttempt(), 2);
    EXPECT_EQ(WindowFixture::read(R.down(QStringLiteral("d.bin"))), QByteArray::fromStdString(body));
    EXPECT_EQ(R.downListing(), QStringList { QStringLiteral("d.bin") });
}
