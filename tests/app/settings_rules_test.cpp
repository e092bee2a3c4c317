// The reader of the request settings file and what reaches the HTTP
// component, on texts in memory.
#include "app/settings.h"
#include "transfer/http_component.h"

#include <gtest/gtest.h>

using namespace tnx;

namespace {

QString valueOf(const QList<SettingLine>& lines, const char* key)
{
    QString v = QStringLiteral("<unset>");
    for (const SettingLine& s : lines)
        if (s.key == QLatin1String(key))
            v = s.text;
    return v;
}

// What the component ends up holding after a file of `text` is applied.
struct Applied {
    HttpComponent http;
    explicit Applied(const QByteArray& text) { applySettings(http, parseSettings(text)); }
};

} // namespace

TEST(SettingsReader, TableOfLines)
{
    struct Case {
        const char* text;
        const char* key;
        const char* expected; // "<unset>" when the line sets nothing
    };
    const Case cases[] = {
        // The key runs to the first "=": UserAgent never sets User.
        { "UserAgent=Robot/1.0\r\n", "UserAgent", "Robot/1.0" },
        { "UserAgent=Robot/1.0\r\n", "User", "<unset>" },
        { "User=alice\r\n", "User", "alice" },
        // Exact case, no space before "=".
        { "useragent=x\r\n", "UserAgent", "<unset>" },
        { "UserAgent =x\r\n", "UserAgent", "<unset>" },
        { " UserAgent=x\r\n", "UserAgent", "<unset>" },
        // Every occurrence of the key leaves the line.
        { "Referer=http://a/Referer=b\r\n", "Referer", "http://a/b" },
        // Further "=" signs stay: a base-64 credential.
        { "Authorization=Basic YWxhZGRpbjpvcGVu==\r\n", "Authorization", "Basic YWxhZGRpbjpvcGVu==" },
        // Spaces are trimmed, tabs are not.
        { "Pragma=   no-cache  \r\n", "Pragma", "no-cache" },
        { "Pragma=\tno-cache\t\r\n", "Pragma", "\tno-cache\t" },
        // An empty value sets nothing.
        { "Accept=   \r\n", "Accept", "<unset>" },
        // The last non-empty value wins.
        { "Accept=a/b\r\nAccept=c/d\r\nAccept=\r\n", "Accept", "c/d" },
        // A lone CR ends a line, and so does a lone LF.
        { "User=u1\rPassword=p1\r", "Password", "p1" },
        { "User=u1\nPassword=p1\n", "User", "u1" },
        { "User=u1\nPassword=p1\n", "Password", "p1" },
        // Other text between the settings is ignored, "=" or not.
        { "Some words = more words\r\nProxyServer=proxy.lan\r\n", "ProxyServer", "proxy.lan" },
    };
    for (const Case& c : cases) {
        const QList<SettingLine> got = parseSettings(QByteArray(c.text));
        EXPECT_EQ(valueOf(got, c.key), QString::fromLatin1(c.expected)) << c.text << " / " << c.key;
    }
}

// The reader's table is the one list of keys: the installed form offers each
// of them, and each sets something when its line has a value.
TEST(SettingsReader, EveryKeyOfTheTableIsInTheFormAndRead)
{
    const QString form = QString::fromLatin1(installedSettingsForm());
    ASSERT_FALSE(settingKeys().empty());
    for (const SettingKey& k : settingKeys()) {
        const QString name = QString::fromLatin1(k.name);
        EXPECT_TRUE(form.contains(QLatin1Char('\n') + name + QLatin1Char('='))) << k.name;
        const QList<SettingLine> got = parseSettings((name + QStringLiteral("=7\n")).toLatin1());
        ASSERT_EQ(got.size(), 1) << k.name;
        EXPECT_EQ(got[0].key, name);
        EXPECT_EQ(got[0].number, k.number ? 7 : 0) << k.name;
    }
    // A key the table lacks sets nothing.
    EXPECT_TRUE(parseSettings("Proxy=x\nUserAgentX=y\n").isEmpty());
}

TEST(SettingsReader, ProxyPortIsReadAsANumber)
{
    struct Case {
        const char* line;
        int port;
    };
    const Case cases[] = {
        { "ProxyPort=8080", 8080 }, { "ProxyPort=  3128  ", 3128 }, { "ProxyPort=8080abc", 8080 },
        { "ProxyPort=abc", 0 }, { "ProxyPort=80.5", 80 }, { "ProxyPort=81.5", 82 },
        { "ProxyPort=99999999999", 1234 }, // does not fit: skipped, the earlier value stays
        { "ProxyPort=99999999999999999999999999", 1234 }, // not even in 64 bits
    };
    for (const Case& c : cases) {
        Applied a(QByteArray("ProxyPort=1234\r\n") + c.line + "\r\n");
        EXPECT_EQ(a.http.ProxyPort, c.port) << c.line;
    }
}

