#include "app/program_icon.h"
#include "app/tenaxo.h"

#include <QApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    // A write beyond the file-size limit fails as a write (the transfer
    // ends as a failed write) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenaxo"));
    QApplication::setWindowIcon(tnx::programIcon()); // message boxes too
    QGuiApplication::setDesktopFileName(QStringLiteral("tenaxo"));
    tnx::Platform platform;
    // The whole command line is one argument: an address, "lf" or nothing.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    platform.commandLine = args.join(QLatin1Char(' '));
    tnx::Tenaxo window(platform);
    try {
        window.FormLoad();
    } catch (const std::exception& e) {
        // Start-up has no handler of its own; say what stopped it rather than abort.
        fprintf(stderr, "tenaxo: start-up failed: %s\n", e.what());
        window.DeleteRunningFlag();
        return 1;
    }
    return app.exec();
}
