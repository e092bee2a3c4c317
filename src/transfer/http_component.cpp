#include "transfer/http_component.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/url_functions.h"
#include "transfer/digest.h"
#include "transfer/net_options.h"
#include "transfer/origin.h"
#include "transfer/partial_files.h"
#include "transfer/resume_rules.h"
#include "transfer/shared_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>

#include <QDir>
#include <QRegularExpression>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tnx {

namespace http {

    bool schemeAllowed(const QString& url)
    {
        const QString l = url.trimmed().toLower();
        return startsWithWebAddress(l) || l.startsWith(QLatin1String("ftp://"));
    }

    bool canRequest(const QString& url)
    {
        if (!schemeAllowed(url))
            return false;
        CURLU* h = curl_url();
        const QByteArray bytes = url.trimmed().toLatin1();
        bool ok = curl_url_set(h, CURLUPART_URL, bytes.constData(), 0) == CURLUE_OK;
        if (ok) {
            char* host = nullptr;
            ok = curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
            curl_free(host);
        }
        curl_url_cleanup(h);
        return ok;
    }

    bool headerValueSafe(const QString& value)
    {
        return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')) && !value.contains(QChar(0));
    }

    QString redactUrl(const QString& url)
    {
        const int scheme = url.indexOf(QLatin1String("://"));
        if (scheme < 0)
            return url;
        const int hostStart = scheme + 3;
        int hostEnd = url.indexOf(QLatin1Char('/'), hostStart);
        if (hostEnd < 0)
            hostEnd = url.size();
        const int at = url.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
        if (at < hostStart)
            return url;
        return url.left(hostStart) + url.mid(at + 1);
    }

    void setCommonOptions(void* curlHandle, const QByteArray& url, char* errorBuffer)
    {
        CURL* c = static_cast<CURL*>(curlHandle);
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
        // Many servers refuse a request without one; the component's UserAgent
        // setting, when given, replaces it on the component's own requests.
        curl_easy_setopt(c, CURLOPT_USERAGENT, defaultUserAgent().constData());
        setTrustOptions(c);
    }

