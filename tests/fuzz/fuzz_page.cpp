// A fetched page read by the page reader and the recorder: whatever it holds,
// only Tenaxo's own files in its program folder are written.
#include "app/tenaxo.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "script/script_format.h"
#include "stand_ins.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
// Built once in LLVMFuzzerInitialize and shared by every input, so the window, its recorder and
// the folders keep their state from one input to the next.
QApplication* app;
QTemporaryDir* root;
tnxtest::QuietPlatform quiet;
tnx::Tenaxo* window;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this must come first;
    // offscreen lets widgets exist without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    tnx::clock().setSpeed(100000); // the reader's half-second pauses take no time here
    root = new QTemporaryDir;
    QDir().mkpath(root->path() + QStringLiteral("/app"));
    // Drive C is mapped onto the temporary root before the window is made, so any file the program
    // writes on C lands under root and can be checked below.
    qputenv("TENAXO_DRIVE_C", root->path().toUtf8());
    window = new tnx::Tenaxo(quiet.platform());
    window->run.setAppDir(root->path() + QStringLiteral("/app"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray page(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString app = root->path() + QStringLiteral("/app");
    {
        // Truncate replaces the previous input's page; redirect.htm is one of the three names the
        // check below allows.
        QFile f(app + QStringLiteral("/redirect.htm"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(page);
    }
    // Dialogs recorded for earlier inputs are dropped so they do not pile up across runs.
    quiet.dialogs.clear();
    window->recorder.startRecording();
    // A RunError is an accepted outcome for a bad page; only a crash, another exception or a stray
    // file fails the input.
    try {
        window->ExtractPageScript();
        // Each line holding "<a href" in any letter case is handed to RecordGrab.
        for (const QString& line : tnx::script::splitLines(tnx::fromBytes(page)))
            if (line.toLower().contains(QLatin1String("<a href")))
                window->RecordGrab(line);
    } catch (const tnx::RunError&) {
    }
    const QStringList allowed
        = { QStringLiteral("redirect.htm"), QStringLiteral("Tenaxo.scr"), QStringLiteral("GrabFile.scr") };
    // Hidden is included so dot files count too; because the folder persists, a stray file left by
    // any earlier input also aborts.
    for (const QString& e : QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!allowed.contains(e))
            abort();
    // The root must hold nothing but the app folder, so nothing was written elsewhere on drive C.
    if (QDir(root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        != QStringList { QStringLiteral("app") })
        abort();
    return 0;
}
