#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/clipboard.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "script/script_format.h"
#include "transfer/http_component.h"
#include "transfer/origin.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QPushButton>
#include <QScopeGuard>

#include <unistd.h>

namespace tnx {

namespace {

    const QString kDefaultFolder = QStringLiteral("C:\\DownTnxo");

    // Pages that each hold one link to the next page are followed at most this
    // many in a row, as a search follows at most so many "moved" pointers: a
    // chain of such pages (or a server making them up) must not go on for ever.
    constexpr int kFollowLimit = 12;

    // A one-entry links script whose entry looks like a file is run; any other
    // single link is followed as a page instead.
    const char* const kFileMarkers[]
        = { ".exe", ".gif", ".zip", ".tar", ".lzh", ".rar", ".wav", ".dat", ".mp", ".pdf", ".asa", ".psd", ".aif",
              ".asd", ".bm", ".chm", ".ram", ".xls", ".doc", ".awd", ".swf", ".hlp", ".jpg", ".mid", ".cab" };

    bool looksLikeFile(const QString& line)
    {
        const QString l = line.toLower();
        for (const char* m : kFileMarkers)
            if (l.contains(QLatin1String(m)))
                return true;
        return false;
    }

    QString cutBefore(const QString& s, QChar c)
    {
        const int i = int(s.indexOf(c));
        return i < 0 ? s : s.left(i);
    }

    // A file name for the folder test that no other copy of Tenaxo and no user
    // file shares: a Test.flg of the user's own is never written over or
    // deleted, and one copy's test cannot fail because another removed its flag.
    QString testFlagName()
    {
        static int serial = 0;
        return QStringLiteral("Test.%1.%2.flg").arg(::getpid()).arg(++serial);
    }

    // The origins of the addresses a script names (its site and file
    // values; a file named below a site shares the site's origin).
    QStringList scriptOrigins(const QString& scriptPath)
    {
        QStringList origins;
        QFile file(fs::native(scriptPath));
        if (!file.open(QIODevice::ReadOnly))
            return origins;
        bool valueNext = false;
        while (!file.atEnd()) {
            // Only the start of a line can hold its address; a huge line is
            // not read whole for it.
            const QByteArray chunk = file.readLine(4096);
            if (!chunk.endsWith('\n'))
                while (!file.atEnd() && !file.readLine(4096).endsWith('\n')) { }
            // Lines may also end at a lone CR.
            for (const QByteArray& piece : chunk.split('\r')) {
                if (piece.isEmpty() || piece == "\n")
                    continue;
                QString text = fromBytes(piece).trimmed();
                if (valueNext) {
                    // The address is what stands before the local name and the size.
                    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[*>]")));
                    const QString o = http::origin(cut < 0 ? text : text.left(cut));
                    if (!o.isEmpty() && !origins.contains(o))
                        origins << o;
                }
                const QString lower = text.toLower();
                valueNext = lower == QLatin1String("site:") || lower == QLatin1String("file:");
            }
        }
        return origins;
    }

    // A Launch without a connection: an unattended run ends here, as nobody
    // can log on for it; a person is told to log on first.
    void refuseOffline(Tenaxo& w)
    {
        if (w.CommandLineRun()) {
            w.LogUnattended({ QStringLiteral("no internet connection") });
            w.NoteExitStatus(ExitStatus::NoConnection);
            return;
        }
        w.Msg({ QStringLiteral("This is strictly an off-line session. To use the launch command,"),
            QStringLiteral("you'll need to exit Tenaxo long enough to log onto the internet.") });
    }