    QByteArray defaultUserAgent()
    {
        return QByteArray("Tenaxo/2.0 libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    }

} // namespace http

namespace {
    enum Kind {
        kStarted,
        kStatus,
        kHeader,
        kHeadersDone,
        kProgress,
        kEnded,
        kError,
        kEffectiveUrl,
        kResumed,
        kRetryAfter,
        kWholeSize
    };

    struct CurlGlobal {
        CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    };
} // namespace

struct HttpComponent::Job {
    std::atomic<bool> cancel { false };
    quint64 gen = 0;
    HttpComponent* owner = nullptr;
    QString partNative, finalNative;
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

    void post(int kind, QByteArray a = {}, QByteArray b = {}, qint64 n = 0, int code = 0);
};

void HttpComponent::Job::post(int kind, QByteArray a, QByteArray b, qint64 n, int code)
{
    HttpComponent* o = owner;
    const quint64 g = gen;
    QMetaObject::invokeMethod(
        o,
        [o, g, kind, a, b, n, code]() {
            if (!o->current_ || o->current_->gen != g || o->runState_ == 0)
                return; // stopped, or superseded by a later transfer
            o->deliver(o->current_, kind, fromBytes(a), fromBytes(b), n, code);
        },
        Qt::QueuedConnection);
}

namespace {
    QByteArray headerOf(const QList<QPair<QByteArray, QByteArray>>& block, const char* name)
    {
        for (const auto& h : block)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }

    // The data held can no longer be continued: it goes, and with it what
    // it was; the next attempt starts from byte 0.
    void forgetResumeData(HttpComponent::Job* job)
    {
        if (::ftruncate(job->fd, 0) == 0)
            ::lseek(job->fd, 0, SEEK_SET);
        partial::removeOwn(job->infoNative);
        job->resumeFrom = 0;
        job->bytes = 0;
    }

    // Records what the data now being written is: its address and validator.
    // Without a validator nothing is recorded, and the data is not continued.
    void recordResumeInfo(HttpComponent::Job* job, const QByteArray& validator)
    {
        partial::removeOwn(job->infoNative);
        if (!validator.isEmpty())
            partial::writeInfo(job->infoNative, resume::writeInfo({ job->url, validator }));
    }

    // How the final response answers a transfer whose data may be continued.
    // A 206 that starts where the data ends, of the same version, continues
    // it; a part that does not, or a 416, throws the data away (false: the
    // transfer ends here and the next attempt starts afresh); another
    // success starts the file again from byte 0. An error page is not
    // written: the data held stays for a later attempt.
    bool settleResumeAnswer(HttpComponent::Job* job, long code)
    {
        const QByteArray validator
            = resume::validatorFor(headerOf(job->block, "etag"), headerOf(job->block, "last-modified"));
        if (code == 206 && job->resumeFrom > 0) {
            const auto range = resume::parseContentRange(headerOf(job->block, "content-range"));
            if (range && range->first == job->resumeFrom && (validator.isEmpty() || validator == job->validator)) {
                job->bytes = job->resumeFrom;
                job->wholeSize = range->total;
                return true;
            }
            forgetResumeData(job);
            job->rangeRefused = true;
            return false;
        }
        if (code == 416) {
            forgetResumeData(job);
            job->skipBody = true;
            return true;
        }
        if (code >= 400) {
            job->skipBody = true;
            return true;
        }
        forgetResumeData(job);
        recordResumeInfo(job, validator);
        return true;
    }

    // A 429 or 503 that says how long to wait before asking again.
    void postRetryAfter(HttpComponent::Job* job)
    {
        const auto seconds = resume::retryAfterSeconds(headerOf(job->block, "retry-after"), std::time(nullptr));
        if (seconds)
            job->post(kRetryAfter, {}, {}, *seconds);
    }
} // namespace

static size_t onHeader(char* data, size_t size, size_t nitems, void* userp)
{
    auto* job = static_cast<HttpComponent::Job*>(userp);
    const size_t len = size * nitems;
    if (job->cancel.load())
        return 0;
    job->headerBytes += qint64(len);
    if (job->headerBytes > (1 << 20))
        return 0; // headers beyond 1 MiB: refuse the response
    if (job->isFtp)
        return len;
    QByteArray line(data, qsizetype(len));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        job->status = line;
        job->block.clear();
        job->blockHasLocation = false;
        return len;
    }
    if (line.isEmpty()) {
        long code = 0;
        curl_easy_getinfo(job->curl, CURLINFO_RESPONSE_CODE, &code);
        // libcurl follows every 3xx answer that names a Location (300 and
        // 305 included), so only the answer after the last one is reported.
        const bool redirect = job->blockHasLocation && code >= 300 && code < 400;
        if (code >= 200 && !redirect && !job->headersSent) {
            // Only a success's body is judged against its digests: an error
            // page is never kept anyway, and its status says more.
            if (code < 300)
                job->digests.declare(http::declaredDigests(job->block));
            job->isPart = code == 206;
            if (job->resumable && !settleResumeAnswer(job, code))
                return 0;
            if (job->maxBytes > 0) {
                curl_off_t cl = -1;
                curl_easy_getinfo(job->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
                if (cl >= 0 && cl + job->resumeFrom > job->maxBytes) {
                    job->tooLarge = true; // refused before a byte of it is written
                    return 0;
                }
            }
            job->headersSent = true;
            if (!job->startedSent) {
                job->startedSent = true;
                job->post(kStarted);
            }
            // Before the status, so that the window reads the status and the
            // sizes knowing them.
            if (job->resumeFrom > 0 && code == 206) {
                job->post(kResumed, {}, {}, job->resumeFrom);
                if (job->wholeSize >= 0)
                    job->post(kWholeSize, {}, {}, job->wholeSize);
            }
            if (code == 429 || code == 503)
                postRetryAfter(job);
            // The status line leaves "HTTP/x.y " out, as the status text of a response.
            QByteArray st = job->status;
            const int sp = st.indexOf(' ');
            job->post(kStatus, sp >= 0 ? st.mid(sp + 1) : st);
            for (const auto& h : job->block)
                job->post(kHeader, h.first, h.second);
            job->post(kHeadersDone);
        }
        job->block.clear();
        return len;
    }
    const int colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("location", Qt::CaseInsensitive) == 0 && !value.isEmpty())
            job->blockHasLocation = true;
        job->block.append({ name, value });
    }
    return len;
}

