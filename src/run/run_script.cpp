#include "app/tenaxo.h"

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "run/text_lines.h"
#include "script/script_format.h"
#include "transfer/request_rules.h"

#include <QScopeGuard>

#include <algorithm>

namespace tnx {

namespace {

    // The run-time errors a walk can end in; they go to the caller, which
    // reports them titled with the description.
    RunError inputPastEnd()
    {
        return RunError(ErrorKind::InputPastEnd);
    }

    RunError invalidCall()
    {
        return RunError(ErrorKind::InvalidCall);
    }

    // The script as the runner reads it: a line at a time, so a script taken
    // from a huge page, or one huge value, costs no more than its longest line.
    // The reader closes the file whatever way the walk ends, so the next run
    // (or an editor) can open it again; a script replaced meanwhile is read on
    // as it was when the walk began.
    struct ScriptLines {
        explicit ScriptLines(const QString& path)
            : reader(fs::native(path))
        {
            if (!reader.isOpen())
                throw RunError(ErrorKind::FileNotFound);
        }
        bool next(QString* line)
        {
            if (reader.next(line))
                return true;
            if (reader.failed())
                throw RunError(ErrorKind::DeviceIO);
            return false;
        }
        TextLineReader reader;
    };

    // A keyword line: the whole line, in any case, is the keyword. Tested
    // without a lower-cased copy, since a line may be as long as a page.
    bool isKeyword(const QString& line, const char* keyword)
    {
        const QLatin1String k(keyword);
        return line.size() == k.size() && line.compare(k, Qt::CaseInsensitive) == 0;
    }

    // No address is this long; a value beyond it (a page's script can hold
    // anything) is refused before it is copied around as one.
    constexpr qsizetype kLongestValue = 64 * 1024;

    // The security questions look at the script as one text, its lines joined
    // with nothing between them: a word may run across a line end. Only the
    // last few characters of the text read so far are kept for that.
    bool scriptMentions(const QString& path, const QStringList& words)
    {
        ScriptLines lines(path);
        qsizetype longest = 0;
        for (const QString& w : words)
            longest = std::max(longest, w.size());
        QString tail;
        QString line;
        while (lines.next(&line)) {
            const QString joined = tail + line.left(longest);
            for (const QString& w : words)
                if (joined.contains(w) || line.contains(w))
                    return true;
            tail = (tail + line).right(longest - 1);
        }
        return false;
    }

    // The name a file is shown under: its local name, else the last part
    // of its address.
    QString shownFileName(const QString& localName, const QString& fileName, const QString& folderUrl)
    {
        if (!localName.isEmpty())
            return localName;
        if (!fileName.isEmpty())
            return fileName.section(QLatin1Char('/'), -1);
        return folderUrl.section(QLatin1Char('/'), -1);
    }

    // A script entry's value taken apart; a file's address is resolved against
    // the current site. Raises the run-time error a bad value ends in.
    void parseEntry(bool isSite, QString& valueLine, const QString& currentSite, script::Value* v, script::Resolved* r)
    {
        if (valueLine.size() > kLongestValue) {
            valueLine = valueLine.left(80) + QStringLiteral("...");
            throw RunError::about(ErrorKind::InvalidCall, QStringLiteral("the value is too long"));
        }
        // Sizes are 64-bit: a file over 2 GB is announced as it is.
        *v = script::parseValue(valueLine);
        if (isSite)
            return;
        // An absolute address has no site to lend it a "/": with none of
        // its own it cannot be split into folder and name.
        if (script::isAbsoluteFileValue(v->url) && !v->url.contains(QLatin1Char('/')))
            throw invalidCall();
        *r = script::resolveFileValue(currentSite, v->url);
    }

    // The file entries a walk will meet, read as the walk reads them: after
    // "tenaxoscript:", up to "endscript!", each keyword followed by its value.
    int countFileEntries(const QString& path)
    {
        ScriptLines lines(path);
        bool started = false;
        int files = 0;
        QString line;
        while (lines.next(&line) && !isKeyword(line, "endscript!")) {
            if (isKeyword(line, "tenaxoscript:"))
                started = true;
            const bool isFile = isKeyword(line, "file:");
            if (!started || (!isFile && !isKeyword(line, "site:")))
                continue;
            if (!lines.next(&line))
                break;
            files += isFile ? 1 : 0;
        }
        return files;
    }

