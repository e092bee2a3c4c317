#pragma once
// Pure rules for continuing a broken transfer and for a server's request to
// wait, kept apart from the component so that they can be tested as tables.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <ctime>
#include <optional>

namespace tnx::resume {

// The hidden name under which the data of a file that may be continued
// lies beside it: the same for every attempt and every run that fetches
// that file name into that folder, so a later attempt, or a run started
// after the program was killed, finds it. It starts with ".tnx" like every
// working file of the program, so no fetched file is ever given it.
QString partialNameFor(const QString& finalFileName);
// The small file beside it that says what the data is: the address it came
// from and the validator it was sent with.
QString infoNameFor(const QString& finalFileName);
// The info file's name beside a resumable data file's name; empty for any
// other name.
QString infoNameBeside(const QString& partialName);
// True for either name (the name alone, no folder).
bool isResumableName(const QString& fileName);

// What the info file records.
struct Info {
    QByteArray url;
    QByteArray validator; // a strong ETag or a Last-Modified date, as sent
};
QByteArray writeInfo(const Info& info);
// Empty fields when the text is not an info file.
Info readInfo(const QByteArray& text);

// The validator If-Range may carry for a response, from its ETag and
// Last-Modified headers: a strong ETag, else the date; empty when neither
// can tell one version of the file from another (a weak ETag never matches
// in If-Range).
QByteArray validatorFor(const QByteArray& etag, const QByteArray& lastModified);

// The first byte and the whole size a 206's Content-Range names ("bytes
// 100-199/1000"; the size is -1 when given as "*"); nothing when the value
// is no byte range.
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1;
};
std::optional<ContentRange> parseContentRange(const QByteArray& value);

// The seconds a Retry-After value asks for: a number of seconds, or an
// HTTP date taken against `now` (a date already past asks for 0). Nothing
// when the value is neither.
std::optional<qint64> retryAfterSeconds(const QByteArray& value, std::time_t now);

// The longest a server's request to wait delays the next attempt: 10 minutes.
constexpr qint64 kLongestServerWait = 600;
// The longest the waits a server asks for add up to for one file: 30
// minutes. Past that the file's attempts no longer wait for the server.
constexpr qint64 kLongestServerWaits = 1800;

// The seconds actually waited when the server asks for `asked` and the file
// has waited `waitedSoFar` for its server already.
qint64 serverWaitGranted(qint64 asked, qint64 waitedSoFar);

} // namespace tnx::resume
