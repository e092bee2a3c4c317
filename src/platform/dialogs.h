#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace tnx {

enum class Buttons { OK, YesNo, YesNoCancel };
enum class Answer { OK, Yes, No, Cancel };

// Message and input boxes. Tests use ScriptedDialogs, which answers in order
// and records every box.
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

class ScriptedDialogs : public Dialogs {
public:
    struct Box {
        bool isInput = false;
        QString title;
        QStringList lines;
        Buttons buttons = Buttons::OK;
        QString defaultText;
        QString text() const { return lines.join(QLatin1Char('\n')); }
    };

    // Answers for message boxes, used in order. When none is left an OK box
    // gets OK, a Yes/No box No and a Yes/No/Cancel box Cancel.
    void answer(Answer a) { answers_.append(a); }
    // Texts for input boxes, in order; when none is left the box is cancelled.
    void type(const QString& s) { inputs_.append(s); }

    Answer message(const QStringList& lines, Buttons buttons, const QString& title) override;
    QString input(const QStringList& promptLines, const QString& title, const QString& defaultText) override;

    // Boxes of command-line runs (see Dialogs::unattendedBox); each is also
    // handed to unattendedCheck(), which the test runner sets to fail the test.
    void unattendedBox(const QStringList& lines, const QString& title) override;
    const QList<Box>& unattendedBoxes() const { return unattended_; }
    static std::function<void(const Box&)>& unattendedCheck();

    const QList<Box>& boxes() const { return boxes_; }
    QStringList titles() const;
    bool sawText(const QString& fragment) const;
    void clear()
    {
        boxes_.clear();
        answers_.clear();
        inputs_.clear();
    }
    int pendingAnswers() const { return int(answers_.size()); }

private:
    QList<Answer> answers_;
    QStringList inputs_;
    QList<Box> boxes_;
    QList<Box> unattended_;
};

} // namespace tnx
