// The download recorder: every fetched address, and the first link of every
// fetched page line, appended to GrabFile.scr as a script.
#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/url_functions.h"

namespace tnx {

namespace {
    // A recorded text counts as an address of its own when it names a scheme,
    // so a secure link is never joined below the base folder.
    bool holdsAddress(const QString& lower)
    {
        return holdsWebAddress(lower) || lower.contains(QLatin1String("ftp"));
    }
} // namespace

void Tenaxo::RecordGrab(const QString& text)
{
    if (text.contains(QLatin1Char('@')))
        return; // mail addresses, and any page line that holds one
    QString t = text.toLower();
    t.replace(QLatin1Char('\''), QLatin1Char('"'));

    // Everything this call records goes out in one append, and the recorder's
    // state changes only once the file has taken it: a text that could not
    // be written is not marked as recorded. The file is opened (and so
    // created) on every call, as the recording is complete after each one.
    const QString grabFile = AppPath(QStringLiteral("GrabFile.scr"));
    QByteArray out;
    auto writeLine = [&out](const QString& s) {
        out += toBytes(s);
        out += "\r\n";
    };
    auto flush = [&] {
        if (!fs::appendBytes(grabFile, out))
            throw RunError(75, QStringLiteral("Path/File access error: ") + grabFile);
    };

    static const QString kLink = QStringLiteral("a href=\"");
    const qsizetype at = t.indexOf(kLink);
    if (at >= 0) {
        const qsizetype q = at + kLink.size();
        const qsizetype p = t.indexOf(QLatin1Char('"'), q);
        if (p > q)
            t = t.mid(q, p - q);
        if (!t.contains(QLatin1Char('.'))) {
            flush();
            return; // a bare folder name or an unreadable link
        }
    }

    if (recorder.grabbedIndex.contains(recorder.grabbedUrls, t)) {
        flush();
        return;
    }
    const QString found = t; // what the recorded list keeps: the text as found

    bool firstUrl = false;
    bool special = recorder.grabSpecialHost;
    QString base = recorder.grabBaseUrl;
    if (recorder.grabFirstUrl) {
        firstUrl = true;
        const QString memberHost = addresses().memberHost.toLower();
        special = !memberHost.isEmpty() && t.contains(memberHost);
        NormalizeUrl(t);
        writeLine(t); // the value of the "site:" line Launch wrote
        if (special) {
            QString local = t + QStringLiteral(".htm");
            local.replace(QLatin1Char('/'), QLatin1Char('-'));
            local.replace(QLatin1Char(':'), QLatin1Char('_'));
            writeLine(QStringLiteral("file:"));
            writeLine(t + QLatin1Char('>') + local);
        }
        base.clear();
        if (holdsAddress(t))
            base = t.endsWith(QLatin1Char('/')) ? t : t + QLatin1Char('/');
    } else {
        if (!holdsAddress(t))
            t = UrlFolder(base) + QLatin1Char('/') + t;
        if (special) {
            // The "?1" value keeps the URL as it was before normalising, so
            // the runner splits off a real file name ("a.zip?1") that the
            // fetch saves as "a.zip".
            const QString asFound = t;
            writeLine(QStringLiteral("site:"));
            writeLine(NormalizeUrl(t));
            writeLine(QStringLiteral("file:"));
            writeLine(asFound + QStringLiteral("?1"));
        } else {
            writeLine(QStringLiteral("file:"));
            writeLine(t);
        }
    }
    flush();

    recorder.grabbedUrls += QLatin1String("\r\n");
    recorder.grabbedUrls += found;
    recorder.grabBaseUrl = base;
    if (firstUrl) {
        recorder.grabFirstUrl = false;
        recorder.grabSpecialHost = special;
    }
}

} // namespace tnx
