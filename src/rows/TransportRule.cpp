// Locking and giving back the rows around an activity.
#include "rows/TransportRule.h"

#include <stdexcept>
#include <utility>

namespace sonavel {

// The source loses its rule, so its destructor ends nothing and the activity is finished only
// once.
TransportRule::Activity::Activity(Activity&& other) noexcept
    : rule_(std::exchange(other.rule_, nullptr)),
      id_(other.id_),
      owner_(other.owner_),
      before_(other.before_),
      started_(other.started_) {}

// The held activity ends before the new one moves in. If that came from Begin, its id is already
// the live one, so ending the old activity does not unlock the rows.
TransportRule::Activity& TransportRule::Activity::operator=(Activity&& other) noexcept {
    if (this != &other) {
        End();
        rule_ = std::exchange(other.rule_, nullptr);
        id_ = other.id_;
        owner_ = other.owner_;
        before_ = other.before_;
        started_ = other.started_;
    }
    return *this;
}

void TransportRule::Activity::End() {
    if (rule_ == nullptr) return;
    // Clearing rule_ first makes a repeated End, even one reached from a callback inside Finish,
    // return at once.
    TransportRule* rule = std::exchange(rule_, nullptr);
    rule->Finish(*this);
}

void TransportRule::Add(Row& row) {
    rows_.push_back(&row);
    row.rule_ = this;
}

void TransportRule::Remove(Row& row) {
    // Both lists hold plain pointers, so a row has to leave them before it is destroyed.
    std::erase(rows_, &row);
    std::erase(locked_, &row);
    if (liveOwner_ == &row) liveOwner_ = nullptr;
    row.rule_ = nullptr;
}

TransportRule::Activity TransportRule::Begin(Row& owner, RowState during) {
    // An activity from BeginAll has no owner, so it refuses every row here.
    if (liveId_ != 0 && liveOwner_ != &owner)
        throw std::logic_error(
            QStringLiteral("另一项录音或播放正在进行：请先停止它，再试一次。\n（another row's activity is running）")
                .toStdString());
    Activity activity;
    // From here an exception ends the activity on unwinding: its id 0 still equals an idle
    // liveId_, so rows already listed are unlocked and the owner's state returns.
    activity.rule_ = this;
    activity.owner_ = &owner;
    activity.before_ = owner.State();
    owner.SetState(during);
    // On a takeover the other rows are already locked and listed; only the id changes.
    if (liveId_ == 0) {
        const QString reason = owner.ActivityReason();
        for (Row* row : rows_) {
            if (row == &owner) continue;
            row->Lock(reason);
            locked_.push_back(row);
        }
    }
    activity.id_ = liveId_ = nextId_++;
    liveOwner_ = &owner;
    if (onChange_) onChange_();
    return activity;
}

TransportRule::Activity TransportRule::BeginAll(const QString& reason) {
    if (liveId_ != 0)
        throw std::logic_error(
            QStringLiteral("另一项录音或播放正在进行：请先停止它，再试一次。\n（another row's activity is running）")
                .toStdString());
    Activity activity;
    activity.rule_ = this;
    // No row changed state, so there is none for Finish to put back.
    activity.started_ = true;
    for (Row* row : rows_) {
        row->Lock(reason);
        locked_.push_back(row);
    }
    activity.id_ = liveId_ = nextId_++;
    liveOwner_ = nullptr;
    if (onChange_) onChange_();
    return activity;
}

void TransportRule::Finish(const Activity& activity) {
    // An activity taken over by a newer one of the same row has nothing left to give back.
    if (activity.id_ == liveId_) {
        liveId_ = 0;
        liveOwner_ = nullptr;
        // The list is emptied before the first Unlock, so the loop walks a copy of its own.
        for (Row* row : std::exchange(locked_, {})) row->Unlock();
    }
    if (!activity.started_ && activity.owner_ != nullptr) activity.owner_->SetState(activity.before_);
    if (onChange_) onChange_();
}

}  // namespace sonavel
