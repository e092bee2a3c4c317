#pragma once
// Program-wide and run-wide flags shared by several subsystems. Start-up and
// shutdown (app) set the folders and the command line; Launch, the runner
// and Stop The Run (run) the run's flags, status and tally; the transfers
// mark the connection, the site visit and the files fetched. Each writes
// through the calls below; everyone reads.

#include <QString>
#include <QStringList>

#include "app/exit_status.h"
#include "app/run_report.h"

namespace tnx {

class RunControl {
public:
    // ---- folders and the command line --------------------------------------
    const QString& appDir() const { return appDir_; } // program folder, no trailing separator
    const QString& programFolder() const { return programFolder_; } // long form, for Running.flg and Settings.txt
    const QString& commandUrl() const { return commandUrl_; } // trimmed command line; "lf" -> maker's site
    const QString& downloadFolder() const { return downloadFolder_; } // default of the next folder prompt
    const QString& saveDir() const { return saveDir_; } // confirmed download folder, ends in "\"
    const QString& targetDir() const { return targetDir_; } // folder the current fetch saves into, ends in "\"

    void setAppDir(const QString& dir) { appDir_ = dir; }
    void setProgramFolder(const QString& folder) { programFolder_ = folder; }
    void setCommandUrl(const QString& url) { commandUrl_ = url; }
    void setDownloadFolder(const QString& folder) { downloadFolder_ = folder; }
    void setSaveDir(const QString& dir) { saveDir_ = dir; }
    void setTargetDir(const QString& dir) { targetDir_ = dir; }

    // ---- the run's flags ---------------------------------------------------
    bool stopRequested() const { return stopRequested_; }
    bool online() const { return online_; }
    bool connectCheck() const { return connectCheck_; }
    bool launchedOnline() const { return launchedOnline_; }
    bool linkScriptNeeded() const { return linkScriptNeeded_; }
    bool loginPending() const { return loginPending_; }
    bool fileFetched() const { return fileFetched_; }
    bool scriptRunning() const { return scriptRunning_; }
    bool scriptMenuOpened() const { return scriptMenuOpened_; }
    bool microsoftSitesAllowed() const { return microsoftSitesAllowed_; }
    bool aolSitesAllowed() const { return aolSitesAllowed_; }
    // Settings.txt's Pace=Brisk: a settle step pauses only when it cancels a
    // running control. Off: the polite pace, every settle step pauses.
    bool brisk() const { return brisk_; }

    void setStopRequested(bool on) { stopRequested_ = on; }
    void setOnline(bool on) { online_ = on; }
    void setConnectCheck(bool on) { connectCheck_ = on; }
    void setLaunchedOnline(bool on) { launchedOnline_ = on; }
    void setLinkScriptNeeded(bool on) { linkScriptNeeded_ = on; }
    void setLoginPending(bool on) { loginPending_ = on; }
    void setFileFetched(bool on) { fileFetched_ = on; }
    void setScriptRunning(bool on) { scriptRunning_ = on; }
    void setScriptMenuOpened(bool on) { scriptMenuOpened_ = on; }
    void setMicrosoftSitesAllowed(bool on) { microsoftSitesAllowed_ = on; }
    void setAolSitesAllowed(bool on) { aolSitesAllowed_ = on; }
    void setBrisk(bool on) { brisk_ = on; }

    // ---- the script's current entry ----------------------------------------
    const QString& currentSite() const { return currentSite_; }
    bool siteLine() const { return siteLine_; }
    bool siteVisitPending() const { return siteVisitPending_; }
    qint64 scriptFileSize() const { return scriptFileSize_; }
    void setCurrentSite(const QString& site) { currentSite_ = site; }
    void setSiteLine(bool on) { siteLine_ = on; }
    void setSiteVisitPending(bool on) { siteVisitPending_ = on; }
    void setScriptFileSize(qint64 size) { scriptFileSize_ = size; }

