#include "app/design_fonts.h"

#include <QFont>
#include <QStringList>

namespace tnx {

void installDesignFonts()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Liberation and the Croscore faces (Arimo, Cousine) are metric-compatible
    // with Arial and Courier New; the URW Nimbus faces are close to them too.
    // "MS Sans Serif" was drawn to Arial's widths at the sizes the window uses.
    const QStringList sans = { QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
        QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Sans L") };
    const QStringList mono = { QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
        QStringLiteral("Nimbus Mono PS"), QStringLiteral("Nimbus Mono L") };
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    QFont::insertSubstitutions(QStringLiteral("Courier New"), mono);
}

} // namespace tnx
