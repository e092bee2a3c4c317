#pragma once
// The one-second watchdog's count and marks. The fetches arm it, the tick
// counts and consults it (transfer/watchdog.cpp); nothing else writes it.

namespace tnx {

class Watchdog {
public:
    // Every kVisitTicks counted ticks the watchdog visits the hosting site;
    // every kShowSiteTicks it shows it.
    static constexpr int kVisitTicks = 420;
    static constexpr int kShowSiteTicks = 3600;

    int tickCount() const { return tickCount_; }
    bool visitArmed() const { return visitArmed_; }
    // The site duties belong to a file fetch's attempt only: both marks set.
    bool watching() const { return watchTransfer_ && watchAttempt_; }

    // Arms every duty of an attempt so that the next counted tick is
    // `nextTick` (kVisitTicks: the very next tick visits the site).
    void armAttempt(int nextTick)
    {
        visitArmed_ = true;
        tickCount_ = nextTick - 1;
        watchTransfer_ = true;
        watchAttempt_ = true;
    }
    // After the visit made before a fetch: the count starts again low and
    // the fetch's own attempt arms the watch anew.
    void standDown()
    {
        tickCount_ = 2;
        watchTransfer_ = false;
        watchAttempt_ = false;
    }
    // A transfer begins: the next site visit is a full period away, and is
    // armed only when `visits` (a script's file, not a site line).
    void armForTransfer(bool visits)
    {
        tickCount_ = kVisitTicks;
        if (visits)
            visitArmed_ = true;
        watchTransfer_ = true;
    }
    void watchAttempt(bool on) { watchAttempt_ = on; }
    void armVisit() { visitArmed_ = true; }
    void disarmVisit() { visitArmed_ = false; }

    // One counted tick, and what falls due on it.
    void count() { ++tickCount_; }
    bool visitNext() const { return (tickCount_ + 1) % kVisitTicks == 0; }
    bool visitDue() const { return tickCount_ % kVisitTicks == 0; }
    bool showSiteNear() const { return (tickCount_ + 2) % kShowSiteTicks == 0; }
    bool showSiteDue() const { return tickCount_ % kShowSiteTicks == 0; }

private:
    int tickCount_ = 0;
    bool visitArmed_ = false;
    bool watchTransfer_ = false;
    bool watchAttempt_ = false;
};

} // namespace tnx
