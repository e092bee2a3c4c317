#pragma once
// What an unattended run shows a person watching it in a terminal: a line
// as each file of the script starts ("[2/4] Setup.zip") and one progress
// line redrawn in place with a carriage return, as wget and curl do. Used
// only when standard error is a terminal; a pipe, a log file or cron gets
// the plain lines alone.
#include <QString>

#include <chrono>
#include <functional>

namespace tnx {

// "2.1 MB", "245 kB", "980 B": decimal units, one decimal below ten.
QString humanBytes(qint64 bytes);

// "  2.1 MB of 12 MB  245 kB/s  0:34 left"; without a known size only the
// bytes and the rate; without a rate no time left.
QString terminalProgressLine(qint64 bytes, qint64 expected, double bytesPerSecond);

class TerminalProgress {
public:
    using Clock = std::chrono::steady_clock;
    // Raw text for the terminal, written as it is (no line end added).
    using Writer = std::function<void(const QString&)>;

    // Off until enabled: then every call writes through `writer`.
    void enable(Writer writer) { writer_ = std::move(writer); }
    bool enabled() const { return bool(writer_); }

    // A file of the script starts: ends a progress line still open, then
    // "[index/total] name".
    void fileStarts(int index, int total, const QString& name);
    // Redraws the progress line, at most a few times a second, and once more
    // when the file is whole (`now` is real time: the redraws are for a
    // person's eyes).
    void progress(qint64 bytes, qint64 expected, double bytesPerSecond, Clock::time_point now = Clock::now());
    // Ends a progress line still open, so that the next line of text starts
    // at the left margin and the last figures stay readable.
    void endLine();

private:
    static constexpr std::chrono::milliseconds kRedrawEvery { 250 };
    Writer writer_;
    bool fileOpen_ = false; // a file was announced and its figures may be drawn
    qsizetype drawn_ = 0; // length of the progress line on screen, 0 for none
    Clock::time_point lastDraw_ {};
};

} // namespace tnx
