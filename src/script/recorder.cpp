// The download recorder: every fetched address, and the first link of every
// fetched page line, appended to GrabFile.scr as a script.
#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/url_functions.h"

namespace tnx {

namespace {
    // A recorded text counts as an address of its own when it names a scheme
    // (in any case), so a secure link is never joined below the base folder.
    bool holdsAddress(const QString& text)
    {
        const QString lower = text.toLower();
        return holdsWebAddress(lower) || lower.contains(QLatin1String("ftp"));
    }

    void addLine(QByteArray& out, const QString& s)
    {
        out += toBytes(s);
        out += "\r\n";
    }

    // What a text is recorded as: single quotes as double, and of a link only
    // its target, in the case the page wrote it. False for a link whose target
    // is a bare folder name or cannot be read. The link is found without
    // regard to case; `key` is the recorded text in lower case, which the
    // list of texts recorded so far is searched and kept in.
    bool recordedText(const QString& text, QString* out, QString* key)
    {
        QString t = text;
        t.replace(QLatin1Char('\''), QLatin1Char('"'));
        static const QString kLink = QStringLiteral("a href=\"");
        const qsizetype at = t.indexOf(kLink, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            const qsizetype q = at + kLink.size();
            const qsizetype p = t.indexOf(QLatin1Char('"'), q);
            if (p > q)
                t = t.mid(q, p - q);
            if (!t.contains(QLatin1Char('.')))
                return false;
        }
        *out = t;
        *key = t.toLower();
        return true;
    }

    // The first text of a recording is the value of the "site:" line Launch
    // wrote; a page on the member host is also fetched as a file of its own,
    // and later links on it are each given their own site. Sets whether the
    // host is the member host, and the base later links are joined below.
    QByteArray siteLines(QString t, bool* special, QString* base)
    {
        QByteArray out;
        const QString memberHost = addresses().memberHost;
        *special = !memberHost.isEmpty() && t.contains(memberHost, Qt::CaseInsensitive);
        NormalizeUrl(t);
        addLine(out, t);
        if (*special) {
            QString local = t + QStringLiteral(".htm");
            local.replace(QLatin1Char('/'), QLatin1Char('-'));
            local.replace(QLatin1Char(':'), QLatin1Char('_'));
            addLine(out, QStringLiteral("file:"));
            addLine(out, t + QLatin1Char('>') + local);
        }
        base->clear();
        if (holdsAddress(t))
            *base = t.endsWith(QLatin1Char('/')) ? t : t + QLatin1Char('/');
        return out;
    }

    // A later text: a file entry, its address joined below the base folder
    // when it names none of its own (the base is left in its folder form).
    QByteArray fileLines(QString t, bool special, QString* base)
    {
        QByteArray out;
        if (!holdsAddress(t))
            t = UrlFolder(*base) + QLatin1Char('/') + t;
        t = lowerSchemeAndHost(t);
        if (special) {
            // The "?1" value keeps the URL as it was before normalising, so
            // the runner splits off a real file name ("a.zip?1") that the
            // fetch saves as "a.zip".
            const QString asFound = t;
            addLine(out, QStringLiteral("site:"));
            addLine(out, NormalizeUrl(t));
            addLine(out, QStringLiteral("file:"));
            addLine(out, asFound + QStringLiteral("?1"));
        } else {
            addLine(out, QStringLiteral("file:"));
            addLine(out, t);
        }
        return out;
    }

    void appendToGrabFile(const QString& grabFile, const QByteArray& lines)
    {
        if (!fs::appendBytes(grabFile, lines))
            throw RunError::about(ErrorKind::PathFileAccess, grabFile);
    }
} // namespace

void Tenaxo::RecordGrab(const QString& text)
{
    if (text.contains(QLatin1Char('@')))
        return; // mail addresses, and any page line that holds one

    // Everything this call records goes out in one append, and the recorder's
    // state changes only once the file has taken it: a text that could not
    // be written is not marked as recorded. The file is opened (and so
    // created) on every call, as the recording is complete after each one.
    const QString grabFile = AppPath(QStringLiteral("GrabFile.scr"));
    QString t;
    QString key;
    if (!recordedText(text, &t, &key) || recorder.alreadyRecorded(key)) {
        appendToGrabFile(grabFile, QByteArray());
        return;
    }

    const bool firstUrl = recorder.firstUrl();
    bool special = recorder.specialHost();
    QString base = recorder.baseUrl();
    appendToGrabFile(grabFile, firstUrl ? siteLines(t, &special, &base) : fileLines(t, special, &base));

    // The recorded list keeps the text as found, in lower case: a link that
    // differs from an earlier one only in case is not recorded again.
    recorder.noteRecorded(key, base, special);
}

} // namespace tnx
