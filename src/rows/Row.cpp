// Stored state, lock and enables of a row.
#include "rows/Row.h"

#include <utility>

#include "rows/TransportRule.h"
#include "ui/SkinImage.h"

namespace sonavel {

Row::~Row() {
    if (rule_ != nullptr) rule_->Remove(*this);
}

void Row::Govern(std::vector<SkinImage*> governed, std::vector<EnableLine> table) {
    governed_ = std::move(governed);
    table_ = std::move(table);
    Apply();
}

void Row::SetState(RowState state) {
    state_ = state;
    Apply();
    emit stateChanged(state);
}

void Row::Lock() {
    ++locks_;
    for (SkinImage* control : governed_) control->setEnabled(false);
}

void Row::Unlock() {
    if (locks_ > 0 && --locks_ == 0) Apply();
}

void Row::Apply() {
    if (Locked()) {
        for (SkinImage* control : governed_) control->setEnabled(false);
        return;
    }
    for (const EnableLine& line : table_) {
        if (line.state != state_) continue;
        for (size_t i = 0; i < governed_.size() && line.enabled[i] != '\0'; ++i) {
            governed_[i]->setEnabled(line.enabled[i] == '1');
        }
        return;
    }
}

}  // namespace sonavel
