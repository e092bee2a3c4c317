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

} // namespace tnx
