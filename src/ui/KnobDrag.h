// The one rule every knob of the window is dragged by: the grabbed point follows the pointer between limits.
#pragma once

#include <QObject>
#include <functional>
#include <utility>

namespace sonavel {

class SkinImage;

// span div travel, truncating; 0 when the travel is not positive (a skin without room for the knob), so
// that no caller ever divides by it.
inline int32_t PixelScale(int32_t span, int32_t travel) { return travel > 0 ? span / travel : 0; }

// The knob's new left edge during a drag: the grabbed point (downX, in the knob's coordinates) stays under
// the pointer (x), held first at the lower and then at the upper limit.
inline int DraggedLeft(int left, int x, int downX, int lower, int upper) {
    const int candidate = left + x - downX;
    if (candidate < lower) return lower;
    if (candidate > upper) return upper;
    return candidate;
}

class KnobDrag : public QObject {
    Q_OBJECT
public:
    // limits gives the lowest and highest left edge at the moment of each move.
    KnobDrag(SkinImage* knob, std::function<std::pair<int, int>()> limits);

signals:
    // A press took hold of the knob.
    void grabbed(int left);
    // The knob was placed at left by a move of the drag (also when a limit held it where it was).
    void moved(int left);
    // The drag ended (any button, wherever the pointer is); also after a press without a move.
    void released(int left);

private:
    SkinImage* knob_;
    std::function<std::pair<int, int>()> limits_;
    int downX_ = 0;
    bool dragging_ = false;
};

}  // namespace sonavel
