// The credentials of Settings.txt go only to hosts the user named: the
// address of a page run, the user's own script. A host that only a page
// names (its embedded script, a redirect page's link) never gets them.
#include "loopback_server.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>

using namespace tnx;
using tnxtest::crlf;
using tnxtest::WindowFixture;

namespace {

struct CredentialSite {
    tnxtest::LoopbackServer server;
    std::string named; // http://127.0.0.1:PORT
    std::string other; // the same server under a name the user never gave
    CredentialSite()
    {
        named = "http://127.0.0.1:" + std::to_string(server.port());
        other = "http://localhost:" + std::to_string(server.port());
        server.serve("/", "<html>probe</html>", "text/html");
        server.serve("/files/a.zip", std::string(1000, 'a'));
        server.serve("/files/b.zip", std::string(1000, 'b'));
    }
    // The Authorization header of every request for `path`, by host name.
    std::map<std::string, std::vector<std::string>> authorizations(const std::string& path) const
    {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out[r.header("host").substr(0, r.header("host").find(':'))].push_back(r.header("authorization"));
        return out;
    }
};

void withSettings(WindowFixture& f)
{
    WindowFixture::write(f.appFile(QStringLiteral("Settings.txt")), "Authorization=Bearer tok\n");
}

// The user's own script with one file `file` below `site`, run from the
// Launch button into C:\DownTnxo.
void launchOwnScript(WindowFixture& f, Tenaxo& w, const std::string& site, const std::string& file)
{
    w.run.setScriptMenuOpened(true);
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        QByteArray::fromStdString(crlf({ "tenaxoscript:", "site:", site + "/files/", "file:", file, "endscript!" })));
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    f.dialogs.answer(Answer::Yes);
    w.cmdLaunch->click();
}

} // namespace

TEST(Credentials, APagesEmbeddedScriptNeverCollectsThem)
{
    CredentialSite site;
    site.server.serve("/cred.htm",
        "<html><body>\r\n"
            + crlf({ "tenaxoscript:", "site:", site.other + "/files/", "file:", "a.zip",
                "file:", site.named + "/files/b.zip", "endscript!" })
            + "</body></html>\r\n",
        "text/html");
    WindowFixture f;
    withSettings(f);
    Tenaxo& w = f.start(QString::fromStdString(site.named + "/"), QString::fromStdString(site.named + "/cred.htm"));
    w.page.dropPendingPass();
    w.TenaxoThisSiteProc();
    ASSERT_EQ(f.endCalls, 1);
    ASSERT_EQ(WindowFixture::read(f.cFile(QStringLiteral("TnxoDown/a.zip"))), QByteArray(1000, 'a'));
    ASSERT_EQ(WindowFixture::read(f.cFile(QStringLiteral("TnxoDown/b.zip"))), QByteArray(1000, 'b'));

    // The page the user named, and a file on its host: sent.
    for (const char* path : { "/cred.htm", "/files/b.zip" }) {
        const auto auth = site.authorizations(path);
        ASSERT_EQ(auth.count("127.0.0.1"), 1u) << path;
        for (const std::string& a : auth.at("127.0.0.1"))
            EXPECT_EQ(a, "Bearer tok") << path;
    }
    // A host only the page's script named: never.
    const auto auth = site.authorizations("/files/a.zip");
    ASSERT_EQ(auth.count("localhost"), 1u);
    for (const std::string& a : auth.at("localhost"))
        EXPECT_EQ(a, "") << "the page's host collected the user's credentials";
}

TEST(Credentials, ARedirectPagesTargetNeverCollectsThem)
{
    CredentialSite site;
    // A file whose body is a redirect page: its link is followed, without
    // the credentials, since only the page named that host.
    site.server.serve("/files/moved.htm",
        "<html><body>This page has been redirected: <a href=" + site.other + "/files/a.zip>here</a></body></html>\r\n",
        "text/html");
    WindowFixture f;
    withSettings(f);
    Tenaxo& w = f.start(QString::fromStdString(site.named + "/"));
    launchOwnScript(f, w, site.named, "moved.htm");
    ASSERT_GT(site.server.hits("/files/moved.htm"), 0);
    const auto moved = site.authorizations("/files/moved.htm");
    ASSERT_EQ(moved.count("127.0.0.1"), 1u);
    EXPECT_EQ(moved.at("127.0.0.1").front(), "Bearer tok") << "the user's own script names this host";
    const auto target = site.authorizations("/files/a.zip");
    ASSERT_EQ(target.count("localhost"), 1u) << "the redirect page's link was not followed";
    for (const std::string& a : target.at("localhost"))
        EXPECT_EQ(a, "");
}

TEST(Credentials, TheUsersOwnScriptNamesItsHosts)
{
    CredentialSite site;
    WindowFixture f;
    withSettings(f);
    Tenaxo& w = f.start(QString::fromStdString(site.named + "/"));
    launchOwnScript(f, w, site.other, "a.zip*1000");
    ASSERT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/a.zip"))), QByteArray(1000, 'a'));
    const auto auth = site.authorizations("/files/a.zip");
    ASSERT_EQ(auth.count("localhost"), 1u);
    EXPECT_EQ(auth.at("localhost").front(), "Bearer tok");
}

TEST(Credentials, AScriptLaunchedAfterAPageRunIsJudgedByWhereItCameFrom)
{
    // TenaxoThisSite! on a page whose script names a host of the page's
    // choosing; then the user works on a script of their own and launches it.
    CredentialSite site;
    tnxtest::LoopbackServer mine; // a second port: an origin only the user names
    mine.serve("/files/c.zip", std::string(1000, 'c'));
    const std::string mineBase = "http://127.0.0.1:" + std::to_string(mine.port());
    site.server.serve("/cred.htm",
        "<html><body>\r\n" + crlf({ "tenaxoscript:", "site:", site.other + "/files/", "file:", "a.zip", "endscript!" })
            + "</body></html>\r\n",
        "text/html");
    WindowFixture f;
    withSettings(f);
    Tenaxo& w = f.start(QString::fromStdString(site.named + "/"));
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    f.dialogs.answer(Answer::Yes);
    w.SetBoxText(QString::fromStdString(site.named + "/cred.htm"));
    w.TenaxoThisSite->click();
    ASSERT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/a.zip"))), QByteArray(1000, 'a'));
    ASSERT_TRUE(w.page.thisSiteMode());

    // The editor's work: the page's entry stays, the user's own is added.
    w.cmdWorkOnScript->click();
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        QByteArray::fromStdString(crlf({ "tenaxoscript:", "site:", site.other + "/files/", "file:", "b.zip",
            "site:", mineBase + "/files/", "file:", "c.zip", "endscript!" })));
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    f.dialogs.answer(Answer::Yes);
    w.cmdLaunch->click();
    ASSERT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/c.zip"))), QByteArray(1000, 'c'));

    std::vector<std::string> seen;
    for (const auto& r : mine.requests())
        if (r.path == "/files/c.zip")
            seen.push_back(r.header("authorization"));
    ASSERT_FALSE(seen.empty());
    for (const std::string& a : seen)
        EXPECT_EQ(a, "Bearer tok") << "the user's own origin";
    // The origin only the page's script named stays without, in the
    // user's script too.
    const auto pageNamed = site.authorizations("/files/b.zip");
    ASSERT_EQ(pageNamed.count("localhost"), 1u);
    for (const std::string& a : pageNamed.at("localhost"))
        EXPECT_EQ(a, "");
}
