// The punch-in's take: its pre-roll with the song and the old take, and the splice once it ended.
#include "rows/PunchIn.h"

#include <algorithm>
#include <utility>

#include "engine/AudioEditor.h"
#include "rows/Messages.h"
#include "rows/StudioModel.h"
#include "rows/TransportRule.h"
#include "rows/VoiceRow.h"
#include "ui/BusyWork.h"
#include "ui/KnobLabel.h"

namespace sonavel {

PunchIn::PunchIn(RowContext& context, VoiceRow& voice, PlayAlong& music)
    : context_(context), voice_(voice), music_(music), old_(std::make_unique<AudioEditor>(context.hub)) {
    old_->TempDirectory = context.files.tempFolder.toStdString();
}

// A take that still waits for the song no longer plays along with this punch-in.
PunchIn::~PunchIn() {
    if (running_ && withSong_) music_.CancelPrepare();
}

QString PunchIn::WhyNot() const {
    if (voice_.State() != RowState::kReady || voice_.Editor().Position.Length() == 0) {
        return QStringLiteral("还没有录音：补录是在已有的录音上重唱一段");
    }
    if (context_.transport.Running() || context_.busy.Running()) return QStringLiteral("请先停止正在进行的操作");
    return {};
}

void PunchIn::Start() {
    const QString why = WhyNot();
    if (!why.isEmpty()) throw SingerError(QStringLiteral("无法补录：%1").arg(why).toStdString());
    const AudioEditor& take = voice_.Editor();
    oldTake_ = take.Content();
    point_ = std::clamp<int64_t>(voice_.KnobPosition(), 0, oldTake_.frames());
    // The pre-roll starts on a whole millisecond: the song, which may run at another rate, starts there too,
    // and the new voice is lined up with the song.
    pointMs_ = take.Position.SamplesToMs(static_cast<int32_t>(point_));
    preRollMs_ = std::max(pointMs_ - kPreRollMs, 0);
    preRollFrom_ = take.Position.MsToSamples(preRollMs_);
    old_->LoadContent(oldTake_);
    running_ = true;
    try {
        voice_.RecordAlong(*this);
    } catch (...) {
        running_ = false;
        throw;
    }
    // A take that did not start (no microphone) leaves nothing to splice.
    if (voice_.State() != RowState::kRecording) running_ = false;
}

// The banner names the point the new voice replaces the old take from.
QString PunchIn::TakeWhat() const { return QStringLiteral("补录中（从 %1 起）").arg(TimeTextTenths(pointMs_)); }

// The song starts at the pre-roll: that is where it must be ready before the take starts.
void PunchIn::PrepareAlong(int32_t, std::function<void()> ready, std::function<void()> abandoned) {
    withSong_ = music_.CanPlayAlong();
    if (withSong_) {
        music_.PrepareAlong(preRollMs_, std::move(ready), std::move(abandoned));
    } else {
        ready();
    }
}

void PunchIn::CancelPrepare() {
    running_ = false;
    if (withSong_) music_.CancelPrepare();
}

// Called in the take's own handler: the song, the old take and the take start on one frame of the sound card.
void PunchIn::StartAlong() {
    const Level& level = context_.model.GetLevel(Source::kVoice);
    old_->PlayDevice.SetVolume(level.soundOn ? level.volume : 0);
    old_->Position.SetPlayPosition(static_cast<int32_t>(preRollFrom_));
    old_->Play();
    if (withSong_) {
        try {
            music_.StartAlongAt(preRollMs_);
        } catch (...) {
            old_->Stop();
            throw;
        }
    }
}

void PunchIn::StopAlong() {
    old_->Stop();
    if (withSong_) music_.StopAlong();
}

PunchJoins PunchIn::Finish() {
    running_ = false;
    PunchJoins& joins = joins_;
    // The new take is lined up with the music like any take: its first frame is the pre-roll's first.
    PcmBuffer spliced = SplicePunchIn(oldTake_, voice_.Editor().Content(), preRollFrom_, point_,
                                      voice_.Editor().Position.MsToSamples(kPunchFadeMs), &joins);
    oldTake_ = PcmBuffer{};
    old_->NewFile();
    voice_.ReplaceTake(std::move(spliced));
    return joins;
}

}  // namespace sonavel
