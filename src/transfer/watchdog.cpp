#include "app/tenaxo.h"

#include "platform/clock.h"
#include "script/url_functions.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

#include <QLabel>

namespace tnx {

namespace {
    // Where the address at the start of `text` ends: at the first quote,
    // comma or space; -1 when none follows.
    qsizetype addressEnd(const QString& text)
    {
        qsizetype end = -1;
        for (QChar c : { QLatin1Char('\''), QLatin1Char('"'), QLatin1Char(','), QLatin1Char(' ') }) {
            const qsizetype p = text.indexOf(c);
            if (p >= 0 && (end < 0 || p < end))
                end = p;
        }
        return end;
    }

    // Whether a transfer may run on: the window is in ModeRunning, or shows
    // the credits (and their boxes) over a run it will go back to. Stopping
    // the run's transfer at every tick while the credits are read broke it
    // each second and counted an attempt each time; a run that was stopped
    // or ended has left ModeRunning for good, and its transfers still go.
    bool transferMayRun(const ModeState& m)
    {
        return m.current() == WindowMode::Running
            || (m.current() == WindowMode::About && m.previous() == WindowMode::Running);
    }
} // namespace

// The one-second watchdog: runs a deferred page pass, stops transfers that
// may not run or have fallen silent, and while a script runs visits the
// hosting site now and then, as a browser would.
void Tenaxo::TimerTick()
{
    if (page.thisSitePending() && !runDeferredThisSitePass())
        return;

    // No transfer survives a tick outside a run (Post This Script's page and
    // the quiet demo search are spared).
    if (!transferMayRun(mode) && !transfer.spared())
        HTTP1->setRunState(0);

    // The silence limit: nothing arrived within the stall allowance.
    if (transfer.progressDeadline() != 0 && clock().monoSeconds() > transfer.progressDeadline()
        && HTTP1->RunState() != 0) {
        HTTP1->setRunState(0);
        return;
    }

    // The site duties belong to a file fetch's attempt only.
    Yield();
    if (run.programEnded())
        return;
    if (!watch.watching())
        return;
    if (!transferMayRun(mode) && !transfer.spared())
        HTTP1->setRunState(0);

    const QString caption = Caption();
    Label1->setText(QStringLiteral("Quorvane's Tenaxo: Download Power Tool"));
    const bool timerWasOn = TimerEnabled();
    SetTimerEnabled(false);
    watch.count();
    if (watch.visitArmed() && run.scriptRunning() && !hostSiteDuties(caption))
        return; // left disabled and unarmed until the next fetch arms them again

    SetTimerEnabled(timerWasOn);
    transfer.clearPendingError();
    SetCaption(caption);
}

// A deferred TenaxoThisSite pass runs inside this tick; its transfers enable
// the timer again, so their ticks run nested inside this one. False when the
// program ended meanwhile.
bool Tenaxo::runDeferredThisSitePass()
{
    page.dropPendingPass();
    Yield();
    SleepMs(500);
    Yield();
    if (run.programEnded())
        return false;
    TenaxoThisSite_Click();
    return !run.programEnded();
}

// The watchdog's duties towards the hosting site while a script runs: the
// site visit when its tick comes, and the hourly display of the site. False
// when a visit was not to be made: the watchdog then stays disarmed.
bool Tenaxo::hostSiteDuties(const QString& caption)
{
    if (watch.visitNext())
        Label1->setText(QStringLiteral("...fresh hit to site hosting download..."));
    watch.disarmVisit();
    if (watch.visitDue() && !visitHostSite(caption))
        return false;
    // Hourly display of the hosting site (never in unattended runs).
    if (!CommandLineRun() && watch.showSiteNear()) {
        SetLabel1Magenta(true);
        Label1->setText(QStringLiteral("Here's the site you're downloading from:"));
        repaint();
    } else if (!CommandLineRun() && watch.showSiteDue()) {
        SetLabel1Magenta(false);
        ShowStep(run.currentSite());
    } else {
        SetLabel1Magenta(false);
    }
    watch.armVisit();
    return true;
}

// Opens the hosting site's page with Inet2, as a visitor would before a
// download, and, once the file is hard to get, the addresses its scripts
// mention. False when no visit is made: a connection check or a search.
bool Tenaxo::visitHostSite(const QString& caption)
{
    // Shown while the visit runs; the tick puts the remembered caption back.
    SetCaption(QStringLiteral("Getting connection to host site"));
    if (run.connectCheck() || search.searchActive()) {
        SetCaption(caption);
        return false;
    }
    cancelInets(true);
    Inet2->RequestTimeout = fetch.currentAttempt() < 10 ? 12 : 36;
    SleepMs(500);
    const QString pageText = Inet2->OpenURL(run.currentSite());
    cancelInets(true);
    SleepMs(500);
    transfer.clearPendingError();
    HitScriptAddresses(pageText);
    return true;
}

// The addresses the site page's scripts mention (links outside scripts are
// masked), each hit once the file has taken ten attempts.
void Tenaxo::HitScriptAddresses(const QString& pageText)
{
    // The page is searched in lower case; an address is taken from the page
    // as written, at the same position.
    QString lower = lowerSameLength(pageText);
    const qsizetype js = lower.indexOf(QLatin1String("javascript"));
    if (js < 0)
        return;
    QString text = pageText.mid(js);
    lower = lower.mid(js);
    for (const char* link : { "href=\"http", "href='http", "href=http" }) {
        const QLatin1String from(link);
        for (qsizetype at = lower.indexOf(from); at >= 0; at = lower.indexOf(from, at + from.size())) {
            lower.replace(at + from.size() - 4, 4, QLatin1String("plug"));
            text.replace(at + from.size() - 4, 4, QLatin1String("plug"));
        }
    }
    qsizetype at = findWebAddress(lower);
    while (at >= 0 && !run.programEnded()) {
        text = text.mid(at);
        lower = lower.mid(at);
        const qsizetype end = addressEnd(text);
        if (end >= 0 && fetch.currentAttempt() > 9)
            hitScriptAddress(lowerSchemeAndHost(text.left(end)));
        at = findWebAddress(lower, 4);
    }
}

// One hit on an address a site script mentions, its bytes discarded, on a
// shorter time-out than the visit's own: capped at 12, less 3, at least 7.
void Tenaxo::hitScriptAddress(const QString& address)
{
    cancelInets(true);
    SleepMs(500);
    const int savedTimeout = Inet2->RequestTimeout;
    int timeout = savedTimeout;
    if (timeout >= 13)
        timeout = 12;
    timeout -= 3;
    if (timeout <= 6)
        timeout = 7;
    Inet2->RequestTimeout = timeout;
    int err = 0;
    QString errText;
    if (timeout >= 7) {
        Inet2->OpenURLBytes(address);
        err = Inet2->errorNumber;
        errText = Inet2->errorDescription;
    }
    cancelInets(true);
    SleepMs(500);
    if (err != 0 && err != InetControl::kTimeout)
        TellOrLog({ QString::number(err) + QLatin1String(": ") + errText });
    transfer.clearPendingError();
    Inet2->RequestTimeout = savedTimeout;
}

} // namespace tnx
