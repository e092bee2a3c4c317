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

// The options are answered before anything else: no window, no display
// and no Running.flg needed to say how Tenaxo is used. Returns the exit
// status when the request is answered here, -1 when the run goes on.
int answerOptions(const tnx::CommandLineRequest& request)
{
    using tnx::CommandLineRequest;
    using tnx::ExitStatus;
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
    return -1;
}

// Qt's platform is chosen when QApplication is built. A run from cron or
// ssh has no display, and needs none; the window does. False, and told,
// when the window would need a display that is not there.
bool choosePlatform(const QString& commandLine, bool platformNamed)
{
    if (tnx::arrangesUnattendedRun(commandLine))
        qInstallMessageHandler(dropQtMessages);
    if (displayNamed() || platformNamed)
        return true;
    if (!tnx::arrangesUnattendedRun(commandLine)) {
        print(stderr,
            QStringLiteral("tenaxo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, and the "
                           "window needs one.\nGive a page address to run unattended; see "
                           "'tenaxo --help'.\n"));
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// The window's run, from start-up to the last event; its exit status.
int runWindow(int& argc, char* argv[], const QString& commandLine)
{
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

} // namespace

int main(int argc, char* argv[])
{
    // A write beyond the file-size limit fails as a write (the transfer
    // ends as a failed write) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // Qt's own options (-style, -platform, -reverse, ...) are Qt's: they are
    // never "unknown", and never part of the address.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const tnx::QtOptionSplit split = tnx::splitQtOptions(args);
    if (const int answered = answerOptions(tnx::parseCommandLine(split.own)); answered >= 0)
        return answered;

    // The whole command line is one argument: an address, "lf" or nothing.
    const QString commandLine = split.own.join(QLatin1Char(' '));
    if (!choosePlatform(commandLine, split.platformNamed))
        return int(tnx::ExitStatus::BadCommandLine);
    return runWindow(argc, argv, commandLine);
}