// Keeps a capped transfer to its rate from the first byte on: the worker
// waits until the bytes written so far are due. While it waits the window
// still hears of the transfer every 40 ms, so one held back on purpose is
// never taken for a stalled one; a transfer whose server falls behind the
// cap is not waited for, and its silence counts as ever.
static void holdToRate(HttpComponent::Job* job, qint64 written)
{
    if (!job->firstByte.isValid())
        job->firstByte.start();
    job->cappedBytes += written;
    const qint64 dueNs = qint64(double(job->cappedBytes) * 1e9 / double(job->maxRate));
    for (;;) {
        const qint64 aheadNs = dueNs - job->firstByte.nsecsElapsed();
        if (aheadNs <= 0 || job->cancel.load())
            return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<qint64>(aheadNs, 40'000'000)));
        if (job->lastProgress.elapsed() >= 40) {
            job->lastProgress.restart();
            job->post(kProgress, {}, {}, job->bytes);
        }
    }
}

static size_t onWrite(char* data, size_t size, size_t nitems, void* userp)
{
    auto* job = static_cast<HttpComponent::Job*>(userp);
    const size_t len = size * nitems;
    if (job->cancel.load())
        return 0;
    if (!job->startedSent) {
        job->startedSent = true;
        job->post(kStarted);
    }
    if (job->isFtp && !job->headersSent) {
        job->headersSent = true;
        job->post(kStatus, "200 OK");
        curl_off_t cl = -1;
        curl_easy_getinfo(job->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
        if (cl >= 0)
            job->post(kHeader, "Content-Length", QByteArray::number(qint64(cl)));
        job->post(kHeadersDone);
    }
    if (job->skipBody)
        return len;
    if (job->maxBytes > 0 && job->bytes + qint64(len) > job->maxBytes) {
        job->tooLarge = true;
        return 0;
    }
    size_t done = 0;
    while (done < len) {
        const ssize_t w = ::write(job->fd, data + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            job->writeFailed = true;
            return 0;
        }
        done += size_t(w);
    }
    if (job->digests.active())
        job->digests.add(data, qsizetype(len));
    job->bytes += qint64(len);
    if (!job->lastProgress.isValid() || job->lastProgress.elapsed() >= 40) {
        job->lastProgress.restart();
        job->post(kProgress, {}, {}, job->bytes);
    }
    if (job->maxRate > 0)
        holdToRate(job, qint64(len));
    return len;
}

static int onProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* job = static_cast<HttpComponent::Job*>(userp);
    return job->cancel.load() ? 1 : 0;
}

static int errorCodeFor(CURLcode rc, const char* errbuf)
{
    switch (rc) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return HttpComponent::kConnectionReset;
    case CURLE_COULDNT_CONNECT:
        return HttpComponent::kConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpComponent::kTimedOut;
    default:
        return kCurlErrorBase + int(rc);
    }
}

// A part's representation digest may name the whole file: it is read back
// from the start of the file the part was written into.
static bool bodyMatchesDigests(const HttpComponent::Job& job)
{
    if (!job.digests.active())
        return true;
    const int fd = job.fd;
    return job.digests.matches(job.isPart, [fd](qint64 offset) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        ssize_t r;
        do
            r = ::pread(fd, chunk.data(), size_t(chunk.size()), off_t(offset));
        while (r < 0 && errno == EINTR);
        chunk.resize(r > 0 ? qsizetype(r) : 0);
        return chunk;
    });
}

