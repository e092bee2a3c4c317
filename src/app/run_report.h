#pragma once
// What a command-line run says on standard error: one line per file that
// failed, with the last reason in plain words, and a summary at the end.
// Error.bad is not touched here; it keeps its own lines.
#include <QString>

namespace tnx {

// Files of the run so far, counted once each when their fetch ends.
struct RunTally {
    int fetched = 0;
    int present = 0; // already on disk, not fetched again
    int failed = 0;
};

// What is known about the last attempt at a file, after it ended.
struct AttemptFacts {
    int errorCode = 0; // the HTTP component's error code, 0 for none
    QString errorText; // its description
    QString statusText; // status line of the response without "HTTP/x.y "
    qint64 received = 0; // bytes that arrived
    qint64 expected = 0; // bytes the file had to reach, 0 when unknown
    bool errorPage = false; // a server's error page came in place of the page
};

// "HTTP 404", "connection reset", "5000 of 300000 bytes", "certificate not
// trusted", ...: the reason a file did not arrive whole, for a person.
QString failureReason(const AttemptFacts& f);

// "tenaxo: failed: <address>: <reason>"
QString failedFileLine(const QString& address, const QString& reason);
// "tenaxo: 2 fetched, 1 already present, 0 failed"
QString summaryLine(const RunTally& t);

// "1.6 MB", "512 bytes": a size for a person, in decimal units.
QString sizeInWords(qint64 bytes);
// "kept 1.6 MB to resume big.bin; run again to continue"
QString keptResumeLine(qint64 bytes, const QString& fileName);

} // namespace tnx
