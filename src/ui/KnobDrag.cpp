// Press, move and release of a knob.
#include "ui/KnobDrag.h"

#include "ui/SkinImage.h"

namespace sonavel {

KnobDrag::KnobDrag(SkinImage* knob, std::function<std::pair<int, int>()> limits)
    : QObject(knob), knob_(knob), limits_(std::move(limits)) {
    connect(knob, &SkinImage::pressed, this, [this](Qt::MouseButton, QPoint at) {
        // Kept in the knob's own coordinates, which travel with it: with downX_ 5, a move to 12
        // shifts the knob by 7, and the resting pointer is then at 5 again.
        downX_ = at.x();
        dragging_ = true;
        emit grabbed(knob_->x());
    });
    connect(knob, &SkinImage::moved, this, [this](QPoint at) {
        // SkinImage reports moves without a held button too; those must not drag the knob.
        if (!dragging_) return;
        const auto [lower, upper] = limits_();
        knob_->move(DraggedLeft(knob_->x(), at.x(), downX_, lower, upper), knob_->y());
        emit moved(knob_->x());
    });
    connect(knob, &SkinImage::released, this, [this](Qt::MouseButton, QPoint) {
        downX_ = 0;
        dragging_ = false;
        emit released(knob_->x());
    });
}

}  // namespace sonavel
