#include "transfer/curl_worker.h"
#include "platform/text_codec.h"
#include "transfer/net_options.h"
#include "transfer/request_rules.h"
#include "transfer/resume_data.h"
#include "transfer/resume_rules.h"
#include "transfer/shared_session.h"

#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace tnx {

using Job = HttpComponent::Job;

QByteArray Job::header(const char* name) const
{
    for (const auto& h : block)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {
    struct CurlGlobal {
        CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    };

    void postStartedOnce(Job& job)
    {
        if (!job.startedSent) {
            job.startedSent = true;
            job.post(JobEvent::Started);
        }
    }

    // A header line without its line end.
    QByteArray headerLine(const char* data, size_t len)
    {
        QByteArray line(data, qsizetype(len));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return line;
    }

    // A status line begins the headers of a response: an interim one, a
    // redirect, or the final one.
    void startHeaderBlock(Job& job, const QByteArray& statusLine)
    {
        job.status = statusLine;
        job.block.clear();
        job.blockHasLocation = false;
    }

    void addHeaderLine(Job& job, const QByteArray& line)
    {
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("location", Qt::CaseInsensitive) == 0 && !value.isEmpty())
            job.blockHasLocation = true;
        job.block.append({ name, value });
    }

    // Takes the final response on, or refuses it (false): a part that does
    // not continue the data held, or a body announced beyond the limit,
    // which is refused before a byte of it is written.
    bool acceptFinalResponse(Job& job, long code)
    {
        // Only a success's body is judged against its digests: an error
        // page is never kept anyway, and its status says more.
        if (code < 300)
            job.digests.declare(http::declaredDigests(job.block));
        job.isPart = code == 206;
        if (job.resumable && !settleResumeAnswer(job, code))
            return false;
        if (job.maxBytes > 0) {
            curl_off_t cl = -1;
            curl_easy_getinfo(job.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
            if (cl >= 0 && cl + job.resumeFrom > job.maxBytes) {
                job.tooLarge = true;
                return false;
            }
        }
        return true;
    }

    // Tells the component of the final response: where a resumed part
    // starts and the whole file's size before the status, so that the
    // window reads the status and the sizes knowing them; then the status
    // (without "HTTP/x.y ", as a response's status text) and the headers.
    void reportFinalResponse(Job& job, long code)
    {
        job.headersSent = true;
        postStartedOnce(job);
        if (job.resumeFrom > 0 && code == 206) {
            job.post(JobEvent::Resumed, {}, {}, job.resumeFrom);
            if (job.wholeSize >= 0)
                job.post(JobEvent::WholeSize, {}, {}, job.wholeSize);
        }
        if (code == 429 || code == 503) {
            const auto seconds = resume::retryAfterSeconds(job.header("retry-after"), std::time(nullptr));
            if (seconds)
                job.post(JobEvent::RetryAfter, {}, {}, *seconds);
        }
        const int sp = job.status.indexOf(' ');
        job.post(JobEvent::Status, sp >= 0 ? job.status.mid(sp + 1) : job.status);
        for (const auto& h : job.block)
            job.post(JobEvent::Header, h.first, h.second);
        job.post(JobEvent::HeadersDone);
    }

    // The blank line after a response's headers. libcurl follows every 3xx
    // answer that names a Location (300 and 305 included), so only the
    // answer after the last one is reported. False refuses the response.
    bool endHeaderBlock(Job& job)
    {
        long code = 0;
        curl_easy_getinfo(job.curl, CURLINFO_RESPONSE_CODE, &code);
        const bool redirect = job.blockHasLocation && code >= 300 && code < 400;
        if (code >= 200 && !redirect && !job.headersSent) {
            if (!acceptFinalResponse(job, code))
                return false;
            reportFinalResponse(job, code);
        }
        job.block.clear();
        return true;
    }
} // namespace

static size_t onHeader(char* data, size_t size, size_t nitems, void* userp)
{
    auto* job = static_cast<Job*>(userp);
    const size_t len = size * nitems;
    if (job->cancel.load())
        return 0;
    job->headerBytes += qint64(len);
    if (job->headerBytes > (1 << 20))
        return 0; // headers beyond 1 MiB: refuse the response
    if (job->isFtp)
        return len;
    const QByteArray line = headerLine(data, len);
    if (line.startsWith("HTTP/"))
        startHeaderBlock(*job, line);
    else if (line.isEmpty())
        return endHeaderBlock(*job) ? len : 0;
    else
        addHeaderLine(*job, line);
    return len;
}

// The bytes so far, told at most every 40 ms.
static void postProgressDue(Job* job)
{
    if (!job->lastProgress.isValid() || job->lastProgress.elapsed() >= 40) {
        job->lastProgress.restart();
        job->post(JobEvent::Progress, {}, {}, job->bytes);
    }
}

// Keeps a capped transfer to its rate from the first byte on: the worker
// waits until the bytes written so far are due. While it waits the window
// still hears of the transfer every 40 ms, so one held back on purpose is
// never taken for a stalled one; a transfer whose server falls behind the
// cap is not waited for, and its silence counts as ever.
static void holdToRate(Job* job, qint64 written)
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
        postProgressDue(job);
    }
}

