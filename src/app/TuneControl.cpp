// 修音's job: the take read from the list's file, corrected on a thread of its own, added to the list.
#include "app/TuneControl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <atomic>

#include "app/PitchControl.h"
#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "rows/MusicRow.h"
#include "rows/StudioModel.h"
#include "rows/TakeList.h"
#include "tune/PitchCorrection.h"
#include "ui/BusyWork.h"

namespace sonavel {

// Pulls the chosen take's pitch toward the song in a background job and keeps the result as a
// further take. Tune gathers paths, notes and song samples on the GUI thread; the job decodes,
// corrects and writes a temporary WAV, and the completion adds that to the take store. If the song
// is still listed, the pair of numbers goes into tunedFrom_, which SwitchAB and the menu read to
// find a take's counterpart.
TuneControl::TuneControl(const Parts& parts, QObject* parent) : QObject(parent), parts_(parts) {}

void TuneControl::AddMenu(StudioMenu& menu) {
    QMenu* top = menu.Menu();
    const QList<QAction*> items = top->actions();
    // The submenu goes in front of the last three entries: with ten actions that is index 7. With
    // fewer than three, the null makes insertMenu append.
    QAction* before = items.size() >= 3 ? items[items.size() - 3] : nullptr;
    auto* tuneMenu = new QMenu(QStringLiteral("修音"), top);
    tuneMenu->setStyleSheet(top->styleSheet());
    tuneMenu->setToolTipsVisible(true);
    top->insertMenu(before, tuneMenu);
    const struct {
        const char* text;
        const char* hint;
        double strength;
    } strengths[] = {
        {"修音（100%）", "把当前录音的音准完全拉到歌曲的音符上", 1.0},
        {"修音（70%）", "把音准拉近音符，颤音减弱", 0.7},
        {"修音（40%，保留颤音）", "轻轻修正音准，保留自然的颤音和滑音", 0.4},
    };
    QList<QAction*> tuneItems;
    for (const auto& s : strengths) {
        const double strength = s.strength;
        QAction* item = menu.AddItem(tuneMenu, QString::fromUtf8(s.text), [this, strength] { Tune(strength); });
        item->setToolTip(QString::fromUtf8(s.hint) + QStringLiteral("；结果存为新的一遍，原来的一遍保留"));
        tuneItems << item;
    }
    tuneMenu->addSeparator();
    QAction* ab = menu.AddItem(tuneMenu, QStringLiteral("A/B 切换（原声 ↔ 修音）"), [this] { SwitchAB(); });
    ab->setToolTip(QStringLiteral("在修音后的一遍和原来的一遍之间切换，播放录音即可对比"));
    connect(tuneMenu, &QMenu::aboutToShow, this, [this, tuneItems, ab] {
        const int chosen = parts_.takes.Chosen();
        for (QAction* item : tuneItems) item->setEnabled(chosen != 0 && !parts_.busy.Running());
        // A/B works from either side: a tuned take is a key of the map, an original is one of its
        // values.
        ab->setEnabled(tunedFrom_.contains(chosen) || !tunedFrom_.keys(chosen).isEmpty());
    });
}

void TuneControl::Tune(double strength) {
    TakeList& takes = parts_.takes;
    const int number = takes.Chosen();
    const SongTakes listed = takes.Takes();
    const TakeInfo* take = listed.Find(number);
    if (number == 0 || take == nullptr || takes.ChosenSong() != takes.Song()) {
        parts_.model.Notify(QStringLiteral("请先在录音列表里选用一遍录音，再修音"));
        return;
    }
    // Copied by value, since the job and its completion run after this call's list is gone.
    const TakeInfo original = *take;
    const QString song = takes.Song();
    const std::string path = takes.Store().PathOf(song, original).toStdString();
    tune::TuneTarget target;
    target.notes = parts_.pitch.NotesForTake(original.clipStartMs, original.keySemitones);
    // Without notes, the song's scale over the clip the take was sung with (its key added).
    std::shared_ptr<const PcmBuffer> songPcm;
    if (target.notes.empty() && !song.isEmpty()) songPcm = parts_.music.Editor().ContentSnapshot();
    if (target.notes.empty() && (songPcm == nullptr || songPcm->frames() == 0)) {
        parts_.model.Notify(QStringLiteral("没有歌曲的音符或旋律可参照，无法修音"));
        return;
    }
    static std::atomic<int> serial{0};
    const QString out = QDir::temp().filePath(
        QStringLiteral("sonavel-tune-%1-%2.wav").arg(QCoreApplication::applicationPid()).arg(++serial));
    auto told = std::make_shared<tune::TuneReport>();
    parts_.busy.Start(
        QStringLiteral("正在修音"),
        [path, out, target, songPcm, original, strength, told]() mutable {
            const PcmBuffer pcm = DecodeFile(path);
            if (target.notes.empty()) {
                // Milliseconds to song frames: 60000 ms at 44100 give 2646000. The product before
                // the division exceeds 32 bits, hence the cast.
                const int64_t from = int64_t(original.clipStartMs) * songPcm->sampleRate / 1000;
                // The take's length in song frames: 480000 frames at 48000 against a song at 44100
                // give 441000, plus one for the truncated division. The max keeps a zero rate from
                // dividing.
                const int64_t frames = pcm.frames() * songPcm->sampleRate / std::max(1, pcm.sampleRate) + 1;
                // The take was sung to the song shifted by its key, so the song's scale is shifted
                // alike.
                target.scale = tune::TransposeScale(tune::ScaleOfMusic(*songPcm, from, frames), original.keySemitones);
                if (target.scale == 0) throw AudioError("歌曲里听不出调式");
            }
            const PcmBuffer tuned = tune::CorrectTake(pcm, target, tune::TuneSettings{strength, 20}, told.get());
            EncodeFile(out.toStdString(), tuned, 0, tuned.frames(), FileFormat::Wav);
        },
        [this, out, song, original, strength, told](const BusyWork::Outcome& outcome) {
            // Removes the temporary file on each way out: cancelled, failed or stored. If the job
            // stopped before writing, remove merely returns false.
            struct Remove {
                QString path;
                ~Remove() { QFile::remove(path); }
            } remove{out};
            if (outcome.cancelled) return;
            if (!outcome.Succeeded()) {
                try {
                    outcome.Rethrow();
                } catch (const std::exception& e) {
                    parts_.model.Notify(QStringLiteral("修音失败：%1").arg(QString::fromStdString(e.what())));
                }
                return;
            }
            // A song changed meanwhile: the tuned take still belongs with its original.
            TakeInfo info = original;
            // Clip start and key carry over from the original; the fields reset here belong to
            // that one recording.
            info.number = 0;
            info.file.clear();
            info.made = QDateTime::currentDateTime();
            info.score.reset();
            info.favourite = false;
            info.punchedInto = 0;
            const TakeInfo kept = parts_.takes.Store().Add(song, out, info);
            // The map holds bare numbers without a song, so the pair is recorded only while its
            // song is listed, and before Choose makes the new take current.
            if (song == parts_.takes.Song()) tunedFrom_.insert(kept.number, original.number);
            parts_.model.Notify(
                QStringLiteral("修音 %1%：第 %2 遍已存为第 %3 遍，原来的一遍保留（修音 › A/B 切换可对比）")
                    .arg(qRound(strength * 100))
                    .arg(original.number)
                    .arg(kept.number));
            if (song == parts_.takes.Song()) parts_.takes.Choose(kept.number);
            emit tuned(kept.number);
        });
}

bool TuneControl::SwitchAB() {
    const int chosen = parts_.takes.Chosen();
    int other = tunedFrom_.value(chosen, 0);
    if (other == 0) {
        // QMap returns these keys in ascending order, so the highest numbered one wins: with takes
        // 5 and 6 both tuned from 3, 3 leads to 6, while 5 and 6 each lead to 3.
        const QList<int> tuned = tunedFrom_.keys(chosen);
        if (!tuned.isEmpty()) other = tuned.last();
    }
    if (other == 0) return false;
    parts_.takes.Choose(other);
    parts_.model.Notify(tunedFrom_.contains(other) ? QStringLiteral("B：修音后的第 %1 遍").arg(other)
                                                   : QStringLiteral("A：原来的第 %1 遍").arg(other));
    return true;
}

}  // namespace sonavel
