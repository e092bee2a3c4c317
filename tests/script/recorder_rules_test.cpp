// The recorder's two URL functions, the rule for web addresses in a text,
// and the index behind its "recorded already" test.
#include "script/substring_index.h"
#include "script/url_functions.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <vector>

using namespace tnx;

namespace {
QString S(const char* s)
{
    return QString::fromLatin1(s);
}
} // namespace

TEST(UrlFunctions, UrlFolder)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "http://example.invalid/docs/index.html", "http://example.invalid/docs" },
        { "http://example.invalid/docs/", "http://example.invalid/docs" },
        { "http://example.invalid/docs", "http://example.invalid/docs" },
        // the ending found in any case; the path keeps its case, the host need not
        { "http://Example.invalid/Docs/README.TXT", "http://example.invalid/Docs" },
        { "HTTPS://user:PW@Example.invalid/A/b.Htm", "https://user:PW@example.invalid/A" },
        { "http://example.invalid/docs/index.htm/", "http://example.invalid/docs" },
        { "http://example.invalid/a.zip", "http://example.invalid/a.zip" },
        { "http://example.invalid/run.cgi", "http://example.invalid" },
        { "http://example.invalid/docs/index.htm?x=1", "http://example.invalid/docs/index.htm?x=1" },
        { "notes", "notes" },
        { "index.htm", "index.htm" }, // no "/": nothing to cut back to
        { "/index.htm", "" },
        { "", "" },
        { "/", "" },
    };
    for (const Case& c : cases) {
        QString arg = S(c.in);
        EXPECT_EQ(UrlFolder(arg), S(c.out)) << c.in;
        EXPECT_EQ(arg, S(c.out)) << "stored into the argument: " << c.in;
    }
}

TEST(UrlFunctions, NormalizeUrl)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "http://example.invalid/docs", "http://example.invalid/docs/" },
        { "http://example.invalid/docs/", "http://example.invalid/docs/" },
        { "http://example.invalid/docs//", "http://example.invalid/docs//" }, // one pass keeps two
        { "http://example.invalid/docs/index.htm/", "http://example.invalid/docs/index.htm" },
        { "http://example.invalid/docs/index.htm", "http://example.invalid/docs/index.htm" },
        { "HTTP://Example.invalid/Docs/Index.HTML", "http://example.invalid/Docs/Index.HTML" },
        { "http://example.invalid/list.ASP", "http://example.invalid/list.ASP" },
        { "http://example.invalid/Notes.Log", "http://example.invalid/Notes.Log" },
        { "http://example.invalid/Get.Zip?ID=A", "http://example.invalid/Get.Zip?ID=A/" },
        { "see HTTP://X/", "see HTTP://X/" }, // not an address from its start: kept
        { "http://example.invalid/a.zip", "http://example.invalid/a.zip/" },
        { "http://example.invalid//a//b", "http://example.invalid/a/b/" },
        { "https://secure.invalid/x", "https://secure.invalid/x/" },
        { "ftp://ftp.invalid/pub", "ftp://ftp.invalid/pub/" },
        { "", "/" },
    };
    for (const Case& c : cases) {
        QString arg = S(c.in);
        EXPECT_EQ(NormalizeUrl(arg), S(c.out)) << c.in;
        EXPECT_EQ(arg, S(c.out)) << "stored into the argument: " << c.in;
    }
}

// Only the case-blind parts of an address are lower-cased: scheme and host.
TEST(UrlFunctions, SchemeAndHostAloneAreLowerCased)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "HTTP://Example.Invalid/Downloads/Files.htm", "http://example.invalid/Downloads/Files.htm" },
        { "https://Me:PassWord@Host.Invalid:8080/A?Q=B#F", "https://Me:PassWord@host.invalid:8080/A?Q=B#F" },
        { "http://Host.Invalid?Q=A@B", "http://host.invalid?Q=A@B" }, // an "@" past the host is no user name
        { "Ftp://Files.Invalid", "ftp://files.invalid" },
        { "<a href=HTTP://X/Y>", "<a href=HTTP://X/Y>" }, // not an address from its start
        { "Setup.ZIP", "Setup.ZIP" },
        { "://Host/X", "://Host/X" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowerSchemeAndHost(S(c.in)), S(c.out)) << c.in;
    // Every address in a text, found in any case.
    EXPECT_EQ(lowerAddressHosts(S("<!-- HTTP://A.Invalid/B.htm and \"https://C.Invalid?D\" -->")),
        S("<!-- http://a.invalid/B.htm and \"https://c.invalid?D\" -->"));

    // Positions found in the lower-case copy fit the original, whatever its
    // letters (a dotted capital I lower-cases to two characters in full).
    const QString text = QStringLiteral("\u0130stanbul: HTTP://X/Y");
    EXPECT_EQ(lowerSameLength(text).size(), text.size());
    EXPECT_EQ(findWebAddress(lowerSameLength(text)), text.indexOf(QLatin1String("HTTP")));
}

