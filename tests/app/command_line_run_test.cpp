// The real program, started as a user would start an unattended run: an
// address on its command line, the address overrides pointing at a loopback
// server, its own program folder and drive C, the clock sped up, and a
// recording stand-in for the desktop's opener first on PATH.
#include "program_fixture.h"
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

using tnxtest::LoopbackServer;

namespace {

using tnxtest::bytes;
using tnxtest::crlf;

// The runner's line-end normaliser adds an empty line at the end of the
// script on every pass; the script's own lines are what is compared.
std::string withoutTrailingEmptyLines(const QByteArray& b)
{
    std::string s = b.toStdString();
    while (s.size() >= 4 && s.compare(s.size() - 4, 4, "\r\n\r\n") == 0)
        s.resize(s.size() - 2);
    return s;
}

const std::string kSetup(300000, 's');
const std::string kManual(120000, 'm');

// Whatever the program asks the desktop to open is only written down.
struct CommandLineRun : tnxtest::ProgramTest {
    void SetUp() override
    {
        ProgramTest::SetUp();
        srv.serve("/files/setup.zip", kSetup);
        srv.serve("/files/manual.pdf", kManual);
    }

    std::string url(const std::string& path) const { return srv.url(path); }
    std::string script() const
    {
        return crlf({ "tenaxoscript:", "site:", url("/files/"), "file:", "setup.zip*300000", "file:", "manual.pdf",
            "endscript!" });
    }

    // Runs the program on `arg` and waits until it ends by itself.
    bool run(const QString& arg)
    {
        QProcessEnvironment env = probedEnvironment();
        env.insert(QStringLiteral("TENAXO_MAKER_SITE"), QString::fromStdString(url("/maker")));
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        return start({ arg }, env) && finish() == 0;
    }

    QByteArray appFile(const char* name) const { return read(app + QLatin1Char('/') + QString::fromLatin1(name)); }
    QByteArray downloaded(const char* name) const { return read(down + QLatin1Char('/') + QString::fromLatin1(name)); }

    // What every unattended run must leave: the files whole and nothing
    // else in the download folder, no running marker, nothing opened.
    void expectCleanEnd()
    {
        EXPECT_EQ(downloaded("setup.zip"), bytes(kSetup));
        EXPECT_EQ(downloaded("manual.pdf"), bytes(kManual));
        EXPECT_EQ(downloadFolder(), QStringList({ QStringLiteral("manual.pdf"), QStringLiteral("setup.zip") }))
            << "Error.bad: " << appFile("Error.bad").toStdString();
        EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/Running.flg")));
        EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/opened.log")));
    }
};

} // namespace

TEST_F(CommandLineRun, PageWithAScript)
{
    srv.serve("/dl.htm", "<html>\r\n<body>\r\n<!--\r\n" + script() + "-->\r\n</body>\r\n</html>\r\n", "text/html");
    ASSERT_TRUE(run(QString::fromStdString(url("/dl.htm"))));
    expectCleanEnd();
    EXPECT_EQ(withoutTrailingEmptyLines(appFile("Tenaxo.scr")), script());
    const QByteArray grab = appFile("GrabFile.scr");
    EXPECT_TRUE(grab.startsWith("tenaxoscript:\r\nsite:\r\n")) << grab.toStdString();
    EXPECT_TRUE(grab.contains(bytes("file:\r\n" + url("/files/setup.zip") + "\r\n"))) << grab.toStdString();
    EXPECT_FALSE(grab.contains("endscript!"));
}

TEST_F(CommandLineRun, PageWithOnlyLinks)
{
    srv.serve("/links.htm",
        crlf({ "<html>", "<p><a href=\"files/setup.zip\">Installer</a></p>",
            "<p><a href=\"files/manual.pdf\">Manual</a></p>", "</html>" }),
        "text/html");
    ASSERT_TRUE(run(QString::fromStdString(url("/links.htm"))));
    expectCleanEnd();
    // The links script is the recording plus the end line.
    const QByteArray scr = QByteArray::fromStdString(withoutTrailingEmptyLines(appFile("Tenaxo.scr")));
    EXPECT_TRUE(scr.startsWith("tenaxoscript:\r\nsite:\r\n")) << scr.toStdString();
    EXPECT_TRUE(scr.endsWith("endscript!\r\n")) << scr.toStdString();
    EXPECT_TRUE(scr.contains(bytes("file:\r\n" + url("/files/setup.zip") + "\r\n"))) << scr.toStdString();
    EXPECT_TRUE(scr.contains(bytes("file:\r\n" + url("/files/manual.pdf") + "\r\n"))) << scr.toStdString();
    EXPECT_TRUE(appFile("GrabFile.scr").startsWith(scr.left(scr.size() - qsizetype(strlen("endscript!\r\n")))));
}