// The request's options and headers on `c`; the header list it returns is
// the caller's to free once the transfer is over.
static curl_slist* setRequestOptions(CURL* c, HttpComponent::Job* job, char* errbuf)
{
    curl_slist* headers = nullptr;
    auto addHeader = [&](const char* name, const QByteArray& v) {
        if (!v.isEmpty())
            headers = curl_slist_append(headers, (QByteArray(name) + ": " + v).constData());
    };
    addHeader("Accept", job->accept);
    addHeader("Pragma", job->pragma);
    addHeader("Authorization", job->authorization);
    // Only the rest of the data held, and only of the version it came from.
    if (job->resumeFrom > 0) {
        addHeader("Range", "bytes=" + QByteArray::number(job->resumeFrom) + '-');
        addHeader("If-Range", job->validator);
    }

    http::setCommonOptions(c, job->url, errbuf);
    if (job->session)
        job->session->attach(c, job->cookies);
    // A connection that broke, or whose state after an error is unknown,
    // is not trusted with the attempt that follows.
    if (job->freshConnection)
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    // Under a cap each piece is at most a tenth of a second's worth, so the
    // pace holds from the first byte.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE,
        job->maxRate > 0 ? long(std::clamp<qint64>(job->maxRate / 10, 1024, 256 * 1024)) : 256L * 1024L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, job);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, job);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, job);
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (!job->userAgent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, job->userAgent.constData());
    if (!job->referer.isEmpty())
        curl_easy_setopt(c, CURLOPT_REFERER, job->referer.constData());
    if (!job->user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, job->user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, job->password.constData());
    }
    http::setProxyOptions(c, job->proxy, job->proxyPort);
    return headers;
}

// A certificate or a proxy that stopped the request, in plain words naming
// the host or the proxy; empty for any other failure.
static QString wayFailure(CURL* c, HttpComponent::Job* job, CURLcode rc, const QByteArray& desc)
{
    char* eff = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff);
    const QString url = eff ? QString::fromUtf8(eff) : fromBytes(job->url);
    const QString proxy = http::proxyFor(url, fromBytes(job->proxy), job->proxyPort);
    long osErrno = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
    return http::pathFailure(int(rc), desc, osErrno, QUrl(url).host(), proxy);
}

// The transfer's last events: its end, or the error that ended it.
static void postOutcome(CURL* c, HttpComponent::Job* job, CURLcode rc, const char* errbuf)
{
    if (job->bytes > 0)
        job->post(kProgress, {}, {}, job->bytes);
    if (rc == CURLE_OK && !job->headersSent && !job->isFtp) {
        // The connection closed before the response's headers ended:
        // nothing was answered, whatever the status line said.
        job->post(kError, "Connection closed before the response was complete", {}, 0, HttpComponent::kConnectionReset);
    } else if (rc == CURLE_OK && job->isPart && job->wholeSize > job->bytes) {
        // A part that stops short of the whole file (it names a last byte
        // before the end, or its connection closed early without a length)
        // is not the file: the data stays, and the next attempt asks for
        // the rest from where this one stopped.
        job->post(kError,
            "The server's part ended at byte " + QByteArray::number(job->bytes) + " of "
                + QByteArray::number(job->wholeSize),
            {}, 0, HttpComponent::kPartEndedShort);
    } else if (rc == CURLE_OK && !bodyMatchesDigests(*job)) {
        job->post(kError,
            "Digest mismatch: the data differs from the " + job->digests.firstMismatch() + " the server declared", {},
            0, HttpComponent::kDigestMismatch);
    } else if (rc == CURLE_OK) {
        if (!job->headersSent) {
            // An FTP transfer of an empty file reports nothing on its way.
            if (!job->startedSent)
                job->post(kStarted);
            job->post(kStatus, "200 OK");
            job->post(kHeadersDone);
        }
        char* eff = nullptr;
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff);
        if (eff)
            job->post(kEffectiveUrl, QByteArray(eff));
        job->post(kEnded);
    } else if (job->rangeRefused) {
        job->post(kError, "The server's part does not continue the data held: starting again", {}, 0,
            HttpComponent::kResumeRefused);
    } else if (job->tooLarge) {
        job->post(kError, "Response too large: over " + QByteArray::number(job->maxBytes) + " bytes", {}, 0,
            HttpComponent::kTooLarge);
    } else if (job->writeFailed) {
        job->post(kError, "Can't write local file: disk full or write error", {}, 0, HttpComponent::kWriteFailed);
    } else {
        const QByteArray desc = errbuf[0] ? QByteArray(errbuf) : QByteArray(curl_easy_strerror(rc));
        const QString onTheWay = wayFailure(c, job, rc, desc);
        if (!onTheWay.isEmpty())
            job->post(kError, toBytes(onTheWay), {}, 0,
                http::blamesProxy(onTheWay) ? HttpComponent::kProxyFailed : kCurlErrorBase + int(rc));
        else
            job->post(kError, desc, {}, 0, errorCodeFor(rc, errbuf));
    }
}

