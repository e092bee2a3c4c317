#include "app/tenaxo.h"

#include "transfer/inet_control.h"

namespace tnx {

void Tenaxo::Settle()
{
    CancelInets(true);
    SleepMs(500);
}

bool Tenaxo::ProbeUrl(const QString& url)
{
    const int savedTimeout = Inet1->RequestTimeout;
    Inet1->RequestTimeout = 60;
    bool found = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        CancelInets(true);
        SleepMs(500);
        if (run.online) {
            Inet1->RequestTimeout = savedTimeout;
            return true;
        }
        if (Inet1->StillExecuting())
            Inet1->Cancel();
        // Only the first 1000 characters count, and only "html" in lower case.
        const QString page = Inet1->OpenURL(url).left(1000);
        if (page.contains(QLatin1String("html"))) {
            run.online = true;
            found = true;
            break;
        }
        if (fetch.currentAttempt() < 2)
            break;
        CancelInets(true);
    }
    CancelInets(true);
    SleepMs(500);
    transfer.clearPendingError();
    Inet1->RequestTimeout = savedTimeout;
    return found;
}

} // namespace tnx
