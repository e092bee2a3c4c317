#include "app/settings.h"
#include "app/tenaxo.h"

#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "script/script_format.h"
#include "transfer/cookie_jar.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

#include <QFile>

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tnx {

namespace {

    // The keys in the order they are tested; the name doubles as the setting.
    const char* const kKeys[] = { "UserAgent", "User", "Referer", "ProxyServer", "ProxyPort", "Pragma", "Password",
        "Authorization", "Accept", "Resume", "Cookies" };

    // CR, CR LF and a lone LF all end a line: the file is usually saved by a
    // Linux editor, which ends lines with LF alone.
    QStringList settingsLines(const QString& text)
    {
        QStringList lines;
        int start = 0;
        const int n = int(text.size());
        for (int i = 0; i < n; ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                lines << text.mid(start, i - start);
                if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                start = i + 1;
            }
        }
        if (start < n)
            lines << text.mid(start);
        return lines;
    }

    // Settings.txt holds a password: keep it readable by its owner alone. A link
    // at the name is left as it is rather than followed.
    void restrictToOwner(const QString& nativePath)
    {
        const int fd = ::open(QFile::encodeName(nativePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
    }

} // namespace

QList<SettingLine> parseSettings(const QByteArray& fileText)
{
    QList<SettingLine> out;
    for (const QString& line : settingsLines(fromBytes(fileText))) {
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq < 0)
            continue;
        const QString key = line.left(eq + 1);
        QString value = line;
        value.replace(key, QString());
        value = trimSpaces(value);
        for (const char* k : kKeys) {
            if (key != QLatin1String(k) + QLatin1Char('='))
                continue;
            if (value.isEmpty())
                break;
            SettingLine s { QString::fromLatin1(k), value, 0 };
            if (s.key == QLatin1String("ProxyPort")) {
                // A port that does not fit is a typing error; skipping it
                // keeps start-up going with the component's own value.
                qint64 n = 0;
                try {
                    n = script::readNumber(value);
                } catch (const RunError&) {
                    break;
                }
                if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
                    break;
                s.number = int(n);
            }
            out << s;
            break;
        }
    }
    return out;
}

void applySettings(HttpComponent& http, const QList<SettingLine>& lines)
{
    for (const SettingLine& s : lines) {
        if (s.key == QLatin1String("UserAgent"))
            http.UserAgent = s.text;
        else if (s.key == QLatin1String("User"))
            http.User = s.text;
        else if (s.key == QLatin1String("Referer"))
            http.Referer = s.text;
        else if (s.key == QLatin1String("ProxyServer"))
            http.ProxyServer = s.text;
        else if (s.key == QLatin1String("ProxyPort"))
            http.ProxyPort = s.number;
        else if (s.key == QLatin1String("Pragma"))
            http.Pragma = s.text;
        else if (s.key == QLatin1String("Password"))
            http.Password = s.text;
        else if (s.key == QLatin1String("Authorization"))
            http.Authorization = s.text;
        else if (s.key == QLatin1String("Accept"))
            http.Accept = s.text;
        else if (s.key == QLatin1String("Resume"))
            http.Resume = s.text.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
        else if (s.key == QLatin1String("Cookies"))
            http.Cookies = s.text.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
    }
}

QByteArray installedSettingsForm()
{
    // Built into the program from data/Settings.txt, the same file the install
    // puts beside the help texts, so the two cannot drift apart.
    QFile form(QStringLiteral(":/tenaxo/Settings.txt"));
    return form.open(QIODevice::ReadOnly) ? form.readAll() : QByteArray();
}

void Tenaxo::ReadSettings()
{
    // Start-up reads this before appDir is worked out: the long form of the
    // program folder addresses it. Its values are never logged or shown.
    const QString path = fs::collapseBackslashes(run.programFolder() + QStringLiteral("\\Settings.txt"));
    if (!fs::entryExists(path)) {
        // A missing file must not stop start-up: put the empty form back so
        // Configure Settings has something to open.
        fs::writeAll(path, installedSettingsForm(), /*ownerOnly*/ true);
    } else {
        restrictToOwner(fs::native(path));
    }
    QByteArray data;
    if (!fs::readAll(path, &data))
        return;
    applySettings(*HTTP1, parseSettings(data));
    // One proxy for the run: the probes and site visits go the files' way.
    for (InetControl* inet : { Inet1.get(), Inet2.get() }) {
        inet->ProxyServer = HTTP1->ProxyServer;
        inet->ProxyPort = HTTP1->ProxyPort;
    }
    // One jar for the run: the site visits of the internet transfer controls
    // and the files of the HTTP component see the same cookies.
    if (HTTP1->Cookies) {
        HTTP1->Jar = std::make_shared<http::CookieJar>();
        Inet1->Jar = HTTP1->Jar;
        Inet2->Jar = HTTP1->Jar;
    }
}

void Tenaxo::cmdSettings_Click()
{
    Msg({ QStringLiteral("Please fill in any appropriate fields in this form,"),
        QStringLiteral("then save (as) to overwrite itself.") });
    shell().open(fs::native(AppPath(QStringLiteral("Settings.txt"))));
}

} // namespace tnx