static void runJob(std::shared_ptr<HttpComponent::Job> job, std::shared_ptr<std::atomic<bool>> done)
{
    static CurlGlobal global;
    CURL* c = curl_easy_init();
    job->curl = c;
    char errbuf[CURL_ERROR_SIZE] = { 0 };
    curl_slist* headers = setRequestOptions(c, job.get(), errbuf);
    if (job->session)
        job->session->begin(c);
    const CURLcode rc = curl_easy_perform(c);
    // The connection is back in the cache (or closed) once the perform has
    // returned: the window, told of the end below, may make its next request.
    if (job->session)
        job->session->leave();
    if (!job->cancel.load())
        postOutcome(c, job.get(), rc, errbuf);
    ::close(job->fd);
    job->fd = -1;
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    job->curl = nullptr;
    done->store(true);
}

HttpComponent::HttpComponent(QObject* parent)
    : QObject(parent)
{
}

HttpComponent::~HttpComponent()
{
    if (current_)
        current_->cancel.store(true);
    const QString running = current_ ? current_->partNative : QString();
    reapThreads(true);
    // Files held for a verdict that never came go; the file of a transfer
    // cut off here is left as a killed program would leave it.
    for (const auto& l : locks_) {
        if (l.first != running)
            partial::removeOwn(l.first);
        ::close(l.second);
    }
}

void HttpComponent::allowCredentialsFor(const QString& url)
{
    QString first = url;
    const qsizetype eol = first.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (eol >= 0)
        first.truncate(eol);
    const QString o = http::origin(first);
    if (!o.isEmpty() && !CredentialOrigins.contains(o))
        CredentialOrigins << o;
}

bool HttpComponent::isPartialName(const QString& fileName)
{
    return partial::isFreshName(fileName);
}

bool HttpComponent::isResumableName(const QString& fileName)
{
    return resume::isResumableName(fileName);
}

QString HttpComponent::partialPath() const
{
    return current_ ? current_->partNative : held_;
}

void HttpComponent::releaseLock(const QString& partial)
{
    for (size_t i = 0; i < locks_.size(); ++i)
        if (locks_[i].first == partial) {
            ::close(locks_[i].second);
            locks_.erase(locks_.begin() + qsizetype(i));
            break;
        }
    if (held_ == partial)
        held_.clear();
}

using partial::infoPathFor;
using partial::keepForLater;
using partial::removePartial;

bool HttpComponent::commitHeld(const QString& partial, const QString& finalNative)
{
    const QByteArray from = QFile::encodeName(partial);
    const bool ok
        = !finalNative.isEmpty() && ::rename(from.constData(), QFile::encodeName(finalNative).constData()) == 0;
    removePartial(partial); // the data itself, when it could not take its name, and what it was
    releaseLock(partial);
    return ok;
}

void HttpComponent::sweepFolder(const QString& folderNative) const
{
    if (!folderNative.isEmpty() && QFileInfo(folderNative).isDir())
        partial::sweep(folderNative, locks_, Resume, std::time(nullptr));
}

