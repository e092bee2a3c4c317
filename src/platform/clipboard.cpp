/*
 * Forwards text reads and writes to Qt's application clipboard; a missing clipboard reads as empty
 * and ignores writes.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tnx {

QString SystemClipboard::text() const
{
    QClipboard* c = QGuiApplication::clipboard();
    return c ? c->text() : QString();
}

void SystemClipboard::setText(const QString& s)
{
    if (QClipboard* c = QGuiApplication::clipboard())
        c->setText(s);
}

} // namespace tnx
