// The session's write-behind and its restore, step by step through the rows' own actions.
#include "app/SessionKeeper.h"

#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "app/MonitorControl.h"
#include "app/VoiceEffectControl.h"
#include "engine/AudioHub.h"
#include "lv2/VoicePresets.h"
#include "rows/Messages.h"
#include "rows/MusicRow.h"
#include "rows/StudioModel.h"
#include "rows/TakeList.h"
#include "rows/VoiceRow.h"
#include "rows/VolumeControl.h"
#include "ui/ErrorReport.h"

namespace sonavel {

SessionKeeper::SessionKeeper(SessionFile& file, StudioModel& model, MusicRow& music, VoiceRow& voice, TakeList& takes,
                             AudioHub& hub, ErrorReport& errors, QObject* parent)
    : QObject(parent),
      file_(file),
      model_(model),
      music_(music),
      voice_(voice),
      takes_(takes),
      hub_(hub),
      errors_(errors),
      timer_(new QTimer(this)) {
    // Starting a running timer begins its wait again, so a burst of changes, such as a dragged
    // volume, ends in one write, kWriteDelayMs after the last of them.
    timer_->setSingleShot(true);
    timer_->setInterval(kWriteDelayMs);
    connect(timer_, &QTimer::timeout, this, &SessionKeeper::WriteNow);
    connect(&model_, &StudioModel::clipChanged, this, &SessionKeeper::Changed);
    connect(&model_, &StudioModel::clipSoundChanged, this, &SessionKeeper::Changed);
    connect(&model_, &StudioModel::levelChanged, this, &SessionKeeper::Changed);
    connect(&model_, &StudioModel::sourcesChanged, this, &SessionKeeper::Changed);
    // The loudness choice announces itself only as a stale mix.
    connect(&model_, &StudioModel::mixStaleChanged, this, &SessionKeeper::Changed);
    connect(&takes_, &TakeList::chosenChanged, this, &SessionKeeper::Changed);
}

SessionKeeper::~SessionKeeper() = default;

// While a restore runs, its own steps set off these same signals; writing then would replace the
// saved session with a half-restored one.
void SessionKeeper::Changed() {
    if (!restoring_ && !forgotten_) timer_->start();
}

void SessionKeeper::SetLyricsOffsetMs(int32_t ms) {
    lyricsOffsetMs_ = ms;
    Changed();
}

// Takes a fresh snapshot of everything at each write, so it doesn't matter which signal asked for
// it. Without a song or a chosen take those fields keep their defaults, and Restore reads an empty
// song or a take of 0 as nothing to bring back.
SessionData SessionKeeper::Current() const {
    SessionData d;
    if (model_.HasSong()) {
        d.song = model_.Song().file;
        d.clipStartFrames = model_.GetClip().startFrames;
        d.clipEndFrames = model_.GetClip().endFrames;
    }
    d.keySemitones = model_.GetClipSound().keySemitones;
    d.reduceVocals = model_.GetClipSound().reduceVocals;
    d.normaliseLoudness = model_.NormaliseLoudness();
    d.voiceVolume = model_.GetLevel(Source::kVoice).volume;
    d.voiceOn = model_.GetLevel(Source::kVoice).soundOn;
    d.musicVolume = model_.GetLevel(Source::kMusic).volume;
    d.musicOn = model_.GetLevel(Source::kMusic).soundOn;
    d.lyricsOffsetMs = lyricsOffsetMs_;
    if (takes_.Chosen() != 0) {
        d.takeSong = takes_.ChosenSong();
        d.chosenTake = takes_.Chosen();
    }
    d.monitoring = hub_.Monitoring();
    d.monitorReverb = int(hub_.MonitorReverb());
    d.voiceReverb = int(model_.VoiceReverb());
    // The plain voice is stored as an empty name, which RestoreSettings takes as leaving the
    // effect alone.
    if (effects_ != nullptr && effects_->Name() != QStringLiteral("原声")) {
        d.voiceEffect = effects_->Name();
        d.voiceEffectChain = QString::fromStdString(ChainToText(effects_->Chain()));
    }
    return d;
}

// May be called directly as well as by the timer; stopping the timer first drops a pending write
// that this one covers. A problem is told once: ten writes failing with the same text give one
// notice, and a write that succeeds clears the memory, so a later failure is told again.
void SessionKeeper::WriteNow() {
    timer_->stop();
    if (forgotten_ || restoring_) return;
    const QString problem = file_.Write(Current());
    if (problem.isEmpty()) {
        lastProblem_.clear();
    } else if (problem != lastProblem_) {
        lastProblem_ = problem;
        model_.Notify(QStringLiteral("无法保存工作记录：%1").arg(problem));
    }
}

// The flag is checked by both Changed and WriteNow, so a change after this does not bring the file
// back.
void SessionKeeper::Forget() {
    timer_->stop();
    forgotten_ = true;
    file_.Forget();
}

// The song and the take decode by jobs: each step of the session comes back in the continuation of the one
// before it, and what fails is told in the one notice at the end while the rest still comes back.
void SessionKeeper::Restore() {
    // A refused file is shown as an error, and any other status but kRead ends quietly. Both
    // return before restoring_ is set, so later changes are still written.
    const SessionRead read = file_.Read();
    if (read.status == SessionRead::Status::kRefused) {
        errors_.Show(read.problem);
        return;
    }
    if (read.status != SessionRead::Status::kRead) return;
    // From here each path has to reach Restored, which clears this flag; a path that ended early
    // would leave the session unwritten from then on. The way there is OpenFile's continuation,
    // RestoreSettings, the take list's continuation, then Restored.
    restoring_ = true;
    // Shared because the continuations run after this function may have returned; each holds its
    // own pointer to keep the data and both lists alive.
    auto progress = std::make_shared<RestoreRun>();
    progress->data = read.data;
    const SessionData& d = progress->data;
    if (d.song.isEmpty()) {
        RestoreSettings(progress);
        return;
    }
    if (!QFileInfo(d.song).isFile()) {
        progress->missing << QStringLiteral("歌曲%1已移动或删除，它的录音仍然保留").arg(Quoted(d.song));
        RestoreSettings(progress);
        return;
    }
    const QString what = QStringLiteral("歌曲%1").arg(Quoted(d.song));
    music_.OpenFile(d.song, [this, progress, what](std::exception_ptr failure) {
        const SessionData& d = progress->data;
        progress->Step(what, [&] {
            // Rethrowing inside Step gives a failed opening the same treatment as a failure in the
            // calls below: one entry among what is missing.
            if (failure) std::rethrow_exception(failure);
            // Another song may be open by the time this runs; the saved clip, key and vocal
            // setting belong to the session's song and are not put on a different one.
            if (!model_.HasSong() || model_.Song().file != d.song) return;
            music_.SetClipFrames(d.clipStartFrames, d.clipEndFrames);
            music_.SetKey(d.keySemitones);
            music_.SetReduceVocals(d.reduceVocals);
        });
        // Asked outside the step, so a song that opened counts as restored even when setting its
        // clip or key threw; the notice then names it in both lists.
        if (model_.HasSong() && model_.Song().file == d.song) progress->back << model_.Song().title;
        RestoreSettings(progress);
    });
}

// Turns a standard exception into an entry of the form "what（reason）" and returns normally, so the
// caller carries on with the next step. Other kinds of exception pass through.
void SessionKeeper::RestoreRun::Step(const QString& what, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        missing << QStringLiteral("%1（%2）").arg(what, QString::fromStdString(failure.what()));
    }
}

