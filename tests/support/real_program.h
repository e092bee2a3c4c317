#pragma once
// The real tenaxo binary in a world of its own: a temporary program folder,
// drive C and a folder first on PATH for a stand-in of the desktop's opener,
// the clock sped up, and every address it would reach pointed at loopback.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <initializer_list>

namespace tnxtest {

class RealProgram {
public:
    // What the environment carries besides the folders and the probes.
    struct Options {
        int clockSpeed = 50;
        // A box that would wait ends the program with a status of its own.
        bool noWaitCheck = true;
        // The maker's, launch, short-address and search sites answer from a
        // closed loopback port.
        bool quietSites = true;
    };

    // Makes the program folder, drive C and the bin folder.
    RealProgram();
    // A program still running is killed.
    ~RealProgram();

    // Copies the named files from the source tree's data folder into the
    // program folder.
    void copyData(std::initializer_list<const char*> names) const;

    // An xdg-open in bin that only writes what it is asked to open to
    // bin/opened.log (recording), or only exits. False when it cannot be written.
    bool installOpener(bool recording) const;

    // Offscreen, the folders above, the sped-up clock, both probes at `probe`,
    // and bin first on PATH.
    QProcessEnvironment environment(const QString& probe, const Options& options) const;
    QProcessEnvironment environment(const QString& probe) const { return environment(probe, Options {}); }

    // Starts the binary in `process`; false when it did not start.
    static bool start(QProcess& process, const QStringList& args, const QProcessEnvironment& env);
    bool start(const QStringList& args, const QProcessEnvironment& env) { return start(proc, args, env); }

    // Waits until the program ends by itself and collects what it wrote; its
    // exit code, or -1 when it had to be killed or died of a signal.
    int finish(int realMs = 120000);
    // Kills the program if it still runs.
    void stop();

    // The program's own lines on standard error (Qt may add warnings of its own).
    QStringList errLines() const;
    // A file's bytes; empty when it cannot be read.
    static QByteArray read(const QString& path);
    // The names in the download folder, hidden ones too, sorted.
    QStringList downloadFolder() const;

    QTemporaryDir tmp;
    QString app, driveC, bin, down;
    QProcess proc;
    QByteArray out, err;
};

} // namespace tnxtest
