#pragma once
// The HTTP component's worker: one transfer on libcurl in a thread of its
// own. Private to the component and its resume data; nothing else includes it.

#include "transfer/digest.h"
#include "transfer/http_component.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace tnx {

// What the worker tells the component, in the order a transfer meets it.
enum class JobEvent : int {
    Started,
    Status,
    Header,
    HeadersDone,
    Progress,
    Ended,
    Error,
    EffectiveUrl,
    Resumed,
    RetryAfter,
    WholeSize,
};

// One transfer: the request as the worker makes it, and the worker's state.
// The component writes the request before the thread starts; from then on
// only the worker touches it, but for `cancel`.
struct HttpComponent::Job {
    std::atomic<bool> cancel { false };
    quint64 gen = 0;
    HttpComponent* owner = nullptr;
    QString partNative, finalNative;
    QString shownPath; // the file as the caller named it, for its messages
    int fd = -1;
    bool isFtp = false;
    // request, in bytes
    QByteArray url, referer, userAgent, accept, pragma, authorization, user, password, proxy;
    int proxyPort = 0;
    // worker state
    bool startedSent = false;
    bool headersSent = false;
    QByteArray status;
    QList<QPair<QByteArray, QByteArray>> block;
    bool blockHasLocation = false;
    qint64 headerBytes = 0;
    qint64 bytes = 0;
    QElapsedTimer lastProgress;
    bool writeFailed = false;
    bool holdForVerdict = false;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    CURL* curl = nullptr;
    std::shared_ptr<http::SharedSession> session;
    bool cookies = false; // send and keep the session's cookies
    bool freshConnection = false; // the transfer before ended in an error
    qint64 maxRate = 0; // bytes a second, 0 for no cap
    QElapsedTimer firstByte; // started with the first byte written
    qint64 cappedBytes = 0; // written by this transfer, under the cap
    // The digests the final response declared, hashed as its body arrives.
    http::BodyDigests digests;
    bool isPart = false; // the final response was a 206
    qint64 wholeSize = -1; // the whole file's size a 206 names, -1 when it names none
    // With Resume: the data lies under a name that outlives the attempt
    // (infoNative says what it is); resumeFrom bytes of it are held, asked
    // for again only from there, with `validator` in If-Range.
    bool resumable = false;
    QString infoNative;
    qint64 resumeFrom = 0;
    QByteArray validator;
    bool skipBody = false; // an error page: not written into the file's data
    bool rangeRefused = false; // a part that does not continue the data held

    // The value of a header of the response being read; empty when absent.
    QByteArray header(const char* name) const;
    // Queues an event for the component, which drops it once the transfer
    // has been stopped or superseded.
    void post(JobEvent kind, QByteArray a = {}, QByteArray b = {}, qint64 n = 0, int code = 0);
};

// Runs the transfer to its end on the calling thread, posting its events,
// then closes its file and sets `done`.
void runJob(std::shared_ptr<HttpComponent::Job> job, std::shared_ptr<std::atomic<bool>> done);

} // namespace tnx
