#pragma once
#include <QString>
#include <QStringList>

namespace tnx {

// The desktop: opening addresses and documents, starting the script editor
// and the "custom" command file, the system beep. It hands over what it is
// given; what may be shown is for the caller to decide.
class Shell {
public:
    virtual ~Shell() = default;
    // Opens an address, mail link or document with its associated program;
    // does not wait and does not examine the result.
    virtual void open(const QString& target) = 0;
    // Runs `commandFile` with /bin/sh in `workDir`, detached; errors ignored.
    virtual void runCommandFile(const QString& commandFile, const QString& workDir) = 0;
    virtual void beep() = 0;
};

class DesktopShell : public Shell {
public:
    void open(const QString& target) override;
    void runCommandFile(const QString& commandFile, const QString& workDir) override;
    void beep() override;
};

} // namespace tnx
