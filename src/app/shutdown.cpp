#include "app/tenaxo.h"

#include "platform/outside_stop.h"
#include "platform/paths.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

namespace tnx {

void Tenaxo::ApplyPartialFileRule()
{
    if (transfer.bytesSoFar() < transfer.expectedBytes() && fs::fileExists(transfer.localFilePath()))
        fs::removeFile(transfer.localFilePath());
}

void Tenaxo::DeleteRunningFlag()
{
    if (run.programFolder().isEmpty())
        return;
    const QString flag = fs::collapseBackslashes(run.programFolder() + QStringLiteral("\\Running.flg"));
    if (fs::fileExists(flag))
        fs::removeFile(flag);
}

void Tenaxo::EndProgram()
{
    if (!run.programEnded()) {
        // The data kept of a file a stop cut off is named, and the hidden
        // files nobody will use again go before the program does.
        HTTP1->setRunState(0);
        noteKeptResumeData();
        sweepRunFolders();
    }
    // The summary is the last line a command-line run writes.
    if (CommandLineRun() && !run.programEnded())
        ReportLine(summaryLine(run.tally()));
    // Nothing runs after this: the transfers stop and no handler of the
    // window runs again.
    run.markProgramEnded();
    HTTP1->setRunState(0);
    Timer1->stop();
    platform_.endProgram();
}

int Tenaxo::ProcessExitCode() const
{
    if (outsideStopRequested())
        return int(ExitStatus::Stopped);
    if (!CommandLineRun())
        return int(ExitStatus::Ok);
    return int(run.exitStatus());
}

void Tenaxo::StopFromOutside()
{
    if (run.programEnded())
        return;
    NoteExitStatus(ExitStatus::Stopped);
    try {
        if (CommandLineRun()) {
            ReportLine(QStringLiteral("tenaxo: stopped by a signal"));
            cmdQuit_Click();
        } else {
            QueryUnload();
        }
    } catch (const std::exception&) {
    }
    // Whatever went wrong on the way, a stop from outside ends the program.
    if (!run.programEnded()) {
        DeleteRunningFlag();
        EndProgram();
    }
}

void Tenaxo::EndCommandLineRun(ExitStatus why, const QStringList& lines)
{
    LogUnattended(lines);
    NoteExitStatus(why);
    DeleteRunningFlag();
    EndProgram();
}

void Tenaxo::cmdQuit_Click()
{
    cancelInets(true);
    SleepMs(500);
    run.setStopRequested(true);
    HTTP1->setRunState(0);
    ApplyPartialFileRule();
    transfer.markIdle();
    hide();
    if (CommandLineRun())
        NoteExitStatus(ExitStatus::Stopped);
    if (run.loginPending() || CommandLineRun()) {
        DeleteRunningFlag();
        EndProgram();
        return;
    }
    if (!run.fileFetched() && run.launchedOnline()) {
        Msg({ QStringLiteral("Please make sure you really are connected to the internet,"),
                QStringLiteral("then run Tenaxo again.") },
            Buttons::OK, QStringLiteral("(didn't get anything)"));
        DeleteRunningFlag();
        EndProgram();
        return;
    }
    if (run.launchedOnline())
        Msg({ QStringLiteral("You can run Tenaxo again to pick up whatever files you may have missed.") });
    DeleteRunningFlag();
    EndProgram();
}

void Tenaxo::QueryUnload()
{
    cancelInets(false);
    if (HTTP1->RunState() != 0)
        HTTP1->setRunState(0);
    ApplyPartialFileRule();
    transfer.markIdle();
    DeleteRunningFlag();
    EndProgram();
}

} // namespace tnx
