#include "app/tenaxo.h"

#include "platform/clock.h"
#include "script/url_functions.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

#include <QLabel>

namespace tnx {

void Tenaxo::TimerTick()
{
    // 1. A deferred TenaxoThisSite pass runs inside this tick; its transfers
    // enable the timer again, so their ticks run nested inside this one.
    if (page.thisSitePending) {
        page.thisSitePending = false;
        Yield();
        SleepMs(500);
        Yield();
        if (run.programEnded)
            return;
        TenaxoThisSite_Click();
        if (run.programEnded)
            return;
    }

    // 2. No transfer survives a tick outside ModeRunning (Post This Script's
    // page and the quiet demo search are spared).
    if (!IsModeRunning() && !transfer.spared)
        HTTP1->setRunState(0);

    // 3. The silence limit.
    if (transfer.progressDeadline != 0 && clock().monoSeconds() > transfer.progressDeadline && HTTP1->RunState() != 0) {
        HTTP1->setRunState(0);
        return;
    }

    // 4. The gate.
    Yield();
    if (run.programEnded)
        return;
    if (!watch.watchTransfer || !watch.watchAttempt)
        return;
    if (!IsModeRunning() && !transfer.spared)
        HTTP1->setRunState(0);

    // 5.
    const QString caption = Caption();
    Label1->setText(QStringLiteral("Quorvane's Tenaxo: Download Power Tool"));
    const bool timerWasOn = TimerEnabled();
    SetTimerEnabled(false);
    ++watch.tickCount;

    // 6.
    if (watch.visitArmed && run.scriptRunning) {
        if ((watch.tickCount + 1) % 420 == 0)
            Label1->setText(QStringLiteral("...fresh hit to site hosting download..."));
        watch.visitArmed = false;
        if (watch.tickCount % 420 == 0) {
            // The site visit.
            if (!Caption().toLower().contains(QLatin1String("acquiring"))
                && !Caption().toLower().contains(QLatin1String("establishing")))
                SetCaption(QStringLiteral("Getting connection to host site"));
            if (run.connectCheck || search.searchActive) {
                // Left disabled and unarmed until the next fetch arms them again.
                SetCaption(caption);
                return;
            }
            CancelInets(true);
            Inet2->RequestTimeout = fetch.currentAttempt < 10 ? 12 : 36;
            SleepMs(500);
            QString pageText = Inet2->OpenURL(run.currentSite);
            CancelInets(true);
            SleepMs(500);
            transfer.pendingError = 0;
            pageText = pageText.toLower();

            // The addresses the site's scripts mention, once the file is hard to get.
            const qsizetype js = pageText.indexOf(QLatin1String("javascript"));
            if (js >= 0) {
                QString text = pageText.mid(js);
                text.replace(QLatin1String("href=\"http"), QLatin1String("href=\"plug"));
                text.replace(QLatin1String("href='http"), QLatin1String("href='plug"));
                text.replace(QLatin1String("href=http"), QLatin1String("href=plug"));
                qsizetype at = findWebAddress(text);
                while (at >= 0 && !run.programEnded) {
                    text = text.mid(at);
                    qsizetype end = -1;
                    for (QChar c : { QLatin1Char('\''), QLatin1Char('"'), QLatin1Char(','), QLatin1Char(' ') }) {
                        const qsizetype p = text.indexOf(c);
                        if (p >= 0 && (end < 0 || p < end))
                            end = p;
                    }
                    if (end >= 0 && fetch.currentAttempt > 9) {
                        const QString address = text.left(end);
                        CancelInets(true);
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
                        CancelInets(true);
                        SleepMs(500);
                        if (err != 0 && err != InetControl::kTimeout)
                            TellOrLog({ QString::number(err) + QLatin1String(": ") + errText });
                        transfer.pendingError = 0;
                        Inet2->RequestTimeout = savedTimeout;
                    }
                    at = findWebAddress(text, 4);
                }
            }
        }
        // Hourly display of the hosting site (never in unattended runs).
        if (run.commandUrl.isEmpty() && (watch.tickCount + 2) % 3600 == 0) {
            SetLabel1Magenta(true);
            Label1->setText(QStringLiteral("Here's the site you're downloading from:"));
            repaint();
        } else if (run.commandUrl.isEmpty() && watch.tickCount % 3600 == 0) {
            SetLabel1Magenta(false);
            ShowStep(run.currentSite);
        } else {
            SetLabel1Magenta(false);
        }
        watch.visitArmed = true;
    }

    // 7.
    SetTimerEnabled(timerWasOn);
    transfer.pendingError = 0;
    transfer.pendingErrorText.clear();
    SetCaption(caption);
}

} // namespace tnx