    // A text box whose first line holds "tenaxoscript=" was pasted for Add a
    // Site: it goes there by the clipboard. True when it went.
    bool tookPastedKeyword(Tenaxo& w)
    {
        const QString box = w.BoxText();
        const int eol = int(box.indexOf(QLatin1String("\r\n")));
        if (eol < 0 || !box.left(eol).toLower().contains(QLatin1String("tenaxoscript=")))
            return false;
        w.clipboard().setText(box);
        w.cmdSite_Click();
        return true;
    }
} // namespace

void Tenaxo::Launch(LaunchFrom from)
{
    if (!acquireProgramFolder())
        return;
    // An interactive run gives the folder up when its Launch returns; a
    // command-line run keeps it until the program ends.
    auto unlock = qScopeGuard([this] {
        sweepRunFolders();
        if (!CommandLineRun())
            folderLock.release();
    });
    if (!prepareLaunch(from))
        return;
    if (!chooseDownloadFolder())
        return;
    run.setTargetDir(run.downloadFolder());
    run.setSaveDir(run.downloadFolder());
    runLaunchedScript(from);
}

bool Tenaxo::acquireProgramFolder()
{
    // A run owns the program folder from here to its end. A second copy
    // sharing the folder is refused before it touches anything there, and
    // so is a run whose lock cannot be taken at all: without the lock no run
    // can tell whether another one shares the folder.
    const QString folder = fs::native(run.appDir());
    const FolderLock::Result taken = folderLock.acquire(folder);
    if (taken == FolderLock::Result::Taken)
        return true;
    if (taken != FolderLock::Result::Busy) {
        refuseUnlockableFolder(folder, taken);
        return false;
    }
    if (CommandLineRun()) {
        // Nobody is at the keyboard, and the run log in the download
        // folder belongs to the run that holds the folder.
        ReportLine(QStringLiteral("tenaxo: another Tenaxo run is using the program folder ") + folder
            + QStringLiteral("; this run was refused"));
        NoteExitStatus(ExitStatus::FolderBusy);
        EndProgram();
        return false;
    }
    Msg({ QStringLiteral("Another Tenaxo run is using the program folder"), folder,
        QStringLiteral("Please wait until that run has ended, then launch again.") });
    return false;
}

bool Tenaxo::prepareLaunch(LaunchFrom from)
{
    // A fresh run: no stop pending, an empty pass log, a single-line site
    // address and a new recording file for the links a page search meets.
    run.setStopRequested(false);
    run.clearPassLog();
    fetch.clearKeptDataNamed();
    search.setSiteUrl(cutBefore(cutBefore(search.siteUrl(), QLatin1Char('\r')), QLatin1Char('\n')));
    const bool grabReady = fs::writeAll(AppPath(QStringLiteral("GrabFile.scr")), "tenaxoscript:\r\nsite:\r\n");
    recorder.startRecording();
    if (isVisible())
        cmdHelp->setFocus();

    // A pasted in-page script keyword goes to Add a Site, which comes back
    // here as a page's Launch; that nested Launch must not take the
    // shortcut again, or the two would call each other for ever.
    if (from == LaunchFrom::User && tookPastedKeyword(*this))
        return false;

    // A run nobody watches cannot record or make its script in a program
    // folder it cannot write.
    if (!grabReady && CommandLineRun()) {
        LogUnattended({ QStringLiteral("the program folder cannot be written: ") + fs::native(run.appDir()) });
        NoteExitStatus(ExitStatus::FolderUnwritable);
        return false;
    }

    if (!run.online()) {
        refuseOffline(*this);
        return false;
    }

    run.setLaunchedOnline(true);
    if (!offerDemo())
        return false;
    if (run.programEnded())
        return false;
    // Running mode hides Launch and TenaxoThisSite, so no second run can
    // start while this one is prepared or running.
    ShowRunningMode();
    return true;
}

bool Tenaxo::offerDemo()
{
    // The demo is offered when the user has no script of their own: the
    // script menu was never opened, or it left no script behind.
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));
    if (page.thisSiteMode() || (run.scriptMenuOpened() && fs::fileExists(scriptPath)))
        return true;
    const QStringList question
        = { QStringLiteral("Do you want to demo Tenaxo by downloading Quorvane's Lumaflux now?") };
    if (!run.scriptMenuOpened()) {
        if (Msg(question, Buttons::YesNo, QStringLiteral("The script menu hasn't been opened.")) != Answer::Yes) {
            if (run.programEnded())
                return false;
            Msg({ QStringLiteral("To use other scripts than Lumaflux, please work on a script and then launch it.") });
            return false;
        }
        // The next tick runs TenaxoThisSite on the maker's site.
        clipboard().setText(addresses().makerSite);
        SetBoxText(addresses().makerSite);
        page.askForPass();
        return false;
    }
    if (Msg(question, Buttons::YesNo, QStringLiteral("There is no script.")) != Answer::Yes) {
        if (run.programEnded())
            return false;
        Msg({ QStringLiteral("To use other scripts than Lumaflux, please create or import your own script.") });
        return false;
    }
    return true;
}

