// Renders the main window in each of its four modes to PNG files, offscreen,
// so that its layout can be checked by eye:
//   window_picture [output folder]   -> mode-main.png, mode-running.png, ...
#include "app/tenaxo.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    tnx::ScriptedDialogs dialogs;
    tnx::RecordingShell shell;
    tnx::MemoryClipboard clipboard;
    tnx::Platform p;
    p.dialogs = &dialogs;
    p.shell = &shell;
    p.clipboard = &clipboard;
    p.endProgram = [] {};
    tnx::Tenaxo w(p);
    w.show();

    const struct {
        void (tnx::Tenaxo::*show)();
        const char* file;
    } modes[] = {{&tnx::Tenaxo::ShowMainMode, "mode-main.png"},
                 {&tnx::Tenaxo::ShowRunningMode, "mode-running.png"},
                 {&tnx::Tenaxo::ShowScriptMode, "mode-script.png"},
                 {&tnx::Tenaxo::ShowAboutMode, "mode-about.png"}};
    for (const auto& m : modes) {
        (w.*m.show)();
        QApplication::processEvents();
        const QString path = QDir(out).filePath(QString::fromLatin1(m.file));
        if (!w.grab().save(path)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        printf("%s\n", qPrintable(path));
    }
    w.hide();
    return 0;
}
