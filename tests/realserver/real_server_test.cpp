// The real program against real servers on loopback: nginx (HTTP/1.1, and
// HTTP/2 over TLS with a CA made for the test), and tinyproxy in between.
// What each run asked for is read from nginx's own access log.
#include "real_program.h"
#include "real_servers.h"
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>

using namespace tnxtest;

namespace {

QByteArray bytesOf(int n, int seed)
{
    return tnxtest::bytes(tnxtest::patternBytes(size_t(n), seed));
}

// A page with a script in it: the site and the files to fetch from it.
QByteArray scriptPage(const QString& site, const QStringList& files)
{
    std::vector<std::string> names;
    for (const QString& f : files)
        names.push_back(f.toStdString());
    return tnxtest::bytes(tnxtest::scriptPage(site.toStdString(), names));
}

struct RealServers : ::testing::Test, RealProgram {
    std::unique_ptr<Nginx> web;
    std::unique_ptr<TinyProxy> proxy;
    TestCa ca;

    void SetUp() override
    {
        copyData({ "Settings.txt", "Main.txt", "Running.txt", "About.txt", "Script.txt" });
        installOpener(true);
        web = std::make_unique<Nginx>(tmp.path() + QStringLiteral("/nginx"));
        web->put(QStringLiteral("/probe.html"), "<html><body>probe</body></html>\n");
    }

    void TearDown() override
    {
        RealProgram::stop();
        if (proxy)
            proxy->stop();
        web->stop();
    }

    // nginx, with TLS when asked; a missing server fails the test, it never skips.
    void startWeb(bool withTls = false)
    {
        QString why;
        if (withTls) {
            ASSERT_TRUE(ca.make(tmp.path() + QStringLiteral("/ca"), &why)) << why.toStdString();
        }
        ASSERT_TRUE(web->start(withTls ? &ca : nullptr, &why)) << why.toStdString();
    }

    void startProxy()
    {
        proxy = std::make_unique<TinyProxy>(tmp.path() + QStringLiteral("/tinyproxy"));
        QString why;
        ASSERT_TRUE(proxy->start(&why)) << why.toStdString();
    }