bool Tenaxo::chooseDownloadFolder()
{
    // Nothing here raises: a folder that cannot be made simply fails the
    // write test. A Launch abandoned here goes back to the main screen.
    QString folder = run.downloadFolder();
    // The answer stays the default of the next prompt, however this ends.
    auto keep = qScopeGuard([&] { run.setDownloadFolder(folder); });
    for (;;) {
        if (folder.isEmpty())
            folder = kDefaultFolder;
        if (!CommandLineRun()) {
            const FolderAnswer a = askDownloadFolder(folder);
            if (a == FolderAnswer::Abandon)
                return false;
            if (a == FolderAnswer::AskAgain)
                continue;
        }
        if (!makeAndTestFolder(folder)) {
            if (CommandLineRun()) {
                // Nobody can choose another folder, and saving anywhere else
                // would surprise whoever reads the run's files: the run ends.
                LogUnattended({ fs::shown(folder) + QStringLiteral(" is not a functioning directory.") });
                NoteExitStatus(ExitStatus::FolderUnwritable);
                ShowMainMode();
                return false;
            }
            const FolderAnswer a = folderAnswer(
                Msg({ fs::shown(folder) + QStringLiteral(" is not a functioning directory. Is the root of C:\\ ok?") },
                    Buttons::YesNoCancel, QStringLiteral("Default path is C:\\")));
            if (a == FolderAnswer::Abandon)
                return false;
            if (a == FolderAnswer::AskAgain)
                continue;
            folder = QStringLiteral("C:\\");
        }
        // A run started with an address saves without asking.
        if (CommandLineRun())
            return true;
        const FolderAnswer a = folderAnswer(Msg({ QStringLiteral("I will save your downloads in ")
                                                    + fs::shown(folder.chopped(1)) + QStringLiteral(". Is this ok?") },
            Buttons::YesNoCancel, QStringLiteral("Confirm Save directory")));
        if (a != FolderAnswer::AskAgain)
            return a == FolderAnswer::Use;
    }
}

Tenaxo::FolderAnswer Tenaxo::askDownloadFolder(QString& folder)
{
    folder = Input({ QStringLiteral("Where do you want me to save your downloads?") },
        QStringLiteral("Please enter a new or existing folder"), folder);
    if (run.programEnded())
        return FolderAnswer::Abandon;
    if (!folder.isEmpty())
        return FolderAnswer::Use;
    const FolderAnswer a
        = folderAnswer(Msg({ QStringLiteral("Since you didn't choose a directory, is C:\\DownTnxo ok?") },
            Buttons::YesNoCancel, QStringLiteral("Default path is C:\\DownTnxo")));
    if (a == FolderAnswer::Use)
        folder = kDefaultFolder;
    return a;
}

Tenaxo::FolderAnswer Tenaxo::folderAnswer(Answer a)
{
    // An ended program asks nothing more; Cancel, or a box closed without
    // an answer, abandons the Launch on the main screen.
    if (run.programEnded())
        return FolderAnswer::Abandon;
    if (a == Answer::No)
        return FolderAnswer::AskAgain;
    if (a != Answer::Yes) {
        ShowMainMode();
        return FolderAnswer::Abandon;
    }
    return FolderAnswer::Use;
}

