// Site script discovery: a page's embedded script, "moved" pointers and
// redirect links, and the search for the demo product's current site.
#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "run/text_lines.h"
#include "script/script_format.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <functional>

namespace tnx {

namespace {

    enum class Stage { Page, MainSite, LaunchSite, ShortUrl, SearchResult };

    constexpr int kCandidateLimit = 12;
    constexpr qint64 kDemoBitmapBytes = 24680;

    // Error numbers shown after "Err#".
    constexpr int kErrNoAddress = 5;
    constexpr int kErrFileAccess = 75;

    QString stageText(const char* line)
    {
        return QStringLiteral("Searching For a valid Lumaflux Site...\r\n\r\n") + QString::fromLatin1(line);
    }

    // Where an address starts in `line`: the first "http://" or "https://",
    // both as written in lower case; -1 when the line holds neither.
    qsizetype addressStart(const QString& line)
    {
        const qsizetype a = line.indexOf(QLatin1String("http://"));
        const qsizetype b = line.indexOf(QLatin1String("https://"));
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        return std::min(a, b);
    }

    // The address from its start up to, not including, `end`; false when `end`
    // does not follow it.
    bool cutAddress(const QString& line, QChar end, QString* out)
    {
        const qsizetype from = addressStart(line);
        if (from < 0)
            return false;
        const qsizetype to = line.indexOf(end, from);
        if (to < 0)
            return false;
        *out = line.mid(from, to - from);
        return true;
    }

} // namespace

bool Tenaxo::DemoBitmapComplete()
{
    // The size alone decides; the file is not read.
    return fs::fileSize(AppPath(QStringLiteral("tenaxo.bmp"))) == kDemoBitmapBytes;
}

void Tenaxo::ExtractPageScript()
{
    // 1.
    search.scriptExtracted = false;
    const QString page = AppPath(QStringLiteral("redirect.htm"));
    NormalizeTextFile(page);
    SleepMs(500);

    // 2, 3. The script goes line by line into a new file that replaces
    // Tenaxo.scr only once the whole page has been read: a page that cannot
    // be read, or a script that cannot be written, leaves the old script as
    // it was (and not run in the new one's place).
    TextLineReader reader(fs::native(page));
    if (!reader.isOpen())
        throw RunError(kErrFileAccess, QStringLiteral("Path/File access error: redirect.htm"));
    const RunError cantWrite(kErrFileAccess, QStringLiteral("Path/File access error: Tenaxo.scr"));
    const QString scriptNative = fs::native(AppPath(QStringLiteral("Tenaxo.scr")));
    if (scriptNative.isEmpty() || QFileInfo(scriptNative).isDir())
        throw cantWrite;
    const QFileInfo target(scriptNative);
    QFile out(target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tnxnew"));
    out.remove();
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw cantWrite;
    bool inside = false;
    bool complete = false;
    bool written = true;
    QString line;
    while (reader.next(&line)) {
        if (line.contains(QLatin1String("tenaxoscript:"), Qt::CaseInsensitive))
            inside = true;
        if (inside) {
            written = written && out.write(toBytes(line)) >= 0 && out.write("\r\n", 2) == 2;
            if (line.contains(QLatin1String("endscript!"), Qt::CaseInsensitive)) {
                complete = true;
                inside = false;
            }
        }
    }
    written = written && out.flush() && !reader.failed();
    out.close();
    if (!written
        || ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(scriptNative).constData()) != 0) {
        out.remove();
        if (reader.failed())
            throw RunError(kErrFileAccess, QStringLiteral("Path/File access error: redirect.htm"));
        throw cantWrite;
    }
    search.scriptExtracted = complete;

    // 4. OK-only messages; in a command-line run they go to the run log.
    if (inside)
        TellOrLog({ QStringLiteral("Script was not fully retrieved; "),
            QStringLiteral("Script must end with:  endscript!") });
    else if (!search.scriptExtracted)
        TellOrLog(
            { QStringLiteral("Script was not retrieved; "), QStringLiteral("Script must start with:  tenaxoscript:") });
}

void Tenaxo::FindSiteScript()
{
    const Addresses& addr = addresses();
    const bool quiet = search.quietSearch;
    auto stopped = [this] { return run.stopRequested; };
    auto show = [this, quiet](const char* line) {
        if (!quiet)
            SetBoxText(stageText(line));
    };
    // A failing step is reported in the text box; the search goes on with
    // the next step unless a stop was requested. Returns false on a stop.
    auto report = [this](int number, const QString& description) {
        SetBoxText(QStringLiteral("Err#") + QString::number(number) + QLatin1Char(' ') + description);
        return !run.stopRequested;
    };
    auto step = [&report](const std::function<void()>& body) {
        try {
            body();
        } catch (const RunError& e) {
            return report(e.number, e.text);
        }
        return true;
    };
    // A local name given here is the program's own choice; a page fetched
    // without one is saved under the name its address gives, never over one
    // of the program's own files.
    auto fetch = [this, &step](QString& fileName, const QString& localName, bool programNamed = false) {
        return step([&] {
            QString local = localName;
            this->fetch.programNamed = programNamed || !local.isEmpty();
            FetchFile(fileName, search.siteUrl, local);
            this->fetch.programNamed = false;
        });
    };
    auto fetchBitmap = [&] {
        QString bmp = QStringLiteral("tenaxo.bmp");
        return fetch(bmp, QString(), true);
    };

    // 1. Start.
    SetCaption(QString());
    search.searchActive = true;
    search.scriptFound = false;
    const QString savedTarget = run.targetDir;
    run.targetDir = fs::collapseBackslashes(run.appDir + QLatin1Char('\\'));
    int candidates = 0;

    Stage stage;
    if (page.thisSiteMode) {
        // 2.
        search.pageName.clear();
        if (stopped())
            return;
        stage = Stage::Page;
    } else {
        // 3.
        show("   ...starting from main site...");
        search.siteUrl = addr.makerSite;
        search.pageName = QStringLiteral("index.html");
        if (stopped())
            return;
        stage = Stage::MainSite;
    }

    // The search engine's hits, read once; `nextHit` is the line after the
    // one that gave the current candidate.
    QStringList resultLines;
    qsizetype nextHit = 0;

    auto succeed = [&] {
        if (stopped())
            return;
        search.scriptFound = true;
        run.targetDir = savedTarget;
        search.searchActive = false;
    };
    auto fail = [&] {
        SetBoxText(QStringLiteral("Search failed For a valid Lumaflux Site."));
        Msg({ QStringLiteral("I can't find the Lumaflux Site."), QStringLiteral("Please check to make sure that you"),
            QStringLiteral("are really logged onto the internet."),
            QStringLiteral("If you are, then you'll need to do"), QStringLiteral("your own search to find the site."),
            QStringLiteral("Phrases to try are: Quorvane, Quorvane's Tenaxo,"),
            QStringLiteral("Lumaflux, \"light mixer\""), QString() });
        search.scriptFound = false;
        cmdStopTheRun_Click();
    };
    // 12. The next search hit becomes the candidate of a search-result pass.
    // False when the result page has no further hit.
    auto takeNextHit = [&]() -> bool {
        while (nextHit < resultLines.size()) {
            const QString line = resultLines.at(nextHit++).toLower();
            const QString upper = line.toUpper();
            if (!upper.contains(QLatin1String("<I>LUMAFLUX AND OTHER GOOD STUFF</I>"))
                || upper.contains(QLatin1String("ALTAVISTA")) || addressStart(line) < 0)
                continue;
            QString address;
            if (!cutAddress(line, QLatin1Char(' '), &address)) {
                if (!report(kErrNoAddress, QStringLiteral("No address on the search hit")))
                    return false;
                continue;
            }
            search.siteUrl = address;
            search.pageName.clear();
            return true;
        }
        return false;
    };
    // 11. The search engine stage; true when a search-result pass follows.
    auto searchEngine = [&]() -> bool {
        show("   ...looking up site on Altavista...");
        search.siteUrl = addr.searchUrl;
        search.pageName.clear();
        if (stopped())
            return false;
        if (!fetch(search.pageName, QStringLiteral("result.htm")))
            return false;
        const QString result = AppPath(QStringLiteral("result.htm"));
        resultLines.clear();
        nextHit = 0;
        if (!step([&] { NormalizeTextFile(result); }))
            return false;
        QByteArray bytes;
        if (fs::readAll(result, &bytes)) {
            resultLines = script::splitLines(fromBytes(bytes));
        } else if (!report(kErrFileAccess, QStringLiteral("Path/File access error: result.htm"))) {
            return false;
        }
        return true;
    };
    // The end of the result page: success with a complete bitmap, otherwise
    // the search has failed.
    auto endOfResults = [&] {
        if (DemoBitmapComplete())
            succeed();
        else if (!stopped())
            fail();
    };

    for (;;) {
        // Every pass: a stop ends the search; an old bitmap goes.
        if (stopped())
            return;
        const QString bitmap = AppPath(QStringLiteral("tenaxo.bmp"));
        if (fs::entryExists(bitmap) && !fs::removeFile(bitmap)) {
            if (!report(kErrFileAccess, QStringLiteral("Path/File access error: tenaxo.bmp")))
                return;
        }

        if (stage == Stage::Page) {
            // 4.
            if (!fetch(search.pageName, QStringLiteral("redirect.htm")))
                return;
        } else if (stage == Stage::MainSite) {
            // 5. The main site's page is not scanned.
            if (!fetch(search.pageName, QString()) || !fetchBitmap())
                return;
            if (DemoBitmapComplete())
                return succeed();
            show("   ...starting from launch site...");
            search.siteUrl = addr.launchSite;
            search.pageName = QStringLiteral("flux.htm");
            if (stopped())
                return;
            stage = Stage::LaunchSite;
            continue;
        } else {
            // 6.
            if (!fetch(search.pageName, QString()) || !fetchBitmap())
                return;
            if (DemoBitmapComplete())
                return succeed();
            if (!fetch(search.pageName, QStringLiteral("redirect.htm")))
                return;
        }

        // 7. The page scan.
        search.pageHasScript = false;
        search.pageHasRedirect = false;
        const QString redirectPage = AppPath(QStringLiteral("redirect.htm"));
        bool newPass = false;
        bool endStage = false;
        bool stopScan = false; // a failed step during the scan was stopped
        // A candidate line: true when the search goes on with the next line.
        auto candidate = [&](const QString& line) -> bool {
            search.pageName.clear();
            ++candidates;
            if (candidates > kCandidateLimit) {
                endStage = true;
                return false;
            }
            QString address;
            if (!cutAddress(line, QLatin1Char('"'), &address)) {
                if (!report(kErrNoAddress, QStringLiteral("No address on the line"))) {
                    endStage = true;
                    return false;
                }
                return true;
            }
            if (address == search.siteUrl)
                return true;
            search.siteUrl = address;
            newPass = true;
            return false;
        };
        if (fs::entryExists(redirectPage)) {
            if (!step([&] { NormalizeTextFile(redirectPage); }))
                return;
            // The page is read a line at a time, twice at most, and the
            // keyword tests make no copies of a line: a page of any size
            // costs about twice its longest line.
            auto readPage = [&](const std::function<bool(const QString&)>& eachLine) -> bool {
                TextLineReader reader(fs::native(redirectPage));
                QString line;
                while (reader.isOpen() && reader.next(&line))
                    if (!eachLine(line))
                        return true;
                if (!reader.isOpen() || reader.failed())
                    return report(kErrFileAccess, QStringLiteral("Path/File access error: redirect.htm"));
                return true;
            };
            const bool goOn = readPage([&](const QString& line) {
                if (line.contains(QLatin1String("<a href"), Qt::CaseInsensitive)) {
                    if (!step([&] { RecordGrab(line); })) {
                        endStage = true;
                        stopScan = true;
                        return false;
                    }
                }
                if (line.contains(QLatin1String("tenaxoscript:"), Qt::CaseInsensitive))
                    search.pageHasScript = true;
                if (line.contains(QLatin1String("redirect"), Qt::CaseInsensitive))
                    search.pageHasRedirect = true;
                if (line.contains(QLatin1String("TENAXOSITE="), Qt::CaseInsensitive) && addressStart(line) >= 0)
                    return candidate(line);
                return true;
            });
            if (stopScan || !goOn)
                return;
            if (run.stopRequested && !newPass && !endStage)
                return;

            // 8. A redirecting page without a script: its "CLICK HERE"
            // links, in lower case, are candidates too.
            if (!newPass && !endStage && !search.pageHasScript && search.pageHasRedirect) {
                const bool goOn2 = readPage([&](const QString& raw) {
                    if (!raw.contains(QLatin1String("CLICK HERE"), Qt::CaseInsensitive))
                        return true;
                    const QString line = raw.toLower();
                    if (addressStart(line) < 0)
                        return true;
                    return candidate(line);
                });
                if (!goOn2)
                    return;
            }
        }
        if (newPass)
            continue; // a new pass of the same stage on the followed address

        // 9.
        if (stage != Stage::Page && DemoBitmapComplete())
            return succeed();

        // 10. The end of the stage.
        switch (stage) {
        case Stage::Page:
            if (search.pageHasScript) {
                if (!step([this] { ExtractPageScript(); }))
                    return;
                if (search.scriptExtracted)
                    step([this] { RunScript(); });
            }
            return;
        case Stage::LaunchSite:
            if (DemoBitmapComplete())
                return succeed();
            show("   ...starting from short URL...");
            search.siteUrl = addr.shortUrl;
            search.pageName.clear();
            if (stopped())
                return;
            stage = Stage::ShortUrl;
            continue;
        case Stage::ShortUrl:
            if (DemoBitmapComplete())
                return succeed();
            if (!searchEngine())
                return;
            break;
        case Stage::SearchResult:
            if (DemoBitmapComplete())
                return succeed();
            break;
        case Stage::MainSite:
            break;
        }
        // 12. On to the next search hit, or the end of the result page.
        if (stopped())
            return;
        if (!takeNextHit()) {
            if (stopped())
                return;
            return endOfResults();
        }
        stage = Stage::SearchResult;
    }
}

} // namespace tnx