void HttpComponent::discardHeld(const QString& partial)
{
    if (partial.isEmpty())
        return;
    removePartial(partial);
    releaseLock(partial);
}

void HttpComponent::reapThreads(bool all)
{
    for (size_t i = 0; i < threads_.size();) {
        if (all || threadDone_[i]->load()) {
            if (threads_[i].joinable())
                threads_[i].join();
            threads_.erase(threads_.begin() + qsizetype(i));
            threadDone_.erase(threadDone_.begin() + qsizetype(i));
        } else {
            ++i;
        }
    }
}

void HttpComponent::setRunState(int v)
{
    if (v == 0) {
        stop();
        return;
    }
    if (runState_ != 0)
        stop();
    start();
}

void HttpComponent::stop()
{
    if (current_) {
        // Cut off in the middle: the next request does not go over that
        // connection's successor in the cache either.
        freshConnection_ = true;
        current_->cancel.store(true);
        // The worker keeps its descriptor; the partial data disappears with
        // the name, unless it is kept to be continued.
        if (!keepForLater(current_->resumable, current_->partNative))
            removePartial(current_->partNative);
        releaseLock(current_->partNative);
        current_.reset();
    }
    runState_ = 0;
}

namespace {
    QByteArray readSmallFile(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return {};
        QByteArray text(4096, Qt::Uninitialized);
        const ssize_t r = ::read(fd, text.data(), size_t(text.size()));
        ::close(fd);
        text.resize(r > 0 ? qsizetype(r) : 0);
        return text;
    }

    // What of the data held the request asks for no more: all of it when it
    // came from this address with a validator to check it by; otherwise it
    // is emptied, and the file starts again from byte 0.
    void takeResumeData(HttpComponent::Job& job)
    {
        const resume::Info info = resume::readInfo(readSmallFile(job.infoNative));
        const off_t size = ::lseek(job.fd, 0, SEEK_END);
        if (size > 0 && info.url == job.url && !info.validator.isEmpty()) {
            job.resumeFrom = qint64(size);
            job.validator = info.validator;
            return;
        }
        if (::ftruncate(job.fd, 0) == 0)
            ::lseek(job.fd, 0, SEEK_SET);
    }
} // namespace

void HttpComponent::start()
{
    reapThreads(false);
    StatusText.clear();
    ContentType.clear();
    EffectiveUrl.clear();
    ResumedFrom = 0;
    RetryAfter = -1;
    WholeSize = -1;
    if (!http::schemeAllowed(RequestUrl)) {
        Q_EMIT TransferError(
            kBadUrl, QStringLiteral("Unsupported or missing URL scheme: ") + http::redactUrl(RequestUrl));
        return;
    }
    const QString finalNative = fs::native(FilePath);
    const QFileInfo fi(finalNative);
    // The final name must be one the file system accepts: the data waits
    // under a short hidden name, so a name too long would only fail at the end.
    const long nameMax
        = finalNative.isEmpty() ? 255 : ::pathconf(QFile::encodeName(fi.path()).constData(), _PC_NAME_MAX);
    const bool nameFits = QFile::encodeName(fi.fileName()).size() <= (nameMax > 0 ? nameMax : 255);
    // Only files are continued, over HTTP: the pages the program reads for
    // itself (MaxBytes) are small and always fetched whole.
    const bool resumable
        = Resume && MaxBytes == 0 && !RequestUrl.trimmed().toLower().startsWith(QLatin1String("ftp://"));
    partial::PartialFile part;
    if (!finalNative.isEmpty() && !fi.isDir() && !fi.fileName().isEmpty() && nameFits && QFileInfo(fi.path()).isDir()) {
        partial::sweep(fi.path(), locks_, Resume, std::time(nullptr));
        if (resumable)
            part = partial::openResumable(finalNative);
        if (part.fd < 0)
            part = partial::createFresh(fi.path());
    }
    if (part.fd < 0) {
        Q_EMIT TransferError(
            kCantOpenFile, QStringLiteral("Can't open local file for writing: ") + fs::shown(FilePath));
        return;
    }
    locks_.emplace_back(part.path, part.lockFd);
    auto job = makeJob(part.path, part.fd, finalNative);
    if (resume::isResumableName(QFileInfo(part.path).fileName())) {
        job->resumable = true;
        job->infoNative = infoPathFor(part.path);
        takeResumeData(*job);
    }
    current_ = job;
    runState_ = 1;
    auto done = std::make_shared<std::atomic<bool>>(false);
    threadDone_.push_back(done);
    threads_.emplace_back(runJob, job, done);
}

