// Post This Script on the real window against loopback pages, with scripted
// answers: where the posted block goes, where the page lands, and what is
// left alone when the command ends early.
#include "loopback_server.h"
#include "window_fixture.h"

#include "run/normalize_text.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tnx;
using tnxtest::WindowFixture;

namespace {

const QByteArray kScript
    = "tenaxoscript:\r\nsite:\r\nhttp://files.invalid/set/\r\nfile:\r\na.zip*100\r\nendscript!\r\n";

struct PostWorld {
    tnxtest::LoopbackServer server;
    WindowFixture f;
    Tenaxo* w = nullptr;

    explicit PostWorld(double speed = 50.0)
        : f(speed)
    {
        server.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
        w = &f.start(QString::fromStdString(server.url("/probe.htm")));
        w->ShowScriptMode();
        WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), kScript);
        server.clearLog();
        f.dialogs.clear();
    }
    QString url(const std::string& path) const { return QString::fromStdString(server.url(path)); }
    void post(const QString& pageUrl, const QString& fileName)
    {
        f.dialogs.type(pageUrl);
        f.dialogs.type(fileName);
        w->cmdPostTheScript->click();
    }
    QStringList lastBox() const { return f.dialogs.boxes().isEmpty() ? QStringList() : f.dialogs.boxes().last().lines; }
    // Nothing but the page's requests reached the server (the probe is
    // allowed: the fetch may check the connection).
    int pageHits() const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path.rfind("/probe", 0) == 0 ? 0 : 1;
        return n;
    }
};

QList<QByteArray> linesOf(const QByteArray& text)
{
    QList<QByteArray> out = text.split('\n');
    for (QByteArray& l : out)
        if (l.endsWith('\r'))
            l.chop(1);
    return out;
}

// The page as the command must save it: the page's lines after normalising
// (once by the fetch, as for every text page, and once by the command), each
// line holding "</body>" followed by the block with the script as it is after
// one more normalising pass, and one more line end at the end.
QByteArray expectedPage(const QByteArray& page, QByteArray script)
{
    QByteArray out;
    QList<QByteArray> lines = normalizeText(normalizeText(page)).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray l : lines) {
        l.chop(l.endsWith('\r') ? 1 : 0);
        out += l + "\r\n";
        if (!l.toLower().contains("</body>"))
            continue;
        script = normalizeText(script);
        out += "<tenaxoscript>\r\n<!--\r\n" + script;
        if (!script.isEmpty() && !script.endsWith("\r\n"))
            out += "\r\n";
        out += "-->\r\n</tenaxoscript>\r\n";
    }
    return out + "\r\n";
}

} // namespace

TEST(PostScript, NoScriptFileAsksNothing)
{
    PostWorld t;
    QFile::remove(t.f.appFile(QStringLiteral("Tenaxo.scr")));
    t.post(t.url("/page.htm"), QStringLiteral("index.htm"));
    ASSERT_EQ(t.f.dialogs.boxes().size(), 1);
    EXPECT_EQ(t.lastBox(), QStringList { QStringLiteral("No script to post!") });
    EXPECT_EQ(t.pageHits(), 0);
}

