// Style sheets in the studio's colours.
#include "ui/PaletteSheet.h"

#include <QColor>

#include "skin/SkinTable.h"

namespace sonavel {

QString PaletteSheet(const QString& sheet) {
    namespace p = skin::palette;
    auto css = [](QRgb c) { return QColor(c).name(); };
    return sheet.arg(css(p::kPanel), css(p::kText), css(p::kPanelEdge), css(p::kAmber), css(p::kLane));
}

}  // namespace sonavel
