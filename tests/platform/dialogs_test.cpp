// The real message and input boxes: Enter takes the first button and Escape
// the last, whatever order the desktop's theme lays the buttons out in.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QStyle>
#include <QTest>
#include <QTimer>

using tnx::Answer;
using tnx::Buttons;

namespace {

// A style that lays out dialog buttons as one desktop does.
class ButtonOrderStyle : public QProxyStyle {
public:
    // Fusion is the base, so the button layout hint is the only thing that differs between runs;
    // layout holds a QDialogButtonBox::ButtonLayout value.
    explicit ButtonOrderStyle(int layout)
        : QProxyStyle(QStringLiteral("Fusion"))
        , layout_(layout)
    {
    }
    int styleHint(StyleHint hint, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override
    {
        // QDialogButtonBox reads this hint to order its buttons; every other hint falls through to
        // Fusion.
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, o, w, r);
    }

private:
    int layout_;
};

// Presses `key` in the box that is about to open.
void pressInNextBox(Qt::Key key)
{
    // The timer is queued before the blocking message or input call and fires inside that box's
    // own event loop. The key goes to the focused widget when there is one, else to the box. A
    // failed ASSERT_NE only returns from the lambda.
    QTimer::singleShot(50, [key] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr) << "no box opened";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, key);
    });
}

} // namespace

TEST(Dialogs, EnterTakesTheFirstButtonAndEscapeTheLastUnderEveryButtonOrder)
{
    const QString styleBefore = QApplication::style()->name();
    for (const auto layout : { QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
             QDialogButtonBox::GnomeLayout, QDialogButtonBox::AndroidLayout }) {
        SCOPED_TRACE(int(layout));
        // QApplication takes ownership of the new style.
        QApplication::setStyle(new ButtonOrderStyle(layout));
        tnx::QtDialogs d;
        // A box with only OK answers OK to both keys. For OpenFolderClose, Enter gives Yes and
        // Escape gives No.
        const struct {
            Buttons buttons;
            Qt::Key key;
            Answer answer;
        } cases[] = {
            { Buttons::OK, Qt::Key_Return, Answer::OK },
            { Buttons::OK, Qt::Key_Escape, Answer::OK },
            { Buttons::YesNo, Qt::Key_Return, Answer::Yes },
            { Buttons::YesNo, Qt::Key_Escape, Answer::No },
            { Buttons::YesNoCancel, Qt::Key_Return, Answer::Yes },
            { Buttons::YesNoCancel, Qt::Key_Escape, Answer::Cancel },
            { Buttons::OpenFolderClose, Qt::Key_Return, Answer::Yes },
            { Buttons::OpenFolderClose, Qt::Key_Escape, Answer::No },
        };
        for (const auto& c : cases) {
            pressInNextBox(c.key);
            EXPECT_EQ(d.message({ QStringLiteral("A question?") }, c.buttons, QStringLiteral("Tenaxo")), c.answer)
                << int(c.buttons) << " key " << c.key;
        }
        // Enter in the input box must accept the preset text, and Escape must return an empty
        // string.
        pressInNextBox(Qt::Key_Return);
        EXPECT_EQ(d.input({ QStringLiteral("Where?") }, QStringLiteral("Folder"), QStringLiteral("C:\\TnxoDown")),
            QStringLiteral("C:\\TnxoDown"))
            << "Enter in the input box cancelled it";
        pressInNextBox(Qt::Key_Escape);
        EXPECT_EQ(
            d.input({ QStringLiteral("Where?") }, QStringLiteral("Folder"), QStringLiteral("C:\\TnxoDown")), QString());
    }
    // The style is restored by name, so later tests keep the one they started with.
    QApplication::setStyle(styleBefore);
}
