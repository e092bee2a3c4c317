#include "transfer/resume_data.h"
#include "transfer/curl_worker.h"
#include "transfer/partial_files.h"
#include "transfer/resume_rules.h"

#include <unistd.h>

namespace tnx {

namespace {
    void emptyData(int fd)
    {
        if (::ftruncate(fd, 0) == 0)
            ::lseek(fd, 0, SEEK_SET);
    }

    // The data held can no longer be continued: it goes, and with it what
    // it was; the next attempt starts from byte 0.
    void forgetResumeData(HttpComponent::Job& job)
    {
        emptyData(job.fd);
        partial::removeOwn(job.infoNative);
        job.resumeFrom = 0;
        job.bytes = 0;
    }

    // Records what the data now being written is: its address and validator.
    // Without a validator nothing is recorded, and the data is not continued.
    void recordResumeInfo(const HttpComponent::Job& job, const QByteArray& validator)
    {
        partial::removeOwn(job.infoNative);
        if (!validator.isEmpty())
            partial::writeInfo(job.infoNative, resume::writeInfo({ job.url, validator }));
    }
} // namespace

void takeResumeData(HttpComponent::Job& job)
{
    const resume::Info info = resume::readInfo(partial::readInfo(job.infoNative));
    const off_t size = ::lseek(job.fd, 0, SEEK_END);
    if (size > 0 && info.url == job.url && !info.validator.isEmpty()) {
        job.resumeFrom = qint64(size);
        job.validator = info.validator;
        return;
    }
    emptyData(job.fd);
}

// A 206 that starts where the data ends, of the same version, continues it;
// a 416 throws the data away (the next attempt starts afresh); another
// success starts the file again from byte 0. An error page is not written:
// the data held stays for a later attempt.
bool settleResumeAnswer(HttpComponent::Job& job, long code)
{
    const QByteArray validator = resume::validatorFor(job.header("etag"), job.header("last-modified"));
    if (code == 206 && job.resumeFrom > 0) {
        const auto range = resume::parseContentRange(job.header("content-range"));
        if (range && range->first == job.resumeFrom && (validator.isEmpty() || validator == job.validator)) {
            job.bytes = job.resumeFrom;
            job.wholeSize = range->total;
            return true;
        }
        forgetResumeData(job);
        job.rangeRefused = true;
        return false;
    }
    if (code == 416) {
        forgetResumeData(job);
        job.skipBody = true;
        return true;
    }
    if (code >= 400) {
        job.skipBody = true;
        return true;
    }
    forgetResumeData(job);
    recordResumeInfo(job, validator);
    return true;
}

} // namespace tnx
