#pragma once
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace tnx {

// The one clock of the program. TENAXO_CLOCK_SPEED makes it run faster, so
// tests and the demo can go through retries and waits without skipping them:
// every wait takes 1/speed of its real time and the clock advances speed
// times faster.
class Clock {
public:
    static Clock& instance();

    double speed() const { return speed_; }
    void setSpeed(double speed);

    // Monotonic seconds since start (scaled); deadlines use these so that no
    // wait misbehaves at midnight.
    double monoSeconds() const;
    // Seconds since midnight, advancing `speed` times faster; for display.
    double timeOfDay() const;
    // Millisecond tick count (scaled).
    qint64 tickCount() const;

    // Real milliseconds for a program interval of `ms` (at least 1).
    int realMs(int ms) const;

    // Blocks without handling events.
    void sleep(int ms);
    // Lets the event loop run pending events once; when none is pending it
    // waits briefly for one, so polling loops built on it do not spin.
    void yield();
    // Waits `ms` program milliseconds while handling events.
    void waitYielding(int ms);
    // Waits while handling events until the program clock passes `until`
    // (monoSeconds), or sooner once `cancelled` says so. The one yielding
    // wait: it sleeps between events rather than spin.
    void waitYieldingUntil(double until, const std::function<bool()>& cancelled = {});

private:
    Clock();
    double speed_ = 1.0;
    QElapsedTimer elapsed_;
    double startTimeOfDay_ = 0;
    QTimer* wake_ = nullptr;
};

inline Clock& clock()
{
    return Clock::instance();
}

} // namespace tnx
