// The request settings file at start-up: what a request carries, the safe
// form of the file, and Configure Settings.
#include "app/settings.h"
#include "platform/clock.h"
#include "transfer/http_component.h"

#include "loopback_server.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QFile>
#include <QFileInfo>

using namespace tnx;
using tnxtest::WindowFixture;

TEST(SettingsFile, StartUpAppliesTheFileAndARequestCarriesTheValues)
{
    tnxtest::LoopbackServer server;
    server.serve("/", "<html>probe</html>", "text/html");
    server.serve("/f.bin", "0123456789");
    WindowFixture f;
    WindowFixture::write(f.appFile(QStringLiteral("Settings.txt")),
        "A comment line\nUserAgent=TenaxoTest/2.0\nReferer=http://referer.example/\n"
        "Pragma=no-cache\nAccept=text/plain\nAuthorization=Bearer abc==\n");
    // Start-up reads this Settings.txt; the server root serves as the online probe, so every
    // request, probes included, lands on the same loopback server and can be inspected below.
    Tenaxo& w = f.start(QString::fromStdString(server.url("/")));
    EXPECT_EQ(w.HTTP1->UserAgent, QStringLiteral("TenaxoTest/2.0"));

    // A transfer outside a run: keep the watchdog from stopping it.
    w.transfer.begin(tnx::clock().monoSeconds(), true);
    // The Authorization value is checked on the /f.bin request below, so this host is first named
    // as one the user chose.
    w.HTTP1->allowCredentialsFor(QString::fromStdString(server.url("/"))); // a host the user named
    bool ended = false;
    // Either signal ends the wait, so a failed transfer stops the loop at once instead of running
    // to the timeout; the hit count then tells whether the file was asked for.
    QObject::connect(w.HTTP1, &HttpComponent::TransferEnded, [&] { ended = true; });
    QObject::connect(w.HTTP1, &HttpComponent::TransferError, [&] { ended = true; });
    w.HTTP1->begin({ QString::fromStdString(server.url("/f.bin")), f.cFile(QStringLiteral("f.bin")) });
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return ended; }));
    ASSERT_EQ(server.hits("/f.bin"), 1);
    // Only the file request carries the settings, so probe requests are skipped here and checked
    // separately below.
    for (const tnxtest::Request& r : server.requests()) {
        if (r.path != "/f.bin")
            continue;
        EXPECT_EQ(r.header("user-agent"), "TenaxoTest/2.0");
        EXPECT_EQ(r.header("referer"), "http://referer.example/");
        EXPECT_EQ(r.header("pragma"), "no-cache");
        EXPECT_EQ(r.header("accept"), "text/plain");
        EXPECT_EQ(r.header("authorization"), "Bearer abc==");
    }
    // The setting is the component's: the probes keep the program's own name.
    ASSERT_GE(server.hits("/"), 1);
    // The first recorded request is the start-up probe, and its user agent is the default
    // "Tenaxo/2.0 libcurl/<version>" rather than the UserAgent line.
    EXPECT_EQ(server.requests()[0].path, "/");
    EXPECT_EQ(server.requests()[0].header("user-agent"),
        "Tenaxo/2.0 libcurl/" + std::string(curl_version_info(CURLVERSION_NOW)->version));
}

TEST(SettingsFile, MissingFileIsRecreatedFromTheDataFileForItsOwnerOnly)
{
    WindowFixture f;
    const QString path = f.appFile(QStringLiteral("Settings.txt"));
    // Removed so start-up finds no file and must write one.
    QFile::remove(path);
    Tenaxo& w = f.start(QString());
    EXPECT_FALSE(w.run.programEnded()) << "a missing Settings.txt does not stop start-up";
    ASSERT_TRUE(WindowFixture::exists(path));
    // The form put back is the one installed beside the program, byte for byte.
    const QByteArray dataFile = WindowFixture::read(QStringLiteral(TENAXO_SOURCE_DIR "/data/Settings.txt"));
    // Without this, an empty data file and an empty recreated file would compare equal and pass.
    ASSERT_FALSE(dataFile.isEmpty());
    EXPECT_EQ(WindowFixture::read(path), dataFile);
    // Masking with group and other bits and comparing to an empty set requires that none of the
    // four is set; owner bits are not checked.
    EXPECT_EQ(QFileInfo(path).permissions()
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
        QFileDevice::Permissions());
}

TEST(SettingsFile, AnExistingFileReadableByOthersIsTightened)
{
    WindowFixture f;
    const QString path = f.appFile(QStringLiteral("Settings.txt"));
    WindowFixture::write(path, "Password=secret\n");
    // Owner read and write plus read for group and others, so start-up has something to tighten.
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    Tenaxo& w = f.start(QString());
    // The loose permissions do not stop the value from being read.
    EXPECT_EQ(w.HTTP1->Password, QStringLiteral("secret"));
    EXPECT_FALSE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ReadOwner);
    // The values never reach a caption, the text box or a message.
    EXPECT_FALSE(w.Caption().contains(QStringLiteral("secret")));
    EXPECT_FALSE(w.BoxText().contains(QStringLiteral("secret")));
    // Every box shown since start-up is searched, not only the last one.
    for (const auto& b : f.dialogs.boxes())
        EXPECT_FALSE(b.text().contains(QStringLiteral("secret")));
}

TEST(SettingsFile, ConfigureSettingsOpensTheFile)
{
    WindowFixture f;
    Tenaxo& w = f.start(QString());
    // Boxes from start-up are dropped so the count below holds only what the click showed.
    f.dialogs.clear();
    w.cmdSettings_Click();
    ASSERT_EQ(f.dialogs.boxes().size(), 1);
    EXPECT_EQ(f.dialogs.boxes()[0].title, QStringLiteral("Tenaxo"));
    EXPECT_EQ(f.dialogs.boxes()[0].lines,
        QStringList({ QStringLiteral("Please fill in any appropriate fields in this form,"),
            QStringLiteral("then save (as) to overwrite itself.") }));
    ASSERT_EQ(f.shell.opened.size(), 1);
    // Both paths are resolved to canonical form, so a different spelling of the same file still
    // matches; canonicalFilePath is empty for a file that does not exist, which makes the check
    // fail in that case.
    EXPECT_EQ(QFileInfo(f.shell.opened[0]).canonicalFilePath(),
        QFileInfo(f.appFile(QStringLiteral("Settings.txt"))).canonicalFilePath());
}
