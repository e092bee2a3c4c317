// Qt's own command-line options belong to Qt: the real program lets Qt take
// them and reads only what is left.
#include "app/command_line.h"
#include "loopback_server.h"
#include "real_program.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using tnxtest::LoopbackServer;

TEST(QtOptions, AreToldApartFromTenaxosOwnWords)
{
    const struct {
        QStringList args;
        QStringList own;
        bool platform;
    } cases[] = {
        { { QStringLiteral("-style"), QStringLiteral("fusion") }, {}, false },
        { { QStringLiteral("-style=fusion"), QStringLiteral("lf") }, { QStringLiteral("lf") }, false },
        { { QStringLiteral("--style"), QStringLiteral("fusion"), QStringLiteral("http://h/p") },
            { QStringLiteral("http://h/p") }, false },
        { { QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse"),
              QStringLiteral("-stylesheet"), QStringLiteral("/tmp/a.qss"), QStringLiteral("--version") },
            { QStringLiteral("--version") }, true },
        { { QStringLiteral("-display"), QStringLiteral(":1"), QStringLiteral("-geometry"),
              QStringLiteral("100x100+5+5"), QStringLiteral("-qwindowtitle"), QStringLiteral("T") },
            {}, false },
        { { QStringLiteral("-qmljsdebugger=port:1234"), QStringLiteral("-widgetcount") }, {}, false },
        // Not Qt's: left for Tenaxo, which calls them unknown.
        { { QStringLiteral("-stylee"), QStringLiteral("x") }, { QStringLiteral("-stylee"), QStringLiteral("x") },
            false },
        { { QStringLiteral("-reverse=yes") }, { QStringLiteral("-reverse=yes") }, false },
        { { QStringLiteral("-qmljsdebugger"), QStringLiteral("lf") },
            { QStringLiteral("-qmljsdebugger"), QStringLiteral("lf") }, false },
        { { QStringLiteral("--frobnicate") }, { QStringLiteral("--frobnicate") }, false },
        // A value that is missing at the end takes nothing with it.
        { { QStringLiteral("lf"), QStringLiteral("-style") }, { QStringLiteral("lf") }, false },
    };
    for (const auto& c : cases) {
        const tnx::QtOptionSplit s = tnx::splitQtOptions(c.args);
        EXPECT_EQ(s.own, c.own) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(s.platformNamed, c.platform) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

// The real program: Qt's options are taken, Tenaxo's words still work, and
// what is neither is refused as before.
TEST(QtOptions, TheRealProgramTakesThemAndRunsOn)
{
    LoopbackServer srv;
    srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
    srv.serve("/files/one.zip", std::string(30000, 'o'));
    srv.serve("/dl.htm",
        "<html>\r\n<!--\r\ntenaxoscript:\r\nsite:\r\n" + srv.url("/files/")
            + "\r\nfile:\r\none.zip\r\nendscript!\r\n-->\r\n</html>\r\n",
        "text/html");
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
