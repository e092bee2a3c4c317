#pragma once
#include <QList>
#include <QString>
#include <QStringList>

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

protected:
    QWidget* owner_ = nullptr;
};

class QtDialogs : public Dialogs {
public:
    Answer message(const QStringList& lines, Buttons buttons, const QString& title) override;
    QString input(const QStringList& promptLines, const QString& title, const QString& defaultText) override;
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

    const QList<Box>& boxes() const { return boxes_; }
    QStringList titles() const;
    bool sawText(const QString& fragment) const;
    void clear() { boxes_.clear(); answers_.clear(); inputs_.clear(); }
    int pendingAnswers() const { return int(answers_.size()); }

private:
    QList<Answer> answers_;
    QStringList inputs_;
    QList<Box> boxes_;
};

} // namespace tnx
