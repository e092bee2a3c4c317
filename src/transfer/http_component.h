#pragma once
#include "app/errors.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tnx {

namespace http {
    class SharedSession;
}
enum class JobEvent : int; // the worker's events (transfer/curl_worker.h)

// The HTTP component (HTTP1): one asynchronous transfer at a time of
// RequestUrl into FilePath, on libcurl in a worker thread. Its events reach
// the window through the window thread's event queue, never from inside a
// libcurl callback, so a handler may yield. Writing 0 to RunState stops the
// transfer at once: RunState reads 0 from then on and no later event of that
// transfer is delivered.
//
// The body is written into a hidden file of its own beside FilePath (a short
// name unique to this process and transfer, locked while it is in use) and
// only takes the final name when the transfer has ended whole; started
// with holdForVerdict (see begin) it keeps the hidden name until the caller has judged it and
// calls commitHeld or discardHeld. So a killed program never leaves a short
// file under the final name, and two copies never touch each other's data.
class HttpComponent : public QObject {
    Q_OBJECT
public:
    explicit HttpComponent(QObject* parent = nullptr);
    ~HttpComponent() override;

    // Request settings.
    QString RequestUrl, FilePath, StatusText;
    QString Accept, Authorization, Password, Pragma, ProxyServer, Referer, User, UserAgent;
    int ProxyPort = 0;
    // Settings.txt's switches, off unless the file says Yes: a broken
    // transfer continues where it stopped (Resume); cookies of earlier
    // responses are sent back, in memory only (Cookies).
    bool Resume = false;
    bool Cookies = false;
    // What every transfer shares: kept connections, DNS answers, TLS
    // sessions, and with Cookies the cookies. Hand it to the internet
    // transfer controls, so a site visit's connection and cookies go with
    // the file.
    std::shared_ptr<http::SharedSession> Session;
    // Settings.txt's MaxRate: each transfer takes at most this many bytes a
    // second (real time), from its first byte on; 0 for no cap.
    qint64 MaxRate = 0;
    // Of the current or last response: its Content-Type and the address
    // finally fetched, redirects followed.
    QString ContentType, EffectiveUrl;
    // Of the current or last response: the byte a resumed transfer went on
    // from (0 when the response brings the file from its start), and the
    // seconds a 429 or 503 asked to be left alone for (-1 when it did not).
    qint64 ResumedFrom = 0;
    qint64 RetryAfter = -1;
    // Of the current or last response: the whole file's size a resumed
    // part names in its Content-Range ("bytes N-M/T"), -1 when it names none.
    qint64 WholeSize = -1;
    // User, Password and Authorization go only to the origins listed here
    // (scheme, host and port, see http::origin), and a redirect to another
    // origin drops them. CredentialsEverywhere sends them to every address
    // asked for; a caller that wants that says so.
    QStringList CredentialOrigins;
    bool CredentialsEverywhere = false;
    // Lists the origin of `url`'s first line (nothing for an address without
    // a host).
    void allowCredentialsFor(const QString& url);

    int RunState() const { return runState_; }
    void setRunState(int v);

    // The settings that belong to one transfer alone, handed in with its start.
    struct Start {
        QString url;
        QString filePath;
        // A finished body waits under its hidden name for the caller's verdict.
        bool holdForVerdict = false;
        // A body beyond this many bytes (announced or arriving) is refused
        // with kTooLarge; 0 for no limit.
        qint64 maxBytes = 0;
    };
    // Starts a transfer as RunState 1 does, with these settings for it alone
    // (RequestUrl and FilePath take its address and file). Writing RunState
    // 1 starts one with RequestUrl and FilePath and the other settings at
    // their defaults.
    void begin(const Start& s);

    // Error codes, as the error table (app/errors.h) names them.
    static constexpr int kConnectionReset = errorNumber(ErrorKind::ConnectionReset);
    static constexpr int kSubscriptOutOfRange = errorNumber(ErrorKind::SubscriptOutOfRange);
    static constexpr int kConnectionRefused = errorNumber(ErrorKind::ConnectionRefused);
    static constexpr int kTimedOut = errorNumber(ErrorKind::TimedOut);
    static constexpr int kCantOpenFile = errorNumber(ErrorKind::CantOpenFile);
    static constexpr int kBadUrl = errorNumber(ErrorKind::BadUrl);
    static constexpr int kTooLarge = errorNumber(ErrorKind::TooLarge);
    static constexpr int kWriteFailed = errorNumber(ErrorKind::WriteFailed);
    static constexpr int kDigestMismatch = errorNumber(ErrorKind::DigestMismatch);
    static constexpr int kResumeRefused = errorNumber(ErrorKind::ResumeRefused);
    static constexpr int kProxyFailed = errorNumber(ErrorKind::ProxyFailed);
    static constexpr int kPartEndedShort = errorNumber(ErrorKind::PartEndedShort);

    // True for the name of a hidden file a transfer writes before it ends
    // whole (the name alone, no folder).
    static bool isPartialName(const QString& fileName);
    // True for the name of the hidden file, or of the note beside it, that
    // keeps a broken transfer's data for a later attempt or run (Resume).
    static bool isResumableName(const QString& fileName);
    // The hidden file of the transfer running now, or of the last one held
    // for its verdict; empty when none.
    QString partialPath() const;
    // The held file of the last transfer that ended whole (native path);
    // empty when none is held.
    QString heldPartial() const { return held_; }
    // Gives a held file its final name; false (and the file gone) when the
    // rename fails.
    bool commitHeld(const QString& partial, const QString& finalNative);
    // Deletes a held file (or any file at `partial`).
    void discardHeld(const QString& partial);
    // Removes the hidden files in a folder that no transfer will use again
    // (a killed run's, resume data without its note or past its age), as
    // every start does in its own folder; a run calls it when it ends.
    void sweepFolder(const QString& folderNative) const;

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
    void start(const Start& s);
    std::shared_ptr<Job> makeJob(const Start& s, const QString& part, int fd, const QString& finalNative);
    void stop();
    void deliver(std::shared_ptr<Job> job, JobEvent kind, QString a, QString b, qint64 n, int code);
    void ended(const Job& job);
    void failed(const Job& job, int code, const QString& description);
    void reapThreads(bool all);

    void releaseLock(const QString& partial);

    int runState_ = 0;
    // The last transfer ended in an error or was stopped: the next one opens
    // a connection of its own.
    bool freshConnection_ = false;
    QString held_;
    std::vector<std::pair<QString, int>> locks_; // hidden files in use and their locked descriptors
    std::shared_ptr<Job> current_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<std::atomic<bool>>> threadDone_;
};

} // namespace tnx
