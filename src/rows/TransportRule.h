// The one transport rule of the window: while a row records, loads, plays or is paused (or the mix is built),
// every other row is locked, and every path out of that activity gives them back.
#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "rows/Row.h"

namespace sonavel {

class TransportRule {
public:
    TransportRule() = default;
    TransportRule(const TransportRule&) = delete;
    TransportRule& operator=(const TransportRule&) = delete;

    // A running activity. Ending it (End, or its destruction on any path, an exception included) unlocks
    // what it locked. Until Started() is called it also puts its row's state back: an action that fails
    // before its audio really runs leaves the row as it found it.
    class Activity {
    public:
        Activity() = default;
        Activity(Activity&& other) noexcept;
        Activity& operator=(Activity&& other) noexcept;
        ~Activity() { End(); }

        // The audio runs: from now on the row's state is the row's own business.
        void Started() { started_ = true; }
        void End();
        bool Active() const { return rule_ != nullptr; }

    private:
        friend class TransportRule;
        TransportRule* rule_ = nullptr;
        uint64_t id_ = 0;
        Row* owner_ = nullptr;
        RowState before_ = RowState::kEmpty;
        bool started_ = false;
    };

    void Add(Row& row);
    // The row goes: nothing unlocks it any more.
    void Remove(Row& row);

    // owner goes to state during, every other row is locked. When owner still holds the activity of a
    // playback it stopped (whose end has not arrived yet), the new activity takes it over.
    [[nodiscard]] Activity Begin(Row& owner, RowState during);
    // Every row locked, no state changed: the mix is being built or saved, a take loads. reason: what the
    // locked controls say.
    [[nodiscard]] Activity BeginAll(const QString& reason = QStringLiteral("正在合成，请稍候"));

    // Whether any activity runs.
    bool Running() const { return liveId_ != 0; }
    // The row whose activity runs (nullptr while none does, or while the mix is built).
    Row* LiveOwner() const { return liveOwner_; }
    // Called whenever an activity begins or ends.
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    void Finish(const Activity& activity);

    std::vector<Row*> rows_;
    std::vector<Row*> locked_;
    uint64_t liveId_ = 0;
    Row* liveOwner_ = nullptr;
    uint64_t nextId_ = 1;
    std::function<void()> onChange_;
};

}  // namespace sonavel