// The request as the worker makes it: the settings in bytes, each header
// value only when it is safe to send.
std::shared_ptr<HttpComponent::Job> HttpComponent::makeJob(const QString& part, int fd, const QString& finalNative)
{
    static quint64 nextGen = 0;
    auto job = std::make_shared<Job>();
    job->gen = ++nextGen;
    job->owner = this;
    job->fd = fd;
    job->partNative = part;
    job->finalNative = finalNative;
    job->maxBytes = MaxBytes;
    job->holdForVerdict = HoldForVerdict;
    job->isFtp = RequestUrl.trimmed().toLower().startsWith(QLatin1String("ftp://"));
    job->url = percentEncodeUrl(RequestUrl.trimmed());
    auto safe = [](const QString& s) { return http::headerValueSafe(s) ? toBytes(s) : QByteArray(); };
    const QString origin = http::origin(RequestUrl);
    const bool credentials = CredentialsEverywhere || (!origin.isEmpty() && CredentialOrigins.contains(origin));
    job->referer = safe(Referer);
    job->userAgent = safe(UserAgent);
    job->accept = safe(Accept);
    job->pragma = safe(Pragma);
    if (credentials) {
        job->authorization = safe(Authorization);
        job->user = safe(User);
        job->password = safe(Password);
    }
    job->proxy = safe(ProxyServer);
    job->proxyPort = ProxyPort;
    if (!Session)
        Session = std::make_shared<http::SharedSession>();
    job->session = Session;
    job->cookies = Cookies;
    job->freshConnection = freshConnection_;
    job->maxRate = MaxRate;
    return job;
}

void HttpComponent::deliver(std::shared_ptr<Job> job, int kind, QString a, QString b, qint64 n, int code)
{
    switch (kind) {
    case kStarted:
        Q_EMIT TransferStarted();
        break;
    case kStatus:
        StatusText = a;
        break;
    case kHeader:
        if (a.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            ContentType = b;
        Q_EMIT HeaderReceived(a, b);
        break;
    case kEffectiveUrl:
        EffectiveUrl = a;
        break;
    case kResumed:
        ResumedFrom = n;
        break;
    case kRetryAfter:
        RetryAfter = n;
        break;
    case kWholeSize:
        WholeSize = n;
        break;
    case kHeadersDone:
        Q_EMIT HeadersComplete();
        break;
    case kProgress:
        Q_EMIT TransferProgress(n);
        break;
    case kEnded: {
        freshConnection_ = false;
        current_.reset();
        runState_ = 0;
        if (job->holdForVerdict) {
            // The data is all written; it keeps its hidden name until judged.
            held_ = job->partNative;
            Q_EMIT TransferEnded();
            break;
        }
        // The file takes its final name (a link planted there is replaced).
        if (commitHeld(job->partNative, job->finalNative))
            Q_EMIT TransferEnded();
        else
            Q_EMIT TransferError(
                kCantOpenFile, QStringLiteral("Can't open local file for writing: ") + fs::shown(FilePath));
        break;
    }
    case kError:
        freshConnection_ = true;
        // Data kept to be continued stays, unless it is known to be wrong.
        if (code == kDigestMismatch || !keepForLater(job->resumable, job->partNative))
            removePartial(job->partNative);
        releaseLock(job->partNative);
        current_.reset();
        runState_ = 0;
        Q_EMIT TransferError(code, a);
        break;
    }
}

} // namespace tnx
