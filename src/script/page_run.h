#pragma once
// Page runs and the script menu's editing marks. The page commands and the
// script menu (script) and Launch (run) write them; start-up and Launch ask
// for a TenaxoThisSite pass, the watchdog's tick takes it and runs it.

namespace tnx {

class PageRun {
public:
    // A TenaxoThisSite pass waits for the next tick.
    bool thisSitePending() const { return thisSitePending_; }
    // Launch has followed a page's single link, or made a script of its
    // links: the page's pass has nothing more to do.
    bool thisSiteDone() const { return thisSiteDone_; }
    // A page pass has begun: every transfer saves into the download folder.
    bool thisSiteActive() const { return thisSiteActive_; }
    // Launch searches the page given rather than running the user's script.
    bool thisSiteMode() const { return thisSiteMode_; }
    // The script menu: a site was added, something was added to the script.
    bool siteAdded() const { return siteAdded_; }
    bool scriptStarted() const { return scriptStarted_; }

    void askForPass() { thisSitePending_ = true; }
    void dropPendingPass() { thisSitePending_ = false; }
    void startPass() { thisSiteDone_ = false; }
    void markActive() { thisSiteActive_ = true; }
    void markDone() { thisSiteDone_ = true; }
    void setPageMode(bool on) { thisSiteMode_ = on; }
    // Something was added to the script (a site, when `asSite`).
    void noteAdded(bool asSite)
    {
        scriptStarted_ = true;
        if (asSite)
            siteAdded_ = true;
    }

private:
    bool thisSitePending_ = false;
    bool thisSiteDone_ = false;
    bool thisSiteActive_ = false;
    bool thisSiteMode_ = false;
    bool siteAdded_ = false;
    bool scriptStarted_ = false;
};

} // namespace tnx
