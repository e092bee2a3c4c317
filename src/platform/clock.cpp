/*
 * Keeps one scaled program clock: an elapsed timer multiplied by speed drives monotonic seconds,
 * time of day and ticks, while sleeps and real intervals divide real time by speed. The yielding
 * waits poll monoSeconds and hand control to the event loop through yield, which blocks on a
 * reused 5 ms single-shot timer when no event is pending, so the loop sleeps between checks
 * instead of spinning.
 */
#include "platform/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTime>
#include <thread>

namespace tnx {

Clock& Clock::instance()
{
    static Clock c;
    return c;
}

Clock::Clock()
{
    bool ok = false;
    const double s = qEnvironmentVariable("TENAXO_CLOCK_SPEED").toDouble(&ok);
    if (ok && s > 0)
        speed_ = s;
    elapsed_.start();
    // Captured once at construction; timeOfDay adds scaled elapsed seconds to it, so at speed 10
    // one real minute advances it ten minutes.
    startTimeOfDay_ = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

void Clock::setSpeed(double speed)
{
    if (speed > 0)
        speed_ = speed;
}

double Clock::monoSeconds() const
{
    return elapsed_.nsecsElapsed() / 1e9 * speed_;
}

double Clock::timeOfDay() const
{
    double t = startTimeOfDay_ + monoSeconds();
    while (t >= 86400.0)
        t -= 86400.0;
    return t;
}

qint64 Clock::tickCount() const
{
    return qint64(monoSeconds() * 1000.0);
}

int Clock::realMs(int ms) const
{
    if (ms <= 0)
        return 0;
    // Example: 3 ms at speed 10 gives int(0.3) = 0, raised to 1 so that a positive interval never
    // becomes zero.
    const int r = int(ms / speed_);
    return r < 1 ? 1 : r;
}

void Clock::sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(qint64(ms * 1000.0 / speed_)));
}

void Clock::yield()
{
    QAbstractEventDispatcher* d = QThread::currentThread()->eventDispatcher();
    if (!d) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
    QCoreApplication::sendPostedEvents();
    if (d->processEvents(QEventLoop::AllEvents))
        return;
    // Nothing was pending: block until the next event, or 5 ms at most.
    if (!wake_) {
        wake_ = new QTimer;
        wake_->setSingleShot(true);
        wake_->setTimerType(Qt::PreciseTimer);
    }
    if (!wake_->isActive())
        wake_->start(5);
    d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Clock::waitYielding(int ms)
{
    waitYieldingUntil(monoSeconds() + ms / 1000.0);
}

void Clock::waitYieldingUntil(double until, const std::function<bool()>& cancelled)
{
    while (monoSeconds() <= until && !(cancelled && cancelled()))
        yield();
}

} // namespace tnx
