// Bad input at the edges of a transfer: each gets a clear outcome, nothing
// partial stays, nothing outside the download folder is touched, and no
// secret leaves the host it belongs to.
#include "loopback_server.h"
#include "real_program.h"
#include "window_fixture.h"

#include "transfer/http_component.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

using namespace tnx;
using namespace tnxtest;

namespace {

struct Edge {
    LoopbackServer srv;
    WindowFixture fx;
    Tenaxo* w = nullptr;

    Edge()
    {
        srv.serve("/probe.html", "<html>probe</html>", "text/html");
        w = &fx.start(QString::fromStdString(srv.url("/probe.html")));
        fx.enterScriptRun();
        w->run.setCurrentSite(url("/"));
        fx.dialogs.clear();
    }
    ~Edge() { srv.stop(); }
    QString url(const std::string& p) const { return QString::fromStdString(srv.url(p)); }
    QString down(const QString& name) const { return fx.cFile(QStringLiteral("Down/") + name); }
    void fetch(const QString& file, const QString& folder) { w->FetchFile({ folder, file }); }
    // One attempt, as the fetch makes it.
    void attempt(const std::string& path, const QString& local)
    {
        w->FetchHttpFile({ url(path), QString(), local });
        w->HTTP1->setRunState(0);
    }
    QStringList partials() const
    {
        QStringList found;
        QDirIterator it(fx.driveC, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (HttpComponent::isPartialName(QFileInfo(f).fileName()))
                found << f;
        }
        return found;
    }
};

Response body(const std::string& b)
{
    Response r;
    r.body = b;
    return r;
}

} // namespace

TEST(EdgeInput, AContentLengthBeyondSixtyFourBitsGivesAClearVerdict)
{
    Edge E;
    E.srv.route("/big.zip", [](const Request&, int) {
        Response r = body(std::string(1000, 'x'));
        r.contentLength = false;
        r.headers.push_back({ "Content-Length", "99999999999999999999" });
        return r;
    });
    E.attempt("/big.zip", QStringLiteral("big.zip"));
    // Either refused outright or taken to the end as a body of unknown size;
    // never a crash, never a partial file.
    const bool kept = QFileInfo::exists(E.down(QStringLiteral("big.zip")));
    EXPECT_EQ(kept, E.w->transfer.fetchResult() == tnx::FetchResult::Good);
    if (kept)
        EXPECT_EQ(WindowFixture::read(E.down(QStringLiteral("big.zip"))).size(), 1000);
    EXPECT_TRUE(E.partials().isEmpty());
}

TEST(EdgeInput, AHeaderLineOfAMegabyteIsRefused)
{
    Edge E;
    E.srv.route("/h.zip", [](const Request&, int) {
        Response r = body("data");
        r.headers.push_back({ "X-Filler", std::string(1 << 20, 'a') });
        return r;
    });
    E.attempt("/h.zip", QStringLiteral("h.zip"));
    EXPECT_EQ(E.w->transfer.fetchResult(), tnx::FetchResult::Bad);
    EXPECT_FALSE(QFileInfo::exists(E.down(QStringLiteral("h.zip"))));
    EXPECT_TRUE(E.partials().isEmpty());
}

TEST(EdgeInput, AServerThatNeverEndsItsHeadersIsGivenUp)
{
    Edge E;
    E.srv.route("/hang.zip", [](const Request&, int) {
        Response r;
        r.neverEndHeaders = true;
        return r;
    });
    E.attempt("/hang.zip", QStringLiteral("hang.zip"));
    EXPECT_EQ(E.w->transfer.fetchResult(), tnx::FetchResult::Bad);
    EXPECT_FALSE(QFileInfo::exists(E.down(QStringLiteral("hang.zip"))));
}

