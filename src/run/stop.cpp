// Stop The Run and the run log Error.bad.
#include "app/tenaxo.h"

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "transfer/http_component.h"

namespace tnx {

void Tenaxo::cmdStopTheRun_Click()
{
    run.setStopRequested(true);
    cancelInets(true);
    SleepMs(500);
    HTTP1->setRunState(0);
    // Let the component's last events run before the partial file is judged.
    Yield();
    SleepMs(500);
    Yield();
    ApplyPartialFileRule();
    transfer.markIdle();
    if (CommandLineRun())
        NoteExitStatus(ExitStatus::Stopped);
    if (CommandLineRun() || !run.launchedOnline()) {
        try {
            AppendErrorLog(QStringLiteral("Operation Cancelled by user"));
        } catch (const RunError&) {
            // The run has stopped either way; the window must not stay in
            // ModeRunning because the log could not be written.
            ShowMainMode();
            throw;
        }
    } else {
        Msg({ QStringLiteral("You can run Tenaxo again to pick up whatever files you may have missed.") });
    }
    ShowMainMode();
}

void Tenaxo::AppendErrorLog(const QString& line)
{
    // The log belongs to a download folder: before one is chosen there is
    // no place for it, and nothing is written at the root of drive C.
    if (run.saveDir().isEmpty())
        return;
    // saveDir ends in "\", so the path holds a doubled backslash, which the
    // file system takes as one.
    const QString path = run.saveDir() + QStringLiteral("\\Error.bad");
    if (!fs::appendBytes(path, toBytes(line + QStringLiteral("\r\n"))))
        throw RunError::about(ErrorKind::PathFileAccess, path);
}

void Tenaxo::TellOrLog(const QStringList& lines, const QString& title)
{
    if (CommandLineRun()) {
        LogUnattended(lines);
        return;
    }
    Msg(lines, Buttons::OK, title);
}

void Tenaxo::LogUnattended(const QStringList& lines)
{
    QStringList words;
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty())
            words << l.trimmed();
    ReportLine(QStringLiteral("tenaxo: ") + words.join(QLatin1Char(' ')));
    // Before a download folder is chosen the run log has no place of its
    // own; standard error is then the only record.
    if (run.saveDir().isEmpty())
        return;
    for (const QString& l : lines) {
        run.addToPassLog(l);
        try {
            AppendErrorLog(l);
        } catch (const RunError&) {
            // Standard error has it already.
        }
    }
}

void Tenaxo::NoteFileFailed(const QString& address, const QString& reason)
{
    if (!CommandLineRun())
        return;
    run.countFailed();
    ReportLine(failedFileLine(address, reason));
    NoteExitStatus(ExitStatus::FilesFailed);
}

} // namespace tnx
