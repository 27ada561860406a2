// Style sheets in the studio's colours, for the plain Qt widgets that sit among the skinned ones.
#pragma once

#include <QString>

namespace sonavel {

// sheet with its places filled in: %1 the plates, %2 the text, %3 their rims, %4 the amber light,
// %5 the dark lanes.
QString PaletteSheet(const QString& sheet);

}  // namespace sonavel
