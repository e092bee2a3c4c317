#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/program_icon.h"
#include "app/tenaxo.h"
#include "platform/outside_stop.h"

#include <QApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

bool displayNamed()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void print(FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// A command-line run's standard error is read by people and by cron's
// mail: it carries Tenaxo's own lines only, never the toolkit's notices
// ("QStandardPaths: XDG_RUNTIME_DIR not set" and the like). A fatal message
// still ends the program, as Qt's own handler would.
void dropQtMessages(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char* argv[])
{
    // A write beyond the file-size limit fails as a write (the transfer
    // ends as a failed write) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    using tnx::CommandLineRequest;
    using tnx::ExitStatus;

    // The options are answered before anything else: no window, no display
    // and no Running.flg needed to say how Tenaxo is used.
    // Qt's own options (-style, -platform, -reverse, ...) are Qt's: they are
    // never "unknown", and never part of the address.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const tnx::QtOptionSplit split = tnx::splitQtOptions(args);
    const CommandLineRequest request = tnx::parseCommandLine(split.own);
    switch (request.kind) {
    case CommandLineRequest::Kind::Help:
        print(stdout, tnx::usageText());
        return int(ExitStatus::Ok);
    case CommandLineRequest::Kind::Version:
        print(stdout, tnx::versionText());
        return int(ExitStatus::Ok);
    case CommandLineRequest::Kind::UnknownOption:
        print(stderr,
            QStringLiteral("tenaxo: unknown option: ") + request.option + QStringLiteral("\nTry 'tenaxo --help'.\n"));
        return int(ExitStatus::BadCommandLine);
    case CommandLineRequest::Kind::Run:
        break;
    }

    // The whole command line is one argument: an address, "lf" or nothing.
    const QString commandLine = split.own.join(QLatin1Char(' '));

    if (tnx::arrangesUnattendedRun(commandLine))
        qInstallMessageHandler(dropQtMessages);

    // Qt's platform is chosen when QApplication is built. A run from cron or
    // ssh has no display, and needs none; the window does.
    if (!displayNamed() && !split.platformNamed) {
        if (!tnx::arrangesUnattendedRun(commandLine)) {
            print(stderr,
                QStringLiteral("tenaxo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, and the "
                               "window needs one.\nGive a page address to run unattended; see "
                               "'tenaxo --help'.\n"));
            return int(ExitStatus::BadCommandLine);
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // Qt takes its options from argv here (and applies them: style, style
    // sheet, layout direction, platform).
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenaxo"));
    QApplication::setWindowIcon(tnx::programIcon()); // message boxes too
    QGuiApplication::setDesktopFileName(QStringLiteral("tenaxo"));
    tnx::Platform platform;
    platform.commandLine = commandLine;
    tnx::Tenaxo window(platform);
    tnx::installOutsideStop(&window, [&window] { window.StopFromOutside(); });
    try {
        window.FormLoad();
    } catch (const std::exception& e) {
        // Start-up has no handler of its own; say what stopped it rather than abort.
        fprintf(stderr, "tenaxo: start-up failed: %s\n", e.what());
        window.DeleteRunningFlag();
        return 1;
    }
    app.exec();
    return window.ProcessExitCode();
}
