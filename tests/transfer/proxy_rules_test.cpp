// The proxy the environment names, read as libcurl reads it, and the words
// for a failure on the way: rules on their own, no request made.
#include "transfer/net_options.h"

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <map>
#include <string>

using namespace tnx;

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