bool Tenaxo::makeAndTestFolder(QString& folder)
{
    // A folder without a drive goes under the root of drive C; a native
    // absolute folder ("/home/me/Downloads", "~/Downloads") stands as typed.
    if (!folder.isEmpty() && !fs::isAbsolute(folder))
        folder = QStringLiteral("C:\\") + folder;
    folder = fs::collapseBackslashes(folder);
    if (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    fs::createDir(folder);
    SleepMs(1000);
    if (!folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('\\');
    // The folder works when a file written into it is there afterwards.
    const QString testFlag = folder + testFlagName();
    fs::writeAll(testFlag, "This is a test.\r\n");
    SleepMs(1000);
    const bool works = fs::fileExists(testFlag);
    fs::removeFile(testFlag);
    return works;
}

void Tenaxo::runLaunchedScript(LaunchFrom from)
{
    // From here on an error ends the Launch with a box titled with its
    // description; files fetched so far stay.
    QString errorText;
    ExitStatus status = ExitStatus::FilesFailed;
    try {
        if (page.thisSiteMode() || from == LaunchFrom::Page)
            pageRun(from);
        else
            plainRun();
        return;
    } catch (const RunError& e) {
        errorText = e.text;
        status = exitStatusFor(e.kind);
    } catch (const std::exception& e) {
        errorText = QString::fromLocal8Bit(e.what());
    }
    if (run.programEnded())
        return;
    const QStringList lines = { QStringLiteral("You can run Tenaxo again to pick up the files you may have missed.") };
    if (!CommandLineRun()) {
        Msg(lines, Buttons::OK, errorText);
    } else {
        // Nobody is at the keyboard in a command-line run: the run log gets
        // it, and the files the run did not reach count as failed.
        LogUnattended(QStringList { errorText } + lines);
        NoteExitStatus(status);
    }
    ShowMainMode();
}

void Tenaxo::pageRun(LaunchFrom from)
{
    run.setScriptMenuOpened(true);
    run.setLinkScriptNeeded(true);
    if (from == LaunchFrom::User) {
        // A Launch click after a page run: the script there runs, with the
        // credentials its own origins may have (not whatever a page named).
        if (fs::fileExists(AppPath(QStringLiteral("Tenaxo.scr")))) {
            allowUsersScriptOrigins();
            RunScript();
            if (!run.programEnded() && !run.stopRequested())
                reportFilesNotFetched();
        }
        return;
    }
    FindSiteScript();
    if (run.programEnded())
        return;
    search.end();
    run.setScriptMenuOpened(false);
    // A stopped search in a command-line run saw only part of the page: no
    // script is made from it and nothing runs; the run log keeps the cancel
    // line. At the window the links met so far are offered for editing.
    if (run.stopRequested() && CommandLineRun())
        return;
    if (!run.linkScriptNeeded()) {
        // The page's own script ran from Tenaxo.scr.
        notePageScript();
        run.resetLinksFollowed();
        reportFilesNotFetched();
        if (run.programEnded())
            return;
    }
    // No script ran: make one from the links the page search recorded.
    if (run.linkScriptNeeded() && !runLinksScript())
        return;
    if (!CommandLineRun())
        ShowScriptMode();
    SetCaption(QString());
}

void Tenaxo::writeLinksScript(QString* lastLine, int* fileLines)
{
    QByteArray grabbed;
    fs::readAll(AppPath(QStringLiteral("GrabFile.scr")), &grabbed);
    const QStringList lines = script::splitLines(fromBytes(grabbed));
    QString text;
    *fileLines = 0;
    for (const QString& l : lines) {
        text += l + QLatin1String("\r\n");
        if (l.toLower().contains(QLatin1String("file:")))
            ++*fileLines;
    }
    text += QLatin1String("endscript!\r\n");
    // A script that could not be written is no script made: the
    // handler reports it, and neither the editor nor the run
    // takes the old file for the new one.
    if (!fs::writeAll(AppPath(QStringLiteral("Tenaxo.scr")), toBytes(text)))
        throw RunError::about(ErrorKind::PathFileAccess, QStringLiteral("Tenaxo.scr"));
    notePageScript();
    *lastLine = lines.isEmpty() ? QString() : lines.last();
}

bool Tenaxo::runLinksScript()
{
    ShowScriptMode();
    QString last;
    int fileLines = 0;
    writeLinksScript(&last, &fileLines);
    // After a stop no further pass starts: a single link is offered like
    // any other links script.
    if (fileLines == 1 && !page.thisSiteDone() && !looksLikeFile(last) && !run.stopRequested()) {
        followSingleLink(last);
        return false;
    }
    run.resetLinksFollowed();
    if (CommandLineRun()) {
        if (!run.linkRunStarted()) {
            run.setLinkRunStarted(true);
            ShowRunningMode();
            RunScript();
            if (run.programEnded())
                return false;
        }
        if (!page.thisSitePending()) {
            DeleteRunningFlag();
            EndProgram();
            return false;
        }
        return true;
    }
    Msg({ QStringLiteral("There was not a script ready. I have made one from the"),
        QStringLiteral("links on the page(s). Please edit and launch, if you wish.") });
    if (run.programEnded())
        return false;
    OpenScriptEditor();
    return true;
}

void Tenaxo::followSingleLink(const QString& link)
{
    if (run.linksFollowed() >= kFollowLimit) {
        // The chain ends here, as a repeated link does.
        run.resetLinksFollowed();
        page.markDone();
        TellOrLog({ QStringLiteral("I have followed %1 pages that each held a single link;").arg(kFollowLimit),
            QStringLiteral("the next one was not followed: ") + link });
        if (run.programEnded())
            return;
        if (!CommandLineRun())
            ShowScriptMode();
        SetCaption(QString());
        return;
    }
    run.countLinkFollowed();
    // A page whose one link is not a file is a way to another page: follow
    // it on the next tick. Only a repeat of the link followed last is not
    // followed again, whatever case it is spelt in.
    clipboard().setText(link);
    SetBoxText(link);
    run.setLinkRunStarted(false);
    if (link.compare(run.lastFollowedLink(), Qt::CaseInsensitive) != 0)
        page.askForPass();
    run.followLink(link);
    page.markDone();
}

void Tenaxo::plainRun()
{
    // The demo's found site gets its script built; otherwise the user's own
    // script runs, and its hosts may receive the user's credentials.
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));
    search.end();
    if (search.scriptFound()) {
        BuildDemoScript();
        notePageScript();
        RunScript();
    } else if (!fs::fileExists(scriptPath)) {
        Msg({ QStringLiteral("Please create or import your script and try again.") });
        ShowMainMode();
        return;
    } else {
        allowUsersScriptOrigins();
        RunScript();
    }
    if (run.programEnded())
        return;
    // A stopped run ends the same way: Stop The Run has said what it
    // means, and the run is over.
    Msg({ QStringLiteral("Your script is done") });
    if (run.programEnded())
        return;
    reportFilesNotFetched();
    if (run.programEnded())
        return;
    SetBoxText(QString());
    ShowMainMode();
}

