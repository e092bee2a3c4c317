#include "app/tenaxo.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenaxo"));
    tnx::Platform platform;
    // The whole command line is one argument: an address, "lf" or nothing.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    platform.commandLine = args.join(QLatin1Char(' '));
    tnx::Tenaxo window(platform);
    window.FormLoad();
    return app.exec();
}
