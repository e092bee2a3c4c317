// Site script discovery: a page's embedded script, "moved" pointers and
// redirect links, and the search for the demo product's current site.
#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "run/text_lines.h"
#include "script/script_format.h"
#include "script/url_functions.h"
#include "transfer/transfer_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstdio>
#include <functional>

namespace tnx {

namespace {

    constexpr int kCandidateLimit = 12;
    constexpr qint64 kDemoBitmapBytes = 24680;

    QString stageText(const char* line)
    {
        return QStringLiteral("Searching For a valid Lumaflux Site...\r\n\r\n") + QString::fromLatin1(line);
    }

    // The address from its start up to, not including, `end`; false when `end`
    // does not follow it. The start is found in `found`, which is `line` or its
    // lower-case copy of the same length; the address is taken from `line` as
    // written, its scheme and host in lower case.
    bool cutAddress(const QString& line, const QString& found, QChar end, QString* out)
    {
        const qsizetype from = findWebAddress(found);
        if (from < 0)
            return false;
        const qsizetype to = line.indexOf(end, from);
        if (to < 0)
            return false;
        *out = lowerSchemeAndHost(line.mid(from, to - from));
        return true;
    }

    // What copying a page's script found: whether the end keyword was still
    // to come when the page ended, whether a whole script was copied, and
    // whether every line was written.
    struct ScriptCopy {
        bool inside = false;
        bool complete = false;
        bool written = true;
    };

    // The lines from the start keyword through the end keyword, each ended
    // with CR LF; the script file proper is not touched here.
    ScriptCopy copyScriptLines(TextLineReader& reader, QFile& out)
    {
        ScriptCopy copy;
        QString line;
        while (reader.next(&line)) {
            if (line.contains(QLatin1String("tenaxoscript:"), Qt::CaseInsensitive))
                copy.inside = true;
            if (!copy.inside)
                continue;
            copy.written = copy.written && out.write(toBytes(line)) >= 0 && out.write("\r\n", 2) == 2;
            if (line.contains(QLatin1String("endscript!"), Qt::CaseInsensitive)) {
                copy.complete = true;
                copy.inside = false;
            }
        }
        copy.written = copy.written && out.flush() && !reader.failed();
        return copy;
    }

    // The new script takes the old one's name in one rename; a page that
    // could not be read, or a script that could not be written, is thrown
    // and the new file removed.
    void replaceScriptFile(QFile& out, const QString& scriptNative, const TextLineReader& reader, bool written)
    {
        out.close();
        if (written
            && ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(scriptNative).constData())
                == 0)
            return;
        out.remove();
        if (reader.failed())
            throw RunError::about(ErrorKind::PathFileAccess, QStringLiteral("redirect.htm"));
        throw RunError::about(ErrorKind::PathFileAccess, QStringLiteral("Tenaxo.scr"));
    }

} // namespace

bool Tenaxo::DemoBitmapComplete()
{
    // The size alone decides; the file is not read.
    return fs::fileSize(AppPath(QStringLiteral("tenaxo.bmp"))) == kDemoBitmapBytes;
}

