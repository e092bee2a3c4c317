#include "app/tenaxo.h"

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/script_format.h"

#include <limits>

namespace tnx {

namespace {

// The run-time errors a walk can end in; they go to the caller, which
// reports them titled with the description.
RunError inputPastEnd()
{
    return RunError(62, QStringLiteral("Input past end of file"));
}

RunError invalidCall()
{
    return RunError(5, QStringLiteral("Invalid procedure call or argument"));
}

RunError overflow()
{
    return RunError(6, QStringLiteral("Overflow"));
}

// The script as the runner reads it. It is read into memory whole, so the
// file is never held open: whatever way the run ends, the next run (or an
// editor) can open it again.
QStringList readScriptLines(const QString& path)
{
    QByteArray data;
    if (!fs::readAll(path, &data))
        throw RunError(53, QStringLiteral("File not found"));
    return script::splitLines(fromBytes(data));
}

} // namespace

void Tenaxo::RunScript()
{
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));

    // Start of a run.
    const QString errorLog = fs::collapseBackslashes(run.saveDir + QStringLiteral("\\Error.bad"));
    if (fs::fileExists(errorLog))
        fs::removeFile(errorLog);
    // What this pass noted before the run (an unfinished page script, say)
    // belongs to the same run's log.
    for (const QString& line : run.passLog)
        AppendErrorLog(line);
    run.loginPending = true;
    if (run.stopRequested) {
        run.scriptRunning = false;
        return;
    }
    NormalizeTextFile(scriptPath);
    run.linkScriptNeeded = false;
    search.searchActive = false;
    if (run.commandUrl.isEmpty()) {
        Msg({QStringLiteral("Your browser will display the site you're downloading from."), QString(),
             QStringLiteral("If you will be leaving it unattended, then please turn off"),
             QStringLiteral("java and javascript if you are concerned about privacy.")},
            Buttons::OK, QStringLiteral("Security Advice"));
        if (run.programEnded)
            return;
    }
    SetCaption(QStringLiteral("Running Script..."));
    run.scriptRunning = true;
    run.connectCheck = false;
    NormalizeTextFile(scriptPath);

    if (run.commandUrl.isEmpty()) {
        // The questions look at the whole script as one text, lines joined
        // with nothing between them; the words are tested as written.
        const QString joined = readScriptLines(scriptPath).join(QString());
        if (joined.contains(QLatin1String("msn")) || joined.contains(QLatin1String("microsoft"))) {
            const Answer a = Msg({QStringLiteral("I notice that Microsoft is on your site list."), QString(),
                                  QStringLiteral("That's fine. In fact, I've written this program"),
                                  QStringLiteral("with Qt and GCC, on systems their tools run on too."), QString(),
                                  QStringLiteral("They did write the IE browser. Because they"),
                                  QStringLiteral("know all the back doors, do you still want their "),
                                  QStringLiteral("site to display while downloading, unattended?"), QString(),
                                  QStringLiteral("(You can still download even if you say no.)")},
                                 Buttons::YesNo, QStringLiteral("Security Check"));
            if (run.programEnded)
                return;
            if (a == Answer::Yes)
                run.microsoftSitesAllowed = true;
        }
        if (joined.contains(QLatin1String("aol")) || joined.contains(QLatin1String("netscape"))) {
            const Answer a = Msg({QStringLiteral("I notice that AOL is on your site list."), QString(),
                                  QStringLiteral("That's fine. In fact, my favourite browser"),
                                  QStringLiteral("has always been the Netscape Navigator."), QString(),
                                  QStringLiteral("Because AOL owns Netscape, who knows all"),
                                  QStringLiteral("the back doors, do you still want their site"),
                                  QStringLiteral("to display while downloading, unattended?"), QString(),
                                  QStringLiteral("(You can still download even if you say no.)")},
                                 Buttons::YesNo, QStringLiteral("Security Check"));
            if (run.programEnded)
                return;
            if (a == Answer::Yes)
                run.aolSitesAllowed = true;
        }
    }

    // The walk. Commands and ticks run inside each fetch, so the stop and
    // online tests come before every line rather than after a fetch.
    const QStringList lines = readScriptLines(scriptPath);
    bool started = false;
    int next = 0;
    for (;;) {
        if (run.programEnded)
            return;
        if (run.stopRequested) {
            run.scriptRunning = false;
            return;
        }
        if (!run.online)
            break;
        if (next >= lines.size())
            break;
        const QString line = lines.at(next++);
        if (script::isKeyword(line, "endscript!"))
            break;
        if (script::isKeyword(line, "tenaxoscript:"))
            started = true;
        const bool isSite = script::isKeyword(line, "site:");
        if (!started || (!isSite && !script::isKeyword(line, "file:")))
            continue;

        run.siteLine = isSite;
        if (next >= lines.size())
            throw inputPastEnd();
        const script::Value v = script::parseValue(lines.at(next++));
        if (v.size > std::numeric_limits<qint32>::max() || v.size < std::numeric_limits<qint32>::min())
            throw overflow();
        run.scriptFileSize = v.size;

        if (isSite) {
            run.currentSite = v.url;
            run.siteVisitPending = true;
            continue;
        }
        // An absolute address has no site to lend it a "/": with none of its
        // own it cannot be split into folder and name.
        if (script::isAbsoluteFileValue(v.url) && !v.url.contains(QLatin1Char('/')))
            throw invalidCall();
        const script::Resolved r = script::resolveFileValue(run.currentSite, v.url);
        QString fileName = r.fileName;
        QString folderUrl = r.folderUrl;
        QString localName = v.localName;
        FetchFile(fileName, folderUrl, localName);
    }

    // End of the walk: end of file, end keyword, or the connection gone.
    if (run.stopRequested) {
        run.scriptRunning = false;
        return;
    }
    if (!run.commandUrl.isEmpty()) {
        // A walk cut short by a lost connection left files unfetched.
        if (!run.online)
            NoteExitStatus(ExitStatus::NoConnection);
        DeleteRunningFlag();
        EndProgram();
        return;
    }
    if (!run.fileFetched) {
        CancelInets(true);
        SleepMs(500);
        hide();
        if (!run.loginPending)
            Msg({QStringLiteral("Please make sure you really are connected to the internet,"),
                 QStringLiteral("then run Tenaxo again.")},
                Buttons::OK, QStringLiteral("Can't log onto site."));
        if (run.programEnded)
            return;
        show();
        run.scriptRunning = false;
        return;
    }
    if (!run.scriptMenuOpened) {
        cmdQuit_Click();
        return;
    }
    run.scriptRunning = false;
}

} // namespace tnx
