// One proxy for every request: the HTTP component and the internet transfer
// controls both go through the proxy of the settings, whatever no_proxy
// says, or else through the environment's; a proxy that is not there is
// named as the reason.
#include "loopback_server.h"
#include "window_fixture.h"

#include "transfer/http_component.h"
#include "transfer/inet_control.h"
#include "transfer/net_options.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>

using namespace tnx;
using namespace tnxtest;

namespace {
// Sets environment variables for one scope and puts the old values back.
struct ScopedEnv {
    std::map<std::string, std::optional<std::string>> old;
    void set(const char* name, const std::string& value)
    {
        if (!old.count(name)) {
            const char* v = std::getenv(name);
            old[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    void clear(const char* name)
    {
        if (!old.count(name)) {
            const char* v = std::getenv(name);
            old[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        for (const auto& [name, v] : old)
            v ? ::setenv(name.c_str(), v->c_str(), 1) : ::unsetenv(name.c_str());
    }
};

// Runs one component transfer to its end; the error's code and text, or 0.
std::pair<int, QString> fetchWith(HttpComponent& http, const QString& url, const QString& file)
{
    std::pair<int, QString> outcome { 0, {} };
    bool over = false;
    QObject::connect(&http, &HttpComponent::TransferEnded, [&] { over = true; });
    QObject::connect(&http, &HttpComponent::TransferError, [&](int c, const QString& d) {
        outcome = { c, d };
        over = true;
    });
    http.begin({ url, file });
    EXPECT_TRUE(WindowFixture::waitUntil([&] { return over; }));
    return outcome;
}
} // namespace

TEST(Proxy, TheSettingsProxyCarriesFilesProbesAndVisitsWhateverNoProxySays)
{
    LoopbackServer proxy;
    proxy.fallback([](const Request&, int) {
        Response r;
        r.body = "<html>through the proxy</html>";
        return r;
    });
    ScopedEnv env;
    env.set("no_proxy", "*");
    env.clear("http_proxy");
    QTemporaryDir dir;

    HttpComponent http;
    http.ProxyServer = QStringLiteral("127.0.0.1");
    http.ProxyPort = proxy.port();
    // Port 9 of loopback answers nothing: only the proxy can bring the file.
    EXPECT_EQ(
        fetchWith(http, QStringLiteral("http://127.0.0.1:9/Files/a.zip"), dir.path() + QStringLiteral("/a.zip")).first,
        0);
    EXPECT_EQ(WindowFixture::read(dir.path() + QStringLiteral("/a.zip")), QByteArray("<html>through the proxy</html>"));

    InetControl inet;
    inet.RequestTimeout = 10;
    inet.ProxyServer = http.ProxyServer;
    inet.ProxyPort = http.ProxyPort;
    EXPECT_EQ(inet.OpenURL(QStringLiteral("http://127.0.0.1:9/probe.html")),
        QStringLiteral("<html>through the proxy</html>"));

    const auto asked = proxy.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].path, "http://127.0.0.1:9/Files/a.zip");
    EXPECT_EQ(asked[1].path, "http://127.0.0.1:9/probe.html");
}

TEST(Proxy, AProxyThatIsNotThereIsNamedAsTheReason)
{
    LoopbackServer gone;
    const int port = gone.port();
    gone.stop();
    const QString said
        = QStringLiteral("proxy 127.0.0.1:") + QString::number(port) + QStringLiteral(" refused the connection");
    QTemporaryDir dir;
    for (const bool fromSettings : { true, false }) {
        SCOPED_TRACE(fromSettings ? "Settings.txt" : "http_proxy");
        ScopedEnv env;
        env.clear("no_proxy");
        env.clear("NO_PROXY");
        if (fromSettings)
            env.clear("http_proxy");
        else
            env.set("http_proxy", "http://127.0.0.1:" + std::to_string(port));
        HttpComponent http;
        InetControl inet;
        inet.RequestTimeout = 10;
        if (fromSettings) {
            http.ProxyServer = inet.ProxyServer = QStringLiteral("127.0.0.1");
            http.ProxyPort = inet.ProxyPort = port;
        }
        const auto [code, text]
            = fetchWith(http, QStringLiteral("http://127.0.0.1:9/a.zip"), dir.path() + QStringLiteral("/a.zip"));
        EXPECT_EQ(code, HttpComponent::kProxyFailed);
        EXPECT_EQ(text, said);
        EXPECT_EQ(inet.OpenURL(QStringLiteral("http://127.0.0.1:9/probe.html")), QString());
        EXPECT_EQ(inet.wayFailure, said);
    }
}

// The proxy the environment names, read as libcurl reads it.
TEST(Proxy, TheEnvironmentsProxyAsLibcurlReadsIt)
{
    static std::map<std::string, QByteArray> vars;
    const auto lookUp = [](const char* name) { return vars.count(name) ? vars[name] : QByteArray(); };
    const struct {
        const char* name;
        std::map<std::string, QByteArray> env;
        const char* url;
        const char* proxy;
    } cases[] = {
        { "http_proxy", { { "http_proxy", "http://127.0.0.1:3128" } }, "http://a.example/x", "127.0.0.1:3128" },
        // A request's own header could set HTTP_PROXY for a CGI program.
        { "HTTP_PROXY is never read", { { "HTTP_PROXY", "http://p:1" } }, "http://a.example/x", "" },
        { "HTTPS_PROXY", { { "HTTPS_PROXY", "p.example:8080" } }, "https://a.example/x", "p.example:8080" },
        { "no port", { { "http_proxy", "p.example" } }, "http://a.example/x", "p.example:1080" },
        { "all_proxy", { { "all_proxy", "http://p:9" } }, "https://a.example/x", "p:9" },
        { "no_proxy domain", { { "http_proxy", "http://p:1" }, { "no_proxy", "other, .example" } },
            "http://www.example/x", "" },
        { "no_proxy is no substring", { { "http_proxy", "http://p:1" }, { "no_proxy", "ample" } }, "http://example/x",
            "p:1" },
        { "no_proxy star", { { "http_proxy", "http://p:1" }, { "NO_PROXY", "*" } }, "http://a.example/x", "" },
    };
    for (const auto& c : cases) {
        vars = c.env;
        EXPECT_EQ(http::proxyFromEnvironment(QString::fromLatin1(c.url), lookUp), QString::fromLatin1(c.proxy))
            << c.name;
    }
}

// Which failures are the way's (a certificate, the proxy) and how they read.
TEST(Proxy, FailuresOnTheWayAreNamed)
{
    const QString p = QStringLiteral("127.0.0.1:3128"), h = QStringLiteral("files.example");
    const struct {
        int code;
        const char* text;
        long osErrno;
        QString proxy;
        const char* reads;
    } cases[] = {
        { 60, "SSL certificate problem: unable to get local issuer certificate", 0, {},
            "certificate not trusted for files.example" },
        { 60, "SSL certificate problem", 0, p, "certificate not trusted for files.example" },
        { 7, "Failed to connect to 127.0.0.1 port 3128 after 0 ms: Couldn't connect to server", ECONNREFUSED, p,
            "proxy 127.0.0.1:3128 refused the connection" },
        { 7, "Failed to connect to 127.0.0.1 port 3128 after 3 ms: Couldn't connect to server", EHOSTUNREACH, p,
            "proxy 127.0.0.1:3128 could not be reached" },
        { 5, "Could not resolve proxy: nowhere", 0, p, "proxy 127.0.0.1:3128 not found" },
        { 28, "Connection timed out after 10001 milliseconds", 0, p, "proxy 127.0.0.1:3128 could not be reached" },
        { 56, "CONNECT tunnel failed, response 502", 0, p, "proxy 127.0.0.1:3128 could not reach files.example" },
        // Without a proxy these are the server's own failures, in their own words.
        { 7, "Failed to connect", ECONNREFUSED, {}, "" },
        { 28, "Operation timed out after 5000 milliseconds with 10 bytes received", 0, p, "" },
        { 56, "Recv failure: Connection reset by peer", 0, p, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::pathFailure(c.code, c.text, c.osErrno, h, c.proxy), QString::fromLatin1(c.reads)) << c.text;
}
