// A row of the window as the transport sees it: its stored state, its lock, and what each state enables.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

namespace sonavel {

class SkinImage;
class TransportRule;

enum class RowState : uint8_t {
    kEmpty,      // no audio yet
    kRecording,  // the voice row records a take
    kLoading,    // the music row opens a song
    kReady,      // holds audio and is stopped
    kPlaying,
    kPaused,
};

// The controls a stored state enables, in the row's order: '1' on, '0' off.
struct EnableLine {
    RowState state;
    const char* enabled;
};

class Row : public QObject {
    Q_OBJECT
public:
    // The stored state. A locked row keeps it, and it comes back when the lock ends.
    RowState State() const { return state_; }
    // Another row's activity (or a mix being built) has disabled every control of this row.
    bool Locked() const { return locks_ > 0; }
    // What the other rows' disabled controls say while this row's activity runs (e.g. 录音中：…).
    virtual QString ActivityReason() const = 0;

signals:
    void stateChanged(RowState state);

protected:
    explicit Row(QObject* parent = nullptr) : QObject(parent) {}
    ~Row() override;

    // The controls the state decides, in the order of the table's lines, and the table. A state without a
    // line leaves the controls as they are. Called once, when the row has made its controls.
    void Govern(std::vector<SkinImage*> governed, std::vector<EnableLine> table);

    // Stores a state and, unless the row is locked, applies it to the controls.
    void SetState(RowState state);
    // Why the governed control at index takes no input in the stored state (shown in its hint).
    virtual QString WhyDisabled(size_t control) const = 0;
    // The governed control at index.
    SkinImage* Governed(size_t control) const { return governed_[control]; }
    // Applies the stored state (or the lock) to the controls again: what Applied() decides has changed.
    void Apply();
    // After the state's table was applied to an unlocked row: a row may take more controls off (a limit
    // reached), each with its reason through Hint.
    virtual void Applied() {}
    // Sets the control's hint to its own hint and, when reason is not empty, why it takes no input.
    void Hint(size_t control, const QString& reason);

private:
    friend class TransportRule;
    void Lock(const QString& reason);
    void Unlock();

    TransportRule* rule_ = nullptr;  // the rule this row is under, told when the row goes
    std::vector<SkinImage*> governed_;
    std::vector<QString> hints_;  // each control's own hint, to which a reason is added while it is disabled
    QString lockReason_;
    std::vector<EnableLine> table_;
    RowState state_ = RowState::kEmpty;
    int locks_ = 0;
};

}  // namespace sonavel
