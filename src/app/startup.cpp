#include "app/tenaxo.h"
#include "platform/text_codec.h"

#include "platform/addresses.h"
#include "platform/clipboard.h"
#include "platform/outside_stop.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "transfer/inet_control.h"

#include <QGuiApplication>
#include <QScreen>

namespace tnx {

void Tenaxo::FormLoad()
{
    if (!takeProgramFolderAndCommandLine())
        return;

    // Let the window settle before anything is asked.
    Yield();
    if (run.programEnded())
        return;

    // A command-line address shows in the text box, as if pasted there; so
    // does a shorter argument, though it makes no command-line run.
    if (!run.commandUrl().isEmpty())
        SetBoxText(run.commandUrl());

    // A missing or unreadable Settings.txt leaves the defaults in place.
    readSettings();
    setAppDirFromProgramFolder();

    // The main screen. Until the first fetch, the watchdog makes no site
    // visits: the connection check below is not a download.
    ShowMainMode();
    run.setConnectCheck(true);

    const bool connected = checkConnectionAtStart();
    // A command line too short to be an address (and not "lf") only made
    // the probes quiet: from here on the program is a window like any other,
    // as after Work On Script.
    if (!CommandLineRun())
        run.setCommandUrl(QString());
    if (!connected)
        return;
    if (run.programEnded())
        return;
    showStartedWindow();
}

// Marks the program as running (one line per start) and takes the command
// line. False when start-up ends there.
bool Tenaxo::takeProgramFolderAndCommandLine()
{
    run.setProgramFolder(programFolder());
    const QString flag = fs::collapseBackslashes(run.programFolder() + QStringLiteral("\\Running.flg"));
    const bool marked = fs::appendBytes(flag, "Running\r\n");
    setOutsideStopMarker(fs::native(flag));

    // The command line: an address, "lf" for the maker's site, or nothing.
    run.setCommandUrl(trimSpaces(platform_.commandLine));
    if (run.commandUrl().toLower() == QLatin1String("lf"))
        run.setCommandUrl(addresses().makerSite);
    // A run nobody watches cannot keep its files beside the program: it
    // stops before it starts rather than fail file by file.
    if (!marked && CommandLineRun()) {
        EndCommandLineRun(ExitStatus::FolderUnwritable,
            { QStringLiteral("the program folder cannot be written: ") + fs::native(run.programFolder()) });
        return false;
    }
    return true;
}

// The program folder as files beside the program are addressed; at the
// root of a drive the trailing backslash goes, so appDir + "\" + name works.
void Tenaxo::setAppDirFromProgramFolder()
{
    QString appDir = run.programFolder();
    if (appDir.size() > 1 && (appDir.endsWith(QLatin1Char('\\')) || appDir.endsWith(QLatin1Char('/'))))
        appDir.chop(1);
    run.setAppDir(appDir);
}

// Connected: the window shows, centred, and a command-line address goes to
// the timer.
void Tenaxo::showStartedWindow()
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move((g.width() - width()) / 2, (g.height() - height()) / 2);
    }

    // The long time-out was for the connection check only; pages probed
    // from now on answer quickly or not at all.
    Inet1->RequestTimeout = 7;

    if (CommandLineRun()) {
        show();
        Yield();
        clipboard().setText(run.commandUrl());
        run.setDownloadFolder(QStringLiteral("C:\\TnxoDown"));
        page.askForPass();
    }
    show();
}

// A command-line run probes at once; an interactive one asks first, and
// whoever says they are offline may look around but not launch. Any
// argument, even one too short to be an address, probes at once, quietly
// (start-up clears it only after the probes).
bool Tenaxo::checkConnectionAtStart()
{
    return run.commandUrl().isEmpty() ? askConnectedAtStart() : probeAtStart();
}

bool Tenaxo::startProbesAnswer()
{
    const Addresses& a = addresses();
    return ProbeUrl(a.primaryProbeUrl) || ProbeUrl(a.secondaryProbeUrl);
}

bool Tenaxo::probeAtStart()
{
    if (startProbesAnswer())
        return true;
    // A signal cuts the probes short: that is a stop, not a missing
    // connection.
    if (outsideStopRequested()) {
        StopFromOutside();
        return false;
    }
    // An unattended run would wait here for ever with nothing to do.
    if (CommandLineRun() && !run.programEnded()) {
        // A proxy or a certificate in the way is named: the connection
        // itself may well be there.
        const Addresses& a = addresses();
        const QString why = Inet1->wayFailure.isEmpty() ? QStringLiteral("no internet connection") : Inet1->wayFailure;
        EndCommandLineRun(ExitStatus::NoConnection,
            { why + QStringLiteral(": neither ") + a.primaryProbeUrl + QStringLiteral(" nor ") + a.secondaryProbeUrl
                + QStringLiteral(" answered") });
        return false;
    }
    show();
    return false;
}

bool Tenaxo::askConnectedAtStart()
{
    const Answer loggedOn = Msg(
        { QStringLiteral("This program is written just for the net."), QString(),
            QStringLiteral("If you're not already connected to the "), QStringLiteral("internet, please log in now."),
            QString(), QStringLiteral("Are you connected to the internet now?"), QString(),
            QStringLiteral("( If you're not really logged on, "), QStringLiteral("this could take a whole minute )") },
        Buttons::YesNo, QStringLiteral("RU logged on?"));
    const QStringList offline
        = { QStringLiteral("You can check out tenaxo offline, but you must log in before you hit 'launch'.") };
    if (loggedOn == Answer::No) {
        Msg(offline);
        return true;
    }
    Inet1->RequestTimeout = 180;
    if (startProbesAnswer())
        return true;
    if (outsideStopRequested()) {
        StopFromOutside();
        return false;
    }
    Msg(offline, Buttons::OK, QStringLiteral("Couldn't find your internet connection"));
    show();
    return false;
}

} // namespace tnx