    // The program's world without any trust or proxy of the machine's own.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = environment(web->plain(QStringLiteral("/probe.html")));
        for (const char* var : { "http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                 "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE" })
            e.remove(QString::fromLatin1(var));
        return e;
    }

    // Settings.txt as installed, with these lines after it (the last value wins).
    void settings(const QStringList& lines) const
    {
        QFile::remove(app + QStringLiteral("/Settings.txt"));
        copyData({ "Settings.txt" });
        QFile f(app + QStringLiteral("/Settings.txt"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        for (const QString& l : lines)
            f.write(l.toUtf8() + "\r\n");
    }

    // One unattended run from a fresh download folder; its exit status.
    int run(const QString& address, const QProcessEnvironment& e)
    {
        QDir(down).removeRecursively();
        out.clear();
        err.clear();
        if (!RealProgram::start({ address }, e))
            return -2;
        return finish(60000);
    }

    QByteArray downloaded(const QString& name) const { return read(down + QLatin1Char('/') + name); }
    std::string errText() const { return err.toStdString(); }
};

} // namespace

// HTTP/2 over TLS from a server whose certificate comes from a private CA:
// trusted through each of the three variables, refused without them, with a
// reason that names the host.
TEST_F(RealServers, APrivateCaIsTrustedThroughEachVariableAndRefusedWithout)
{
    startWeb(true);
    const QByteArray data = bytesOf(70000, 1);
    web->put(QStringLiteral("/tls/data.zip"), data);
    web->put(QStringLiteral("/tls/index.html"), "<html>site</html>\n");
    web->put(
        QStringLiteral("/tls/page.htm"), scriptPage(web->tls(QStringLiteral("/tls/")), { QStringLiteral("data.zip") }));
    const QString page = web->tls(QStringLiteral("/tls/page.htm"));

    struct Case {
        const char* var;
        QString value;
    };
    for (const Case& c : { Case { "SSL_CERT_FILE", ca.caFile }, Case { "CURL_CA_BUNDLE", ca.caFile },
             Case { "SSL_CERT_DIR", ca.hashDir } }) {
        SCOPED_TRACE(c.var);
        QProcessEnvironment e = env();
        e.insert(QString::fromLatin1(c.var), c.value);
        const size_t before = web->log().size();
        EXPECT_EQ(run(page, e), 0) << errText();
        EXPECT_EQ(downloaded(QStringLiteral("data.zip")), data);
        const auto log = web->log();
        int overH2 = 0;
        for (size_t i = before; i < log.size(); ++i)
            if (log[i].uri.startsWith(QLatin1String("/tls/")) && log[i].protocol == QLatin1String("HTTP/2.0"))
                ++overH2;
        EXPECT_GE(overH2, 2) << "the page and the file came over HTTP/2";
    }

    // Without them nothing of the server is taken, and the run says why:
    // for the page, on standard error (no download folder is chosen yet);
    // for a file that a plain page lists, in Error.bad as well.
    web->put(
        QStringLiteral("/plain.htm"), scriptPage(web->tls(QStringLiteral("/tls/")), { QStringLiteral("data.zip") }));
    for (const QString& address : { page, web->plain(QStringLiteral("/plain.htm")) }) {
        SCOPED_TRACE(address.toStdString());
        const size_t before = web->log().size();
        EXPECT_EQ(run(address, env()), 1) << errText();
        EXPECT_TRUE(err.contains("certificate not trusted for 127.0.0.1")) << errText();
        const auto log = web->log();
        for (size_t i = before; i < log.size(); ++i)
            EXPECT_FALSE(log[i].uri.startsWith(QLatin1String("/tls/"))) << "no request got through";
        EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/data.zip")));
    }
    EXPECT_TRUE(read(down + QStringLiteral("/Error.bad")).contains("certificate not trusted for 127.0.0.1"))
        << read(down + QStringLiteral("/Error.bad")).toStdString();
}

// Every request of a run (the probes, the site visit, the page, the file)
// goes through the proxy Settings.txt names, whatever no_proxy says; with
// none named, the environment's proxy variables apply to all alike.
TEST_F(RealServers, OneProxyCarriesEveryRequestOfARun)
{
    startWeb(true);
    startProxy();
    const QByteArray data = bytesOf(50000, 2);
    web->put(QStringLiteral("/px/tool.zip"), data);
    web->put(QStringLiteral("/px/index.html"), "<html>site</html>\n");
    web->put(
        QStringLiteral("/px/page.htm"), scriptPage(web->plain(QStringLiteral("/px/")), { QStringLiteral("tool.zip") }));
    const QString proxyUrl = QStringLiteral("http://127.0.0.1:") + QString::number(proxy->port);
    const QStringList named
        = { QStringLiteral("ProxyServer=127.0.0.1"), QStringLiteral("ProxyPort=") + QString::number(proxy->port) };

    struct Case {
        const char* name;
        QStringList settingsLines;
        QStringList envVars; // name=value
        bool throughProxy;
    };
    const Case cases[] = {
        { "named in Settings.txt", named, {}, true },
        { "named in Settings.txt, no_proxy set", named, { QStringLiteral("no_proxy=127.0.0.1") }, true },
        { "http_proxy", {}, { QStringLiteral("http_proxy=") + proxyUrl }, true },
        { "http_proxy with no_proxy", {},
            { QStringLiteral("http_proxy=") + proxyUrl, QStringLiteral("no_proxy=127.0.0.1") }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.settingsLines);
        QProcessEnvironment e = env();
        for (const QString& v : c.envVars)
            e.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
        const size_t before = web->log().size();
        EXPECT_EQ(run(web->plain(QStringLiteral("/px/page.htm")), e), 0) << errText();
        EXPECT_EQ(downloaded(QStringLiteral("tool.zip")), data);
        const auto log = web->log();
        QStringList asked;
        for (size_t i = before; i < log.size(); ++i) {
            asked << log[i].uri;
            EXPECT_EQ(log[i].via.contains(QLatin1String(TinyProxy::kName)), c.throughProxy)
                << log[i].uri.toStdString() << " via \"" << log[i].via.toStdString() << '"';
        }
        for (const char* uri : { "/probe.html", "/px/page.htm", "/px/", "/px/tool.zip" })
            EXPECT_TRUE(asked.contains(QLatin1String(uri)))
                << uri << " in " << asked.join(QLatin1Char(' ')).toStdString();
    }

    // Secure addresses go through it too, in tunnels the proxy opens.
    web->put(
        QStringLiteral("/px/secure.htm"), scriptPage(web->tls(QStringLiteral("/px/")), { QStringLiteral("tool.zip") }));
    settings(named);
    QProcessEnvironment e = env();
    e.insert(QStringLiteral("SSL_CERT_FILE"), ca.caFile);
    EXPECT_EQ(run(web->tls(QStringLiteral("/px/secure.htm")), e), 0) << errText();
    EXPECT_EQ(downloaded(QStringLiteral("tool.zip")), data);
    const QByteArray tunnels = read(proxy->folder + QStringLiteral("/tinyproxy.log"));
    EXPECT_TRUE(tunnels.contains("CONNECT 127.0.0.1:" + QByteArray::number(web->tlsPort))) << tunnels.toStdString();
}

// A proxy that is not there is named as the reason, not a lost connection.
TEST_F(RealServers, AProxyThatRefusesIsNamed)
{
    startWeb();
    const int closed = freeLoopbackPort();
    settings({ QStringLiteral("ProxyServer=127.0.0.1"), QStringLiteral("ProxyPort=") + QString::number(closed) });
    EXPECT_EQ(run(web->plain(QStringLiteral("/probe.html")), env()), 3) << errText();
    const QString said
        = QStringLiteral("proxy 127.0.0.1:") + QString::number(closed) + QStringLiteral(" refused the connection");
    EXPECT_TRUE(err.contains(said.toUtf8())) << errText();
    EXPECT_TRUE(web->log().empty()) << "nothing went around the proxy";
}

// A file stopped with SIGTERM halfway goes on where it stopped in the next
// run: the server sends little more than the file's size in all.
TEST_F(RealServers, AFileStoppedWithSigtermIsResumedByTheNextRun)
{
    web->plainExtra = QStringLiteral("    location /slow/ { limit_rate 1m; }\n");
    startWeb();
    const QByteArray data = bytesOf(2500000, 3);
    web->put(QStringLiteral("/slow/big.zip"), data);
    web->put(QStringLiteral("/slow/index.html"), "<html>site</html>\n");
    web->put(QStringLiteral("/slow/page.htm"),
        scriptPage(web->plain(QStringLiteral("/slow/")), { QStringLiteral("big.zip") }));
    const QString page = web->plain(QStringLiteral("/slow/page.htm"));

    QDir(down).removeRecursively();
    ASSERT_TRUE(RealProgram::start({ page }, env()));
    // Stopped once a good part of the file lies beside its final name.
    QElapsedTimer t;
    t.start();
    qint64 held = 0;
    while (t.elapsed() < 20000 && held < 800000 && proc.state() != QProcess::NotRunning) {
        QThread::msleep(20);
        held = 0;
        for (const QFileInfo& fi : QDir(down).entryInfoList(QDir::Files | QDir::Hidden))
            if (fi.fileName().endsWith(QLatin1String(".part")))
                held = qMax(held, fi.size());
    }
    ASSERT_GE(held, 800000) << "the file never got under way";
    proc.terminate();
    EXPECT_EQ(finish(20000), 5) << errText();
    EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/big.zip"))) << "a part is not the file";

    err.clear();
    ASSERT_TRUE(RealProgram::start({ page }, env()));
    EXPECT_EQ(finish(60000), 0) << errText();
    EXPECT_EQ(downloaded(QStringLiteral("big.zip")), data);
    EXPECT_TRUE(err.contains("resumed at")) << errText();

    qint64 sent = 0;
    QStringList ranges;
    QString ifRange;
    for (const Logged& l : web->log())
        if (l.uri == QLatin1String("/slow/big.zip")) {
            sent += l.bytesSent;
            ranges << QString::number(l.status) + QLatin1Char(' ') + l.range;
            ifRange = l.ifRange;
        }
    EXPECT_LE(double(sent), 1.15 * double(data.size())) << ranges.join(QLatin1String(", ")).toStdString();
    ASSERT_GE(ranges.size(), 2);
    EXPECT_TRUE(ranges.last().startsWith(QLatin1String("206 bytes=")))
        << ranges.join(QLatin1String(", ")).toStdString();
    // nginx writes the ETag's quotes as \x22.
    EXPECT_TRUE(ifRange.startsWith(QLatin1String("\\x22")))
        << "only the rest of the same version, by its ETag: " << ifRange.toStdString();
}

// User= and Password= answer the server's basic authentication.
TEST_F(RealServers, BasicAuthenticationWithUserAndPassword)
{
    web->users = { QStringLiteral("tnxuser:{PLAIN}s3cret pass") };
    web->plainExtra = QStringLiteral("    location /private/ { auth_basic \"Tenaxo test\"; "
                                     "auth_basic_user_file %1/htpasswd; }\n")
                          .arg(web->folder);
    startWeb();
    const QByteArray data = bytesOf(30000, 4);
    web->put(QStringLiteral("/private/secret.zip"), data);
    web->put(QStringLiteral("/private/index.html"), "<html>site</html>\n");
    web->put(QStringLiteral("/private/page.htm"),
        scriptPage(web->plain(QStringLiteral("/private/")), { QStringLiteral("secret.zip") }));
    settings({ QStringLiteral("User=tnxuser"), QStringLiteral("Password=s3cret pass") });
    EXPECT_EQ(run(web->plain(QStringLiteral("/private/page.htm")), env()), 0) << errText();
    EXPECT_EQ(downloaded(QStringLiteral("secret.zip")), data);
    bool fileAsUser = false;
    for (const Logged& l : web->log())
        fileAsUser = fileAsUser
            || (l.uri == QLatin1String("/private/secret.zip") && l.status == 200 && l.user == QLatin1String("tnxuser")
                && l.protocol == QLatin1String("HTTP/1.1"));
    EXPECT_TRUE(fileAsUser);
}

// A real server tells names apart by case: every address a page run meets
// is asked for as it was written.
TEST_F(RealServers, MixedCaseAddressesAreAskedForAsWritten)
{
    web->plainExtra = QStringLiteral("    location = /go.htm { return 302 /Downloads/Files.htm; }\n");
    startWeb();
    const QByteArray tool = bytesOf(40000, 5), setup = bytesOf(45000, 6), fresh = bytesOf(35000, 7);
    web->put(QStringLiteral("/Downloads/Tool.zip"), tool);
    web->put(QStringLiteral("/Downloads/index.html"), "<html>site</html>\n");
    web->put(QStringLiteral("/Downloads/Files.htm"),
        scriptPage(web->plain(QStringLiteral("/Downloads/")), { QStringLiteral("Tool.zip") }));
    web->put(QStringLiteral("/Links/Setup.ZIP"), setup);
    web->put(QStringLiteral("/links.htm"),
        "<html><body>\r\n<a href=\"" + web->plain(QStringLiteral("/Links/Setup.ZIP")).toUtf8()
            + "\">Setup</a>\r\n</body></html>\r\n");
    web->put(QStringLiteral("/New/Fresh.zip"), fresh);
    web->put(QStringLiteral("/New/index.html"), "<html>site</html>\n");
    web->put(QStringLiteral("/New/Home.htm"),
        scriptPage(web->plain(QStringLiteral("/New/")), { QStringLiteral("Fresh.zip") }));
    web->put(QStringLiteral("/moved.htm"),
        "<html>\r\n<!-- TENAXOSITE=\"" + web->plain(QStringLiteral("/New/Home.htm")).toUtf8()
            + "\" -->\r\n</html>\r\n");

    struct Case {
        const char* name;
        QString address;
        QString file;
        QByteArray content;
    };
    const Case cases[] = {
        { "a mixed-case page address", web->plain(QStringLiteral("/Downloads/Files.htm")), QStringLiteral("Tool.zip"),
            tool },
        { "a links page with mixed-case links", web->plain(QStringLiteral("/links.htm")), QStringLiteral("Setup.ZIP"),
            setup },
        { "a 302 to a mixed-case page", web->plain(QStringLiteral("/go.htm")), QStringLiteral("Tool.zip"), tool },
        { "a moved pointer to a mixed-case page", web->plain(QStringLiteral("/moved.htm")), QStringLiteral("Fresh.zip"),
            fresh },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = web->log().size();
        EXPECT_EQ(run(c.address, env()), 0) << errText();
        EXPECT_EQ(downloaded(c.file), c.content);
        const auto log = web->log();
        for (size_t i = before; i < log.size(); ++i)
            EXPECT_NE(log[i].status, 404) << log[i].uri.toStdString();
    }
}