// The parts of an address the wire tests do not reach: host names beyond
// ASCII, credentials, ports, a lone "%".
TEST(UrlFunctions, PercentEncodeUrl)
{
    const struct {
        QString url;
        const char* sent;
    } cases[] = {
        { QStringLiteral("http://b\u00fccher.example/b\u00fcch.zip"), "http://xn--bcher-kva.example/b%C3%BCch.zip" },
        { QStringLiteral("http://b\u00fccher.example:8080/a b"), "http://xn--bcher-kva.example:8080/a%20b" },
        { QStringLiteral("http://me:pass word@host/x"), "http://me:pass%20word@host/x" },
        { QStringLiteral("http://host/100% sure.zip"), "http://host/100%%20sure.zip" },
        { QStringLiteral("http://host/a+b/c.zip?x=1+2&y"), "http://host/a+b/c.zip?x=1+2&y" },
        { QStringLiteral("https://host/{a}|b`c"), "https://host/%7Ba%7D|b%60c" },
        { QStringLiteral("http://host"), "http://host" },
        { QStringLiteral("no scheme here"), "no%20scheme%20here" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentEncodeUrl(c.url), QByteArray(c.sent)) << qPrintable(c.url);
}

// The one rule for web addresses in a text: "https://" counts like
// "http://", the earlier of the two wins, and the schemes match as written.
TEST(UrlFunctions, WebAddressesAreFoundWhicheverSchemeComesFirst)
{
    const struct {
        const char* text;
        qsizetype from;
        qsizetype at;
        bool starts;
    } cases[] = {
        { "http://a/", 0, 0, true }, { "https://a/", 0, 0, true }, { "see https://a/ or http://b/", 0, 4, false },
        { "see http://a/ or https://b/", 0, 4, false },
        { "see http://a/ or https://b/", 5, 17, false }, // from a later start
        { "httpx://a/ http:/b https:/c", 0, -1, false }, // near misses only
        { "http https://a/", 0, 5, false }, // a bare "http" before a real one
        { "HTTP://A/", 0, -1, false }, // as written: callers lower-case first
        { "ftp://a/", 0, -1, false }, { "http:/", 0, -1, false }, // cut short at the end of the text
        { "", 0, -1, false }, { "abc", 4, -1, false }, // a start beyond the text
    };
    for (const auto& c : cases) {
        const QString text = S(c.text);
        EXPECT_EQ(findWebAddress(text, c.from), c.at) << c.text << " from " << c.from;
        if (c.from == 0) {
            EXPECT_EQ(holdsWebAddress(text), c.at >= 0) << c.text;
        }
        EXPECT_EQ(startsWithWebAddress(text), c.starts) << c.text;
    }
}

// The index must answer exactly as a plain substring search over the whole
// text would, matches across the CR LF between entries included. Texts of
// one or two letters are where its states split most; a lone surrogate shows
// it compares UTF-16 units as the plain search does; long rounds make its
// transition pool sweep out stale entries.
TEST(SubstringIndex, AgreesWithAPlainSearch)
{
    QRandomGenerator rng(12345);
    const std::vector<std::vector<QChar>> alphabets = {
        { QLatin1Char('a') },
        { QLatin1Char('a'), QLatin1Char('b') },
        { QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('\r'), QLatin1Char('\n'), QChar(0x00E9), QChar(0x263A),
            QChar(0xD83D) },
    };
    for (const auto& alphabet : alphabets) {
        auto word = [&](int maxLen) {
            QString s;
            const int len = int(rng.bounded(maxLen + 1));
            for (int i = 0; i < len; ++i)
                s += alphabet[rng.bounded(int(alphabet.size()))];
            return s;
        };
        for (int round = 0; round < 12; ++round) {
            script::SubstringIndex index;
            QString text;
            const int steps = round < 10 ? 200 : 3000;
            const int maxWord = round % 2 ? 30 : 8;
            for (int step = 0; step < steps; ++step) {
                QString needle = word(maxWord + 2);
                if (!text.isEmpty() && rng.bounded(2)) { // a piece of the text itself
                    const int from = int(rng.bounded(int(text.size())));
                    needle = text.mid(from, int(rng.bounded(maxWord + 4)));
                    if (rng.bounded(2) && !needle.isEmpty()) // or one unit off it
                        needle[rng.bounded(int(needle.size()))] = alphabet[rng.bounded(int(alphabet.size()))];
                }
                ASSERT_EQ(index.contains(text, needle), text.contains(needle))
                    << "alphabet " << alphabet.size() << " round " << round << " step " << step;
                text += QLatin1String("\r\n") + word(maxWord);
            }
        }
    }
    // A text that starts over is indexed afresh.
    script::SubstringIndex index;
    EXPECT_TRUE(index.contains(S("\r\nlong-text.zip"), S("text.zip")));
    EXPECT_FALSE(index.contains(S("\r\nx"), S("text.zip")));
    EXPECT_TRUE(index.contains(S("\r\nx"), S("\nx")));
    EXPECT_TRUE(index.contains(QString(), QString()));
}
