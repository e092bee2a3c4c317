// The real program, started as a user would.
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

TEST(Binary, StartsOffscreenProbesAndStaysInTheMainMode)
{
    // The loopback server answers the probe path with a small HTML page, so the start-up probe
    // never leaves the machine.
    tnxtest::LoopbackServer server;
    server.serve("/probe", "<html>up</html>", "text/html");
    QTemporaryDir tmp;
    // The program folder is made beforehand inside the temporary folder, which the environment
    // below also gives as drive C.
    QDir().mkpath(tmp.path() + QStringLiteral("/app"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TENAXO_APP_DIR"), tmp.path() + QStringLiteral("/app"));
    env.insert(QStringLiteral("TENAXO_DRIVE_C"), tmp.path());
    env.insert(QStringLiteral("TENAXO_PROBE_PRIMARY"), QString::fromStdString(server.url("/probe")));
    env.insert(QStringLiteral("TENAXO_CLOCK_SPEED"), QStringLiteral("20"));
    QProcess p;
    p.setProcessEnvironment(env);
    // A command line of three characters: shown, probed silently, no unattended run.
    p.start(QStringLiteral(TENAXO_BINARY), { QStringLiteral("abc") });
    ASSERT_TRUE(p.waitForStarted());
    // Polls up to 100 times 50 ms, about five seconds, for the first probe, then waits 300 ms more
    // so that a second probe would be counted against the expected single hit.
    for (int i = 0; i < 100 && server.hits("/probe") == 0; ++i)
        QThread::msleep(50);
    QThread::msleep(300);
    EXPECT_EQ(server.hits("/probe"), 1);
    EXPECT_EQ(p.state(), QProcess::Running) << "the window stays open";
    // While the window is open, Running.flg in the program folder holds exactly "Running" and CR
    // LF.
    QFile flag(tmp.path() + QStringLiteral("/app/Running.flg"));
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    EXPECT_EQ(flag.readAll(), QByteArray("Running\r\n"));
    // The program stays open by itself, so the test has to kill it.
    p.kill();
    p.waitForFinished();
}
