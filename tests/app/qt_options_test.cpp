// Qt's own command-line options belong to Qt: the real program lets Qt take
// them and reads only what is left.
#include "app/command_line.h"
#include "loopback_server.h"
#include "real_program.h"
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using tnxtest::LoopbackServer;

// The real program: Qt's options are taken, Tenaxo's words still work, and
// what is neither is refused as before.
TEST(QtOptions, TheRealProgramTakesThemAndRunsOn)
{
    LoopbackServer srv;
    srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
    srv.serve("/files/one.zip", std::string(30000, 'o'));
    srv.serve("/dl.htm", tnxtest::scriptPage(srv.url("/files/"), { "one.zip" }), "text/html");
    const QString probe = QString::fromStdString(srv.url("/probe.htm"));

    {
        tnxtest::RealProgram p;
        ASSERT_TRUE(p.start(
            { QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--version") }, p.environment(probe)));
        EXPECT_EQ(p.finish(), 0) << p.err.toStdString();
        EXPECT_TRUE(p.out.startsWith("Tenaxo ")) << p.out.toStdString();
    }
    {
        tnxtest::RealProgram p;
        p.copyData({ "Settings.txt", "Main.txt", "Running.txt", "About.txt", "Script.txt" });
        p.installOpener(true);
        ASSERT_TRUE(p.start({ QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-reverse"),
                                QString::fromStdString(srv.url("/dl.htm")) },
            p.environment(probe)));
        EXPECT_EQ(p.finish(), 0) << p.err.toStdString();
        EXPECT_FALSE(p.err.contains("unknown option")) << p.err.toStdString();
        EXPECT_EQ(QFileInfo(p.down + QStringLiteral("/one.zip")).size(), 30000);
    }
    for (const char* bad : { "-stylee", "--frobnicate" }) {
        tnxtest::RealProgram p;
        ASSERT_TRUE(p.start(
            { QStringLiteral("-style"), QStringLiteral("fusion"), QString::fromLatin1(bad) }, p.environment(probe)));
        EXPECT_EQ(p.finish(), 2) << bad;
        EXPECT_TRUE(p.err.contains(QByteArray("unknown option: ") + bad)) << p.err.toStdString();
    }
}
