#include "window_fixture.h"

#include "platform/addresses.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace tnxtest {

WindowFixture::WindowFixture(double speed)
{
    oldSpeed_ = tnx::clock().speed();
    oldAppDir_ = qgetenv("TENAXO_APP_DIR");
    oldDriveC_ = qgetenv("TENAXO_DRIVE_C");
    tnx::clock().setSpeed(speed);
    appDir = tmp_.path() + QStringLiteral("/app");
    driveC = tmp_.path() + QStringLiteral("/c");
    QDir().mkpath(appDir);
    QDir().mkpath(driveC);
    qputenv("TENAXO_APP_DIR", appDir.toUtf8());
    qputenv("TENAXO_DRIVE_C", driveC.toUtf8());
    for (const char* f : { "Settings.txt", "Main.txt", "Running.txt", "About.txt", "Script.txt" }) {
        const QString src = QString::fromUtf8(TENAXO_SOURCE_DIR) + QStringLiteral("/data/") + QString::fromLatin1(f);
        QFile::copy(src, appFile(QString::fromLatin1(f)));
    }
}

WindowFixture::~WindowFixture()
{
    window.reset();
    tnx::clock().setSpeed(oldSpeed_);
    // A fixture made inside another one must not leave the outer one's
    // drives pointing at a deleted folder.
    auto restore = [](const char* var, const QByteArray& v) {
        if (v.isNull())
            qunsetenv(var);
        else
            qputenv(var, v);
    };
    restore("TENAXO_APP_DIR", oldAppDir_);
    restore("TENAXO_DRIVE_C", oldDriveC_);
}

tnx::Tenaxo& WindowFixture::make(const QString& commandLine)
{
    tnx::Platform p = platform(commandLine);
    p.errorOutput = [this](const QString& line) { errorLines << line; };
    window = std::make_unique<tnx::Tenaxo>(p);
    return *window;
}

tnx::Tenaxo& WindowFixture::start(const QString& probeUrl, const QString& commandLine)
{
    setProbes(probeUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:9/") : probeUrl);
    make(commandLine);
    if (commandLine.trimmed().isEmpty())
        dialogs.answer(tnx::Answer::Yes);
    window->FormLoad();
    return *window;
}

void WindowFixture::enterScriptRun()
{
    QDir().mkpath(cFile(QStringLiteral("Down")));
    window->run.setSaveDir(QStringLiteral("C:\\Down\\"));
    window->run.setTargetDir(window->run.saveDir());
    window->ShowRunningMode();
    window->run.setScriptRunning(true);
}

QByteArray WindowFixture::read(const QString& nativePath)
{
    QFile f(nativePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WindowFixture::write(const QString& nativePath, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(nativePath).path());
    QFile f(nativePath);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}

bool WindowFixture::exists(const QString& nativePath)
{
    return QFileInfo::exists(nativePath);
}

bool WindowFixture::waitUntil(const std::function<bool()>& done, int realMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > realMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        tnx::clock().yield();
    }
    return true;
}

void setProbes(const QString& url)
{
    qputenv("TENAXO_PROBE_PRIMARY", url.toUtf8());
    qputenv("TENAXO_PROBE_SECONDARY", url.toUtf8());
    tnx::reloadAddresses();
}

void setAddress(const char* var, const QString& value)
{
    qputenv(var, value.toUtf8());
    tnx::reloadAddresses();
}

} // namespace tnxtest