TEST(EdgeInput, AFullDiskDeletesTheFileAndTheNextFileStillArrives)
{
    Edge E;
    E.srv.serve("/large.zip", std::string(512 * 1024, 'L'));
    E.srv.serve("/small.zip", std::string(1000, 's'));
    // The file-size limit makes every write past 64 KiB fail, as a full disk would.
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &lim);
    E.attempt("/large.zip", QStringLiteral("large.zip"));
    const FetchResult verdict = E.w->transfer.fetchResult();
    E.attempt("/small.zip", QStringLiteral("small.zip"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(verdict, FetchResult::Bad);
    EXPECT_FALSE(QFileInfo::exists(E.down(QStringLiteral("large.zip"))));
    EXPECT_EQ(WindowFixture::read(E.down(QStringLiteral("small.zip"))).size(), 1000);
    EXPECT_TRUE(E.partials().isEmpty());
}

TEST(EdgeInput, APlantedLinkIsReplacedAndItsTargetLeftAlone)
{
    Edge E;
    const QString victim = E.fx.cFile(QStringLiteral("victim.txt"));
    WindowFixture::write(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, E.down(QStringLiteral("a.zip"))));
    E.srv.serve("/a.zip", "downloaded");
    E.attempt("/a.zip", QStringLiteral("a.zip"));
    EXPECT_EQ(WindowFixture::read(victim), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(E.down(QStringLiteral("a.zip"))).isSymLink());
    EXPECT_EQ(WindowFixture::read(E.down(QStringLiteral("a.zip"))), QByteArray("downloaded"));
}

TEST(EdgeInput, RedirectsToFilesOrCredentialsToOtherHostsAreRefused)
{
    Edge E;
    LoopbackServer other;
    other.serve("/x.zip", "from the other host");
    E.srv.route("/tofile.zip", [](const Request&, int) {
        Response r;
        r.status = 302;
        r.reason = "Found";
        r.headers.push_back({ "Location", "file:///etc/hostname" });
        return r;
    });
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/x.zip";
    E.srv.route("/away.zip", [elsewhere](const Request&, int) {
        Response r;
        r.status = 302;
        r.reason = "Found";
        r.headers.push_back({ "Location", elsewhere });
        return r;
    });
    E.w->HTTP1->User = QStringLiteral("me");
    E.w->HTTP1->Password = QStringLiteral("secret");
    E.w->HTTP1->Authorization = QStringLiteral("Bearer token123");
    E.w->HTTP1->allowCredentialsFor(QString::fromStdString(E.srv.url("/"))); // the host the user named

    E.attempt("/tofile.zip", QStringLiteral("tofile.zip"));
    EXPECT_EQ(E.w->transfer.fetchResult(), tnx::FetchResult::Bad);
    EXPECT_FALSE(QFileInfo::exists(E.down(QStringLiteral("tofile.zip"))));

    E.attempt("/away.zip", QStringLiteral("away.zip"));
    ASSERT_FALSE(other.requests().empty());
    for (const Request& r : other.requests())
        EXPECT_TRUE(r.header("authorization").empty()) << "credentials went to another host";
    // The first host did get them.
    bool sent = false;
    for (const Request& r : E.srv.requests())
        sent = sent || !r.header("authorization").empty();
    EXPECT_TRUE(sent);
}

TEST(EdgeInput, ALineBreakInTheSiteAddressIsNeverSentAsAHeader)
{
    Edge E;
    E.srv.serve("/r.zip", "ok");
    E.w->run.setCurrentSite(QStringLiteral("http://127.0.0.1/\r\nX-Injected: yes"));
    E.attempt("/r.zip", QStringLiteral("r.zip"));
    EXPECT_EQ(WindowFixture::read(E.down(QStringLiteral("r.zip"))), QByteArray("ok"));
    for (const Request& r : E.srv.requests()) {
        EXPECT_TRUE(r.header("x-injected").empty());
        if (r.path == "/r.zip")
            EXPECT_TRUE(r.header("referer").empty());
    }
}

TEST(EdgeInput, CredentialsInAnAddressStayOutOfTheRunLog)
{
    Edge E;
    E.w->run.setCommandUrl(QStringLiteral("http://127.0.0.1/page.htm")); // unattended
    QString missing = QStringLiteral("http://user:secret@127.0.0.1:%1/gone").arg(E.srv.port());
    E.fetch(QStringLiteral("lost.zip"), missing);
    const QByteArray log = WindowFixture::read(E.down(QStringLiteral("Error.bad")));
    EXPECT_TRUE(log.startsWith("Failed to Correctly Download http://127.0.0.1:")) << log.constData();
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(E.w->Caption().contains(QStringLiteral("secret")));
}

TEST(EdgeInput, AProgramFolderThatCannotBeWrittenGivesAClearError)
{
    Edge E;
    E.srv.serve("/a.zip", "data");
    const QString blocker = E.fx.cFile(QStringLiteral("notafolder"));
    WindowFixture::write(blocker, "a file where the program folder should be");
    E.w->run.setAppDir(blocker); // its "files" cannot be created, even by root
    E.fetch(QStringLiteral("a.zip"), E.url("/"));
    EXPECT_TRUE(E.w->BoxText().startsWith(QStringLiteral("Error displaying file "))) << E.w->BoxText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(E.down(QStringLiteral("a.zip"))));
    EXPECT_EQ(WindowFixture::read(blocker), QByteArray("a file where the program folder should be"));
}

