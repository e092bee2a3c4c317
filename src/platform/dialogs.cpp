#include "platform/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>
#include <unistd.h>

namespace tnx {

Answer QtDialogs::message(const QStringList& lines, Buttons buttons, const QString& title)
{
    QMessageBox box(owner_);
    box.setWindowTitle(title);
    box.setText(lines.join(QLatin1Char('\n')));
    switch (buttons) {
    case Buttons::OK:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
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
    bool ok = false;
    const QString s = QInputDialog::getText(
        owner_, title, promptLines.join(QLatin1Char('\n')), QLineEdit::Normal, defaultText, &ok);
    return ok ? s : QString();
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
