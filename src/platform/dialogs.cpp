#include "platform/dialogs.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <unistd.h>

namespace tnx {

Answer QtDialogs::message(const QStringList& lines, Buttons buttons, const QString& title)
{
    QMessageBox box(owner_);
    box.setWindowTitle(title);
    box.setText(lines.join(QLatin1Char('\n')));
    // The first button is the default (Enter) and the last the one Escape
    // presses, as on the desktop the boxes were written for. Set outright:
    // left to itself Qt picks by the theme's button order, which puts No
    // first under some desktops.
    switch (buttons) {
    case Buttons::OK:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case Buttons::OpenFolderClose: {
        // Captions that say what each button does; the roles only place them.
        QPushButton* open = box.addButton(QStringLiteral("Open Download Folder"), QMessageBox::AcceptRole);
        QPushButton* close = box.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
        box.setDefaultButton(open);
        box.setEscapeButton(close);
        box.exec();
        return box.clickedButton() == open ? Answer::Yes : Answer::No;
    }
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return buttons == Buttons::OK ? Answer::OK : Answer::Cancel;
    }
}

QString QtDialogs::input(const QStringList& promptLines, const QString& title, const QString& defaultText)
{
    QInputDialog box(owner_);
    box.setWindowTitle(title);
    box.setLabelText(promptLines.join(QLatin1Char('\n')));
    box.setTextValue(defaultText);
    // OK is the default whatever order the theme gives the buttons (a dialog
    // left to itself takes the first one, Cancel under some desktops). The
    // box builds its buttons when first measured.
    box.sizeHint();
    if (auto* row = box.findChild<QDialogButtonBox*>())
        if (QPushButton* okButton = row->button(QDialogButtonBox::Ok))
            okButton->setDefault(true);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

void QtDialogs::unattendedBox(const QStringList& lines, const QString& title)
{
    if (qEnvironmentVariableIsEmpty("TENAXO_NO_WAIT_CHECK"))
        return;
    std::fprintf(stderr, "tenaxo: no-wait check: a box would wait in a command-line run: \"%s\": %s\n",
        qPrintable(title), qPrintable(lines.join(QLatin1Char(' '))));
    std::fflush(nullptr);
    ::_exit(kNoWaitCheckStatus);
}

} // namespace tnx