    // The value line of a site or file entry, taken apart. False when the
    // entry cannot run: with logEntryErrors it is then counted and named like
    // any failed file, else its error goes to the caller.
    bool readEntry(
        Tenaxo& w, ScriptLines& lines, bool isSite, bool logEntryErrors, script::Value* v, script::Resolved* r)
    {
        QString valueLine;
        const bool hasValue = lines.next(&valueLine);
        try {
            if (!hasValue)
                throw inputPastEnd();
            parseEntry(isSite, valueLine, w.run.currentSite(), v, r);
            return true;
        } catch (const RunError& e) {
            if (!logEntryErrors)
                throw;
            w.NoteFileFailed(http::redactUrl(valueLine.trimmed()),
                QStringLiteral("script entry not run (") + e.text + QLatin1Char(')'));
            w.AppendErrorLog(QStringLiteral("Script entry not run (") + e.text + QStringLiteral("): ") + valueLine);
            return false;
        }
    }
} // namespace

void Tenaxo::RunScript()
{
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));
    // Whatever way the runner is left, an error included, no run is going on.
    auto notRunning = qScopeGuard([this] { run.setScriptRunning(false); });
    // A script taken from a page, or a run nobody watches: an entry that
    // cannot be used is written to the run log and the walk goes on with
    // the next one. Otherwise the error ends the walk and Launch shows it.
    // (Decided before the run's start clears searchActive.)
    const bool logEntryErrors = search.searchActive() || CommandLineRun();

    if (!beginScriptRun(scriptPath))
        return;
    if (!CommandLineRun() && !askSecurityQuestions(scriptPath))
        return;
    if (!walkScript(scriptPath, logEntryErrors))
        return;
    finishScriptRun();
}

bool Tenaxo::beginScriptRun(const QString& scriptPath)
{
    // A run stopped before it began keeps the log, with the cancel line
    // Stop The Run wrote there.
    run.setLoginPending(true);
    if (run.stopRequested())
        return false;
    // A fresh run: its own count of files not fetched, and every site may be
    // shown once again.
    run.resetFilesNotFetched();
    fetch.clearSitesShown();
    // Without a download folder there is no log of this run to clear, and a
    // file at the root of drive C is not the program's.
    const QString errorLog = fs::collapseBackslashes(run.saveDir() + QStringLiteral("\\Error.bad"));
    if (!run.saveDir().isEmpty() && fs::fileExists(errorLog))
        fs::removeFile(errorLog);
    // What this pass noted before the run (an unfinished page script, say)
    // belongs to the same run's log.
    for (const QString& line : run.passLog())
        AppendErrorLog(line);
    NormalizeTextFile(scriptPath);
    run.setLinkScriptNeeded(false);
    search.end();
    if (!CommandLineRun()) {
        Msg({ QStringLiteral("Your browser will display the site you're downloading from."), QString(),
                QStringLiteral("If you will be leaving it unattended, then please turn off"),
                QStringLiteral("java and javascript if you are concerned about privacy.") },
            Buttons::OK, QStringLiteral("Security Advice"));
        if (run.programEnded())
            return false;
    }
    SetCaption(QStringLiteral("Running Script..."));
    run.setScriptRunning(true);
    run.setConnectCheck(false);
    NormalizeTextFile(scriptPath);
    return true;
}

