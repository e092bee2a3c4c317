#pragma once
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tnx {

// The HTTP component (HTTP1): one asynchronous transfer at a time of
// RequestUrl into FilePath, on libcurl in a worker thread. Its events reach
// the window through the window thread's event queue, never from inside a
// libcurl callback, so a handler may yield. Writing 0 to RunState stops the
// transfer at once: RunState reads 0 from then on and no later event of that
// transfer is delivered.
//
// The body is written into a hidden sibling of FilePath and only takes the
// final name when the transfer has ended whole, so a killed program never
// leaves a truncated file under the final name.
class HttpComponent : public QObject {
    Q_OBJECT
public:
    explicit HttpComponent(QObject* parent = nullptr);
    ~HttpComponent() override;

    // Request settings.
    QString RequestUrl, FilePath, StatusText;
    QString Accept, Authorization, Password, Pragma, ProxyServer, Referer, User, UserAgent;
    int ProxyPort = 0;

    int RunState() const { return runState_; }
    void setRunState(int v);

    // Error codes.
    static constexpr int kConnectionReset = 10054;
    static constexpr int kConnectionRefused = 10061;
    static constexpr int kTimedOut = 10060;
    static constexpr int kCantOpenFile = 20007;
    static constexpr int kBadUrl = 20100;

    // Name of the hidden file a transfer writes before it ends whole.
    static QString partialName(const QString& nativeFinal);

Q_SIGNALS:
    void TransferStarted();
    void HeaderReceived(const QString& name, const QString& value);
    // All headers of the final response have been reported.
    void HeadersComplete();
    void TransferProgress(qint64 bytesSoFar);
    void TransferEnded();
    void TransferError(int code, const QString& description);

public:
    struct Job; // shared with the worker

private:
    void start();
    void stop();
    void deliver(std::shared_ptr<Job> job, int kind, QString a, QString b, qint64 n, int code);
    void reapThreads(bool all);

    int runState_ = 0;
    std::shared_ptr<Job> current_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<std::atomic<bool>>> threadDone_;
};

// Security-relevant request rules shared with the internet transfer control.
namespace http {
bool schemeAllowed(const QString& url);        // http, https, ftp
bool headerValueSafe(const QString& value);    // no CR or LF
QString redactUrl(const QString& url);         // drops user:password@
// The options every request of the program shares: the address, an error
// buffer, redirects followed (at most 10, to http and https only), only
// http, https and ftp fetched, credentials kept to the host they were set for,
// the default User-Agent sent.
void setCommonOptions(void* curlHandle, const QByteArray& url, char* errorBuffer);
// The User-Agent of every request unless the settings give one:
// "Tenaxo/2.0 libcurl/" and the libcurl version.
QByteArray defaultUserAgent();
} // namespace http

} // namespace tnx
