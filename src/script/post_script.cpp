// Post This Script: downloads the owner's page, writes the current script
// into it after every closing body line, and saves the page locally.
#include "app/tenaxo.h"

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/script_format.h"
#include "transfer/http_component.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace tnx {

namespace {
    const QString kTitle = QStringLiteral("Tenaxo");
    const QString kCrLf = QStringLiteral("\r\n");

    // A save path that names a folder, or that a folder would be taken for.
    bool namesFolder(const QString& path)
    {
        return path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')) || fs::dirExists(path);
    }

    // The save path is one of the files Tenaxo keeps beside itself: the old
    // copy is deleted before the fetch, and posting the script into its own
    // file would destroy it.
    bool isProgramFile(const Tenaxo& w, const QString& path)
    {
        const QFileInfo target(fs::native(path));
        if (!target.exists())
            return false;
        for (const char* name : { "Tenaxo.scr", "GrabFile.scr", "Settings.txt", "Running.flg" }) {
            const QFileInfo own(fs::native(w.AppPath(QString::fromLatin1(name))));
            if (own.exists() && own.canonicalFilePath() == target.canonicalFilePath())
                return true;
        }
        return false;
    }

    // The folder the save path lies in exists and takes new files.
    bool folderWritable(const QString& path)
    {
        const QString n = fs::native(path);
        if (n.isEmpty())
            return false;
        const QFileInfo dir(QFileInfo(n).absolutePath());
        return dir.isDir() && dir.isWritable();
    }

    // Fetches the owner's page to the save path and adds the script's block
    // to it; each failure is told to the owner.
    void fetchPageWithScript(Tenaxo& w, const QString& pageUrl, const QString& savePath, const QString& fileName)
    {
        // Tenaxo's own page lands exactly at the save path, whatever folder an
        // earlier run chose, and its transfer survives the ticks outside
        // ModeRunning (the window is in ModeScript here).
        // No size is promised for a page: the size the last script entry gave
        // belongs to that file, and would refuse any smaller page.
        w.HTTP1->allowCredentialsFor(pageUrl); // the owner's own page
        w.FetchFile({ pageUrl, QString(), savePath, 0, FetchKind::OwnPage });
        if (w.run.programEnded())
            return;
        if (!fs::fileExists(savePath)) {
            w.Msg({ QStringLiteral("Sorry, I couldn't download that url successfully") }, Buttons::OK, kTitle);
            return;
        }
        // A page or script that cannot be normalised is told to the owner; the
        // page is never saved without its block as if all were well.
        try {
            w.AddScriptBlock(savePath, fileName);
        } catch (const RunError& e) {
            w.Msg({ QStringLiteral("I couldn't add the script to the page: ") + e.text,
                      QStringLiteral("The downloaded page at ") + savePath
                          + QStringLiteral(" does not hold the script.") },
                Buttons::OK, kTitle);
        }
    }
} // namespace

void Tenaxo::cmdPostTheScript_Click()
{
    run.setStopRequested(false);
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));
    if (!fs::fileExists(scriptPath)) {
        Msg({ QStringLiteral("No script to post!") }, Buttons::OK, kTitle);
        return;
    }

    // An empty answer is also what a cancelled box gives: the owner changed
    // their mind, so nothing is fetched, deleted or written.
    const QString pageUrl
        = Input({ QStringLiteral("Please type (or paste) the URL to your own web page") }, kTitle, QString());
    if (pageUrl.trimmed().isEmpty())
        return;
    const QString fileName = Input(
        { QStringLiteral("I am now going to save it locally."), QStringLiteral("What file name should I save it as?") },
        kTitle, QString());
    if (fileName.trimmed().isEmpty())
        return;

    const QString savePath = fs::isAbsolute(fileName) ? fileName : AppPath(fileName);
    // The fetch would cut a local name at its "?" and save the page under
    // another name than the one typed (Tenaxo.scr?x would land on the
    // script). The name is refused before anything is deleted.
    if (savePath.contains(QLatin1Char('?'))) {
        Msg({ QStringLiteral("I can't save the page as ") + savePath + QStringLiteral(":"),
                QStringLiteral("a file name with \"?\" in it can't be used. Please choose another file name.") },
            Buttons::OK, kTitle);
        return;
    }
    if (!clearSavePath(savePath))
        return;

    fetchPageWithScript(*this, pageUrl, savePath, fileName);
}

