#pragma once
// A throwaway world for one window: its own program folder and drive C in a
// temporary folder, scripted dialogs, a recording shell, an in-memory
// clipboard, and an end-of-program hook that only records.
#include "app/tenaxo.h"

#include "loopback_server.h"
#include "stand_ins.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tnxtest {

// The stand-ins (dialogs, shell, clipboard, end count) are the quiet
// platform's.
class WindowFixture : public QuietPlatform {
public:
    // speed: the clock's speed factor for this test.
    explicit WindowFixture(double speed = 50.0);
    ~WindowFixture();

    // Creates the window (not yet loaded) with `commandLine`.
    tnx::Tenaxo& make(const QString& commandLine = QString());
    // Creates the window and runs start-up with probes pointed at `probeUrl`
    // (empty: probes at a dead port). Without a command line the "RU logged
    // on?" question is answered Yes.
    tnx::Tenaxo& start(const QString& probeUrl, const QString& commandLine = QString());
    tnx::Tenaxo& w() { return *window; }
    // Leaves the started window as the script runner does for a file entry:
    // in the running mode, a script running, saving into C:\Down\ (made here).
    void enterScriptRun();

    QString appDir; // native program folder
    QString driveC; // native folder of drive C
    QString appFile(const QString& name) const { return appDir + QLatin1Char('/') + name; }
    QString cFile(const QString& rel) const { return driveC + QLatin1Char('/') + rel; }

    static QByteArray read(const QString& nativePath);
    static void write(const QString& nativePath, const QByteArray& data);
    static bool exists(const QString& nativePath);

    // Lets the event loop run until `done` holds or `realMs` pass.
    static bool waitUntil(const std::function<bool()>& done, int realMs = 10000);

    // What the window wrote to standard error, a line each.
    QStringList errorLines;
    std::unique_ptr<tnx::Tenaxo> window;

private:
    QTemporaryDir tmp_;
    double oldSpeed_;
    QByteArray oldAppDir_, oldDriveC_;
};

// A loopback probe page that says "html": start-up and the fetch find the
// connection up.
struct Online {
    LoopbackServer server;
    Online() { server.serve("/", "<html>probe</html>", "text/html"); }
    QString probe() const { return QString::fromStdString(server.url("/")); }
};

// Points both probe addresses at `url` and re-reads the address table.
void setProbes(const QString& url);
// Sets an address override and re-reads the table.
void setAddress(const char* var, const QString& value);

} // namespace tnxtest
