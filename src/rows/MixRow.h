// Row 3: builds the mix of the take and the clip when it is stale, plays it, and saves it as MP3, WMA or VOX.
#pragma once

#include <cstdint>
#include <optional>

#include "rows/PlayAlong.h"
#include "rows/PlaybackRow.h"
#include "ui/FileDialogs.h"

namespace sonavel {

class MixRow : public PlaybackRow {
    Q_OBJECT
public:
    // voice, music: the editors the mix is taken from (the other rows'); clip: the clip when it does not sound
    // as the song does.
    MixRow(RowContext& context, AudioEditor& voice, AudioEditor& music, ProcessedClip& clip);
    ~MixRow() override;

    SkinImage* SaveButton() const { return save_; }

    // The save button's action: the mix (built first when stale), the save dialog, the file. GUI thread;
    // blocks (the window keeps painting) while the mix builds and the file is written. Returns whether a
    // file was written.
    bool Save();

    // Whether the mix as the rows stand now was saved (nothing changed since the last save).
    bool Saved() const { return saved_; }
    // The last file saved in this run (empty before the first).
    QString LastSaved() const { return lastSaved_; }

    // The file of a save: the dialog's name with the extension of the chosen type unless it already ends
    // with it (in any letter case).
    static QString SavedName(const QString& typed, int filterIndex);
    // The singer's name (我的名字), kept in the settings: the artist of every saved mix. Empty: none given, and
    // the mix names no artist. Set trims it; an empty name forgets it.
    static QString SingerName();
    static void SetSingerName(const QString& name);

    Progress CurrentProgress() const override;

    // The most memory a build of the mix may take besides the editors' audio (MixInputs); none: the
    // computer's own budget (MixMemoryBudget). A build over it fails with a message and leaves the mix stale.
    void SetMemoryBudget(std::optional<int64_t> bytes) { memoryBudget_ = bytes; }

signals:
    // A file of the mix was written (after its notice); what else belongs in it may be added now.
    void saved(const QString& file);

protected:
    QString PlayingWhat() const override { return QStringLiteral("播放合成音频"); }
    QString EmptyReason() const override { return QStringLiteral("请先录音或打开背景音乐"); }
    void BeforePlay() override;
    void Rewind() override;

private:
    // Mixes the take and the clip as the rows stand into the mix editor; every row locked meanwhile.
    void BuildMix();
    void SourcesChanged();

    // What the save dialog offers: the last name saved for this song, else "<song> - 我的演唱" in the folder
    // saved to last (remembered across runs), or the user's Music folder the first time.
    void OfferName();

    AudioEditor& voice_;
    AudioEditor& music_;
    ProcessedClip& clip_;
    SkinImage* save_;
    FileDialogData saveDialog_;
    bool saved_ = false;
    QString lastSaved_;
    QString lastSavedSong_;  // the song the last save was sung to
    std::optional<int64_t> memoryBudget_;
};

}  // namespace sonavel
