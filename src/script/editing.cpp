// The script menu: Work On Script, Add a Site, Add a File, Edit Script,
// Clear Script and Done With Script.
#include "app/tenaxo.h"

#include "platform/clipboard.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "script/url_functions.h"
#include "transfer/http_component.h"

#include <QPlainTextEdit>

namespace tnx {

namespace {

    const QString kScriptName = QStringLiteral("Tenaxo.scr");

    const QString kLaunchLine = QStringLiteral("If you were to click \"Launch\" right now, this");

} // namespace

void Tenaxo::cmdWorkOnScript_Click()
{
    // From here on the program is an interactive one, even if it was started
    // with an address.
    run.setCommandUrl(QString());
    run.setScriptMenuOpened(true);
    ShowScriptMode();
    // A command file named "custom" beside the program runs each time the
    // menu opens; it is not ours, so we neither wait for it nor look at it.
    const QString custom = AppPath(QStringLiteral("custom"));
    if (fs::fileExists(custom))
        shell().runCommandFile(fs::native(custom), fs::native(run.appDir()));
}

void Tenaxo::cmdSite_Click()
{
    addToScript(true);
}

void Tenaxo::cmdFile_Click()
{
    addToScript(false);
}

// The lines the pasted text adds to the script: the start keyword when
// asked, the entry's keyword unless the text brings its own, and the text.
static QString scriptAdditions(const QString& text, bool asSite, bool writeStart, bool hasKeyword)
{
    QString add;
    if (writeStart)
        add += QStringLiteral("tenaxoscript:\r\n");
    if (!hasKeyword)
        add += asSite ? QStringLiteral("SITE:\r\n") : QStringLiteral("FILE:\r\n");
    add += text + QStringLiteral("\r\n");
    return add;
}

void Tenaxo::addToScript(bool asSite)
{
    QString text;
    if (!takePastedAddress(asSite, text))
        return;
    const QString lower = text.toLower();

    // A pasted pointer to a page's script is not added: the page is searched
    // at once.
    if (lower.contains(QLatin1String("tenaxoscript="))) {
        launchPastedPointer(text);
        return;
    }

    const QString upper = text.toUpper();
    const bool hasFile = upper.contains(QLatin1String("FILE:"));
    const bool hasSite = upper.contains(QLatin1String("SITE:"));

    const bool replace = replaceOldScript(hasFile && hasSite);
    const bool writeStart = startKeywordNeeded(asSite, replace, lower);
    const QString add = scriptAdditions(text, asSite, writeStart, hasFile || hasSite);
    if (!writeScriptAdditions(add, replace))
        return;
    page.noteAdded(asSite);

    // Told in the title; the focus goes back to the text box for the next paste.
    SetCaption(QStringLiteral("Your content has been added."));
    if (isVisible())
        txtDownLoad->setFocus();
}

// The additions are built first and written in one go. A script started
// afresh always begins with the start keyword, since without it the runner
// would silently fetch nothing.
bool Tenaxo::startKeywordNeeded(bool asSite, bool replace, const QString& lowerText)
{
    if (lowerText.contains(QLatin1String("tenaxoscript:")))
        return false;
    const bool fresh = replace || !fs::fileExists(AppPath(kScriptName));
    return fresh || (asSite && !page.siteAdded());
}

// Replacing writes the new file beside the old one and renames it over, so a
// failure leaves the old script whole.
bool Tenaxo::writeScriptAdditions(const QString& add, bool replace)
{
    const QString script = AppPath(kScriptName);
    const bool written = replace ? fs::writeAll(script, toBytes(add)) : fs::appendBytes(script, toBytes(add));
    if (!written)
        Msg({ QStringLiteral("Your script could not be written:"), fs::native(script),
            QStringLiteral("Please make sure that this file and its folder can be written to."),
            QStringLiteral("Your script was not changed.") });
    return written;
}

// The address the user copied, taken off the clipboard. False, and told
// why, when there is none to add (or a file comes before any site).
bool Tenaxo::takePastedAddress(bool asSite, QString& text)
{
    if (!asSite && !page.siteAdded()) {
        // Refused before the clipboard is read, so the copied address stays.
        Msg({ QStringLiteral("You need to add a site before you can add a file."),
            QStringLiteral("Most sites don't let you grab files from elsewhere;"),
            QStringLiteral("they want you to be on their site first.") });
        return false;
    }

    // The clipboard is emptied before any test, so a text is pasted once.
    text = clipboard().text();
    clipboard().setText(QString());

    // Only a text holding an address can be added.
    if (!holdsWebAddress(text.toLower())) {
        Msg({ asSite ? QStringLiteral("Please copy a site url then try again")
                     : QStringLiteral("Please copy a file url then try again") },
            Buttons::OK, QStringLiteral("Nothing to paste!"));
        return false;
    }
    return true;
}

bool Tenaxo::replaceOldScript(bool pastedWhole)
{
    // A pasted whole script replaces the old one without a question;
    // otherwise the first addition since start-up offers to start afresh.
    if (pastedWhole)
        return true;
    if (!fs::fileExists(AppPath(kScriptName)) || page.scriptStarted())
        return false;
    const Answer a
        = Msg({ QStringLiteral("Do you want to erase the old script and start a new script?") }, Buttons::YesNo);
    return a != Answer::No;
}

void Tenaxo::launchPastedPointer(QString text)
{
    // The keyword as spelled at its first occurrence is removed wherever it
    // occurs, then every double quote; what is left is the page's address.
    const QLatin1String pointerKeyword("tenaxoscript=");
    const qsizetype at = text.indexOf(pointerKeyword, 0, Qt::CaseInsensitive);
    const QString spelled = text.mid(at, 13);
    text.remove(spelled, Qt::CaseSensitive);
    text.remove(QLatin1Char('"'));
    // The address keeps its case; its scheme and host ignore case.
    text = lowerAddressHosts(text);
    page.setPageMode(true);
    search.setSiteUrl(text);
    HTTP1->allowCredentialsFor(text); // the user pasted it
    Launch(LaunchFrom::Page);
    search.end();
}

void Tenaxo::cmdEditScript_Click()
{
    OpenScriptEditor();
}

void Tenaxo::OpenScriptEditor()
{
    const QString script = AppPath(QStringLiteral("tenaxo.scr"));
    if (fs::fileExists(script)) {
        // The desktop's editor for the file takes the place of WordPad.
        shell().open(fs::native(script));
        return;
    }
    Msg({ QStringLiteral("You don't have a script at this time."), kLaunchLine,
        QStringLiteral("this program would demo by downloading  Lumaflux.") });
}

void Tenaxo::cmdClearScript_Click()
{
    SetBoxText(QString());
    const QString script = AppPath(kScriptName);
    if (fs::fileExists(script)) {
        if (!fs::removeFile(script)) {
            Msg({ QStringLiteral("Your script could not be erased:"), fs::native(script),
                QStringLiteral("Please make sure that its folder can be written to.") });
            if (isVisible())
                txtDownLoad->setFocus();
            return;
        }
        Msg({ QStringLiteral("Your existing script has been erased."), kLaunchLine,
            QStringLiteral("program would demo by downloading Lumaflux.") });
    } else {
        Msg({ QStringLiteral("There was no script to erase."), kLaunchLine,
            QStringLiteral("program would demo by downloading Lumaflux.") });
    }
    page.setPageMode(false);
    if (isVisible())
        txtDownLoad->setFocus();
}

void Tenaxo::cmdDoneWithScript_Click()
{
    ShowMainMode();
}

} // namespace tnx
