#include "app/access_key_button.h"

#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tnx {

QChar accessLetter(const QString& marked)
{
    for (qsizetype i = 0; i + 1 < marked.size(); ++i) {
        if (marked[i] != QLatin1Char('&'))
            continue;
        if (marked[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return marked[i + 1].toUpper();
    }
    return QChar();
}

QString withoutAccessMark(const QString& marked)
{
    QString s;
    for (qsizetype i = 0; i < marked.size(); ++i) {
        if (marked[i] == QLatin1Char('&') && i + 1 < marked.size())
            ++i;
        s += marked[i];
    }
    return s;
}

AccessKeyButton::AccessKeyButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    shortcut_ = new QShortcut(this);
    shortcut_->setContext(Qt::WindowShortcut);
    // A shortcut of a hidden or disabled button does not match, so buttons
    // of different modes may share a letter. The click is animated, as a
    // mnemonic's is: the button shows itself pressed, then clicks.
    connect(shortcut_, &QShortcut::activated, this, [this] {
        if (!isVisible() || !isEnabled())
            return;
        setFocus(Qt::ShortcutFocusReason);
        animateClick();
    });
}

void AccessKeyButton::setAccessCaption(const QString& marked, QChar key)
{
    marked_ = marked;
    key_ = key.isNull() ? accessLetter(marked) : key.toUpper();
    setText(withoutAccessMark(marked));
    shortcut_->setKey(key_.isNull() ? QKeySequence() : QKeySequence(QStringLiteral("Alt+") + key_));
    update();
}

void AccessKeyButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Only while the caption is still the one marked: a caption set with
    // setText() alone is drawn as it is.
    if (!marked_.isEmpty() && withoutAccessMark(marked_) == text())
        opt.text = marked_;
    p.drawControl(QStyle::CE_PushButton, opt);
}

} // namespace tnx
