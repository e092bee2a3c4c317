#pragma once
// Site script discovery and the demo search: the address searched and what
// the search has found. The search (site) writes it as it goes; Launch, the
// runner and the page commands give it the address to search and end a
// search they started.

#include <QString>
#include <QStringList>

namespace tnx {

class SearchState {
public:
    const QString& siteUrl() const { return siteUrl_; }
    const QString& pageName() const { return pageName_; }
    bool searchActive() const { return searchActive_; }
    bool scriptFound() const { return scriptFound_; }
    // The demo search asked for from the information commands: no stage
    // texts, and its transfers are spared outside ModeRunning.
    bool quietSearch() const { return quietSearch_; }
    bool pageHasScript() const { return pageHasScript_; }
    bool pageHasRedirect() const { return pageHasRedirect_; }
    bool scriptExtracted() const { return scriptExtracted_; }
    const QStringList& demoTokens() const { return demoTokens_; }

    // The address to search next, and the page there ("" for the address's
    // own page).
    void setSiteUrl(const QString& url) { siteUrl_ = url; }
    void setPageName(const QString& name) { pageName_ = name; }
    void lookAt(const QString& url, const QString& name)
    {
        siteUrl_ = url;
        pageName_ = name;
    }
    void setQuiet(bool quiet) { quietSearch_ = quiet; }

    // A search starts with nothing found yet; it ends on success with a
    // script found, or is ended by the command that started it.
    void begin()
    {
        searchActive_ = true;
        scriptFound_ = false;
    }
    void succeed()
    {
        scriptFound_ = true;
        searchActive_ = false;
    }
    void noScriptFound() { scriptFound_ = false; }
    void end() { searchActive_ = false; }

    // What the scan of the current page met.
    void newPage()
    {
        pageHasScript_ = false;
        pageHasRedirect_ = false;
    }
    void notePageScript() { pageHasScript_ = true; }
    void notePageRedirect() { pageHasRedirect_ = true; }
    void setScriptExtracted(bool whole) { scriptExtracted_ = whole; }
    void setDemoTokens(const QStringList& tokens) { demoTokens_ = tokens; }

private:
    QString siteUrl_;
    QString pageName_;
    bool searchActive_ = false;
    bool scriptFound_ = false;
    bool quietSearch_ = false;
    bool pageHasScript_ = false;
    bool pageHasRedirect_ = false;
    bool scriptExtracted_ = false;
    QStringList demoTokens_;
};

} // namespace tnx
