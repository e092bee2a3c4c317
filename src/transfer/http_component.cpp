#include "transfer/http_component.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/url_functions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tnx {

namespace http {

bool schemeAllowed(const QString& url)
{
    const QString l = url.trimmed().toLower();
    return l.startsWith(QLatin1String("http://")) || l.startsWith(QLatin1String("https://"))
        || l.startsWith(QLatin1String("ftp://"));
}

bool headerValueSafe(const QString& value)
{
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'))
        && !value.contains(QChar(0));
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
}

QByteArray defaultUserAgent()
{
    return QByteArray("Tenaxo/2.0 libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

} // namespace http

namespace {
enum Kind { kStarted, kStatus, kHeader, kHeadersDone, kProgress, kEnded, kError };

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
} // namespace

struct HttpComponent::Job {
    std::atomic<bool> cancel{false};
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
    CURL* curl = nullptr;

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
            job->headersSent = true;
            if (!job->startedSent) {
                job->startedSent = true;
                job->post(kStarted);
            }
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
        job->block.append({name, value});
    }
    return len;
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
    job->bytes += qint64(len);
    if (!job->lastProgress.isValid() || job->lastProgress.elapsed() >= 40) {
        job->lastProgress.restart();
        job->post(kProgress, {}, {}, job->bytes);
    }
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
        return 20000 + int(rc);
    }
}

static void runJob(std::shared_ptr<HttpComponent::Job> job, std::shared_ptr<std::atomic<bool>> done)
{
    static CurlGlobal global;
    CURL* c = curl_easy_init();
    job->curl = c;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    auto addHeader = [&](const char* name, const QByteArray& v) {
        if (!v.isEmpty())
            headers = curl_slist_append(headers, (QByteArray(name) + ": " + v).constData());
    };
    addHeader("Accept", job->accept);
    addHeader("Pragma", job->pragma);
    addHeader("Authorization", job->authorization);

    http::setCommonOptions(c, job->url, errbuf);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, job.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, job.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, job.get());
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
    if (!job->proxy.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, job->proxy.constData());
        if (job->proxyPort > 0)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, long(job->proxyPort));
    }

    const CURLcode rc = curl_easy_perform(c);
    if (!job->cancel.load()) {
        if (job->bytes > 0)
            job->post(kProgress, {}, {}, job->bytes);
        if (rc == CURLE_OK) {
            if (!job->headersSent) {
                // A response with no body and nothing reported yet (FTP of an empty file).
                if (!job->startedSent)
                    job->post(kStarted);
                job->post(kStatus, "200 OK");
                job->post(kHeadersDone);
            }
            job->post(kEnded);
        } else if (job->writeFailed) {
            job->post(kError, "Can't write local file: disk full or write error", {}, 0, HttpComponent::kCantOpenFile + 1);
        } else {
            const QByteArray desc = errbuf[0] ? QByteArray(errbuf) : QByteArray(curl_easy_strerror(rc));
            job->post(kError, desc, {}, 0, errorCodeFor(rc, errbuf));
        }
    }
    ::close(job->fd);
    job->fd = -1;
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    job->curl = nullptr;
    done->store(true);
}

HttpComponent::HttpComponent(QObject* parent) : QObject(parent) {}

HttpComponent::~HttpComponent()
{
    if (current_)
        current_->cancel.store(true);
    reapThreads(true);
}

QString HttpComponent::partialName(const QString& nativeFinal)
{
    const QFileInfo fi(nativeFinal);
    return fi.path() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tnxpart");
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
        current_->cancel.store(true);
        // The worker keeps its descriptor; the partial data disappears with the name.
        ::unlink(QFile::encodeName(current_->partNative).constData());
        current_.reset();
    }
    runState_ = 0;
}

void HttpComponent::start()
{
    reapThreads(false);
    StatusText.clear();
    if (!http::schemeAllowed(RequestUrl)) {
        Q_EMIT TransferError(kBadUrl, QStringLiteral("Unsupported or missing URL scheme: ") + http::redactUrl(RequestUrl));
        return;
    }
    const QString finalNative = fs::native(FilePath);
    const QFileInfo fi(finalNative);
    int fd = -1;
    QString part;
    if (!finalNative.isEmpty() && !fi.isDir() && !fi.fileName().isEmpty()) {
        part = partialName(finalNative);
        ::unlink(QFile::encodeName(part).constData()); // stale from a killed run
        fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        Q_EMIT TransferError(kCantOpenFile, QStringLiteral("Can't open local file for writing: ") + fs::shown(FilePath));
        return;
    }
    static quint64 nextGen = 0;
    auto job = std::make_shared<Job>();
    job->gen = ++nextGen;
    job->owner = this;
    job->fd = fd;
    job->partNative = part;
    job->finalNative = finalNative;
    job->isFtp = RequestUrl.trimmed().toLower().startsWith(QLatin1String("ftp://"));
    job->url = percentEncodeUrl(RequestUrl.trimmed());
    auto safe = [](const QString& s) { return http::headerValueSafe(s) ? toBytes(s) : QByteArray(); };
    job->referer = safe(Referer);
    job->userAgent = safe(UserAgent);
    job->accept = safe(Accept);
    job->pragma = safe(Pragma);
    job->authorization = safe(Authorization);
    job->user = safe(User);
    job->password = safe(Password);
    job->proxy = safe(ProxyServer);
    job->proxyPort = ProxyPort;
    current_ = job;
    runState_ = 1;
    auto done = std::make_shared<std::atomic<bool>>(false);
    threadDone_.push_back(done);
    threads_.emplace_back(runJob, job, done);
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
        Q_EMIT HeaderReceived(a, b);
        break;
    case kHeadersDone:
        Q_EMIT HeadersComplete();
        break;
    case kProgress:
        Q_EMIT TransferProgress(n);
        break;
    case kEnded: {
        // The worker has closed nothing yet; the data is all written, so the
        // file can take its final name (a link planted there is replaced).
        const bool ok = ::rename(QFile::encodeName(job->partNative).constData(),
                                 QFile::encodeName(job->finalNative).constData()) == 0;
        current_.reset();
        runState_ = 0;
        if (ok)
            Q_EMIT TransferEnded();
        else {
            ::unlink(QFile::encodeName(job->partNative).constData());
            Q_EMIT TransferError(kCantOpenFile, QStringLiteral("Can't open local file for writing: ") + fs::shown(FilePath));
        }
        break;
    }
    case kError:
        ::unlink(QFile::encodeName(job->partNative).constData());
        current_.reset();
        runState_ = 0;
        Q_EMIT TransferError(code, a);
        break;
    }
}

} // namespace tnx
