#pragma once
// The command line as the program reads it before any window exists: the
// two informational options, and whether an unattended run will follow.
#include <QString>
#include <QStringList>

namespace tnx {

struct CommandLineRequest {
    enum class Kind {
        Run, // an address, "lf" or nothing: the window's start-up takes it
        Help, // --help, -h
        Version, // --version, -V
        UnknownOption, // any other word that starts with "-"
    };
    Kind kind = Kind::Run;
    QString option; // the unknown option as given
};

// `args` leaves the program's name out. The first word that starts with "-"
// decides; no address starts with one.
CommandLineRequest parseCommandLine(const QStringList& args);

// Qt's own options ("-style fusion", "-platform xcb", "-reverse", ...; with
// one dash or two, a value after "=" or as the next word), which every Qt
// program takes. QApplication removes those it uses from argv; this tells
// them apart before it exists (the options are answered without a display)
// and drops those it left, such as X11's "-display" on another platform.
struct QtOptionSplit {
    QStringList own; // what is left for Tenaxo, in order
    bool platformNamed = false; // "-platform" was given
};
QtOptionSplit splitQtOptions(const QStringList& args);

// Whether start-up hands the command line to an unattended run: the keyword
// "lf" (any case) or a text of four characters or more, spaces trimmed.
bool arrangesUnattendedRun(const QString& commandLine);

// What --help and --version print (each ends in a line end).
QString usageText();
QString versionText();

} // namespace tnx
