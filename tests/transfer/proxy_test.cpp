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
    // Holds the value each touched variable had before this scope first changed it; nullopt means
    // it was unset then, so the destructor removes it instead of setting it empty.
    std::map<std::string, std::optional<std::string>> old;
    void set(const char* name, const std::string& value)
    {
        // Only the first change of a name saves the old value; on a second call getenv would
        // return what this scope set, and restoring that would leave the scope's own value behind.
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
        // Puts every saved name back: its recorded text, or removed when it had none.
        for (const auto& [name, v] : old)
            v ? ::setenv(name.c_str(), v->c_str(), 1) : ::unsetenv(name.c_str());
    }
};

// Runs one component transfer to its end; the error's code and text, or 0.
std::pair<int, QString> fetchWith(HttpComponent& http, const QString& url, const QString& file)
{
    // Stays code 0 with empty text when only TransferEnded fires.
    std::pair<int, QString> outcome { 0, {} };
    bool over = false;
    QObject::connect(&http, &HttpComponent::TransferEnded, [&] { over = true; });
    QObject::connect(&http, &HttpComponent::TransferError, [&](int c, const QString& d) {
        outcome = { c, d };
        over = true;
    });
    http.begin({ url, file });
    // The result is awaited through the two signals; if waitUntil gives up, the expectation fails
    // and the outcome recorded so far is returned.
    EXPECT_TRUE(WindowFixture::waitUntil([&] { return over; }));
    return outcome;
}
} // namespace

// no_proxy set to * and http_proxy cleared leave nothing in the environment that could route to
// the loopback proxy, so a page arriving shows the settings' proxy was used despite no_proxy.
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

    // Through a proxy the request carries the whole address as its path, so the proxy's log names
    // port 9 for each; exactly two entries means each client asked once.
    const auto asked = proxy.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].path, "http://127.0.0.1:9/Files/a.zip");
    EXPECT_EQ(asked[1].path, "http://127.0.0.1:9/probe.html");
}

TEST(Proxy, AProxyThatIsNotThereIsNamedAsTheReason)
{
    // Started only to learn a port, then stopped, so the expected message names a real port number
    // while nothing answers on it.
    LoopbackServer gone;
    const int port = gone.port();
    gone.stop();
    const QString said
        = QStringLiteral("proxy 127.0.0.1:") + QString::number(port) + QStringLiteral(" refused the connection");
    QTemporaryDir dir;
    // The same refusal must be reported whether the proxy comes from the components' settings
    // (http_proxy cleared) or only from the http_proxy environment variable (settings left empty).
    for (const bool fromSettings : { true, false }) {
        SCOPED_TRACE(fromSettings ? "Settings.txt" : "http_proxy");
        // Declared inside the loop so each pass gets the environment back before the next one
        // starts.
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
        // OpenURL gives an empty string here; the reason is read from wayFailure, which must match
        // the component's text word for word.
        EXPECT_EQ(inet.OpenURL(QStringLiteral("http://127.0.0.1:9/probe.html")), QString());
        EXPECT_EQ(inet.wayFailure, said);
    }
}
