#include "app/tenaxo.h"

#include "app/access_key_button.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/shell.h"

#include <QPushButton>

namespace tnx {

// Shows the buttons of mode `m` (one of the four faces) and hides the rest.
static void applyMode(Tenaxo& w, WindowMode m)
{
    w.SetCaption(QString());
    // The caption keeps an Alt key of its own in each face.
    auto* help = static_cast<AccessKeyButton*>(w.cmdHelp);
    if (m == WindowMode::About) {
        help->setAccessCaption(QStringLiteral("&About Tenaxo"));
        // White with its text fixed black, whatever the desktop's theme.
        help->setStyleSheet(QStringLiteral("background-color: white; color: black;"));
    } else {
        help->setAccessCaption(QStringLiteral("&Help"));
        help->setStyleSheet(QString());
    }
    // Which buttons each mode shows, in the order Main, Running, Script,
    // About; every other button is hidden.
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
    const int column = int(m) - int(WindowMode::Main);
    for (const Row& r : rows)
        r.b->setVisible(r.shown[column]);
    if (m == WindowMode::About)
        w.cmdShare->raise(); // the wide share button lies over the credit label
    w.mode.enter(m);
}

void Tenaxo::ShowMainMode()
{
    applyMode(*this, WindowMode::Main);
}

void Tenaxo::ShowRunningMode()
{
    applyMode(*this, WindowMode::Running);
}

void Tenaxo::ShowScriptMode()
{
    applyMode(*this, WindowMode::Script);
}

void Tenaxo::ShowAboutMode()
{
    applyMode(*this, WindowMode::About);
}

void Tenaxo::LeaveCredits()
{
    switch (mode.previous()) {
    case WindowMode::Running:
        ShowRunningMode();
        break;
    case WindowMode::About:
        ShowAboutMode();
        break;
    case WindowMode::Script:
        ShowScriptMode();
        break;
    case WindowMode::None:
    case WindowMode::Main:
        ShowMainMode();
        break;
    }
}

void Tenaxo::cmdHelp_Click()
{
    static const struct {
        WindowMode mode;
        const char* file;
    } files[] = { { WindowMode::Main, "\\Main.txt" }, { WindowMode::Running, "\\Running.txt" },
        { WindowMode::About, "\\About.txt" }, { WindowMode::Script, "\\Script.txt" } };
    for (const auto& f : files) {
        if (mode.current() == f.mode) {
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
