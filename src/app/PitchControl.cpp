// Tracing takes off the GUI thread, following them in the strip, and keeping their scores.
#include "app/PitchControl.h"

#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "app/LyricsControl.h"
#include "app/PitchStrip.h"
#include "engine/AudioEditor.h"
#include "pitch/PitchTracker.h"
#include "pitch/UltraStarNotes.h"
#include "rows/MusicRow.h"
#include "rows/StudioModel.h"
#include "rows/TakeList.h"
#include "rows/VoiceRow.h"

namespace sonavel {

struct PitchControl::Job {
    std::shared_ptr<const PcmBuffer> take;
    HeardMusic music;
    std::vector<pitch::Note> notes;
    QString song;
    int number = 0;
    bool justRecorded = false;
    QString notice;  // what the banner said as the take ended
    int generation = 0;
    pitch::PitchTrace trace;  // written by the tracing thread, read after it finished
    pitch::TakeScore score;   // likewise: a long take against many notes is no work for the window's thread
};

QString ScoreNotice(int takeNumber, const pitch::TakeScore& score) {
    if (!score.overall) return {};
    QString text = takeNumber > 0 ? QStringLiteral("第 %1 遍得分 %2 分").arg(takeNumber).arg(qRound(*score.overall))
                                  : QStringLiteral("得分 %1 分").arg(qRound(*score.overall));
    if (score.lines.size() > 1) {
        constexpr size_t kShownLines = 8;
        QStringList lines;
        for (size_t i = 0; i < score.lines.size() && i < kShownLines; ++i) {
            lines << QString::number(qRound(score.lines[i].score));
        }
        if (score.lines.size() > kShownLines) lines << QStringLiteral("…");
        text += QStringLiteral("（各句 %1）").arg(lines.join(QStringLiteral("、")));
    }
    return text;
}

PitchControl::PitchControl(const Parts& parts, QObject* parent)
    : QObject(parent), parts_(parts), live_(std::make_shared<pitch::LiveTrace>()) {
    // A minute of frames collected per follow at most, without the list growing.
    fresh_.reserve(6000);
    parts_.voice->SourceForMix().AddTakeListener(live_);
    follow_ = new QTimer(this);
    follow_->setInterval(kFollowMs);
    connect(follow_, &QTimer::timeout, this, &PitchControl::Follow);
    // The trace of the take held stays until a new take really records (one given up while it waited for its
    // music leaves it).
    connect(parts_.voice, &VoiceRow::takeStarted, this, &PitchControl::TakeStarted);
    // The live trace hears the take's music before the take's first frames reach it.
    connect(parts_.voice, &VoiceRow::takeStarting, this, [this](const HeardMusic& music) {
        live_->SetMusic(music.pcm, music.pcm == nullptr ? 0
                                                        : pitch::MusicFirstFrameHeard(
                                                              music.firstFrame, musicLate_, music.pcm->sampleRate,
                                                              parts_.voice->Editor().SampleRate()));
    });
    connect(parts_.voice, &Row::stateChanged, this, [this](RowState) {
        UpdateShown();
        Follow();
    });
    connect(parts_.takes, &TakeList::chosenChanged, this, &PitchControl::TraceChosenTake);
    // What the banner said of the take as it ended (not lined up with the music, ...) stays beside its score.
    connect(parts_.model, &StudioModel::notice, this, [this](const QString& text) {
        if (recorded_) takeNotice_ = text;
    });
    // A take that came back another way (the last run's take) is traced once the change has settled.
    connect(parts_.model, &StudioModel::sourcesChanged, this, [this] {
        // Another song: the last take's trace goes until a take of it is sung or played.
        const QString song = parts_.model->HasSong() ? parts_.model->Song().file : QString();
        if (song != song_) {
            song_ = song;
            afterTake_ = false;
        }
        UpdateShown();
        QTimer::singleShot(0, this, [this] {
            if (recorded_ || parts_.voice->State() != RowState::kReady) return;
            if (parts_.voice->Editor().ContentSnapshot().get() != traced_) TraceHeld(0);
        });
    });
    UpdateShown();
}

PitchControl::~PitchControl() {
    parts_.voice->SourceForMix().RemoveTakeListener(live_);
    for (QThread* thread : threads_) {
        thread->wait();
        delete thread;
    }
}

std::vector<pitch::Note> PitchControl::NotesForTake(int32_t clipStartMs, int keySemitones) const {
    const std::shared_ptr<const lyrics::Lyrics> words = parts_.lyrics->Current();
    if (words == nullptr || words->notes.empty()) return {};
    // Words shown earlier by the advance are sung earlier: their notes move with them.
    return pitch::NotesForTake(pitch::NotesOf(words->notes), int64_t{clipStartMs} + parts_.lyrics->AdvanceMs(),
                               keySemitones);
}

void PitchControl::TakeStarted() {
    ++generation_;
    recorded_ = true;
    takeNotice_.clear();
    afterTake_ = true;
    score_.reset();
    const StudioModel& model = *parts_.model;
    PitchStrip& strip = *parts_.strip;
    strip.Trace().SetNotes(model.HasSong() ? NotesForTake(model.GetClip().startMs, model.GetClipSound().keySemitones)
                                           : std::vector<pitch::Note>{});
    strip.Trace().ClearTrace();
    strip.SetScore(std::nullopt);
    strip.TraceChanged();
}

void PitchControl::TraceChosenTake(int number) {
    if (parts_.voice->State() != RowState::kReady) return;
    TraceHeld(number);
}

void PitchControl::TraceHeld(int number) {
    auto job = std::make_shared<Job>();
    job->take = parts_.voice->Editor().ContentSnapshot();
    if (job->take == nullptr || job->take->frames() == 0) return;
    traced_ = job->take.get();
    job->number = number;
    job->justRecorded = recorded_;
    job->notice = recorded_ ? takeNotice_ : QString();
    recorded_ = false;
    job->generation = ++generation_;
    // The notes of the clip the take was sung over, when it was sung to the song open now.
    job->song = parts_.takes->ChosenSong();
    const StudioModel& model = *parts_.model;
    if (number > 0) {
        const SongTakes takes = parts_.takes->Store().Read(job->song);
        const TakeInfo* info = takes.Find(number);
        if (info != nullptr && model.HasSong() && job->song == model.Song().file) {
            job->notes = NotesForTake(info->clipStartMs, info->keySemitones);
            job->music = MusicOfTake(info);
        }
    } else if (model.HasSong()) {
        job->notes = NotesForTake(model.GetClip().startMs, model.GetClipSound().keySemitones);
        job->music = MusicOfTake(nullptr);
    }
    // The speakers' sound reaches the microphone a little later than the music is lined up with the take (not
    // at all in headphones): the trace holds the music apart from where the take heard it.
    if (job->music.pcm != nullptr) musicLate_ = pitch::PlaceMusicWhereHeard(*job->take, job->music);
    // A take just recorded was traced live: that trace is the saved take's when the take was not mended or
    // put together afterwards (a punch-in), and its music was placed where this take heard it.
    CollectLive();
    tracedLive_ = job->justRecorded && live_->Ended() && !live_->Mended() &&
                  live_->EndedFrames() == job->take->frames() && live_->Music() == job->music.pcm &&
                  (job->music.pcm == nullptr || live_->MusicFirstFrame() == job->music.firstFrame) &&
                  parts_.strip->Trace().Trace().frames.size() ==
                      size_t((job->take->frames() * 100 + job->take->sampleRate - 1) / job->take->sampleRate);
    if (tracedLive_) {
        job->trace = parts_.strip->Trace().Trace();
        // The trace shows at once; its score follows from a thread of its own.
        parts_.strip->Trace().SetNotes(job->notes);
        parts_.strip->TraceChanged();
    }
    const bool traced = tracedLive_;
    QThread* thread = QThread::create([job, traced] {
        if (!traced) job->trace = pitch::TracePitch(*job->take, job->music.pcm.get(), job->music.firstFrame);
        job->score = pitch::ScoreTake(job->trace, job->notes);
    });
    threads_.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread, job] {
        std::erase(threads_, thread);
        thread->wait();
        thread->deleteLater();
        if (job->generation == generation_) Traced(*job);
    });
    thread->start(QThread::LowPriority);
}

