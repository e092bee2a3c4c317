#pragma once
// The download recorder's state: what has been recorded since start-up and
// how the current recording joins its links. RecordGrab (script) writes
// GrabFile.scr and then notes here what the file took; Launch starts each
// run's recording afresh.

#include <QString>

#include <cstddef>

#include "script/substring_index.h"

namespace tnx {

class DownloadRecorder {
public:
    // The next text recorded is a recording's first: its "site:" value.
    bool firstUrl() const { return firstUrl_; }
    // The recording's site is the member host: each link gets a site of its own.
    bool specialHost() const { return specialHost_; }
    // The folder later links are joined below.
    const QString& baseUrl() const { return baseUrl_; }
    // Every recorded text since start-up, each preceded by CR LF, in lower case.
    const QString& grabbedUrls() const { return grabbedUrls_; }
    bool alreadyRecorded(const QString& key) const { return index_.contains(grabbedUrls_, key); }
    std::size_t indexBytes() const { return index_.memoryBytes(); }

    // A new recording: its next text is the site.
    void startRecording() { firstUrl_ = true; }
    // The recording file took the lines of `key`: it is recorded, later links
    // join below `base`, and a first text settles the member-host question.
    void noteRecorded(const QString& key, const QString& base, bool special)
    {
        grabbedUrls_ += QLatin1String("\r\n");
        grabbedUrls_ += key;
        baseUrl_ = base;
        if (firstUrl_) {
            firstUrl_ = false;
            specialHost_ = special;
        }
    }

private:
    bool firstUrl_ = false;
    bool specialHost_ = false;
    QString baseUrl_;
    QString grabbedUrls_;
    // Look-up cache over grabbedUrls_: answers its substring test without a
    // linear search; it files whatever was appended on its next look-up.
    mutable script::SubstringIndex index_;
};

} // namespace tnx
