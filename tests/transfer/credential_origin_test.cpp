// User, Password and Authorization go only to the origins the user named:
// scheme, host and port, whatever the spelling of the address, and never
// across a redirect to another origin. Checked on the wire of two loopback
// servers on two ports.
#include "loopback_server.h"
#include "window_fixture.h"

#include "transfer/http_component.h"
#include "transfer/origin.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tnx;
using tnxtest::LoopbackServer;
using tnxtest::Response;
using tnxtest::WindowFixture;

namespace {

struct Servers {
    LoopbackServer a, b;
    Servers()
    {
        for (LoopbackServer* s : { &a, &b })
            s->serve("/f.bin", "data");
    }
    static std::string at(const char* hostAndScheme, const LoopbackServer& s, const char* path = "/f.bin")
    {
        return std::string(hostAndScheme) + ":" + std::to_string(s.port()) + path;
    }
};

// Which credential setting a case carries, and what the wire shows of it.
struct Setting {
    const char* name;
    void (*apply)(HttpComponent&);
    const char* onTheWire;
};
const Setting kSettings[] = {
    { "Authorization", [](HttpComponent& h) { h.Authorization = QStringLiteral("Bearer tok"); }, "Bearer tok" },
    { "User/Password",
        [](HttpComponent& h) {
            h.User = QStringLiteral("u");
            h.Password = QStringLiteral("p");
        },
        "Basic dTpw" },
};

// Fetches `url` with a component that allows `named` (none when empty) and
// returns every Authorization header each server saw.
std::vector<std::string> fetchSeen(
    Servers& s, const Setting& setting, const std::string& named, const std::string& url, bool everywhere = false)
{
    s.a.clearLog();
    s.b.clearLog();
    HttpComponent http;
    setting.apply(http);
    if (!named.empty())
        http.allowCredentialsFor(QString::fromStdString(named));
    http.CredentialsEverywhere = everywhere;
    QTemporaryDir dir;
    bool over = false;
    QObject::connect(&http, &HttpComponent::TransferEnded, [&] { over = true; });
    QObject::connect(&http, &HttpComponent::TransferError, [&](int, const QString&) { over = true; });
    http.RequestUrl = QString::fromStdString(url);
    http.FilePath = dir.path() + QStringLiteral("/f.bin");
    http.setRunState(1);
    EXPECT_TRUE(WindowFixture::waitUntil([&] { return over; })) << url;
    std::vector<std::string> seen;
    for (const LoopbackServer* srv : { &s.a, &s.b })
        for (const auto& r : srv->requests())
            seen.push_back((srv == &s.a ? "a " : "b ") + r.path + " " + r.header("authorization"));
    return seen;
}

} // namespace

TEST(CredentialOrigin, OnlyTheNamedSchemeHostAndPortGetThem)
{
    Servers s;
    const std::string named = Servers::at("http://127.0.0.1", s.a, "/");
    const struct {
        std::string named, url;
        bool sent;
    } cases[] = {
        { named, Servers::at("http://127.0.0.1", s.a), true },
        // Other spellings of the same origin.
        { named, Servers::at("http://127.1", s.a), true },
        { named, Servers::at("http://0x7f000001", s.a), true },
        { named, Servers::at("http://2130706433", s.a), true },
        { named, Servers::at("HTTP://127.0.0.1", s.a), true },
        { Servers::at("HTTP://127.1", s.a, "/page.htm"), Servers::at("http://127.0.0.1", s.a), true },
        // Another port, another host name for the same machine, another scheme.
        { named, Servers::at("http://127.0.0.1", s.b), false },
        { named, Servers::at("http://localhost", s.a), false },
        { Servers::at("https://127.0.0.1", s.a, "/"), Servers::at("http://127.0.0.1", s.a), false },
        // Nothing named: a bare component sends them nowhere.
        { "", Servers::at("http://127.0.0.1", s.a), false },
    };
    for (const Setting& setting : kSettings)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(setting.name) + ": named " + c.named + ", asked " + c.url);
            const auto seen = fetchSeen(s, setting, c.named, c.url);
            ASSERT_EQ(seen.size(), 1u);
            const std::string server = c.url.find(std::to_string(s.a.port())) != std::string::npos ? "a" : "b";
            EXPECT_EQ(seen[0], server + " /f.bin " + (c.sent ? setting.onTheWire : ""));
        }
}

TEST(CredentialOrigin, ARedirectToAnotherOriginDropsThem)
{
    Servers s;
    auto redirect = [](const std::string& to) {
        return [to](const tnxtest::Request&, int) {
            Response r;
            r.status = 302;
            r.reason = "Found";
            r.headers.push_back({ "Location", to });
            return r;
        };
    };
    s.a.route("/away", redirect(Servers::at("http://127.0.0.1", s.b)));
    s.a.route("/home", redirect("/f.bin"));
    const std::string named = Servers::at("http://127.0.0.1", s.a, "/");
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(setting.name);
        const std::string sent = setting.onTheWire;
        EXPECT_EQ(fetchSeen(s, setting, named, Servers::at("http://127.0.0.1", s.a, "/away")),
            (std::vector<std::string> { "a /away " + sent, "b /f.bin " }));
        EXPECT_EQ(fetchSeen(s, setting, named, Servers::at("http://127.0.0.1", s.a, "/home")),
            (std::vector<std::string> { "a /home " + sent, "a /f.bin " + sent }));
        // Even a caller that sends them everywhere keeps them from a
        // redirect's other origin.
        EXPECT_EQ(fetchSeen(s, setting, "", Servers::at("http://127.0.0.1", s.a, "/away"), true),
            (std::vector<std::string> { "a /away " + sent, "b /f.bin " }));
    }
}