TEST(PostScript, EmptyOrCancelledAnswersEndWithNothingFetchedDeletedOrWritten)
{
    const struct {
        const char* pageUrl;
        const char* fileName;
        int questions;
    } cases[] = { { "", "index.htm", 1 }, { "   ", "index.htm", 1 }, { "PAGE", "", 2 }, { "PAGE", "  ", 2 } };
    for (const auto& c : cases) {
        PostWorld t;
        t.server.serve("/page.htm", "<html><body>x</body></html>\r\n", "text/html");
        WindowFixture::write(t.f.appFile(QStringLiteral("index.htm")), "keep me");
        const QStringList before = QDir(t.f.appDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QString pageUrl = QString::fromLatin1(c.pageUrl) == QLatin1String("PAGE")
            ? t.url("/page.htm")
            : QString::fromLatin1(c.pageUrl);
        t.post(pageUrl, QString::fromLatin1(c.fileName));
        EXPECT_EQ(t.f.dialogs.boxes().size(), c.questions) << c.pageUrl << "|" << c.fileName;
        for (const auto& b : t.f.dialogs.boxes())
            EXPECT_TRUE(b.isInput);
        EXPECT_EQ(t.pageHits(), 0);
        EXPECT_EQ(WindowFixture::read(t.f.appFile(QStringLiteral("index.htm"))), QByteArray("keep me"));
        EXPECT_EQ(WindowFixture::read(t.f.appFile(QStringLiteral("Tenaxo.scr"))), kScript);
        EXPECT_EQ(QDir(t.f.appDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

TEST(PostScript, SavePathThatIsAFolderUnwritableOrTenaxosOwnFileIsRefused)
{
    PostWorld t0;
    const QString folders[] = { QStringLiteral("."), QStringLiteral("..\\"), t0.f.driveC,
        t0.f.driveC + QStringLiteral("/"), QStringLiteral("C:\\"), QStringLiteral("X:\\page.htm"),
        QStringLiteral("C:\\no such folder\\page.htm"), QStringLiteral("tenaxo.SCR"), QStringLiteral("Settings.txt") };
    for (const QString& name : folders) {
        PostWorld t;
        t.server.serve("/page.htm", "<html><body>x</body></html>\r\n", "text/html");
        const QString actual = name.startsWith(t0.f.driveC) ? QString(name).replace(t0.f.driveC, t.f.driveC) : name;
        t.post(t.url("/page.htm"), actual);
        ASSERT_EQ(t.f.dialogs.boxes().size(), 3) << qPrintable(actual);
        EXPECT_TRUE(t.lastBox().join(QLatin1Char(' ')).contains(QLatin1String("I can't save the page as")))
            << qPrintable(t.lastBox().join(QLatin1Char('|')));
        EXPECT_EQ(t.pageHits(), 0) << qPrintable(actual);
        EXPECT_TRUE(QDir(t.f.appDir).exists());
        EXPECT_EQ(WindowFixture::read(t.f.appFile(QStringLiteral("Tenaxo.scr"))), kScript);
        EXPECT_TRUE(WindowFixture::exists(t.f.appFile(QStringLiteral("Settings.txt"))));
    }
}

// ---- the fetch itself ------------------------------------------------------

TEST(PostScript, BlockFollowsEveryClosingBodyLineAndTheFileIsSavedLineForLine)
{
    const struct {
        const char* name;
        QByteArray page;
        int blocks;
    } pages[] = {
        { "capitals", "<HTML>\r\n<BODY>\r\n<P>Files</P>\r\n</BODY>\r\n</HTML>\r\n", 1 },
        { "two closing lines", "<html><body>\r\none\r\n</body>\r\ntwo\r\n  </Body>  \r\n</html>\r\n", 2 },
        { "none", "<html>\r\n<p>no end tag</p>\r\n</html>\r\n", 0 },
        { "shared with html", "<html><body>\r\n<p>x</p>\r\n</body></html>\r\n", 1 },
    };
    for (const auto& p : pages) {
        PostWorld t;
        // The page's address keeps its case on the wire and in the recording.
        t.server.serve("/Owner/Page.htm", p.page.toStdString(), "text/html");
        t.post(t.url("/Owner/Page.htm"), QStringLiteral("index.htm"));
        EXPECT_GE(t.server.hits("/Owner/Page.htm"), 1) << p.name;
        EXPECT_TRUE(WindowFixture::read(t.f.appFile(QStringLiteral("GrabFile.scr")))
                        .contains(t.url("/Owner/Page.htm").toLatin1()))
            << p.name;
        const QByteArray saved = WindowFixture::read(t.f.appFile(QStringLiteral("index.htm")));
        EXPECT_EQ(linesOf(saved), linesOf(expectedPage(p.page, kScript))) << p.name;
        EXPECT_EQ(saved.count("<tenaxoscript>"), p.blocks) << p.name;
        EXPECT_TRUE(saved.endsWith("\r\n\r\n")) << p.name;
        // The message names the saved file in its native form, one that exists.
        const QString savePath = t.f.appFile(QStringLiteral("index.htm"));
        EXPECT_EQ(t.lastBox(),
            (QStringList { QStringLiteral("Your website file index.htm has been downloaded,"),
                QStringLiteral("modified and saved as ") + savePath }))
            << p.name;
        EXPECT_TRUE(QFileInfo::exists(t.lastBox().value(1).mid(QStringLiteral("modified and saved as ").size())))
            << p.name;
    }
    // The block goes after the whole line that closes both body and html.
    PostWorld t;
    t.server.serve("/p.htm", "<html><body>\r\n<p>x</p>\r\n</body></html>\r\n", "text/html");
    t.post(t.url("/p.htm"), QStringLiteral("shared.htm"));
    const QByteArray saved = WindowFixture::read(t.f.appFile(QStringLiteral("shared.htm")));
    EXPECT_TRUE(saved.contains("</body></html>\r\n<tenaxoscript>\r\n<!--\r\ntenaxoscript:\r\n")) << saved.constData();
}

TEST(PostScript, FullSavePathIsUsedAsGivenWhateverFolderAnEarlierRunChose)
{
    PostWorld t;
    t.server.serve("/page.htm", "<html><body>\r\n</body>\r\n</html>\r\n", "text/html");
    // An earlier run left its download folder behind.
    QDir().mkpath(t.f.cFile(QStringLiteral("DownTnxo")));
    const QString down = QStringLiteral("C:\\DownTnxo\\");
    t.w->run.setSaveDir(down);
    t.w->run.setTargetDir(down);
    t.w->run.setDownloadFolder(down);
    QDir().mkpath(t.f.cFile(QStringLiteral("www")));

    t.post(t.url("/page.htm"), QStringLiteral("C:\\www\\Posted.htm"));
    EXPECT_TRUE(WindowFixture::read(t.f.cFile(QStringLiteral("www/Posted.htm"))).contains("<tenaxoscript>"));
    EXPECT_TRUE(
        QDir(t.f.cFile(QStringLiteral("DownTnxo"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(
        t.lastBox().value(1), QStringLiteral("modified and saved as ") + t.f.cFile(QStringLiteral("www/Posted.htm")));

    // A native absolute path counts as a full path too; a plain name goes
    // beside the program, not into the download folder.
    const QString native = t.f.cFile(QStringLiteral("www/native.htm"));
    t.post(t.url("/page.htm"), native);
    EXPECT_TRUE(WindowFixture::read(native).contains("<tenaxoscript>"));
    t.post(t.url("/page.htm"), QStringLiteral("index.htm"));
    EXPECT_TRUE(WindowFixture::read(t.f.appFile(QStringLiteral("index.htm"))).contains("<tenaxoscript>"));
    EXPECT_TRUE(
        QDir(t.f.cFile(QStringLiteral("DownTnxo"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(PostScript, ASizeLeftByTheLastScriptEntryDoesNotRefuseTheSmallerPage)
{
    PostWorld t;
    t.server.serve("/page.htm", "<html><body>\r\n</body>\r\n</html>\r\n", "text/html");
    // The last run's last entry promised a file of 5 MB.
    t.w->run.setScriptFileSize(5'000'000);
    t.post(t.url("/page.htm"), QStringLiteral("index.htm"));
    EXPECT_TRUE(WindowFixture::read(t.f.appFile(QStringLiteral("index.htm"))).contains("<tenaxoscript>"));
    EXPECT_EQ(t.pageHits(), 1);
}

TEST(PostScript, FailedFetchLeavesNoFileAtTheSavePath)
{
    PostWorld t;
    t.server.fallback([](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.status = 404;
        r.reason = "Not Found";
        r.body = "<html><body>The page cannot be found</body></html>";
        return r;
    });
    WindowFixture::write(t.f.appFile(QStringLiteral("index.htm")), "an old copy");
    t.post(t.url("/missing.htm"), QStringLiteral("index.htm"));
    EXPECT_FALSE(WindowFixture::exists(t.f.appFile(QStringLiteral("index.htm"))));
    EXPECT_EQ(t.lastBox(), QStringList { QStringLiteral("Sorry, I couldn't download that url successfully") });
    EXPECT_EQ(WindowFixture::read(t.f.appFile(QStringLiteral("Tenaxo.scr"))), kScript);
}

TEST(PostScript, SlowPageSurvivesTheTicksOutsideModeRunning)
{
    // The page takes many watchdog ticks to arrive; in ModeScript the tick
    // stops every other transfer.
    PostWorld t(10.0); // ten ticks a second of real time, so many pass
    std::string body = "<html><body>\r\n";
    for (int i = 0; i < 200; ++i)
        body += "<p>line " + std::to_string(i) + " of a page that arrives slowly</p>\r\n";
    body += "</body>\r\n</html>\r\n";
    t.server.route("/slow.htm", [body](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.body = body;
        r.headers.push_back({ "Content-Type", "text/html" });
        r.trickleChunk = 512;
        r.trickleMs = 40; // about 0.8 s of real time
        return r;
    });
    t.post(t.url("/slow.htm"), QStringLiteral("slow.htm"));
    const QByteArray saved = WindowFixture::read(t.f.appFile(QStringLiteral("slow.htm")));
    EXPECT_TRUE(saved.contains("line 199 of a page")) << saved.size();
    EXPECT_EQ(saved.count("<tenaxoscript>"), 1);
    EXPECT_EQ(t.server.hits("/slow.htm"), 1);
    EXPECT_EQ(t.w->mode.current(), WindowMode::Script);
}

TEST(PostScript, ANameWithAQuestionMarkIsRefusedBeforeAnythingIsDeleted)
{
    PostWorld t;
    t.server.serve("/page.htm", "<html><body>hi</body></html>", "text/html");
    const QString mine = t.f.appFile(QStringLiteral("index.htm"));
    WindowFixture::write(mine, "the owner's own copy");
    for (const char* name : { "Tenaxo.scr?x", "index.htm?v=2" }) {
        t.f.dialogs.clear();
        t.post(t.url("/page.htm"), QString::fromLatin1(name));
        ASSERT_EQ(t.f.dialogs.boxes().size(), 3) << name;
        EXPECT_TRUE(t.lastBox().value(1).contains(QStringLiteral("\"?\""))) << name;
    }
    EXPECT_EQ(t.pageHits(), 0);
    EXPECT_EQ(WindowFixture::read(t.f.appFile(QStringLiteral("Tenaxo.scr"))), kScript);
    EXPECT_EQ(WindowFixture::read(mine), QByteArray("the owner's own copy"));
    EXPECT_EQ(QDir(t.f.appDir).entryList({ QStringLiteral("*\\?*") }, QDir::Files | QDir::Hidden), QStringList());
}

TEST(PostScript, AScriptThatCannotBeNormalisedIsToldAndThePageKeepsNoSilentGap)
{
    PostWorld t;
    const QByteArray page = "<html><body>hi\r\n</body></html>\r\n";
    t.server.serve("/page.htm", page.toStdString(), "text/html");
    // The normaliser rewrites a file through a new file beside it; a folder
    // standing at that name makes the script's rewrite fail.
    QDir().mkpath(t.f.appDir + QStringLiteral("/.Tenaxo.scr.tnxnew"));
    t.post(t.url("/page.htm"), QStringLiteral("index.htm"));
    ASSERT_EQ(t.f.dialogs.boxes().size(), 3);
    EXPECT_TRUE(t.lastBox().value(0).startsWith(QStringLiteral("I couldn't add the script to the page: ")))
        << t.lastBox().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(t.f.dialogs.sawText(QStringLiteral("has been downloaded,")));
    EXPECT_FALSE(WindowFixture::read(t.f.appFile(QStringLiteral("index.htm"))).contains("<tenaxoscript>"));
}
