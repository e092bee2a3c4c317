#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace tnx {

namespace http {
    class SharedSession;
}

// The internet transfer control (Inet1, Inet2): a blocking GET with a
// time-out in seconds, scaled by the program's clock. Used for connectivity
// probes and site visits; files never go through it.
class InetControl {
public:
    int RequestTimeout = 0; // seconds; 0 means no limit of its own
    QString RemoteHost; // host of the last request
    // When set, requests go over the session's kept connections (the HTTP
    // component's session, so a site visit and the file share one), and
    // with Cookies send its cookies and keep the ones set.
    std::shared_ptr<http::SharedSession> Session;
    bool Cookies = false;
    // The proxy of Settings.txt, the same as the HTTP component's; when
    // empty, the environment's proxy variables apply.
    QString ProxyServer;
    int ProxyPort = 0;

    // Returns the body as text (byte for byte), empty on any failure.
    QString OpenURL(const QString& url);
    // The same, as bytes.
    QByteArray OpenURLBytes(const QString& url);

    bool StillExecuting() const { return executing_.load(); }
    void Cancel() { cancel_.store(true); }

    // Error of the last request: 0 when it succeeded. 35761 is the time-out.
    int errorNumber = 0;
    QString errorDescription;
    // When the last request failed on its way (a certificate not trusted,
    // a proxy that refused or could not be reached): that, in plain words
    // naming the host or the proxy. Empty otherwise.
    QString wayFailure;
    static constexpr int kTimeout = 35761;
    // Bodies larger than this are cut off (a probe or site page, not a file).
    static constexpr qint64 kMaxBody = 16 * 1024 * 1024;

private:
    QByteArray fetch(const QString& url);
    void noteFailure(int curlCode, const char* errbuf, long osErrno, const QString& lastUrl);
    std::atomic<bool> executing_ { false };
    bool freshConnection_ = false; // the last request failed
    std::atomic<bool> cancel_ { false };
};

} // namespace tnx