bool Tenaxo::clearSavePath(const QString& savePath)
{
    // Whatever lies at the save path is deleted before the fetch, so it must
    // never be a folder or one of the program's own files. Each refusal says
    // why.
    if (namesFolder(savePath)) {
        Msg({ QStringLiteral("I can't save the page as ") + fs::shown(savePath) + QStringLiteral(":"),
                QStringLiteral("that is a folder. Please give a file name.") },
            Buttons::OK, kTitle);
        return false;
    }
    if (isProgramFile(*this, savePath)) {
        Msg({ QStringLiteral("I can't save the page as ") + fs::shown(savePath) + QStringLiteral(":"),
                QStringLiteral("Tenaxo keeps its own file there. Please choose another file name.") },
            Buttons::OK, kTitle);
        return false;
    }
    if (!folderWritable(savePath)) {
        Msg({ QStringLiteral("I can't save the page as ") + fs::shown(savePath) + QStringLiteral(":"),
                QStringLiteral("its folder does not exist or can't be written to.") },
            Buttons::OK, kTitle);
        return false;
    }
    if (fs::entryExists(savePath) && !fs::removeFile(savePath)) {
        Msg({ QStringLiteral("I can't replace the file ") + fs::shown(savePath) + QStringLiteral("."),
                QStringLiteral("Please close it or choose another file name.") },
            Buttons::OK, kTitle);
        return false;
    }
    return true;
}

void Tenaxo::AddScriptBlock(const QString& savePath, const QString& fileName)
{
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));
    NormalizeTextFile(savePath);

    QByteArray pageBytes;
    if (!fs::readAll(savePath, &pageBytes)) {
        Msg({ QStringLiteral("I downloaded the page to ") + fs::shown(savePath) + QStringLiteral(","),
                QStringLiteral("but I can't read it back to add the script.") },
            Buttons::OK, kTitle);
        return;
    }
    // Lines end in CR LF after normalising; the text after the last one, if
    // any, is a line too.
    QStringList pageLines = fromBytes(pageBytes).split(kCrLf);
    if (!pageLines.isEmpty() && pageLines.last().isEmpty())
        pageLines.removeLast();

    QString newText;
    for (const QString& line : pageLines) {
        newText += line + kCrLf;
        if (!line.toLower().contains(QLatin1String("</body>")))
            continue;
        NormalizeTextFile(scriptPath);
        QByteArray script;
        if (!fs::readAll(scriptPath, &script)) {
            Msg({ QStringLiteral("I can't read the script file ") + fs::shown(scriptPath) + QStringLiteral(";"),
                    QStringLiteral("the downloaded page is kept unchanged at ") + fs::shown(savePath)
                        + QStringLiteral(".") },
                Buttons::OK, kTitle);
            return;
        }
        newText += QStringLiteral("<tenaxoscript>") + kCrLf + QStringLiteral("<!--") + kCrLf;
        QStringList scriptLines = fromBytes(script).split(kCrLf);
        if (!scriptLines.isEmpty() && scriptLines.last().isEmpty())
            scriptLines.removeLast();
        for (const QString& s : scriptLines)
            newText += s + kCrLf;
        newText += QStringLiteral("-->") + kCrLf + QStringLiteral("</tenaxoscript>") + kCrLf;
    }
    SleepMs(1000);

    // Replaced in one step: if it cannot be written, the downloaded page
    // stays at the save path as it came.
    if (!fs::writeAll(savePath, toBytes(newText + kCrLf))) {
        Msg({ QStringLiteral("I can't write the changed page to ") + fs::shown(savePath) + QStringLiteral("."),
                QStringLiteral("The page as downloaded is still there, without the script.") },
            Buttons::OK, kTitle);
        return;
    }
    Msg({ QStringLiteral("Your website file ") + fileName + QStringLiteral(" has been downloaded,"),
            QStringLiteral("modified and saved as ") + fs::shown(savePath) },
        Buttons::OK, kTitle);
}

} // namespace tnx