bool Tenaxo::askSecurityQuestions(const QString& scriptPath)
{
    // The questions look at the whole script as one text, lines joined
    // with nothing between them; the words are tested as written.
    if (scriptMentions(scriptPath, { QStringLiteral("msn"), QStringLiteral("microsoft") })) {
        const Answer a = Msg({ QStringLiteral("I notice that Microsoft is on your site list."), QString(),
                                 QStringLiteral("That's fine. In fact, I've written this program"),
                                 QStringLiteral("with Qt and GCC, on systems their tools run on too."), QString(),
                                 QStringLiteral("They did write the IE browser. Because they"),
                                 QStringLiteral("know all the back doors, do you still want their "),
                                 QStringLiteral("site to display while downloading, unattended?"), QString(),
                                 QStringLiteral("(You can still download even if you say no.)") },
            Buttons::YesNo, QStringLiteral("Security Check"));
        if (run.programEnded())
            return false;
        if (a == Answer::Yes)
            run.setMicrosoftSitesAllowed(true);
    }
    if (scriptMentions(scriptPath, { QStringLiteral("aol"), QStringLiteral("netscape") })) {
        const Answer a = Msg({ QStringLiteral("I notice that AOL is on your site list."), QString(),
                                 QStringLiteral("That's fine. In fact, my favourite browser"),
                                 QStringLiteral("has always been the Netscape Navigator."), QString(),
                                 QStringLiteral("Because AOL owns Netscape, who knows all"),
                                 QStringLiteral("the back doors, do you still want their site"),
                                 QStringLiteral("to display while downloading, unattended?"), QString(),
                                 QStringLiteral("(You can still download even if you say no.)") },
            Buttons::YesNo, QStringLiteral("Security Check"));
        if (run.programEnded())
            return false;
        if (a == Answer::Yes)
            run.setAolSitesAllowed(true);
    }
    return true;
}

bool Tenaxo::walkScript(const QString& scriptPath, bool logEntryErrors)
{
    // Commands and ticks run inside each fetch, so the stop and online tests
    // come before every line rather than after a fetch.
    ScriptLines lines(scriptPath);
    // The progress bar says which file of how many is arriving.
    run.beginWalk(countFileEntries(scriptPath));
    auto walkOver = qScopeGuard([this] { run.endWalk(); });
    bool started = false;
    QString line;
    // A person watching an unattended run in a terminal sees each file start.
    const bool announce = terminal.enabled() && CommandLineRun();
    for (;;) {
        if (run.programEnded() || run.stopRequested())
            return false;
        if (!run.online() || !lines.next(&line) || isKeyword(line, "endscript!"))
            return true;
        if (isKeyword(line, "tenaxoscript:"))
            started = true;
        const bool isSite = isKeyword(line, "site:");
        if (!started || (!isSite && !isKeyword(line, "file:")))
            continue;

        run.setSiteLine(isSite);
        if (!isSite)
            run.nextFile(); // counted even when its value cannot be used
        script::Value v;
        script::Resolved r;
        if (!readEntry(*this, lines, isSite, logEntryErrors, &v, &r))
            continue;
        run.setScriptFileSize(v.size);

        if (isSite) {
            run.setCurrentSite(v.url);
            run.setSiteVisitPending(true);
            continue;
        }
        FetchRequest fetchIt { r.folderUrl, r.fileName, v.localName, v.size };
        if (announce)
            terminal.fileStarts(run.fileNumber(), run.fileCount(), shownFileName(v.localName, r.fileName, r.folderUrl));
        FetchFile(fetchIt);
    }
}

void Tenaxo::finishScriptRun()
{
    // The walk ended: end of file, end keyword, or the connection gone.
    if (run.stopRequested())
        return;
    if (CommandLineRun()) {
        // A walk cut short by a lost connection left files unfetched.
        if (!run.online())
            NoteExitStatus(ExitStatus::NoConnection);
        DeleteRunningFlag();
        EndProgram();
        return;
    }
    if (!run.fileFetched()) {
        cancelInets(true);
        SleepMs(500);
        hide();
        if (!run.loginPending())
            Msg({ QStringLiteral("Please make sure you really are connected to the internet,"),
                    QStringLiteral("then run Tenaxo again.") },
                Buttons::OK, QStringLiteral("Can't log onto site."));
        if (run.programEnded())
            return;
        show();
        return;
    }
    if (!run.scriptMenuOpened()) {
        cmdQuit_Click();
        return;
    }
}

} // namespace tnx
