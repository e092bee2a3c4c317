// The command line's words and the run report's plain texts, as rules: no
// program is started.
#include "app/command_line.h"
#include "app/run_report.h"
#include "transfer/http_component.h"

#include <gtest/gtest.h>

// Only the help and version spellings listed here are options. Any other word starting with a dash
// is UnknownOption, anything else asks for a run, and a help word after an address still wins.
TEST(CommandLineOptions, OnlyTheTwoOptionsAreOptions)
{
    using K = tnx::CommandLineRequest::Kind;
    const struct {
        QStringList args;
        K kind;
    } cases[] = {
        { {}, K::Run },
        { { QStringLiteral("http://example.org/dl.htm") }, K::Run },
        { { QStringLiteral("LF") }, K::Run },
        { { QStringLiteral("--help") }, K::Help },
        { { QStringLiteral("-h") }, K::Help },
        { { QStringLiteral("--version") }, K::Version },
        { { QStringLiteral("-V") }, K::Version },
        { { QStringLiteral("-v") }, K::UnknownOption },
        { { QStringLiteral("-platform"), QStringLiteral("xcb") }, K::UnknownOption },
        { { QStringLiteral("http://example.org/"), QStringLiteral("--help") }, K::Help },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tnx::parseCommandLine(c.args).kind, c.kind) << c.args.join(QLatin1Char(' ')).toStdString();
    // The cases fit a trimmed reading: "lf" in any case, or four or more characters, arranges an
    // unattended run. Empty, blank and three-character texts do not, and " ab " trims to two.
    for (const char* t : { "lf", " Lf ", "abcd", "http://x" })
        EXPECT_TRUE(tnx::arrangesUnattendedRun(QString::fromLatin1(t))) << t;
    for (const char* t : { "", "   ", "abc", " ab " })
        EXPECT_FALSE(tnx::arrangesUnattendedRun(QString::fromLatin1(t))) << t;
}

// In these rows, a status other than 200 gives "HTTP <code>" even when bytes were expected. A 200
// short of its length gives "5000 of 300000 bytes", nothing at all gives "no answer", and an
// unlisted error number falls back to its own error text.
TEST(RunReport, ReasonsInPlainWords)
{
    using tnx::AttemptFacts;
    using tnx::HttpComponent;
    const struct {
        AttemptFacts facts;
        const char* reason;
    } cases[] = {
        { { 0, {}, QStringLiteral("404 Not Found"), 0, 0 }, "HTTP 404" },
        { { 0, {}, QStringLiteral("503 Service Unavailable"), 0, 300000 }, "HTTP 503" },
        { { HttpComponent::kConnectionReset, QStringLiteral("Recv failure"), {}, 0, 0 }, "connection reset" },
        { { HttpComponent::kConnectionRefused, {}, {}, 0, 0 }, "connection refused" },
        { { HttpComponent::kTimedOut, {}, {}, 0, 0 }, "timed out" },
        { { 0, {}, QStringLiteral("200 OK"), 5000, 300000 }, "5000 of 300000 bytes" },
        { { 20060, QStringLiteral("SSL certificate problem"), {}, 0, 0 }, "certificate not trusted" },
        { { 20006, {}, {}, 0, 0 }, "host not found" },
        { { 20099, QStringLiteral("Something odd"), {}, 0, 0 }, "Something odd" },
        { { 0, {}, {}, 0, 0 }, "no answer" },
        // An error page in a 200, whole as it came.
        { { 0, {}, QStringLiteral("200 OK"), 800, 800, true }, "error page" },
        // libcurl's refusal of a header line over its limit.
        { { 20027, QStringLiteral("Out of memory"), QStringLiteral("200 OK"), 0, 0 }, "header too large" },
        { { HttpComponent::kDigestMismatch, QStringLiteral("Digest mismatch: ..."), QStringLiteral("200 OK"), 10, 10 },
            "digest mismatch" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tnx::failureReason(c.facts), QString::fromLatin1(c.reason)) << c.reason;
    // The three counts are taken in the order fetched, already present, failed.
    EXPECT_EQ(tnx::summaryLine({ 3, 2, 1 }), QStringLiteral("tenaxo: 3 fetched, 2 already present, 1 failed"));
}

// Below 1000, sizes are whole bytes, with "byte" for 1. From 1000 up they use decimal units with
// one decimal: 786432 / 1000 = 786.432 gives 786.4 kB.
TEST(RunReport, KeptDataIsSizedForAPerson)
{
    const struct {
        qint64 bytes;
        const char* words;
    } cases[] = {
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1.0 kB" },
        { 786432, "786.4 kB" },
        { 999960, "1.0 MB" }, // never "1000.0 kB"
        { 1600000, "1.6 MB" },
        { 2500000000LL, "2.5 GB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tnx::sizeInWords(c.bytes), QString::fromLatin1(c.words)) << c.bytes;
}