// Runs whether or not the song came back, so levels, reverbs, effect and take don't depend on the
// song file still being there.
void SessionKeeper::RestoreSettings(const std::shared_ptr<RestoreRun>& progress) {
    const SessionData& d = progress->data;
    music_.Volume().Restore({d.musicVolume, d.musicOn});
    voice_.Volume().Restore({d.voiceVolume, d.voiceOn});
    model_.SetNormaliseLoudness(d.normaliseLoudness);
    model_.SetVoiceReverb(ReverbAmount(d.voiceReverb));
    hub_.SetMonitorReverb(ReverbAmount(d.monitorReverb));
    // The chain as it was adjusted; one whose words no longer read comes back as its preset.
    if (effects_ != nullptr && !d.voiceEffect.isEmpty()) {
        effects_->Choose(d.voiceEffect, ChainFromText(d.voiceEffectChain.toStdString()));
    }
    // Monitoring starts off, the reverb kept: the microphone goes to the speakers only after the singer asked,
    // unless they said the headphones are always on. A studio without a microphone says so and goes on.
    if (d.monitoring && MonitorControl::HeadphonesAlways()) {
        // The entry is added after the call that may throw, so monitoring is listed as restored
        // only when it was switched on.
        progress->Step(QStringLiteral("监听"), [this, progress] {
            hub_.SetMonitoring(true);
            progress->back << QStringLiteral("监听（总是戴耳机）");
        });
    }
    lyricsOffsetMs_ = d.lyricsOffsetMs;
    if (d.chosenTake == 0) {
        Restored(progress);
        return;
    }
    const QString what = QStringLiteral("第 %1 遍录音").arg(d.chosenTake);
    // The take is looked up under the song it was saved with, which is kept apart from the open
    // song, so it can be asked for even when the song file has gone.
    takes_.Restore(d.takeSong, d.chosenTake, [this, progress, what](bool found, std::exception_ptr failure) {
        const int chosen = progress->data.chosenTake;
        progress->Step(what, [&failure] {
            if (failure) std::rethrow_exception(failure);
        });
        // A failed take has just been added by Step as "第 3 遍录音（reason）". Checking that the last
        // entry begins with 第 keeps the same take from also being reported as gone; entries for
        // the song begin with 歌曲 and for monitoring with 监听, so they don't suppress it.
        if (found) {
            progress->back << QStringLiteral("第 %1 遍录音").arg(chosen);
        } else if (progress->missing.isEmpty() || !progress->missing.last().startsWith(QStringLiteral("第"))) {
            progress->missing << QStringLiteral("第 %1 遍录音已不在").arg(chosen);
        }
        Restored(progress);
    });
}

void SessionKeeper::Restored(const std::shared_ptr<RestoreRun>& progress) {
    // Cleared before WriteNow below, which would otherwise return without writing.
    restoring_ = false;
    QString notice = progress->back.isEmpty()
                         ? QStringLiteral("已恢复上次的设置")
                         : QStringLiteral("已恢复上次的工作：%1").arg(progress->back.join(QStringLiteral("，")));
    // What came back is joined by commas and what did not follows after semicolons, so one notice
    // carries the whole result.
    if (!progress->missing.isEmpty()) notice += QStringLiteral("；") + progress->missing.join(QStringLiteral("；"));
    model_.Notify(notice);
    // Changed ignored the signals sent during the restore, so no write is waiting; this one
    // records the state as it really came back. The signal follows last, when changes are being
    // kept again.
    WriteNow();
    emit restored();
}

}  // namespace sonavel
