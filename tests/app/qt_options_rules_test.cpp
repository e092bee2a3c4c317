// Qt's own command-line options told apart from Tenaxo's words, as a rule.
#include "app/command_line.h"

#include <gtest/gtest.h>

TEST(QtOptions, AreToldApartFromTenaxosOwnWords)
{
    // Each row gives the arguments, what should be left for Tenaxo once Qt's options are taken,
    // and whether -platform was among them.
    const struct {
        QStringList args;
        QStringList own;
        // This is true only in the row that names -platform.
        bool platform;
    } cases[] = {
        { { QStringLiteral("-style"), QStringLiteral("fusion") }, {}, false },
        { { QStringLiteral("-style=fusion"), QStringLiteral("lf") }, { QStringLiteral("lf") }, false },
        { { QStringLiteral("--style"), QStringLiteral("fusion"), QStringLiteral("http://h/p") },
            { QStringLiteral("http://h/p") }, false },
        { { QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse"),
              QStringLiteral("-stylesheet"), QStringLiteral("/tmp/a.qss"), QStringLiteral("--version") },
            { QStringLiteral("--version") }, true },
        { { QStringLiteral("-display"), QStringLiteral(":1"), QStringLiteral("-geometry"),
              QStringLiteral("100x100+5+5"), QStringLiteral("-qwindowtitle"), QStringLiteral("T") },
            {}, false },
        { { QStringLiteral("-qmljsdebugger=port:1234"), QStringLiteral("-widgetcount") }, {}, false },
        // Not Qt's: left for Tenaxo, which calls them unknown.
        { { QStringLiteral("-stylee"), QStringLiteral("x") }, { QStringLiteral("-stylee"), QStringLiteral("x") },
            false },
        { { QStringLiteral("-reverse=yes") }, { QStringLiteral("-reverse=yes") }, false },
        { { QStringLiteral("-qmljsdebugger"), QStringLiteral("lf") },
            { QStringLiteral("-qmljsdebugger"), QStringLiteral("lf") }, false },
        { { QStringLiteral("--frobnicate") }, { QStringLiteral("--frobnicate") }, false },
        // A value that is missing at the end takes nothing with it.
        { { QStringLiteral("lf"), QStringLiteral("-style") }, { QStringLiteral("lf") }, false },
    };
    // Worked row: in "-platform offscreen -reverse -stylesheet /tmp/a.qss --version", -platform
    // and -stylesheet take their values and -reverse takes none, so only --version stays and
    // platformNamed is true.
    for (const auto& c : cases) {
        // An option written with = holds its own value, so -style=fusion leaves lf for Tenaxo.
        // Bare -qmljsdebugger and -reverse=yes stay as Tenaxo's.
        const tnx::QtOptionSplit s = tnx::splitQtOptions(c.args);
        EXPECT_EQ(s.own, c.own) << c.args.join(QLatin1Char(' ')).toStdString();
        // Each failure prints the arguments that produced it.
        EXPECT_EQ(s.platformNamed, c.platform) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}
