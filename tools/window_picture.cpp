// Renders the main window in each of its four modes to PNG files, offscreen,
// so that its layout can be checked by eye:
//   window_picture [output folder]   -> mode-main.png, mode-running.png, ...
#include "app/tenaxo.h"
#include "stand_ins.h"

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

    tnxtest::QuietPlatform quiet;
    tnx::Tenaxo w(quiet.platform());
    w.show();

    const struct {
        void (tnx::Tenaxo::*show)();
        const char* file;
    } modes[]
        = { { &tnx::Tenaxo::ShowMainMode, "mode-main.png" }, { &tnx::Tenaxo::ShowRunningMode, "mode-running.png" },
              { &tnx::Tenaxo::ShowScriptMode, "mode-script.png" }, { &tnx::Tenaxo::ShowAboutMode, "mode-about.png" } };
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
