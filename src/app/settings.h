#pragma once
// The request settings file: what its lines say, apart from the component
// they are applied to, so the reading rules can be checked on their own.
#include <QByteArray>
#include <QList>
#include <QString>

#include <span>

namespace tnx {

class HttpComponent;

// One setting a line of Settings.txt applies, in file order.
struct SettingLine {
    QString key; // the component setting: "UserAgent", "ProxyPort", ...
    QString text; // the value as text (trimmed of spaces)
    int number = 0; // ProxyPort only: the value read as a number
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
// program's own defaults stay, and Resume and Cookies set to Yes.
QByteArray installedSettingsForm();

} // namespace tnx