TEST(SettingsReader, TheComponentReceivesEachValue)
{
    Applied a(QByteArray("UserAgent=UA\r\nUser=us\r\nReferer=http://r/\r\nProxyServer=px\r\nProxyPort=81\r\n"
                         "Pragma=no-cache\r\nPassword=pw\r\nAuthorization=Basic Zm9v\r\nAccept=*/*\r\n"));
    EXPECT_EQ(a.http.UserAgent, QStringLiteral("UA"));
    EXPECT_EQ(a.http.User, QStringLiteral("us"));
    EXPECT_EQ(a.http.Referer, QStringLiteral("http://r/"));
    EXPECT_EQ(a.http.ProxyServer, QStringLiteral("px"));
    EXPECT_EQ(a.http.ProxyPort, 81);
    EXPECT_EQ(a.http.Pragma, QStringLiteral("no-cache"));
    EXPECT_EQ(a.http.Password, QStringLiteral("pw"));
    EXPECT_EQ(a.http.Authorization, QStringLiteral("Basic Zm9v"));
    EXPECT_EQ(a.http.Accept, QStringLiteral("*/*"));

    // The installed form leaves every request value at the component's own.
    Applied form(installedSettingsForm());
    const HttpComponent fresh;
    EXPECT_EQ(form.http.UserAgent, fresh.UserAgent);
    EXPECT_EQ(form.http.User, fresh.User);
    EXPECT_EQ(form.http.Referer, fresh.Referer);
    EXPECT_EQ(form.http.ProxyServer, fresh.ProxyServer);
    EXPECT_EQ(form.http.ProxyPort, fresh.ProxyPort);
    EXPECT_EQ(form.http.Pragma, fresh.Pragma);
    EXPECT_EQ(form.http.Password, fresh.Password);
    EXPECT_EQ(form.http.Authorization, fresh.Authorization);
    EXPECT_EQ(form.http.Accept, fresh.Accept);
    EXPECT_TRUE(form.http.Resume);
    EXPECT_TRUE(form.http.Cookies);
    EXPECT_EQ(form.http.MaxRate, 0);
    EXPECT_EQ(paceOf(parseSettings(installedSettingsForm())), Pace::Brisk);
}

TEST(SettingsReader, PaceAndMaxRate)
{
    struct Case {
        const char* text;
        Pace pace;
        qint64 rate;
    };
    const Case cases[] = {
        // An older file without the lines: the polite pace, no cap.
        { "UserAgent=x\r\n", Pace::Polite, 0 },
        { "Pace=Brisk\r\n", Pace::Brisk, 0 },
        { "Pace= brisk \n", Pace::Brisk, 0 },
        { "Pace=Brisk\nPace=Polite\n", Pace::Polite, 0 },
        { "Pace=Fast\n", Pace::Polite, 0 },
        { "Pace=Brisk\nPace=\n", Pace::Brisk, 0 }, // an empty value sets nothing
        { "pace=Brisk\n", Pace::Polite, 0 },
        // Rates as wget reads them: k is 1024, M is 1048576.
        { "MaxRate=500k\n", Pace::Polite, 512000 },
        { "MaxRate=2M\n", Pace::Polite, 2097152 },
        { "MaxRate=1.5m\n", Pace::Polite, 1572864 },
        { "MaxRate=65536\n", Pace::Polite, 65536 },
        { "MaxRate=\n", Pace::Polite, 0 },
        { "MaxRate=2M\nMaxRate=0\n", Pace::Polite, 0 },
        // Not a rate: skipped, the earlier value stays.
        { "MaxRate=2M\nMaxRate=fast\n", Pace::Polite, 2097152 },
        { "MaxRate=2M\nMaxRate=5 k\n", Pace::Polite, 2097152 },
        { "MaxRate=2M\nMaxRate=-5\n", Pace::Polite, 2097152 },
        { "MaxRate=2M\nMaxRate=3G\n", Pace::Polite, 2097152 },
        { "MaxRate=2M\nMaxRate=1e9\n", Pace::Polite, 2097152 },
    };
    for (const Case& c : cases) {
        Applied a { QByteArray(c.text) };
        EXPECT_EQ(paceOf(parseSettings(QByteArray(c.text))), c.pace) << c.text;
        EXPECT_EQ(a.http.MaxRate, c.rate) << c.text;
    }
}

TEST(SettingsReader, ResumeAndCookiesAreSwitches)
{
    struct Case {
        const char* text;
        bool resume, cookies;
    };
    const Case cases[] = {
        // An older file without them: both off.
        { "UserAgent=x\r\n", false, false },
        { "Resume=Yes\r\n", true, false },
        { "Cookies=Yes\n", false, true },
        { "Resume=  yes \r\nCookies=YES\r\n", true, true },
        // Anything but Yes turns them off, the last line wins, an empty value sets nothing.
        { "Resume=No\r\nCookies=1\r\n", false, false },
        { "Resume=Yes\r\nResume=No\r\n", false, false },
        { "Cookies=Yes\r\nCookies=\r\n", false, true },
        // Exact keys only.
        { "resume=Yes\r\nCookies =Yes\r\nCookie=Yes\r\n", false, false },
    };
    for (const Case& c : cases) {
        Applied a { QByteArray(c.text) };
        EXPECT_EQ(a.http.Resume, c.resume) << c.text;
        EXPECT_EQ(a.http.Cookies, c.cookies) << c.text;
    }
}