// FTP has no headers: its first data stands for a "200 OK" with the size
// the server announced.
static void reportFtpStart(Job* job)
{
    job->headersSent = true;
    job->post(JobEvent::Status, "200 OK");
    curl_off_t cl = -1;
    curl_easy_getinfo(job->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    if (cl >= 0)
        job->post(JobEvent::Header, "Content-Length", QByteArray::number(qint64(cl)));
    job->post(JobEvent::HeadersDone);
}

// Writes a piece of the body whole; false (and the job marked) when the
// disk refuses it.
static bool writeAll(Job* job, const char* data, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t w = ::write(job->fd, data + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            job->writeFailed = true;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

static size_t onWrite(char* data, size_t size, size_t nitems, void* userp)
{
    auto* job = static_cast<Job*>(userp);
    const size_t len = size * nitems;
    if (job->cancel.load())
        return 0;
    postStartedOnce(*job);
    if (job->isFtp && !job->headersSent)
        reportFtpStart(job);
    if (job->skipBody)
        return len;
    if (job->maxBytes > 0 && job->bytes + qint64(len) > job->maxBytes) {
        job->tooLarge = true;
        return 0;
    }
    if (!writeAll(job, data, len))
        return 0;
    if (job->digests.active())
        job->digests.add(data, qsizetype(len));
    job->bytes += qint64(len);
    postProgressDue(job);
    if (job->maxRate > 0)
        holdToRate(job, qint64(len));
    return len;
}

static int onProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* job = static_cast<Job*>(userp);
    return job->cancel.load() ? 1 : 0;
}

static int errorCodeFor(CURLcode rc)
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
        return componentCodeForCurl(int(rc));
    }
}

// A part's representation digest may name the whole file: it is read back
// from the start of the file the part was written into.
static bool bodyMatchesDigests(const Job& job)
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

// The request's own headers; the list is the caller's to free once the
// transfer is over (nullptr when there are none).
static curl_slist* requestHeaders(const Job& job)
{
    curl_slist* headers = nullptr;
    auto addHeader = [&](const char* name, const QByteArray& v) {
        if (!v.isEmpty())
            headers = curl_slist_append(headers, (QByteArray(name) + ": " + v).constData());
    };
    addHeader("Accept", job.accept);
    addHeader("Pragma", job.pragma);
    addHeader("Authorization", job.authorization);
    // Only the rest of the data held, and only of the version it came from.
    if (job.resumeFrom > 0) {
        addHeader("Range", "bytes=" + QByteArray::number(job.resumeFrom) + '-');
        addHeader("If-Range", job.validator);
    }
    return headers;
}

