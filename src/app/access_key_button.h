#pragma once
// A push button with an Alt access key that leaves its caption alone.
//
// QPushButton takes its mnemonic from an "&" in the caption, which text()
// then returns too; the window's captions are read back (and compared) as
// they were designed. This button keeps text() exactly the caption, holds
// the key in a QShortcut of its own (active only while the button shows),
// and has the style draw the caption with the key's letter underlined.
#include <QPushButton>

class QShortcut;

namespace tnx {

class AccessKeyButton : public QPushButton {
    Q_OBJECT
public:
    explicit AccessKeyButton(const QString& caption, QWidget* parent = nullptr);

    // Sets the caption from `marked`, in which an "&" stands before the
    // letter that Alt presses ("&Help", "E&xit"): text() becomes the caption
    // without the "&", and Alt with that letter clicks the button. A caption
    // without "&" has no access key; `key` then gives one that no letter of
    // the caption shows (the picture button).
    void setAccessCaption(const QString& marked, QChar key = QChar());

    // The letter Alt presses, upper case; a null QChar when none.
    QChar accessKey() const { return key_; }
    // The caption with its "&", as the style is given it to draw.
    QString markedCaption() const { return marked_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString marked_;
    QChar key_;
    QShortcut* shortcut_ = nullptr;
};

// The letter after the first single "&" of `marked`, upper case; null when none.
QChar accessLetter(const QString& marked);
// `marked` without its "&" ("&&" stands for one "&").
QString withoutAccessMark(const QString& marked);

} // namespace tnx
