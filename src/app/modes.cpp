#include "app/tenaxo.h"

#include "app/access_key_button.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/shell.h"

#include <QPushButton>

namespace tnx {

namespace {
    // Which buttons each mode shows; every other button is hidden.
    enum ModeIndex { kMain, kRunning, kScript, kAbout };
} // namespace

static void applyMode(Tenaxo& w, int m, const QString& name)
{
    w.SetCaption(QString());
    if (m == kAbout)
        w.mode.previousMode = w.mode.currentMode;
    // The caption keeps an Alt key of its own in each face.
    auto* help = static_cast<AccessKeyButton*>(w.cmdHelp);
    if (m == kAbout) {
        help->setAccessCaption(QStringLiteral("&About Tenaxo"));
        // White with its text fixed black, whatever the desktop's theme.
        help->setStyleSheet(QStringLiteral("background-color: white; color: black;"));
    } else {
        help->setAccessCaption(QStringLiteral("&Help"));
        help->setStyleSheet(QString());
    }
    struct Row {
        QPushButton* b;
        bool shown[4];
    };
    const Row rows[] = {
        { w.cmdLaunch, { true, false, false, false } },
        { w.cmdWorkOnScript, { true, false, false, false } },
        { w.cmdSettings, { true, false, false, false } },
        { w.TenaxoThisSite, { true, false, true, false } },
        { w.cmdQuit, { true, true, false, false } },
        { w.cmdTheCredits, { true, true, true, false } },
        { w.cmdHelp, { true, true, true, true } },
        { w.cmdStopTheRun, { false, true, false, false } },
        { w.cmdDoneWithScript, { false, false, true, false } },
        { w.cmdEditScript, { false, false, true, false } },
        { w.cmdSite, { false, false, true, false } },
        { w.cmdFile, { false, false, true, false } },
        { w.cmdClearScript, { false, false, true, false } },
        { w.cmdPostTheScript, { false, false, true, false } },
        { w.cmdDoneWithCredits, { false, false, false, true } },
        { w.cmdProtectYourPrivacy, { false, false, false, true } },
        { w.cmdIpWorks, { false, false, false, true } },
        { w.cmdWhatIsLumaflux, { false, false, false, true } },
        { w.cmdShare, { false, false, false, true } },
    };
    for (const Row& r : rows)
        r.b->setVisible(r.shown[m]);
    if (m == kAbout)
        w.cmdShare->raise(); // the wide share button lies over the credit label
    w.mode.currentMode = name;
}

void Tenaxo::ShowMainMode()
{
    applyMode(*this, kMain, QStringLiteral("ModeMain"));
}

void Tenaxo::ShowRunningMode()
{
    applyMode(*this, kRunning, QStringLiteral("ModeRunning"));
}

void Tenaxo::ShowScriptMode()
{
    applyMode(*this, kScript, QStringLiteral("ModeScript"));
}

void Tenaxo::ShowAboutMode()
{
    applyMode(*this, kAbout, QStringLiteral("ModeAbout"));
}

void Tenaxo::LeaveCredits()
{
    const QString& p = mode.previousMode;
    if (p == QLatin1String("ModeRunning"))
        ShowRunningMode();
    else if (p == QLatin1String("ModeAbout"))
        ShowAboutMode();
    else if (p == QLatin1String("ModeScript"))
        ShowScriptMode();
    else
        ShowMainMode();
}

void Tenaxo::cmdHelp_Click()
{
    static const struct {
        const char* mode;
        const char* file;
    } files[] = { { "ModeMain", "\\Main.txt" }, { "ModeRunning", "\\Running.txt" }, { "ModeAbout", "\\About.txt" },
        { "ModeScript", "\\Script.txt" } };
    for (const auto& f : files) {
        if (mode.currentMode == QLatin1String(f.mode)) {
            // A program folder of its own (TENAXO_APP_DIR) may lack the help
            // texts: the installed copy stands in, so the shell is always
            // handed a file that is there.
            const QString name = QString::fromLatin1(f.file).mid(1);
            QString path = fs::native(AppPath(name));
            if (!fs::fileExists(AppPath(name)))
                path = installedFile(name);
            if (path.isEmpty())
                shell().beep();
            else
                shell().open(path);
            return;
        }
    }
    shell().beep();
}

void Tenaxo::cmdTheCredits_Click()
{
    ShowAboutMode();
}

void Tenaxo::cmdDoneWithCredits_Click()
{
    LeaveCredits();
}

void Tenaxo::txtDownLoad_MouseDown(Qt::MouseButton button)
{
    if (button == Qt::RightButton || button == Qt::MiddleButton)
        SetBoxText(QString());
}

} // namespace tnx
