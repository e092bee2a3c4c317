// Scripts and pages far larger than any real one still run as written.
#include "loopback_server.h"
#include "window_fixture.h"

#include "transfer/transfer_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tnx;
using namespace tnxtest;

// A script has no size limit: one a quarter larger than the largest page the
// program takes in, with a line far longer than the reader's buffer, runs
// to its last line.
TEST(EdgeScripts, AScriptLargerThanAnyPageWithATenMegabyteLineRuns)
{
    LoopbackServer srv;
    srv.serve("/probe.html", "<html>probe</html>", "text/html");
    srv.serve("/files/ok.zip", std::string(5000, 'k'));
    WindowFixture fx(100);
    Tenaxo& w = fx.start(QString::fromStdString(srv.url("/probe.html")));
    {
        QFile f(fx.appFile(QStringLiteral("Tenaxo.scr")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("tenaxoscript:\r\n");
        const QByteArray remark = QByteArray(98, 'r') + "\r\n";
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += remark;
        qint64 written = 0;
        while (written < transfer::kPageLimit + transfer::kPageLimit / 4) { // 20 MiB of remarks
            f.write(block);
            written += block.size();
        }
        f.write(QByteArray(10 * 1024 * 1024, 'L') + "\r\n"); // one line of 10 MB
        f.write(QByteArray("site:\r\n") + srv.url("/files/").c_str() + "\r\nfile:\r\nok.zip\r\nendscript!\r\n");
    }
    QDir().mkpath(fx.cFile(QStringLiteral("Down")));
    w.run.setSaveDir(QStringLiteral("C:\\Down\\"));
    w.run.setTargetDir(w.run.saveDir());
    w.run.setCommandUrl(QString::fromStdString(srv.url("/page.htm"))); // unattended: no questions
    w.ShowRunningMode();
    w.RunScript();
    EXPECT_EQ(WindowFixture::read(fx.cFile(QStringLiteral("Down/ok.zip"))).size(), 5000);
    EXPECT_EQ(fx.endCalls, 1) << "the unattended run ends the program";
}

TEST(EdgeScripts, APageOfAMillionLinesGivesUpItsScript)
{
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.run.setAppDir(fx.appDir);
    {
        QFile f(fx.appFile(QStringLiteral("redirect.htm")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += "<p>line</p>\r\n";
        for (int i = 0; i < 100; ++i)
            f.write(block);
        f.write("tenaxoscript:\r\nsite:\r\nhttp://127.0.0.1:9/\r\nendscript!\r\n");
    }
    w.ExtractPageScript();
    EXPECT_TRUE(w.search.scriptExtracted());
    EXPECT_EQ(WindowFixture::read(fx.appFile(QStringLiteral("Tenaxo.scr"))),
        QByteArray("tenaxoscript:\r\nsite:\r\nhttp://127.0.0.1:9/\r\nendscript!\r\n"));
    EXPECT_TRUE(fx.dialogs.boxes().isEmpty());
}