// The request's options and headers on `c`; the header list it returns is
// the caller's to free once the transfer is over.
static curl_slist* setRequestOptions(CURL* c, Job* job, char* errbuf)
{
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
    curl_slist* headers = requestHeaders(*job);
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
static QString wayFailure(CURL* c, Job* job, CURLcode rc, const QByteArray& desc)
{
    const QString url = http::effectiveUrl(c, fromBytes(job->url));
    const QString proxy = http::proxyFor(url, fromBytes(job->proxy), job->proxyPort);
    long osErrno = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
    return http::pathFailure(int(rc), desc, osErrno, QUrl(url).host(), proxy);
}

// libcurl finished the transfer; it is whole unless the response's headers
// never ended, a part stops short of the file, or the body fails its digest.
static void postFinished(CURL* c, Job* job)
{
    if (!job->headersSent && !job->isFtp) {
        // The connection closed before the response's headers ended:
        // nothing was answered, whatever the status line said.
        job->post(JobEvent::Error, "Connection closed before the response was complete", {}, 0,
            HttpComponent::kConnectionReset);
    } else if (job->isPart && job->wholeSize > job->bytes) {
        // A part that stops short of the whole file (it names a last byte
        // before the end, or its connection closed early without a length)
        // is not the file: the data stays, and the next attempt asks for
        // the rest from where this one stopped.
        job->post(JobEvent::Error,
            "The server's part ended at byte " + QByteArray::number(job->bytes) + " of "
                + QByteArray::number(job->wholeSize),
            {}, 0, HttpComponent::kPartEndedShort);
    } else if (!bodyMatchesDigests(*job)) {
        job->post(JobEvent::Error,
            "Digest mismatch: the data differs from the " + job->digests.firstMismatch() + " the server declared", {},
            0, HttpComponent::kDigestMismatch);
    } else {
        if (!job->headersSent) {
            // An FTP transfer of an empty file reports nothing on its way.
            postStartedOnce(*job);
            job->post(JobEvent::Status, "200 OK");
            job->post(JobEvent::HeadersDone);
        }
        char* eff = nullptr;
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff);
        if (eff)
            job->post(JobEvent::EffectiveUrl, QByteArray(eff));
        job->post(JobEvent::Ended);
    }
}

// libcurl gave up, or a callback stopped it: the worker's own reason first,
// then a certificate or proxy in plain words, then libcurl's.
static void postFailed(CURL* c, Job* job, CURLcode rc, const char* errbuf)
{
    if (job->rangeRefused) {
        job->post(JobEvent::Error, "The server's part does not continue the data held: starting again", {}, 0,
            HttpComponent::kResumeRefused);
    } else if (job->tooLarge) {
        job->post(JobEvent::Error, "Response too large: over " + QByteArray::number(job->maxBytes) + " bytes", {}, 0,
            HttpComponent::kTooLarge);
    } else if (job->writeFailed) {
        job->post(
            JobEvent::Error, "Can't write local file: disk full or write error", {}, 0, HttpComponent::kWriteFailed);
    } else {
        const QByteArray desc = http::failureText(int(rc), errbuf);
        const QString onTheWay = wayFailure(c, job, rc, desc);
        if (!onTheWay.isEmpty())
            job->post(JobEvent::Error, toBytes(onTheWay), {}, 0,
                http::blamesProxy(onTheWay) ? HttpComponent::kProxyFailed : componentCodeForCurl(int(rc)));
        else
            job->post(JobEvent::Error, desc, {}, 0, errorCodeFor(rc));
    }
}

// The transfer's last events: its end, or the error that ended it.
static void postOutcome(CURL* c, Job* job, CURLcode rc, const char* errbuf)
{
    if (job->bytes > 0)
        job->post(JobEvent::Progress, {}, {}, job->bytes);
    if (rc == CURLE_OK)
        postFinished(c, job);
    else
        postFailed(c, job, rc, errbuf);
}

void runJob(std::shared_ptr<Job> job, std::shared_ptr<std::atomic<bool>> done)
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

} // namespace tnx