void Tenaxo::ExtractPageScript()
{
    // The page as saved by the search, its line ends made uniform first.
    search.setScriptExtracted(false);
    const QString page = AppPath(QStringLiteral("redirect.htm"));
    NormalizeTextFile(page);
    SleepMs(500);

    // The script goes line by line into a new file that replaces
    // Tenaxo.scr only once the whole page has been read: a page that cannot
    // be read, or a script that cannot be written, leaves the old script as
    // it was (and not run in the new one's place).
    TextLineReader reader(fs::native(page));
    if (!reader.isOpen())
        throw RunError::about(ErrorKind::PathFileAccess, QStringLiteral("redirect.htm"));
    const RunError cantWrite = RunError::about(ErrorKind::PathFileAccess, QStringLiteral("Tenaxo.scr"));
    const QString scriptNative = fs::native(AppPath(QStringLiteral("Tenaxo.scr")));
    if (scriptNative.isEmpty() || QFileInfo(scriptNative).isDir())
        throw cantWrite;
    const QFileInfo target(scriptNative);
    QFile out(target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tnxnew"));
    out.remove();
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw cantWrite;
    const ScriptCopy copy = copyScriptLines(reader, out);
    replaceScriptFile(out, scriptNative, reader, copy.written);
    search.setScriptExtracted(copy.complete);

    // A script cut short, or none at all, is told (OK only); in a
    // command-line run it goes to the run log.
    if (copy.inside)
        TellOrLog({ QStringLiteral("Script was not fully retrieved; "),
            QStringLiteral("Script must end with:  endscript!") });
    else if (!search.scriptExtracted())
        TellOrLog(
            { QStringLiteral("Script was not retrieved; "), QStringLiteral("Script must start with:  tenaxoscript:") });
}

void Tenaxo::FindSiteScript()
{
    SiteSearch s;
    if (!beginSiteSearch(s))
        return;
    // Each pass fetches the stage's page, follows a "moved" pointer on it as a
    // new pass, and otherwise ends the stage: on to the next stage, the next
    // search hit, or the end of the search.
    for (;;) {
        if (run.stopRequested())
            return;
        if (!removeOldBitmap())
            return;
        SiteSearch::Flow flow = fetchStagePages(s);
        if (flow == SiteSearch::Flow::On)
            flow = scanPageForPointers(s);
        if (flow == SiteSearch::Flow::On)
            flow = endSearchStage(s);
        if (flow == SiteSearch::Flow::On)
            flow = takeNextSearchHit(s);
        if (flow == SiteSearch::Flow::Done)
            return;
    }
}

bool Tenaxo::beginSiteSearch(SiteSearch& s)
{
    // Everything the search fetches lands beside the program; the download
    // folder is given back once the search succeeds.
    SetCaption(QString());
    search.begin();
    s.quiet = search.quietSearch();
    s.savedTarget = run.targetDir();
    run.setTargetDir(fs::collapseBackslashes(run.appDir() + QLatin1Char('\\')));

    if (page.thisSiteMode()) {
        // A page run searches only the page the user gave.
        search.setPageName(QString());
        s.stage = SiteSearch::Stage::Page;
    } else {
        // The demo search starts from the maker's own site.
        showSearchStage(s, "   ...starting from main site...");
        search.lookAt(addresses().makerSite, QStringLiteral("index.html"));
        s.stage = SiteSearch::Stage::MainSite;
    }
    return !run.stopRequested();
}

void Tenaxo::showSearchStage(const SiteSearch& s, const char* line)
{
    if (!s.quiet)
        SetBoxText(stageText(line));
}

bool Tenaxo::reportSearchError(const RunError& e)
{
    SetBoxText(QStringLiteral("Err#") + QString::number(e.number) + QLatin1Char(' ') + e.text);
    return !run.stopRequested();
}

bool Tenaxo::searchStep(const std::function<void()>& body)
{
    try {
        body();
    } catch (const RunError& e) {
        return reportSearchError(e);
    }
    return true;
}

bool Tenaxo::searchFetch(QString& fileName, const QString& localName, FetchKind kind)
{
    return searchStep([&] {
        // A local name given here is the program's own choice.
        FetchRequest r { search.siteUrl(), fileName, localName };
        r.kind = localName.isEmpty() ? kind : FetchKind::ProgramNamed;
        r.maxBytes = transfer::kPageLimit;
        const FetchOutcome out = FetchFile(r);
        fileName = out.fileName;
        search.setSiteUrl(out.folderUrl);
    });
}

bool Tenaxo::searchFetchPage(const QString& localName)
{
    QString name = search.pageName();
    const bool goOn = searchFetch(name, localName);
    search.setPageName(name);
    return goOn;
}

bool Tenaxo::searchFetchBitmap()
{
    QString bmp = QStringLiteral("tenaxo.bmp");
    return searchFetch(bmp, QString(), FetchKind::ProgramNamed);
}

bool Tenaxo::removeOldBitmap()
{
    // A bitmap left from an earlier pass must not pass for this one's.
    const QString bitmap = AppPath(QStringLiteral("tenaxo.bmp"));
    if (fs::entryExists(bitmap) && !fs::removeFile(bitmap))
        return reportSearchError(RunError::about(ErrorKind::PathFileAccess, QStringLiteral("tenaxo.bmp")));
    return true;
}

SiteSearch::Flow Tenaxo::fetchStagePages(SiteSearch& s)
{
    using Flow = SiteSearch::Flow;
    if (s.stage == SiteSearch::Stage::Page)
        return searchFetchPage(QStringLiteral("redirect.htm")) ? Flow::On : Flow::Done;

    // Every other stage first tries the page itself and the bitmap beside it.
    if (!searchFetchPage(QString()) || !searchFetchBitmap())
        return Flow::Done;
    if (DemoBitmapComplete()) {
        succeedSiteSearch(s);
        return Flow::Done;
    }
    if (s.stage == SiteSearch::Stage::MainSite) {
        // The main site's page is not scanned: the search goes on from the
        // launch site.
        showSearchStage(s, "   ...starting from launch site...");
        search.lookAt(addresses().launchSite, QStringLiteral("flux.htm"));
        if (run.stopRequested())
            return Flow::Done;
        s.stage = SiteSearch::Stage::LaunchSite;
        return Flow::Again;
    }
    // The page again, under the name the scan reads.
    return searchFetchPage(QStringLiteral("redirect.htm")) ? Flow::On : Flow::Done;
}

bool Tenaxo::readSearchPage(const std::function<bool(const QString&)>& eachLine)
{
    // The page is read a line at a time, twice at most, and the keyword tests
    // make no copies of a line: a page of any size costs about twice its
    // longest line.
    TextLineReader reader(fs::native(AppPath(QStringLiteral("redirect.htm"))));
    QString line;
    while (reader.isOpen() && reader.next(&line))
        if (!eachLine(line))
            return true;
    if (!reader.isOpen() || reader.failed())
        return reportSearchError(RunError::about(ErrorKind::PathFileAccess, QStringLiteral("redirect.htm")));
    return true;
}

bool Tenaxo::followPointer(SiteSearch& s, const QString& line, const QString& found)
{
    search.setPageName(QString());
    ++s.candidates;
    if (s.candidates > kCandidateLimit) {
        s.endStage = true;
        return false;
    }
    QString address;
    if (!cutAddress(line, found, QLatin1Char('"'), &address)) {
        if (!reportSearchError(RunError(ErrorKind::InvalidCall, QStringLiteral("No address on the line")))) {
            s.endStage = true;
            return false;
        }
        return true;
    }
    // The page it is on already (its host may be spelt otherwise).
    if (address == lowerSchemeAndHost(search.siteUrl()))
        return true;
    search.setSiteUrl(address);
    s.newPass = true;
    return false;
}

SiteSearch::Flow Tenaxo::scanPageForPointers(SiteSearch& s)
{
    using Flow = SiteSearch::Flow;
    search.newPage();
    s.newPass = false;
    s.endStage = false;
    const QString redirectPage = AppPath(QStringLiteral("redirect.htm"));
    if (!fs::entryExists(redirectPage))
        return Flow::On;
    if (!searchStep([&] { NormalizeTextFile(redirectPage); }))
        return Flow::Done;

    // Links are recorded, the script and redirect keywords noted, and the
    // first "TENAXOSITE=" pointer to another address is followed.
    bool recordStopped = false;
    const bool goOn = readSearchPage([&](const QString& line) {
        if (line.contains(QLatin1String("<a href"), Qt::CaseInsensitive)) {
            if (!searchStep([&] { RecordGrab(line); })) {
                s.endStage = true;
                recordStopped = true;
                return false;
            }
        }
        if (line.contains(QLatin1String("tenaxoscript:"), Qt::CaseInsensitive))
            search.notePageScript();
        if (line.contains(QLatin1String("redirect"), Qt::CaseInsensitive))
            search.notePageRedirect();
        if (line.contains(QLatin1String("TENAXOSITE="), Qt::CaseInsensitive) && holdsWebAddress(line))
            return followPointer(s, line, line);
        return true;
    });
    if (recordStopped || !goOn)
        return Flow::Done;
    if (run.stopRequested() && !s.newPass && !s.endStage)
        return Flow::Done;

    // A redirecting page without a script: its "CLICK HERE" links are
    // pointers too, their "http://" found in any case.
    if (!s.newPass && !s.endStage && !search.pageHasScript() && search.pageHasRedirect()) {
        const bool goOn2 = readSearchPage([&](const QString& line) {
            if (!line.contains(QLatin1String("CLICK HERE"), Qt::CaseInsensitive))
                return true;
            const QString lower = lowerSameLength(line);
            if (!holdsWebAddress(lower))
                return true;
            return followPointer(s, line, lower);
        });
        if (!goOn2)
            return Flow::Done;
    }
    // A pointer followed is a new pass of the same stage on its address.
    return s.newPass ? Flow::Again : Flow::On;
}

SiteSearch::Flow Tenaxo::endSearchStage(SiteSearch& s)
{
    using Flow = SiteSearch::Flow;
    using Stage = SiteSearch::Stage;
    if (s.stage != Stage::Page && DemoBitmapComplete()) {
        succeedSiteSearch(s);
        return Flow::Done;
    }
    switch (s.stage) {
    case Stage::Page:
        // A page run ends with the page: its script, if it has a whole one,
        // runs; otherwise Launch makes one from the links recorded.
        if (search.pageHasScript()) {
            if (!searchStep([this] { ExtractPageScript(); }))
                return Flow::Done;
            if (search.scriptExtracted())
                searchStep([this] { RunScript(); });
        }
        return Flow::Done;
    case Stage::LaunchSite:
        if (DemoBitmapComplete()) {
            succeedSiteSearch(s);
            return Flow::Done;
        }
        showSearchStage(s, "   ...starting from short URL...");
        search.lookAt(addresses().shortUrl, QString());
        if (run.stopRequested())
            return Flow::Done;
        s.stage = Stage::ShortUrl;
        return Flow::Again;
    case Stage::ShortUrl:
        if (DemoBitmapComplete()) {
            succeedSiteSearch(s);
            return Flow::Done;
        }
        return askSearchEngine(s) ? Flow::On : Flow::Done;
    case Stage::SearchResult:
        if (DemoBitmapComplete()) {
            succeedSiteSearch(s);
            return Flow::Done;
        }
        return Flow::On;
    case Stage::MainSite:
        return Flow::On;
    }
    return Flow::On;
}

bool Tenaxo::askSearchEngine(SiteSearch& s)
{
    // The last resort: a search engine's hits become candidates one by one.
    showSearchStage(s, "   ...looking up site on Altavista...");
    search.lookAt(addresses().searchUrl, QString());
    if (run.stopRequested())
        return false;
    if (!searchFetchPage(QStringLiteral("result.htm")))
        return false;
    const QString result = AppPath(QStringLiteral("result.htm"));
    s.resultLines.clear();
    s.nextHit = 0;
    if (!searchStep([&] { NormalizeTextFile(result); }))
        return false;
    QByteArray bytes;
    if (fs::readAll(result, &bytes))
        s.resultLines = script::splitLines(fromBytes(bytes));
    else if (!reportSearchError(RunError::about(ErrorKind::PathFileAccess, QStringLiteral("result.htm"))))
        return false;
    return true;
}

SiteSearch::Flow Tenaxo::takeNextSearchHit(SiteSearch& s)
{
    using Flow = SiteSearch::Flow;
    if (run.stopRequested())
        return Flow::Done;
    while (s.nextHit < s.resultLines.size()) {
        const QString& line = s.resultLines.at(s.nextHit++);
        const QString lower = lowerSameLength(line);
        const QString upper = line.toUpper();
        if (!upper.contains(QLatin1String("<I>LUMAFLUX AND OTHER GOOD STUFF</I>"))
            || upper.contains(QLatin1String("ALTAVISTA")) || !holdsWebAddress(lower))
            continue;
        QString address;
        if (!cutAddress(line, lower, QLatin1Char(' '), &address)) {
            if (!reportSearchError(RunError(ErrorKind::InvalidCall, QStringLiteral("No address on the search hit"))))
                return Flow::Done;
            continue;
        }
        search.lookAt(address, QString());
        s.stage = SiteSearch::Stage::SearchResult;
        return Flow::Again;
    }
    // The end of the result page: success with a complete bitmap, otherwise
    // the search has failed.
    if (run.stopRequested())
        return Flow::Done;
    if (DemoBitmapComplete())
        succeedSiteSearch(s);
    else if (!run.stopRequested())
        failSiteSearch();
    return Flow::Done;
}

void Tenaxo::succeedSiteSearch(const SiteSearch& s)
{
    if (run.stopRequested())
        return;
    run.setTargetDir(s.savedTarget);
    search.succeed();
}

void Tenaxo::failSiteSearch()
{
    SetBoxText(QStringLiteral("Search failed For a valid Lumaflux Site."));
    Msg({ QStringLiteral("I can't find the Lumaflux Site."), QStringLiteral("Please check to make sure that you"),
        QStringLiteral("are really logged onto the internet."), QStringLiteral("If you are, then you'll need to do"),
        QStringLiteral("your own search to find the site."),
        QStringLiteral("Phrases to try are: Quorvane, Quorvane's Tenaxo,"), QStringLiteral("Lumaflux, \"light mixer\""),
        QString() });
    search.noScriptFound();
    cmdStopTheRun_Click();
}

} // namespace tnx
