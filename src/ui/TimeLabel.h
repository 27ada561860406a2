// The red minutes-and-seconds labels of the rows.
#pragma once

#include <QLabel>
#include <QString>
#include <cstdint>

namespace sonavel {

namespace skin {
struct Element;
}

// ms as "mm:ss": whole seconds (the rest dropped), at least two digits of minutes and seconds, no upper
// limit on the minutes. A negative time (a position reported before the clip) reads as "00:00".
QString TimeText(int32_t ms);

// A time label placed and styled as the skin table says, showing "00:00".
QLabel* MakeTimeLabel(const skin::Element& element, QWidget* parent);

}  // namespace sonavel
