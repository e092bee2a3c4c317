#include "real_program.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace tnxtest {

RealProgram::RealProgram()
    : app(tmp.path() + QStringLiteral("/app"))
    , driveC(tmp.path() + QStringLiteral("/c"))
    , bin(tmp.path() + QStringLiteral("/bin"))
    , down(driveC + QStringLiteral("/TnxoDown"))
{
    for (const QString& d : { app, driveC, bin })
        QDir().mkpath(d);
}

RealProgram::~RealProgram()
{
    stop();
}

void RealProgram::copyData(std::initializer_list<const char*> names) const
{
    for (const char* f : names)
        QFile::copy(QStringLiteral(TENAXO_SOURCE_DIR "/data/") + QString::fromLatin1(f),
            app + QLatin1Char('/') + QString::fromLatin1(f));
}

bool RealProgram::installOpener(bool recording) const
{
    QFile opener(bin + QStringLiteral("/xdg-open"));
    if (!opener.open(QIODevice::WriteOnly))
        return false;
    opener.write(recording ? "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/opened.log\"\n" : "#!/bin/sh\nexit 0\n");
    opener.close();
    return opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment RealProgram::environment(const QString& probe, const Options& options) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (options.noWaitCheck)
        env.insert(QStringLiteral("TENAXO_NO_WAIT_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("TENAXO_APP_DIR"), app);
    env.insert(QStringLiteral("TENAXO_DRIVE_C"), driveC);
    env.insert(QStringLiteral("TENAXO_CLOCK_SPEED"), QString::number(options.clockSpeed));
    env.insert(QStringLiteral("TENAXO_PROBE_PRIMARY"), probe);
    env.insert(QStringLiteral("TENAXO_PROBE_SECONDARY"), probe);
    if (options.quietSites) {
        for (const char* var :
            { "TENAXO_MAKER_SITE", "TENAXO_LAUNCH_SITE", "TENAXO_SHORT_URL", "TENAXO_SEARCH_URL", "TENAXO_SHORT_HOME" })
            env.insert(QString::fromLatin1(var), QStringLiteral("http://127.0.0.1:9/none"));
    }
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    return env;
}

bool RealProgram::start(QProcess& process, const QStringList& args, const QProcessEnvironment& env)
{
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TENAXO_BINARY), args);
    return process.waitForStarted(10000);
}

int RealProgram::finish(int realMs)
{
    const bool ended = proc.waitForFinished(realMs);
    if (!ended) {
        proc.kill();
        proc.waitForFinished(5000);
    }
    out += proc.readAllStandardOutput();
    err += proc.readAllStandardError();
    if (!ended || proc.exitStatus() != QProcess::NormalExit)
        return -1;
    return proc.exitCode();
}

void RealProgram::stop()
{
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(5000);
    }
}

QStringList RealProgram::errLines() const
{
    return QString::fromLocal8Bit(err).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^tenaxo: ")));
}

QByteArray RealProgram::read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList RealProgram::downloadFolder() const
{
    return QDir(down).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace tnxtest
