// Stored state, lock and enables of a row.
#include "rows/Row.h"

#include <utility>

#include "rows/TransportRule.h"
#include "ui/SkinImage.h"

namespace sonavel {

Row::~Row() {
    if (rule_ != nullptr) rule_->Remove(*this);
}

// Keeps the controls, their table and a copy of each control's own hint. The hints are read before
// Apply, because Apply overwrites the tooltips and a reason could otherwise end up inside the kept
// hint.
void Row::Govern(std::vector<SkinImage*> governed, std::vector<EnableLine> table) {
    governed_ = std::move(governed);
    table_ = std::move(table);
    hints_.clear();
    for (SkinImage* control : governed_) hints_.push_back(control->toolTip());
    Apply();
}

void Row::SetState(RowState state) {
    state_ = state;
    Apply();
    emit stateChanged(state);
}

void Row::Lock(const QString& reason) {
    ++locks_;
    lockReason_ = reason;
    Apply();
}

void Row::Unlock() {
    // Locks are counted: after two calls to Lock the first Unlock changes nothing, and the second
    // applies the stored state again. An Unlock without a Lock is ignored.
    if (locks_ > 0 && --locks_ == 0) Apply();
}

void Row::Apply() {
    if (Locked()) {
        for (size_t i = 0; i < governed_.size(); ++i) {
            governed_[i]->setEnabled(false);
            Hint(i, lockReason_);
        }
        return;
    }
    for (const EnableLine& line : table_) {
        if (line.state != state_) continue;
        // A line shorter than the list leaves the controls past its end untouched.
        for (size_t i = 0; i < governed_.size() && line.enabled[i] != '\0'; ++i) {
            const bool on = line.enabled[i] == '1';
            governed_[i]->setEnabled(on);
            Hint(i, on ? QString() : WhyDisabled(i));
        }
        break;
    }
    Applied();
}

// A control that takes no input says why, after what it does.
void Row::Hint(size_t control, const QString& reason) {
    governed_[control]->setToolTip(reason.isEmpty() ? hints_[control] : hints_[control] + QLatin1Char('\n') + reason);
}

}  // namespace sonavel
