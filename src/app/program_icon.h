#pragma once
#include <QIcon>

namespace tnx {

// The program's icon, drawn from the same artwork the desktop entry uses
// (data/tenaxo.svg, built into the program), at the sizes window systems ask for.
QIcon programIcon();

} // namespace tnx
