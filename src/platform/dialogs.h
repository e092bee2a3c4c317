#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace tnx {

// OpenFolderClose: "Open Download Folder" and "Close", answered Yes and No
// (the first button does what the box offers, the second leaves it).
enum class Buttons { OK, YesNo, YesNoCancel, OpenFolderClose };
enum class Answer { OK, Yes, No, Cancel };

// Message and input boxes. The tests hand in stand-ins that answer from a
// script and record every box (tests/support/stand_ins.h).
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual Answer message(const QStringList& lines, Buttons buttons, const QString& title) = 0;
    // Returns the typed text; a cancelled box returns an empty text.
    virtual QString input(const QStringList& promptLines, const QString& title, const QString& defaultText) = 0;
    void setOwner(QWidget* w) { owner_ = w; }

    // A box raised during a command-line run, where nobody is at the
    // keyboard. The window answers such a box itself, at once, and logs it;
    // this only lets the seam see it. Every box of a command-line run ought to
    // get its answer where it is raised, so one that arrives here would have
    // waited for ever without that safety net: the check modes below report it.
    virtual void unattendedBox(const QStringList& lines, const QString& title) { }

protected:
    QWidget* owner_ = nullptr;
};

// Status of a program ended by the no-wait check (TENAXO_NO_WAIT_CHECK): a
// value no run ends with, so a test of the binary cannot mistake it.
constexpr int kNoWaitCheckStatus = 70;

class QtDialogs : public Dialogs {
public:
    Answer message(const QStringList& lines, Buttons buttons, const QString& title) override;
    QString input(const QStringList& promptLines, const QString& title, const QString& defaultText) override;
    // With the environment variable TENAXO_NO_WAIT_CHECK set (the tests of
    // the real binary), names the box on standard error and ends the program
    // with kNoWaitCheckStatus; otherwise nothing.
    void unattendedBox(const QStringList& lines, const QString& title) override;
};

} // namespace tnx