// The real program under a file-size limit (ulimit -f): a write the system
// refuses ends that transfer as a failed write, and the run goes on to the
// next file and ends by itself.
TEST(EdgeInput, AFileSizeLimitFailsTheFileNotTheProgram)
{
    LoopbackServer srv;
    tnxtest::RealProgram world;
    ASSERT_TRUE(world.installOpener(false));
    srv.serve("/probe.htm", "<html>probe</html>", "text/html");
    srv.serve("/files/big.zip", std::string(300000, 'B'));
    srv.serve("/files/small.zip", std::string(1000, 's'));
    const std::string script = "tenaxoscript:\r\nsite:\r\n" + srv.url("/files/")
        + "\r\nfile:\r\nbig.zip\r\nfile:\r\nsmall.zip\r\nendscript!\r\n";
    srv.serve("/dl.htm", "<html>\r\n<!--\r\n" + script + "-->\r\n</html>\r\n", "text/html");

    QProcess& proc = world.proc;
    const QProcessEnvironment env
        = world.environment(QString::fromStdString(srv.url("/probe.htm")), { .clockSpeed = 100, .noWaitCheck = false });
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit lim {};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 128 * 1024;
        setrlimit(RLIMIT_FSIZE, &lim);
    });
    ASSERT_TRUE(world.start({ QString::fromStdString(srv.url("/dl.htm")) }, env));
    ASSERT_TRUE(proc.waitForFinished(180000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << "not ended by a signal";
    const QString& down = world.down;
    QFile small(down + QStringLiteral("/small.zip"));
    ASSERT_TRUE(small.open(QIODevice::ReadOnly)) << "the run went on to the next file";
    EXPECT_EQ(small.readAll(), QByteArray(1000, 's'));
    EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/big.zip")));
    EXPECT_FALSE(QFileInfo::exists(world.app + QStringLiteral("/Running.flg")));
    for (const QString& n : QDir(down).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(HttpComponent::isPartialName(n)) << n.toStdString();
    QFile log(down + QStringLiteral("/Error.bad"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Failed to Correctly Download")) << "the failed file is logged";
}

// A server whose reply is not HTTP is named as the reason the file failed,
// never the local disk, and the run goes on to the next file.
TEST(EdgeInput, AReplyThatIsNotHttpIsTheServersFaultNotTheDisks)
{
    LoopbackServer srv;
    tnxtest::RealProgram world;
    ASSERT_TRUE(world.installOpener(false));
    srv.serve("/probe.htm", "<html>probe</html>", "text/html");
    srv.route("/files/weird.zip", [](const Request&, int) {
        Response r;
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: twelve\r\n\r\nhello";
        return r;
    });
    srv.serve("/files/small.zip", std::string(1000, 's'));
    const std::string script = "tenaxoscript:\r\nsite:\r\n" + srv.url("/files/")
        + "\r\nfile:\r\nweird.zip\r\nfile:\r\nsmall.zip\r\nendscript!\r\n";
    srv.serve("/dl.htm", "<html>\r\n<!--\r\n" + script + "-->\r\n</html>\r\n", "text/html");

    ASSERT_TRUE(world.start({ QString::fromStdString(srv.url("/dl.htm")) },
        world.environment(QString::fromStdString(srv.url("/probe.htm")), { .clockSpeed = 100 })));
    EXPECT_EQ(world.finish(), 1) << world.err.toStdString();
    const QStringList failed = world.errLines().filter(QStringLiteral("tenaxo: failed: "));
    EXPECT_EQ(failed,
        QStringList { QStringLiteral("tenaxo: failed: ") + QString::fromStdString(srv.url("/files/weird.zip"))
            + QStringLiteral(": the server's reply was not HTTP") })
        << world.err.toStdString();
    EXPECT_FALSE(world.err.contains("local file")) << world.err.toStdString();
    EXPECT_EQ(RealProgram::read(world.down + QStringLiteral("/small.zip")), QByteArray(1000, 's'));
    for (const QString& n : world.downloadFolder()) {
        EXPECT_NE(n, QStringLiteral("weird.zip"));
        EXPECT_FALSE(HttpComponent::isPartialName(n)) << n.toStdString();
    }
}
