#include "app/settings.h"
#include "app/tenaxo.h"

#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "script/script_format.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tnx {

namespace {

    bool isYes(const SettingLine& s)
    {
        return s.text.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
    }

    // The keys in the order they are tested, one row a key: the name, which
    // doubles as the setting, whether the value is read as a number, and
    // what it sets on the component.
    const SettingKey kKeys[] = {
        { "UserAgent", false, [](HttpComponent& h, const SettingLine& s) { h.UserAgent = s.text; } },
        { "User", false, [](HttpComponent& h, const SettingLine& s) { h.User = s.text; } },
        { "Referer", false, [](HttpComponent& h, const SettingLine& s) { h.Referer = s.text; } },
        { "ProxyServer", false, [](HttpComponent& h, const SettingLine& s) { h.ProxyServer = s.text; } },
        { "ProxyPort", true, [](HttpComponent& h, const SettingLine& s) { h.ProxyPort = int(s.number); } },
        { "Pragma", false, [](HttpComponent& h, const SettingLine& s) { h.Pragma = s.text; } },
        { "Password", false, [](HttpComponent& h, const SettingLine& s) { h.Password = s.text; } },
        { "Authorization", false, [](HttpComponent& h, const SettingLine& s) { h.Authorization = s.text; } },
        { "Accept", false, [](HttpComponent& h, const SettingLine& s) { h.Accept = s.text; } },
        { "Resume", false, [](HttpComponent& h, const SettingLine& s) { h.Resume = isYes(s); } },
        { "Cookies", false, [](HttpComponent& h, const SettingLine& s) { h.Cookies = isYes(s); } },
        // The pace is the run's, not the component's: the reader takes it
        // with paceOf.
        { "Pace", false, [](HttpComponent&, const SettingLine&) {} },
        // A number with an optional "k" or "M" unit, read by parseRate.
        { "MaxRate", true, [](HttpComponent& h, const SettingLine& s) { h.MaxRate = s.number; } },
    };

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
        for (const SettingKey& k : kKeys) {
            if (key != QLatin1String(k.name) + QLatin1Char('='))
                continue;
            if (value.isEmpty())
                break;
            SettingLine s { QString::fromLatin1(k.name), value, 0 };
            if (s.key == QLatin1String("MaxRate")) {
                const std::optional<qint64> rate = parseRate(value);
                if (!rate)
                    break; // not a rate: the earlier value, or no cap, stays
                s.number = *rate;
            } else if (k.number) {
                // A number that does not fit is a typing error; skipping it
                // keeps start-up going with the component's own value.
                qint64 n = 0;
                try {
                    n = script::readNumber(value);
                } catch (const RunError&) {
                    break;
                }
                if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
                    break;
                s.number = n;
            }
            out << s;
            break;
        }
    }
    return out;
}

std::span<const SettingKey> settingKeys()
{
    return kKeys;
}

void applySettings(HttpComponent& http, const QList<SettingLine>& lines)
{
    for (const SettingLine& s : lines)
        for (const SettingKey& k : kKeys)
            if (s.key == QLatin1String(k.name))
                k.apply(http, s);
}

Pace paceOf(const QList<SettingLine>& lines)
{
    Pace pace = Pace::Polite;
    for (const SettingLine& s : lines)
        if (s.key == QLatin1String("Pace"))
            pace = s.text.compare(QLatin1String("Brisk"), Qt::CaseInsensitive) == 0 ? Pace::Brisk : Pace::Polite;
    return pace;
}

std::optional<qint64> parseRate(const QString& text)
{
    QString number = text;
    double unit = 1;
    if (number.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
        unit = 1024;
    else if (number.endsWith(QLatin1Char('m'), Qt::CaseInsensitive))
        unit = 1024 * 1024;
    if (unit > 1)
        number.chop(1);
    // Digits with at most one decimal point, nothing else: no sign, no
    // exponent, no spaces between the number and its unit.
    static const QRegularExpression re(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!re.match(number).hasMatch())
        return std::nullopt;
    const double rate = number.toDouble() * unit;
    if (!(rate < 1e15))
        return std::nullopt;
    return qint64(rate + 0.5);
}

QByteArray installedSettingsForm()
{
    // Built into the program from data/Settings.txt, the same file the install
    // puts beside the help texts, so the two cannot drift apart.
    QFile form(QStringLiteral(":/tenaxo/Settings.txt"));
    return form.open(QIODevice::ReadOnly) ? form.readAll() : QByteArray();
}

void Tenaxo::readSettings()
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
    const QList<SettingLine> lines = parseSettings(data);
    applySettings(*HTTP1, lines);
    run.setBrisk(paceOf(lines) == Pace::Brisk);
    // One proxy for the run: the probes and site visits go the files' way.
    for (InetControl* inet : { Inet1.get(), Inet2.get() }) {
        inet->ProxyServer = HTTP1->ProxyServer;
        inet->ProxyPort = HTTP1->ProxyPort;
    }
    // The site visits of the internet transfer controls and the files of
    // the HTTP component see the same cookies, when they are kept at all.
    Inet1->Cookies = HTTP1->Cookies;
    Inet2->Cookies = HTTP1->Cookies;
}

void Tenaxo::cmdSettings_Click()
{
    Msg({ QStringLiteral("Please fill in any appropriate fields in this form,"),
        QStringLiteral("then save (as) to overwrite itself.") });
    shell().open(fs::native(AppPath(QStringLiteral("Settings.txt"))));
}

} // namespace tnx