    // The script's file entries, and the place of the one being fetched
    // (from 1); 0 outside a script walk.
    int fileCount() const { return fileCount_; }
    int fileNumber() const { return fileNumber_; }
    void beginWalk(int fileEntries)
    {
        fileCount_ = fileEntries;
        fileNumber_ = 0;
    }
    void nextFile() { ++fileNumber_; }
    void endWalk() { fileCount_ = fileNumber_ = 0; }

    // ---- single links Launch follows ---------------------------------------
    const QString& lastFollowedLink() const { return lastFollowedLink_; }
    int linksFollowed() const { return linksFollowed_; } // in a row
    bool linkRunStarted() const { return linkRunStarted_; }
    void followLink(const QString& link) { lastFollowedLink_ = link; }
    void countLinkFollowed() { ++linksFollowed_; }
    void resetLinksFollowed() { linksFollowed_ = 0; }
    void setLinkRunStarted(bool on) { linkRunStarted_ = on; }

    // Origins that a script Tenaxo took or made from a page (or the demo's)
    // named: a script the user launches later sends them no credentials.
    const QStringList& pageNamedOrigins() const { return pageNamedOrigins_; }
    void notePageNamedOrigin(const QString& origin)
    {
        if (!pageNamedOrigins_.contains(origin))
            pageNamedOrigins_ << origin;
    }

    // ---- the end of the program, the status and the tally -----------------
    bool programEnded() const { return programEnded_; } // set once the program has been ended
    // Ending the program also stops whatever runs.
    void markProgramEnded()
    {
        programEnded_ = true;
        stopRequested_ = true;
    }
    // What a command-line run reports when it ends: the gravest reason noted.
    ExitStatus exitStatus() const { return exitStatus_; }
    void noteExitStatus(ExitStatus s) { exitStatus_ = combineExitStatus(exitStatus_, s); }
    // Files of a command-line run: fetched, already present, failed.
    const RunTally& tally() const { return tally_; }
    void countFetched() { ++tally_.fetched; }
    void countPresent() { ++tally_.present; }
    void countFailed() { ++tally_.failed; }
    // Notes TellOrLog wrote to Error.bad since the current Launch began; the
    // runner's fresh log of the same pass starts with them.
    const QStringList& passLog() const { return passLog_; }
    void addToPassLog(const QString& line) { passLog_ << line; }
    void clearPassLog() { passLog_.clear(); }
    // Files of the current script run written to Error.bad as not fetched.
    int filesNotFetched() const { return filesNotFetched_; }
    void countFileNotFetched() { ++filesNotFetched_; }
    void resetFilesNotFetched() { filesNotFetched_ = 0; }

private:
    QString appDir_;
    QString programFolder_;
    QString commandUrl_;
    QString downloadFolder_;
    QString saveDir_;
    QString targetDir_;
    bool stopRequested_ = false;
    bool online_ = false;
    bool brisk_ = false;
    bool connectCheck_ = false;
    bool launchedOnline_ = false;
    bool linkScriptNeeded_ = false;
    bool loginPending_ = false;
    bool fileFetched_ = false;
    bool scriptRunning_ = false;
    bool scriptMenuOpened_ = false;
    QString currentSite_;
    bool siteLine_ = false;
    bool siteVisitPending_ = false;
    qint64 scriptFileSize_ = 0;
    bool microsoftSitesAllowed_ = false;
    bool aolSitesAllowed_ = false;
    QString lastFollowedLink_;
    int linksFollowed_ = 0;
    QStringList pageNamedOrigins_;
    bool linkRunStarted_ = false;
    bool programEnded_ = false;
    ExitStatus exitStatus_ = ExitStatus::Ok;
    RunTally tally_;
    QStringList passLog_;
    int filesNotFetched_ = 0;
    int fileCount_ = 0;
    int fileNumber_ = 0;
};

} // namespace tnx
