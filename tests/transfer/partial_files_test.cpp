// The hidden files of a transfer on disk: a name that holds anything the
// program did not make is left exactly as it is while the file arrives whole,
// and the sweep removes what nobody will use again, and only that.
#include "loopback_server.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include "transfer/http_component.h"
#include "transfer/partial_files.h"
#include "transfer/resume_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace tnx;
using namespace tnxtest;

namespace {

QByteArray enc(const QString& p)
{
    return QFile::encodeName(p);
}

void age(const QString& path, time_t secondsAgo)
{
    const time_t t = time(nullptr) - secondsAgo;
    const timeval tv[2] = { { t, 0 }, { t, 0 } };
    ::lutimes(enc(path).constData(), tv);
}

qint64 deadPid()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"));
    p.waitForFinished(10000);
    return p.processId() > 0 ? p.processId() : 999999;
}

struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QString data(const char* file) const { return path(resume::partialNameFor(QString::fromLatin1(file))); }
    QString note(const char* file) const { return path(resume::infoNameFor(QString::fromLatin1(file))); }
    QStringList listing() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

} // namespace

// Whatever lies under the hidden names, the file arrives whole from byte 0,
// and the file outside keeps its bytes.
TEST(PartialFiles, ANameTheProgramDidNotMakeIsLeftAlone)
{
    LoopbackServer srv;
    const std::string body = tnxtest::patternBytes(200000);
    srv.route("/big.zip", [&](const Request&, int) {
        Response r;
        r.body = body;
        r.headers.push_back({ "ETag", "\"v1\"" });
        return r;
    });
    const QByteArray precious(50000, 'p');
    const struct {
        const char* name;
        std::function<void(const Folder&, const QString& outside, const QString& url)> plant;
    } cases[] = {
        { "data hard-linked outside",
            [](const Folder& f, const QString& outside, const QString& url) {
                ::link(enc(outside).constData(), enc(f.data("big.zip")).constData());
                WindowFixture::write(f.note("big.zip"), resume::writeInfo({ url.toLatin1(), "\"v1\"" }));
            } },
        { "note hard-linked outside",
            [](const Folder& f, const QString& outside, const QString&) {
                WindowFixture::write(f.data("big.zip"), "some data");
                ::link(enc(outside).constData(), enc(f.note("big.zip")).constData());
            } },
        { "data a symbolic link",
            [](const Folder& f, const QString& outside, const QString&) { QFile::link(outside, f.data("big.zip")); } },
        { "data a folder", [](const Folder& f, const QString&, const QString&) { QDir().mkdir(f.data("big.zip")); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        srv.clearLog();
        Folder f;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + QStringLiteral("/precious.bin");
        WindowFixture::write(outside, precious);
        HttpComponent http;
        http.Resume = true;
        http.RequestUrl = QString::fromStdString(srv.url("/big.zip"));
        http.FilePath = f.path(QStringLiteral("big.zip"));
        c.plant(f, outside, http.RequestUrl);
        const QStringList planted = f.listing();
        int code = -1;
        QObject::connect(&http, &HttpComponent::TransferEnded, [&] { code = 0; });
        QObject::connect(&http, &HttpComponent::TransferError, [&](int e, const QString&) { code = e; });
        http.setRunState(1);
        ASSERT_TRUE(WindowFixture::waitUntil([&] { return code >= 0; }));
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(WindowFixture::read(f.path(QStringLiteral("big.zip"))) == QByteArray::fromStdString(body))
            << "big.zip is not the file";
        EXPECT_TRUE(WindowFixture::read(outside) == precious) << "the file outside was written";
        EXPECT_EQ(srv.requests().at(0).header("range"), "");
        // The planted names stay as they were, and nothing else of the
        // transfer's is left beside them.
        QStringList expected = planted;
        expected << QStringLiteral("big.zip");
        expected.sort();
        EXPECT_EQ(f.listing(), expected);
        http.sweepFolder(f.dir.path());
        EXPECT_EQ(f.listing(), expected) << "the sweep took a name the program did not make";
        EXPECT_TRUE(WindowFixture::read(outside) == precious) << "the file outside was written";
    }
}

// What the sweep takes: a killed run's fresh file at once, however new;
// resume data without its note, or untouched for over 30 days; a note
// without its data; all resume data once Resume is off. What it leaves: a
// file another transfer holds (locked from the moment it has its name),
// data with its note, and a file that is a link to one elsewhere.
TEST(PartialFiles, TheSweepTakesWhatNobodyWillUseAndOnlyThat)
{
    const QString pid = QString::number(deadPid());
    for (const bool resume : { true, false }) {
        SCOPED_TRACE(resume);
        Folder f;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + QStringLiteral("/precious.bin");
        WindowFixture::write(outside, "precious");
        const QString killed = f.path(QStringLiteral(".tnx") + pid + QStringLiteral("-1.part"));
        const QString linked = f.path(QStringLiteral(".tnx") + pid + QStringLiteral("-2.part"));
        WindowFixture::write(killed, "a killed run's");
        ::link(enc(outside).constData(), enc(linked).constData());
        WindowFixture::write(f.data("fresh.zip"), "to continue");
        WindowFixture::write(f.note("fresh.zip"), resume::writeInfo({ "http://h/fresh.zip", "\"a\"" }));
        age(f.data("fresh.zip"), 29 * 24 * 3600);
        WindowFixture::write(f.data("old.zip"), "to continue, long ago");
        WindowFixture::write(f.note("old.zip"), resume::writeInfo({ "http://h/old.zip", "\"a\"" }));
        age(f.data("old.zip"), 31 * 24 * 3600);
        WindowFixture::write(f.data("nonote.zip"), "nobody knows what");
        WindowFixture::write(f.note("gone.zip"), resume::writeInfo({ "http://h/gone.zip", "\"a\"" }));
        // Another transfer's file, held while the sweep runs.
        const partial::PartialFile held = partial::createFresh(f.dir.path());
        ASSERT_GE(held.fd, 0);

        partial::sweep(f.dir.path(), {}, resume, time(nullptr));

        QStringList expected = { QFileInfo(linked).fileName(), QFileInfo(held.path).fileName() };
        if (resume)
            expected << QFileInfo(f.data("fresh.zip")).fileName() << QFileInfo(f.note("fresh.zip")).fileName();
        expected.sort();
        EXPECT_EQ(f.listing(), expected);
        EXPECT_EQ(WindowFixture::read(outside), QByteArray("precious"));
        ::close(held.fd);
        ::close(held.lockFd);
    }
}
