#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/clipboard.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/script_format.h"

#include <QPushButton>

namespace tnx {

namespace {

const QString kDefaultFolder = QStringLiteral("C:\\DownTnxo");

// A one-entry links script whose entry looks like a file is run; any other
// single link is followed as a page instead.
const char* const kFileMarkers[] = {".exe", ".gif", ".zip", ".tar", ".lzh", ".rar", ".wav", ".dat", ".mp",
                                    ".pdf", ".asa", ".psd", ".aif", ".asd", ".bm",  ".chm", ".ram", ".xls",
                                    ".doc", ".awd", ".swf", ".hlp", ".jpg", ".mid", ".cab"};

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

} // namespace

void Tenaxo::cmdLaunch_Click()
{
    // A. Preparation.
    run.stopRequested = false;
    run.passLog.clear();
    search.siteUrl = cutBefore(cutBefore(search.siteUrl, QLatin1Char('\r')), QLatin1Char('\n'));
    const bool grabReady = fs::writeAll(AppPath(QStringLiteral("GrabFile.scr")), "tenaxoscript:\r\nsite:\r\n");
    recorder.grabFirstUrl = true;
    if (isVisible())
        cmdHelp->setFocus();

    // B. A pasted in-page script keyword goes to Add a Site, which comes back
    // here with internalLaunch set; that nested Launch must not take the
    // shortcut again, or the two would call each other for ever.
    if (!page.internalLaunch) {
        const QString box = BoxText();
        const int eol = int(box.indexOf(QLatin1String("\r\n")));
        if (eol >= 0 && box.left(eol).toLower().contains(QLatin1String("tenaxoscript="))) {
            clipboard().setText(box);
            cmdSite_Click();
            return;
        }
    }

    // A run nobody watches cannot record or make its script in a program
    // folder it cannot write.
    if (!grabReady && CommandLineRun()) {
        LogUnattended({QStringLiteral("the program folder cannot be written: ") + fs::native(run.appDir)});
        NoteExitStatus(ExitStatus::FolderUnwritable);
        return;
    }

    // C. Offline.
    if (!run.online) {
        if (CommandLineRun()) {
            // Nobody can log on for an unattended run: it ends here.
            LogUnattended({QStringLiteral("no internet connection")});
            NoteExitStatus(ExitStatus::NoConnection);
            return;
        }
        Msg({QStringLiteral("This is strictly an off-line session. To use the launch command,"),
             QStringLiteral("you'll need to exit Tenaxo long enough to log onto the internet.")});
        return;
    }

    // D. Online: the demo offer when the user has no script of their own.
    run.launchedOnline = true;
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));
    if (!page.thisSiteMode && (!run.scriptMenuOpened || !fs::fileExists(scriptPath))) {
        const QStringList question = {QStringLiteral("Do you want to demo Tenaxo by downloading Quorvane's Lumaflux now?")};
        if (!run.scriptMenuOpened) {
            if (Msg(question, Buttons::YesNo, QStringLiteral("The script menu hasn't been opened.")) != Answer::Yes) {
                if (run.programEnded)
                    return;
                Msg({QStringLiteral("To use other scripts than Lumaflux, please work on a script and then launch it.")});
                return;
            }
            // The next tick runs TenaxoThisSite on the maker's site.
            clipboard().setText(addresses().makerSite);
            SetBoxText(addresses().makerSite);
            page.thisSitePending = true;
            return;
        }
        if (Msg(question, Buttons::YesNo, QStringLiteral("There is no script.")) != Answer::Yes) {
            if (run.programEnded)
                return;
            Msg({QStringLiteral("To use other scripts than Lumaflux, please create or import your own script.")});
            return;
        }
    }
    if (run.programEnded)
        return;
    // Running mode hides Launch and TenaxoThisSite, so no second run can
    // start while this one is prepared or running.
    ShowRunningMode();

    // E. The download folder. Nothing here raises: a folder that cannot be
    // made simply fails the Test.flg test.
    for (;;) {
        QString& folder = run.downloadFolder;
        if (folder.isEmpty())
            folder = kDefaultFolder;
        if (run.commandUrl.isEmpty()) {
            folder = Input({QStringLiteral("Where do you want me to save your downloads?")},
                           QStringLiteral("Please enter a new or existing folder"), folder);
            if (run.programEnded)
                return;
            if (folder.isEmpty()) {
                const Answer a = Msg({QStringLiteral("Since you didn't choose a directory, is C:\\DownTnxo ok?")},
                                     Buttons::YesNoCancel, QStringLiteral("Default path is C:\\DownTnxo"));
                if (run.programEnded)
                    return;
                if (a == Answer::No)
                    continue;
                if (a != Answer::Yes) {
                    ShowMainMode(); // H
                    return;
                }
                folder = kDefaultFolder;
            }
        }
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
        // A Test.flg of the user's own in that folder is left as it is: the
        // test then writes a hidden file of its own instead.
        const bool usersFlag = fs::entryExists(folder + QStringLiteral("Test.flg"));
        const QString testFlag = folder + (usersFlag ? QStringLiteral(".tnxtest.flg") : QStringLiteral("Test.flg"));
        fs::writeAll(testFlag, "This is a test.\r\n");
        SleepMs(1000);
        const bool works = fs::fileExists(testFlag);
        if (usersFlag)
            fs::removeFile(testFlag);
        if (!works && CommandLineRun()) {
            // Nobody can choose another folder, and saving anywhere else
            // would surprise whoever reads the run's files: the run ends.
            const QString shown = fs::native(folder).isEmpty() ? folder : fs::native(folder);
            LogUnattended({shown + QStringLiteral(" is not a functioning directory.")});
            NoteExitStatus(ExitStatus::FolderUnwritable);
            ShowMainMode(); // H
            return;
        }
        if (!works) {
            const Answer a = Msg({folder + QStringLiteral(" is not a functioning directory. Is the root of C:\\ ok?")},
                                 Buttons::YesNoCancel, QStringLiteral("Default path is C:\\"));
            if (run.programEnded)
                return;
            if (a == Answer::No)
                continue;
            if (a != Answer::Yes) {
                ShowMainMode(); // H
                return;
            }
            folder = QStringLiteral("C:\\");
        }
        const QString finalFlag = folder + QStringLiteral("Test.flg");
        if (!usersFlag && fs::fileExists(finalFlag))
            fs::removeFile(finalFlag);
        if (trimSpaces(run.commandUrl).size() >= 3)
            break;
        const Answer a = Msg({QStringLiteral("I will save your downloads in ") + folder.chopped(1) + QStringLiteral(". Is this ok?")},
                             Buttons::YesNoCancel, QStringLiteral("Confirm Save directory"));
        if (run.programEnded)
            return;
        if (a == Answer::Yes)
            break;
        if (a != Answer::No) {
            ShowMainMode(); // H
            return;
        }
    }
    run.targetDir = run.downloadFolder;
    run.saveDir = run.downloadFolder;

    // F, with G around it: from here on an error ends the Launch with a box
    // titled with its description; files fetched so far stay.
    QString errorText;
    try {
        if (page.thisSiteMode || page.internalLaunch) {
            run.scriptMenuOpened = true;
            run.linkScriptNeeded = true;
            if (!page.internalLaunch) {
                if (fs::fileExists(scriptPath))
                    RunScript();
                return;
            }
            FindSiteScript();
            if (run.programEnded)
                return;
            search.searchActive = false;
            run.scriptMenuOpened = false;
            if (run.linkScriptNeeded) {
                // No script ran: make one from the links the page search recorded.
                ShowScriptMode();
                QByteArray grabbed;
                fs::readAll(AppPath(QStringLiteral("GrabFile.scr")), &grabbed);
                const QStringList lines = script::splitLines(fromBytes(grabbed));
                QString text;
                int fileLines = 0;
                for (const QString& l : lines) {
                    text += l + QLatin1String("\r\n");
                    if (l.toLower().contains(QLatin1String("file:")))
                        ++fileLines;
                }
                text += QLatin1String("endscript!\r\n");
                fs::writeAll(scriptPath, toBytes(text));
                const QString last = lines.isEmpty() ? QString() : lines.last();
                if (fileLines == 1 && !page.thisSiteDone && !looksLikeFile(last)) {
                    // A page whose one link is not a file is a way to another
                    // page: follow it on the next tick. Only a repeat of the
                    // link followed last is not followed again.
                    clipboard().setText(last);
                    SetBoxText(last);
                    run.linkRunStarted = false;
                    if (last != run.lastFollowedLink)
                        page.thisSitePending = true;
                    run.lastFollowedLink = last;
                    page.thisSiteDone = true;
                    return;
                }
                if (!run.commandUrl.isEmpty()) {
                    if (!run.linkRunStarted) {
                        run.linkRunStarted = true;
                        ShowRunningMode();
                        RunScript();
                        if (run.programEnded)
                            return;
                    }
                    if (!page.thisSitePending) {
                        DeleteRunningFlag();
                        EndProgram();
                        return;
                    }
                } else {
                    Msg({QStringLiteral("There was not a script ready. I have made one from the"),
                         QStringLiteral("links on the page(s). Please edit and launch, if you wish.")});
                    if (run.programEnded)
                        return;
                    OpenScriptEditor();
                }
            }
            if (run.commandUrl.isEmpty())
                ShowScriptMode();
            SetCaption(QString());
            return;
        }

        // Plain runs.
        search.searchActive = false;
        if (search.scriptFound) {
            BuildDemoScript();
            RunScript();
        } else if (!fs::fileExists(scriptPath)) {
            Msg({QStringLiteral("Please create or import your script and try again.")});
            ShowMainMode();
            return;
        } else {
            RunScript();
        }
        if (run.programEnded)
            return;
        // A stopped run is not done: Stop The Run has told the user so and
        // gone back to the main screen already.
        if (run.stopRequested)
            return;
        Msg({QStringLiteral("Your script is done")});
        SetBoxText(QString());
        ShowMainMode();
        return;
    } catch (const RunError& e) {
        errorText = e.text;
    } catch (const std::exception& e) {
        errorText = QString::fromLocal8Bit(e.what());
    }

    // G.
    if (run.programEnded)
        return;
    const QStringList lines = {QStringLiteral("You can run Tenaxo again to pick up the files you may have missed.")};
    if (run.commandUrl.isEmpty()) {
        Msg(lines, Buttons::OK, errorText);
    } else {
        // Nobody is at the keyboard in a command-line run: the run log gets
        // it, and the files the run did not reach count as failed.
        LogUnattended(QStringList{errorText} + lines);
        NoteExitStatus(ExitStatus::FilesFailed);
    }
    ShowMainMode();
}

} // namespace tnx