HeardMusic PitchControl::MusicOfTake(const TakeInfo* info) const {
    const StudioModel& model = *parts_.model;
    // A take sung over another clip or sound heard music the row no longer holds: it is traced without it.
    if (info != nullptr &&
        (info->clipStartMs != model.GetClip().startMs || info->keySemitones != model.GetClipSound().keySemitones ||
         info->reduceVocals != model.GetClipSound().reduceVocals)) {
        return {};
    }
    return parts_.music->MusicFrom(0);
}

void PitchControl::Traced(const Job& job) {
    tracedMusic_ = job.music.pcm;
    tracedMusicFirst_ = job.music.firstFrame;
    PitchStrip& strip = *parts_.strip;
    strip.Trace().SetNotes(job.notes);
    strip.Trace().SetTrace(job.trace);
    const pitch::TakeScore& score = job.score;
    score_.reset();
    if (score.overall) score_ = score;
    strip.SetScore(score_);
    strip.TraceChanged();
    if (job.number > 0) {
        try {
            parts_.takes->Store().SetScore(
                job.song, job.number,
                score.overall ? std::optional<int>(int(std::lround(*score.overall))) : std::nullopt);
        } catch (const std::exception& e) {
            parts_.model->Notify(QString::fromStdString(e.what()));
        }
    }
    if (job.justRecorded && score_) {
        const QString said = job.notice.isEmpty() ? QString() : QStringLiteral("。") + job.notice;
        parts_.model->Notify(ScoreNotice(job.number, *score_) + said);
    }
    Follow();
    emit traceReady();
}

void PitchControl::UpdateShown() {
    const RowState state = parts_.voice->State();
    // While a take records or plays, and after a take until another song opens.
    const bool shown = state == RowState::kRecording || state == RowState::kPlaying || state == RowState::kPaused ||
                       (afterTake_ && parts_.model->HasTake());
    parts_.strip->ShowTrace(shown);
    parts_.lyrics->SetTraceShown(shown);
    if (shown) {
        follow_->start();
    } else {
        follow_->stop();
    }
}

void PitchControl::CollectLive() {
    const bool started = live_->Collect(fresh_);
    pitch::PitchStripModel& trace = parts_.strip->Trace();
    if (started) trace.ClearTrace();
    for (const pitch::PitchFrame& frame : fresh_) trace.Append(frame);
    if (started || !fresh_.empty()) parts_.strip->TraceChanged();
}

void PitchControl::Follow() {
    if (parts_.voice->State() == RowState::kRecording) CollectLive();
    if (!parts_.strip->TraceShown()) return;
    const AudioEditor& take = parts_.voice->Editor();
    const int32_t samples =
        parts_.voice->State() == RowState::kRecording ? take.Position.Length() : take.Position.PlayPosition();
    parts_.strip->ShowTraceAt(take.Position.SamplesToMs(samples));
}

}  // namespace sonavel