void Tenaxo::reportFilesNotFetched()
{
    // A run that left files behind is not reported as a success alone: the
    // user learns how many, where the log is, and may open the folder.
    // Nobody would answer in a command-line run; its report is on standard
    // error.
    const int n = run.filesNotFetched();
    if (n == 0 || CommandLineRun() || run.saveDir().isEmpty())
        return;
    const QString log = fs::shown(run.saveDir() + QStringLiteral("Error.bad"));
    const Answer a = Msg({ n == 1 ? QStringLiteral("1 file could not be fetched.")
                                  : QString::number(n) + QStringLiteral(" files could not be fetched."),
                             QStringLiteral("The run log names every one of them:"), log },
        Buttons::OpenFolderClose, QStringLiteral("Files not fetched"));
    if (a != Answer::Yes || run.programEnded())
        return;
    const QString folder = fs::native(run.saveDir());
    if (!folder.isEmpty() && fs::dirExists(run.saveDir()))
        shell().open(QDir::cleanPath(folder));
}

void Tenaxo::notePageScript()
{
    for (const QString& o : scriptOrigins(AppPath(QStringLiteral("Tenaxo.scr"))))
        run.notePageNamedOrigin(o);
}

void Tenaxo::allowUsersScriptOrigins()
{
    // Whatever led here (a plain Launch, or one after TenaxoThisSite!), the
    // script is judged by where its addresses came from: an origin that only
    // a page's script named stays without credentials, even in a script the
    // user edited afterwards; every other one the user wrote or kept.
    for (const QString& o : scriptOrigins(AppPath(QStringLiteral("Tenaxo.scr"))))
        if (!run.pageNamedOrigins().contains(o))
            HTTP1->allowCredentialsFor(o);
}

} // namespace tnx
