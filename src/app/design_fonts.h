#pragma once

namespace tnx {

// The window was laid out in twips with Windows fonts ("MS Sans Serif",
// "Arial", "Courier New"). Without them the desktop falls back to wider faces
// and the introduction no longer fits its box, so each design font is mapped
// to faces with the same advance widths. Safe to call more than once.
void installDesignFonts();

} // namespace tnx