TEST_F(CommandLineRun, SingleLinkLeadsToAPageWithAScript)
{
    srv.serve("/one.htm",
        crlf({ "<html>", "<p>Downloads are on <a href=\"two.htm\">the next page</a>.</p>", "</html>" }), "text/html");
    srv.serve("/two.htm", "<html>\r\n<!--\r\n" + script() + "-->\r\n</html>\r\n", "text/html");
    ASSERT_TRUE(run(QString::fromStdString(url("/one.htm"))));
    expectCleanEnd();
    EXPECT_EQ(srv.hits("/one.htm"), 1);
    EXPECT_EQ(withoutTrailingEmptyLines(appFile("Tenaxo.scr")), script());
}

TEST_F(CommandLineRun, MovedPageReachedThroughTheMakersKeyword)
{
    // "lf" stands for the maker's site, whose page has moved.
    srv.serve("/maker/",
        crlf({ "<html>", "<p>We have moved.</p>", "<!-- TENAXOSITE=\"" + url("/new/dl.htm") + "\" -->", "</html>" }),
        "text/html");
    srv.serve("/new/dl.htm", "<html>\r\n<!--\r\n" + script() + "-->\r\n</html>\r\n", "text/html");
    ASSERT_TRUE(run(QStringLiteral(" Lf ")));
    expectCleanEnd();
    EXPECT_EQ(srv.hits("/new/dl.htm"), 1);
    EXPECT_EQ(withoutTrailingEmptyLines(appFile("Tenaxo.scr")), script());
}

TEST_F(CommandLineRun, AScriptWithoutItsEndLineWaitsForNobody)
{
    // The "not fully retrieved" message would wait for an OK for ever; here
    // the run goes on as after OK and the program ends by itself.
    srv.serve("/cut.htm",
        "<html>\r\n<!--\r\ntenaxoscript:\r\nsite:\r\n" + url("/files/") + "\r\nfile:\r\nsetup.zip\r\n", "text/html");
    ASSERT_TRUE(run(QString::fromStdString(url("/cut.htm"))));
    EXPECT_EQ(srv.hits("/files/setup.zip"), 0);
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/Running.flg")));
    // The note survives the links-script run that follows in the same pass.
    QFile log(down + QStringLiteral("/Error.bad"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().startsWith("Script was not fully retrieved; \r\nScript must end with:  endscript!\r\n"));
}

// Servers tell /Downloads/Files.htm from /downloads/files.htm: the page, its
// links and the script made of them are asked for and written as the page
// spelt them.
TEST_F(CommandLineRun, AMixedCasePageAndItsLinksAreFetchedAsWritten)
{
    srv.serve("/Downloads/Files.htm",
        crlf({ "<html>", "<p><a href=\"Setup.ZIP\">Installer</a></p>", "<p><a href=\"Docs/Manual.PDF\">Manual</a></p>",
            "</html>" }),
        "text/html");
    srv.serve("/Downloads/Setup.ZIP", kSetup);
    srv.serve("/Downloads/Docs/Manual.PDF", kManual);
    ASSERT_TRUE(run(QString::fromStdString(url("/Downloads/Files.htm"))));
    EXPECT_EQ(downloaded("Setup.ZIP"), bytes(kSetup));
    EXPECT_EQ(downloaded("Manual.PDF"), bytes(kManual));
    EXPECT_EQ(downloadFolder(), QStringList({ QStringLiteral("Manual.PDF"), QStringLiteral("Setup.ZIP") }));
    for (const auto& r : srv.requests())
        EXPECT_TRUE(r.path == "/probe.htm" || r.path == "/Downloads/Files.htm" || r.path == "/Downloads/Setup.ZIP"
            || r.path == "/Downloads/Docs/Manual.PDF")
            << "asked for " << r.path;
    const QByteArray scr = appFile("Tenaxo.scr");
    EXPECT_TRUE(scr.contains(bytes("file:\r\n" + url("/Downloads/Setup.ZIP") + "\r\n"))) << scr.toStdString();
    EXPECT_TRUE(scr.contains(bytes("file:\r\n" + url("/Downloads/Docs/Manual.PDF") + "\r\n"))) << scr.toStdString();
}

// A page that is not there is reported by the address that was asked for.
TEST_F(CommandLineRun, AMissingPageIsReportedAsRequested)
{
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = probedEnvironment();
    ASSERT_TRUE(start({ QString::fromStdString(url("/Missing/Page.htm")) }, env));
    EXPECT_EQ(finish(), 1);
    EXPECT_GE(srv.hits("/Missing/Page.htm"), 1);
    // Not the folder with the page name and a "/" after it.
    EXPECT_EQ(errLines(),
        QStringList({ QStringLiteral("tenaxo: failed: ") + QString::fromStdString(url("/Missing/Page.htm"))
                + QStringLiteral(": HTTP 404"),
            QStringLiteral("tenaxo: 0 fetched, 0 already present, 1 failed") }));
}
