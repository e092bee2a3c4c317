#include "platform/program_folder.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#ifndef TENAXO_INSTALL_DATADIR
#define TENAXO_INSTALL_DATADIR "/usr/local/share/tenaxo"
#endif

namespace tnx {

static const char* const kSeedFiles[] = { "Settings.txt", "Main.txt", "Running.txt", "About.txt", "Script.txt" };

namespace {
    // Where the files installed with the program lie: beside the executable
    // (a build), the installation's data folder, or share/tenaxo beside bin/
    // (an installation moved elsewhere).
    QStringList installedSources()
    {
        const QString exeDir = QCoreApplication::applicationDirPath();
        return { exeDir, QString::fromUtf8(TENAXO_INSTALL_DATADIR),
            QDir(exeDir).filePath(QStringLiteral("../share/tenaxo")) };
    }
} // namespace

QString installedFile(const QString& name)
{
    for (const QString& src : installedSources()) {
        const QString path = QDir(src).filePath(name);
        if (QFileInfo(path).isFile())
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return {};
}

void seedProgramFolder(const QString& folderNative)
{
    const QStringList sources = installedSources();
    for (const char* name : kSeedFiles) {
        const QString target = folderNative + QLatin1Char('/') + QString::fromLatin1(name);
        if (QFileInfo::exists(target))
            continue;
        for (const QString& src : sources) {
            const QString from = QDir(src).filePath(QString::fromLatin1(name));
            if (QFileInfo(from).isFile() && QFile::copy(from, target)) {
                QFile::setPermissions(target,
                    QString::fromLatin1(name) == QLatin1String("Settings.txt")
                        ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                            | QFileDevice::ReadOther);
                break;
            }
        }
    }
}

QString programFolder()
{
    const QString fromEnv = qEnvironmentVariable("TENAXO_APP_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString exeDir = QCoreApplication::applicationDirPath();
    // An installed program keeps its files in share/tenaxo, not beside the
    // executable; it gets the per-user folder even where bin/ happens to be
    // writable (as it is for root).
    const bool installed = !QFileInfo::exists(exeDir + QStringLiteral("/Settings.txt"))
        && QFileInfo::exists(exeDir + QStringLiteral("/../share/tenaxo/Settings.txt"));
    if (!installed && !exeDir.isEmpty() && ::access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
        return exeDir;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = dataHome + QStringLiteral("/tenaxo");
    QDir().mkpath(dir);
    seedProgramFolder(dir);
    return dir;
}

} // namespace tnx
