#include "transfer/http_component.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/url_functions.h"
#include "transfer/curl_worker.h"
#include "transfer/origin.h"
#include "transfer/partial_files.h"
#include "transfer/request_rules.h"
#include "transfer/resume_data.h"
#include "transfer/resume_rules.h"
#include "transfer/shared_session.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <unistd.h>

#include <ctime>

namespace tnx {

void HttpComponent::Job::post(JobEvent kind, QByteArray a, QByteArray b, qint64 n, int code)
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

void HttpComponent::begin(const Start& s)
{
    RequestUrl = s.url;
    FilePath = s.filePath;
    if (runState_ != 0)
        stop();
    start(s);
}

void HttpComponent::setRunState(int v)
{
    if (v == 0)
        stop();
    else
        begin({ RequestUrl, FilePath });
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
    bool isFtpUrl(const QString& url)
    {
        return url.trimmed().toLower().startsWith(QLatin1String("ftp://"));
    }

    // The final name must be one the file system accepts: the data waits
    // under a short hidden name, so a name too long would only fail at the end.
    bool nameFits(const QFileInfo& fi)
    {
        const long nameMax = ::pathconf(QFile::encodeName(fi.path()).constData(), _PC_NAME_MAX);
        return QFile::encodeName(fi.fileName()).size() <= (nameMax > 0 ? nameMax : 255);
    }

    // The hidden file the body goes into beside `finalNative`, the folder
    // swept first: the data kept to continue it when `resumable`, else a
    // fresh one. Its fd is -1 when the final name cannot be written.
    partial::PartialFile openPartFile(
        const QString& finalNative, bool resumable, const partial::HeldFiles& held, bool resumeSetting)
    {
        const QFileInfo fi(finalNative);
        if (finalNative.isEmpty() || fi.isDir() || fi.fileName().isEmpty() || !nameFits(fi)
            || !QFileInfo(fi.path()).isDir())
            return {};
        partial::sweep(fi.path(), held, resumeSetting, std::time(nullptr));
        partial::PartialFile part;
        if (resumable)
            part = partial::openResumable(finalNative);
        if (part.fd < 0)
            part = partial::createFresh(fi.path());
        return part;
    }
} // namespace

void HttpComponent::start(const Start& s)
{
    reapThreads(false);
    StatusText.clear();
    ContentType.clear();
    EffectiveUrl.clear();
    ResumedFrom = 0;
    RetryAfter = -1;
    WholeSize = -1;
    if (!http::schemeAllowed(s.url)) {
        Q_EMIT TransferError(kBadUrl, QStringLiteral("Unsupported or missing URL scheme: ") + http::redactUrl(s.url));
        return;
    }
    const QString finalNative = fs::native(s.filePath);
    // Only files are continued, over HTTP: the pages the program reads for
    // itself (maxBytes) are small and always fetched whole.
    const bool resumable = Resume && s.maxBytes == 0 && !isFtpUrl(s.url);
    const partial::PartialFile part = openPartFile(finalNative, resumable, locks_, Resume);
    if (part.fd < 0) {
        Q_EMIT TransferError(
            kCantOpenFile, QStringLiteral("Can't open local file for writing: ") + fs::shown(s.filePath));
        return;
    }
    locks_.emplace_back(part.path, part.lockFd);
    auto job = makeJob(s, part.path, part.fd, finalNative);
    if (resume::isResumableName(QFileInfo(part.path).fileName())) {
        job->resumable = true;
        job->infoNative = partial::infoPathFor(part.path);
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
std::shared_ptr<HttpComponent::Job> HttpComponent::makeJob(
    const Start& s, const QString& part, int fd, const QString& finalNative)
{
    static quint64 nextGen = 0;
    auto job = std::make_shared<Job>();
    job->gen = ++nextGen;
    job->owner = this;
    job->fd = fd;
    job->partNative = part;
    job->finalNative = finalNative;
    job->shownPath = s.filePath;
    job->maxBytes = s.maxBytes;
    job->holdForVerdict = s.holdForVerdict;
    job->isFtp = isFtpUrl(s.url);
    job->url = percentEncodeUrl(s.url.trimmed());
    auto safe = [](const QString& v) { return http::headerValueSafe(v) ? toBytes(v) : QByteArray(); };
    const QString origin = http::origin(s.url);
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

void HttpComponent::deliver(std::shared_ptr<Job> job, JobEvent kind, QString a, QString b, qint64 n, int code)
{
    switch (kind) {
    case JobEvent::Started:
        Q_EMIT TransferStarted();
        break;
    case JobEvent::Status:
        StatusText = a;
        break;
    case JobEvent::Header:
        if (a.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            ContentType = b;
        Q_EMIT HeaderReceived(a, b);
        break;
    case JobEvent::EffectiveUrl:
        EffectiveUrl = a;
        break;
    case JobEvent::Resumed:
        ResumedFrom = n;
        break;
    case JobEvent::RetryAfter:
        RetryAfter = n;
        break;
    case JobEvent::WholeSize:
        WholeSize = n;
        break;
    case JobEvent::HeadersDone:
        Q_EMIT HeadersComplete();
        break;
    case JobEvent::Progress:
        Q_EMIT TransferProgress(n);
        break;
    case JobEvent::Ended:
        ended(*job);
        break;
    case JobEvent::Error:
        failed(*job, code, a);
        break;
    }
}

// The body is all written: it keeps its hidden name until judged, or takes
// its final name now (a link planted there is replaced).
void HttpComponent::ended(const Job& job)
{
    freshConnection_ = false;
    current_.reset();
    runState_ = 0;
    if (job.holdForVerdict) {
        held_ = job.partNative;
        Q_EMIT TransferEnded();
    } else if (commitHeld(job.partNative, job.finalNative)) {
        Q_EMIT TransferEnded();
    } else {
        Q_EMIT TransferError(
            kCantOpenFile, QStringLiteral("Can't open local file for writing: ") + fs::shown(job.shownPath));
    }
}

// Data kept to be continued stays, unless it is known to be wrong.
void HttpComponent::failed(const Job& job, int code, const QString& description)
{
    freshConnection_ = true;
    if (code == kDigestMismatch || !partial::keepForLater(job.resumable, job.partNative))
        partial::removePartial(job.partNative);
    releaseLock(job.partNative);
    current_.reset();
    runState_ = 0;
    Q_EMIT TransferError(code, description);
}

} // namespace tnx
