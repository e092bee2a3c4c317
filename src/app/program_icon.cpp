/*
 * Renders the built-in SVG into one cached icon holding pixmaps from 16 to 256 pixels square.
 */
#include "app/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tnx {

QIcon programIcon()
{
    static QIcon icon;
    // Still null after a failed load, so the next call tries again.
    if (!icon.isNull())
        return icon;
    QSvgRenderer svg(QStringLiteral(":/tenaxo/tenaxo.svg"));
    if (!svg.isValid())
        return icon;
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 }) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace tnx
