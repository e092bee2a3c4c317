#pragma once
#include <QString>

namespace tnx {

// The program folder: TENAXO_APP_DIR, else the executable's folder; when that
// is not writable, the per-user data folder, created and seeded with the
// files installed beside the program. Returned in the form the program keeps
// (native, or Windows form when TENAXO_APP_DIR gives one), without a
// trailing separator except at a root.
QString programFolder();

// Copies the installed files (Settings.txt, help texts) into `folder` where
// they are missing.
void seedProgramFolder(const QString& folderNative);

// The native path of a file installed with the program (a help text, the
// settings form), from the first place that holds it; empty when none does.
QString installedFile(const QString& name);

} // namespace tnx
