#pragma once
// The request settings file: what its lines say, apart from the component
// they are applied to, so the reading rules can be checked on their own.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <span>

namespace tnx {

class HttpComponent;

// One setting a line of Settings.txt applies, in file order.
struct SettingLine {
    QString key; // the component setting: "UserAgent", "ProxyPort", ...
    QString text; // the value as text (trimmed of spaces)
    qint64 number = 0; // ProxyPort and MaxRate: the value read as a number
};
// A key the file may set: its name (the text before "="), whether its value
// is read as a number, and what it sets on the component. Adding a setting is
// adding one row to the table settingKeys() gives.
struct SettingKey {
    const char* name;
    bool number;
    void (*apply)(HttpComponent&, const SettingLine&);
};
// Every key the reader knows; the reader and its test share it.
std::span<const SettingKey> settingKeys();

// Resume and Cookies are switches: "Yes" (any case) turns one on, any other
// value off; without the line it stays off, as an older file expects.
// Pace is "Brisk" (any case) or anything else for the polite pace, the one
// of a file without the line. MaxRate caps each file's transfer in bytes per
// second: a number, or one with "k" (1024) or "M" (1048576) after it, as
// wget's --limit-rate reads it; a value that is none of these is skipped.

// The pace of a run. Polite: every settle step pauses 500 ms, as the program
// always did. Brisk: a settle step pauses only when it had a running internet
// transfer control to cancel; the pause before each request and the waits
// before a repeat attempt stay as they are.
enum class Pace { Polite, Brisk };
Pace paceOf(const QList<SettingLine>& lines);

// A MaxRate value in bytes per second: "500k", "2M", "1.5M", "65536"; 0 for
// "0" (no cap); nothing when the text is not such a value.
std::optional<qint64> parseRate(const QString& text);

// The lines of Settings.txt that set something. A line ends at CR, CR LF or
// a lone LF; the key is the text up to and including the first "=", matched
// exactly; every occurrence of the key is removed from the line and the rest
// trimmed of spaces (not tabs); empty values are skipped. A ProxyPort that
// (a number key) that does not fit a 32-bit integer is skipped too.
QList<SettingLine> parseSettings(const QByteArray& fileText);

// Sets each value on the component; later lines overwrite earlier ones.
void applySettings(HttpComponent& http, const QList<SettingLine>& lines);

// The form Settings.txt is installed with (data/Settings.txt, built into the
// program): each key with a comment line; the request keys empty, so the
// program's own defaults stay, Resume and Cookies set to Yes, Pace to Brisk
// and MaxRate empty.
QByteArray installedSettingsForm();

} // namespace tnx
