// An installed copy, started by a new user: it seeds its per-user program
// folder and runs a command-line page run by itself.
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// Installs the build into a temporary prefix, then runs the installed binary for a user with an
// empty HOME. The per-user folder must be seeded and the page's single file downloaded.
TEST(Install, ANewUserRunsAPageFromAnInstalledCopy)
{
    QTemporaryDir tmp;
    const QString prefix = tmp.path() + QStringLiteral("/prefix");
    QProcess install;
    // TENAXO_BUILD_DIR comes from the build. The install gets two minutes and must exit with 0.
    install.start(QStringLiteral("cmake"),
        { QStringLiteral("--install"), QStringLiteral(TENAXO_BUILD_DIR), QStringLiteral("--prefix"), prefix });
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    for (const char* f :
        { "bin/tenaxo", "share/tenaxo/Settings.txt", "share/tenaxo/Main.txt", "share/applications/tenaxo.desktop",
            "share/man/man1/tenaxo.1", "share/icons/hicolor/scalable/apps/tenaxo.svg" })
        EXPECT_TRUE(QFileInfo::exists(prefix + QLatin1Char('/') + QString::fromLatin1(f))) << f;

    tnxtest::LoopbackServer srv;
    srv.serve("/probe.htm", "<html>up</html>", "text/html");
    srv.serve("/files/one.zip", std::string(3000, '1'));
    // A script page naming the /files/ folder and one.zip. The 3000 after the star matches the
    // body served above.
    srv.serve("/dl.htm",
        "<html>\r\n<!--\r\ntenaxoscript:\r\nsite:\r\n" + srv.url("/files/")
            + "\r\nfile:\r\none.zip*3000\r\nendscript!\r\n-->\r\n</html>\r\n",
        "text/html");

    const QString home = tmp.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    // A default QProcessEnvironment is empty, so the program sees only these five variables. The
    // offscreen platform lets it run without a display.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TENAXO_NO_WAIT_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("TENAXO_PROBE_PRIMARY"), QString::fromStdString(srv.url("/probe.htm")));
    env.insert(QStringLiteral("TENAXO_CLOCK_SPEED"), QStringLiteral("20"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prefix + QStringLiteral("/bin/tenaxo"), { QString::fromStdString(srv.url("/dl.htm")) });
    ASSERT_TRUE(p.waitForFinished(120000)) << "the run ends the program by itself";
    EXPECT_EQ(p.exitCode(), 0);

    const QString programFolder = home + QStringLiteral("/.local/share/tenaxo");
    for (const char* f : { "Settings.txt", "Main.txt", "Running.txt", "About.txt", "Script.txt", "Tenaxo.scr" })
        EXPECT_TRUE(QFileInfo::exists(programFolder + QLatin1Char('/') + QString::fromLatin1(f))) << f;
    // No Running.flg may outlast the run.
    EXPECT_FALSE(QFileInfo::exists(programFolder + QStringLiteral("/Running.flg")));
    // Settings.txt must carry neither group nor other read permission.
    EXPECT_EQ(QFile(programFolder + QStringLiteral("/Settings.txt")).permissions()
            & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());
    // The file lands whole in TnxoDown under the new HOME.
    QFile got(home + QStringLiteral("/TnxoDown/one.zip"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray(3000, '1'));
}
