// The hub's command batches and the snapshots, rings and probes kept alive for the audio thread.
#include "engine/HubCommands.h"

#include "engine/HubTicker.h"
#include "engine/RoundTripProbe.h"

namespace sonavel {

namespace {
// A handler stages a handful of commands; this many means the audio thread stopped taking them.
constexpr size_t kMaxBatch = 256;
}  // namespace

HubCommands::HubCommands(AudioEngine& engine, HubTicker& ticker) : engine_(engine), ticker_(ticker) {}

uint32_t HubCommands::NextGen() {
    // Wraps within kGenBits bits and skips 0: with 8 bits, 255 would be followed by 1.
    nextGen_ = (nextGen_ + 1) & ((1u << AudioEngine::kGenBits) - 1);
    if (nextGen_ == 0) nextGen_ = 1;
    return nextGen_;
}

void HubCommands::Stage(const EngineCommand& command) {
    if (batch_.size() >= kMaxBatch) {
        // A full batch is first offered to the queue. If anything is left after that the queue is
        // full, and the new command is refused, not added.
        Commit();
        if (!batch_.empty()) throw AudioError("The sound device does not respond.");
    }
    batch_.push_back(command);
    ticker_.QueueCommit();
}

std::shared_ptr<RoundTripProbe> HubCommands::HoldForProbe() {
    // Takes started by the same handler share the probe until Commit has staged its hold.
    if (batchProbe_ != nullptr) return batchProbe_;
    batchProbe_ = std::make_shared<RoundTripProbe>(engine_.DeviceRate());
    holdCommand_ = EngineCommand{};
    holdCommand_.kind = EngineCommand::kHold;
    holdCommand_.gen = NextGen();
    holdCommand_.holdFrames = batchProbe_->HoldFrames();
    holdCommand_.probe = batchProbe_.get();
    // The command carries only a raw pointer, so this reference keeps the probe alive until
    // kProbeReleased comes back.
    probes_[holdCommand_.gen] = batchProbe_;
    ticker_.QueueCommit();
    return batchProbe_;
}

void HubCommands::Commit() {
    auto& queue = engine_.Commands();
    if (batchProbe_ != nullptr) {
        // With no room for the hold nothing else goes out either, or commands would start ahead of
        // it. Hold and batch stay for the next Commit.
        if (!queue.Stage(holdCommand_)) return;
        batchProbe_.reset();
    }
    size_t staged = 0;
    while (staged < batch_.size() && queue.Stage(batch_[staged])) ++staged;
    // Staging stopped at the first refusal, so what remains is still in order and leads the next
    // Commit.
    batch_.erase(batch_.begin(), batch_.begin() + ptrdiff_t(staged));
    queue.Publish();
}

void HubCommands::KeepPlayback(uint32_t gen, std::shared_ptr<const PcmBuffer> content) {
    playSnapshots_[gen] = std::move(content);
}

void HubCommands::KeepTake(uint32_t gen, std::shared_ptr<SampleRing> capture, std::shared_ptr<SampleRing> played) {
    recordRings_[gen] = std::move(capture);
    if (played != nullptr) playedRings_[gen] = std::move(played);
}

void HubCommands::DrainNotices(const std::function<void(int slot, uint32_t gen, bool reachedEnd)>& playbackReleased) {
    EngineNotice notice;
    while (engine_.Notices().Pop(notice)) {
        switch (notice.kind) {
            case EngineNotice::kRecordReleased:
                recordRings_.erase(notice.gen);
                // Does nothing for a take kept without a played ring.
                playedRings_.erase(notice.gen);
                break;
            case EngineNotice::kProbeReleased:
                probes_.erase(notice.gen);
                break;
            case EngineNotice::kPlayReleased:
                // Erased before the callback, so HoldsPlaybackOrTake no longer counts this
                // playback when the listener asks.
                playSnapshots_.erase(notice.gen);
                playbackReleased(notice.slot, notice.gen, notice.reachedEnd);
                break;
        }
    }
}

}  // namespace sonavel
