// Renders the main window in each of its four modes to PNG files, offscreen,
// so that its layout can be checked by eye, and the window mid-transfer under
// the platform's palette and a dark one:
//   window_picture [output folder]   -> mode-main.png, mode-running.png, ...,
//                                       transfer-light.png, transfer-dark.png
#include "app/tenaxo.h"
#include "stand_ins.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor face(0x35, 0x35, 0x35), light(0xEE, 0xEE, 0xEE);
    p.setColor(QPalette::Window, face);
    p.setColor(QPalette::WindowText, light);
    p.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
    p.setColor(QPalette::AlternateBase, face);
    p.setColor(QPalette::Text, light);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::ButtonText, light);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
    return p;
}

// The window as a run leaves it 3.5 MB into the second of four files: the
// text box's lines as the fetch writes them, the bar as the progress event
// sets it.
bool transferPicture(const QString& path)
{
    tnxtest::QuietPlatform quiet;
    tnx::Tenaxo w(quiet.platform());
    w.show();
    w.ShowRunningMode();
    w.SetCaption(QStringLiteral(" 1:Setup.zip"));
    w.SetBoxText(QStringLiteral("Downloading Setup.zip\r\n(attempt # 1)\r\n 3512500 out of 12000000 bytes at "
                                "249220 bps\r\n0 minutes to go"));
    w.transfer.reset(12000000);
    w.run.beginWalk(4); // the second file of four
    w.run.nextFile();
    w.run.nextFile();
    w.ShowTransferBar(3512500, 249220);
    QApplication::processEvents();
    return w.grab().save(path);
}

} // namespace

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

    for (const bool dark : { false, true }) {
        const QPalette before = QApplication::palette();
        if (dark)
            QApplication::setPalette(darkPalette());
        const QString path = QDir(out).filePath(QLatin1String(dark ? "transfer-dark.png" : "transfer-light.png"));
        if (!transferPicture(path)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        QApplication::setPalette(before);
        printf("%s\n", qPrintable(path));
    }
    return 0;
}
