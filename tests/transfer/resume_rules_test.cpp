// The rules of continuing a file: a part's Content-Range, a server's asked
// waits, the validator, the hidden names and the data kept beside them.
#include "transfer/http_component.h"
#include "transfer/resume_rules.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <ctime>

using namespace tnx;

TEST(ResumeRules, ContentRange)
{
    // A total of * parses to -1; the rejected rows are the unsatisfied-range form, a first byte
    // after the last, a last byte at or past the total, a negative start, another unit and an
    // empty value, while the unit itself is matched in any case.
    const struct {
        const char* value;
        bool ok;
        qint64 first, last, total;
    } cases[] = {
        { "bytes 100-199/1000", true, 100, 199, 1000 },
        { "BYTES 0-0/1", true, 0, 0, 1 },
        { "bytes 5-9/*", true, 5, 9, -1 },
        { "bytes */1000", false, 0, 0, 0 }, // the form of a 416
        { "bytes 200-100/1000", false, 0, 0, 0 },
        { "bytes 0-1000/1000", false, 0, 0, 0 }, // past the end
        { "bytes -5-9/10", false, 0, 0, 0 },
        { "items 0-1/2", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        const auto r = resume::parseContentRange(c.value);
        // ASSERT stops at the first row whose success differs, so the field checks below run only
        // on values that parsed.
        ASSERT_EQ(bool(r), c.ok) << c.value;
        if (r) {
            EXPECT_EQ(r->first, c.first) << c.value;
            EXPECT_EQ(r->last, c.last) << c.value;
            EXPECT_EQ(r->total, c.total) << c.value;
        }
    }
}

TEST(ResumeRules, RetryAfterInSecondsOrAsADate)
{
    const std::time_t now = 1'800'000'000; // 2027-01-15 08:00:00 UTC
    // The date 90 seconds after now is written in the C locale so day and month names stay English
    // whatever the system locale, giving the HTTP-date form the parser must read.
    const QByteArray in90 = QLocale::c()
                                .toString(QDateTime::fromSecsSinceEpoch(now + 90, QTimeZone::utc()),
                                    QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                .toLatin1();
    const struct {
        QByteArray value;
        std::optional<qint64> seconds;
    } cases[] = {
        { "30", 30 },
        { " 0 ", 0 },
        { in90, 90 },
        { "Fri, 15 Jan 2027 07:00:00 GMT", 0 }, // already past
        { "soon", std::nullopt },
        { "", std::nullopt },
    };
    // Rows fit: a number of seconds is taken with surrounding spaces, a date becomes seconds after
    // now, a date already past gives 0 rather than a negative wait, and unreadable or empty text
    // gives no value.
    for (const auto& c : cases)
        EXPECT_EQ(resume::retryAfterSeconds(c.value, now), c.seconds) << c.value.constData();
}

TEST(ResumeRules, TheValidatorAndTheHiddenNames)
{
    // A strong ETag wins over the date; with neither header the validator is empty.
    EXPECT_EQ(resume::validatorFor("\"abc\"", "Tue, 01 Dec 2026 10:00:00 GMT"), QByteArray("\"abc\""));
    // A weak tag never matches in If-Range: the date is the better check.
    EXPECT_EQ(resume::validatorFor("W/\"abc\"", "Tue, 01 Dec 2026 10:00:00 GMT"),
        QByteArray("Tue, 01 Dec 2026 10:00:00 GMT"));
    EXPECT_EQ(resume::validatorFor("", ""), QByteArray());

    // The partial name depends only on the target name, letter case included, so the same hidden
    // file is found on every attempt.
    const QString part = resume::partialNameFor(QStringLiteral("big.zip"));
    EXPECT_EQ(part, resume::partialNameFor(QStringLiteral("big.zip"))) << "the same for every attempt and run";
    EXPECT_NE(part, resume::partialNameFor(QStringLiteral("Big.zip")));
    EXPECT_TRUE(part.startsWith(QLatin1String(".tnx")));
    EXPECT_TRUE(resume::isResumableName(part));
    EXPECT_TRUE(resume::isResumableName(resume::infoNameFor(QStringLiteral("big.zip"))));
    EXPECT_FALSE(resume::isResumableName(QStringLiteral("big.zip")));
    // infoNameBeside maps a partial name to the info file of the same target, and gives an empty
    // name for an ordinary name such as big.zip.
    EXPECT_EQ(resume::infoNameBeside(part), resume::infoNameFor(QStringLiteral("big.zip")));
    EXPECT_TRUE(resume::infoNameBeside(QStringLiteral("big.zip")).isEmpty());
    // isResumableName accepts these kept names, while HttpComponent::isPartialName must reject
    // them so the sweep of leftover files spares them.
    EXPECT_FALSE(HttpComponent::isPartialName(part)) << "the sweep of a killed copy's files leaves it alone";

    const resume::Info info { "http://127.0.0.1/a b", "\"v1\"" };
    const resume::Info back = resume::readInfo(resume::writeInfo(info));
    EXPECT_EQ(back.url, info.url);
    EXPECT_EQ(back.validator, info.validator);
    // Text not in the form writeInfo produces reads back with an empty url.
    EXPECT_TRUE(resume::readInfo("something else\nx\ny\n").url.isEmpty());
}

TEST(ResumeRules, AServersWaitsAreBoundedEachAndInAll)
{
    // Rows fit min(asked, 600, 1800 - waitedSoFar), never below 0: asked 600 after 1500 gives 1800
    // - 1500 = 300, and a negative request gives 0.
    const struct {
        qint64 asked, waitedSoFar, granted;
    } cases[] = {
        { 60, 0, 60 },
        { 86400, 0, 600 }, // ten minutes at most each time
        { 600, 1200, 600 },
        { 600, 1500, 300 }, // the half hour is used up
        { 600, 1800, 0 },
        { 30, 2000, 0 },
        { -5, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resume::serverWaitGranted(c.asked, c.waitedSoFar), c.granted)
            << c.asked << " after " << c.waitedSoFar;
}
