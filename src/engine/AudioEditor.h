// AudioEditor: the audio editor behind each row of the studio (content, selection,
// transport, files). Every method is called on the GUI thread and returns without waiting for
// the sound card unless it says otherwise. Content methods (load, save, mix, edit) may also run on
// a worker while the GUI thread waits for it and nothing plays or records.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"
#include "engine/TakeAlignment.h"
#include "engine/TakeListener.h"

namespace sonavel {

class AudioHub;
class AudioEditor;

// Position, selection and unit conversion of one editor.
class EditorPosition {
public:
    explicit EditorPosition(AudioEditor& owner) : owner_(owner) {}

    // 64-bit intermediates, truncating, clamped to the int32 range.
    int32_t MsToSamples(int32_t ms) const;
    int32_t SamplesToMs(int32_t samples) const;

    // The range [startSamples, endSamples) that playback keeps to and SaveSelection and
    // MixFromFile work on; clamped to the content when used.
    void Select(int32_t startSamples, int32_t endSamples);
    int32_t SelectionStart() const;
    int32_t SelectionEnd() const;
    // True once a selection was written since the last load/new file and not removed
    // by DeleteSelection.
    bool HasSelection() const;

    int32_t Length() const;
    // While recording: the recorded length. Otherwise: where playback is or continues from.
    int32_t PlayPosition() const;
    void SetPlayPosition(int32_t samples);

private:
    AudioEditor& owner_;
};

// Playback device (output volume) or recording device (capture level) of one editor.
class EditorDevice {
public:
    static constexpr int kMaxVolume = 65535;
    EditorDevice(AudioEditor& owner, bool isRecord) : owner_(owner), isRecord_(isRecord) {}
    // 0..65535, applied at once, also during playback.
    void SetVolume(int32_t volume);
    int32_t Volume() const;
    // Record device: throws the error Record would give when there is nothing to record from,
    // without touching the editor, so a caller can keep its take until a new one can start.
    void CheckPresent() const;

private:
    AudioEditor& owner_;
    bool isRecord_;
};

class EditorEffects {
public:
    explicit EditorEffects(AudioEditor& owner) : owner_(owner) {}
    // Inserts ms of silence at the selection start (or at the start of an empty content).
    void InsertSilence(int32_t ms);

private:
    AudioEditor& owner_;
};

class AudioEditor {
public:
    // hub: the shared device layer, which outlives the editor. Throws AudioError when the hub
    // has no place left.
    explicit AudioEditor(AudioHub& hub);
    // Stops what runs (no events) and waits for a take's writer to finish.
    ~AudioEditor();
    AudioEditor(const AudioEditor&) = delete;
    AudioEditor& operator=(const AudioEditor&) = delete;

    // Blocks while the file decodes; stops what runs once it decoded.
    void Load(const std::string& fileName);
    // Content := a file decoded elsewhere (DecodeFile on a job's thread) with what its decode learned, as Load
    // would leave it; what played stops. GUI thread; never blocks.
    void LoadDecoded(PcmBuffer pcm, LoadReport report);
    void NewFile(int sampleRate = 44100, int channels = 2);
    // Content := pcm (audio made elsewhere, e.g. a processed clip); what played stops. GUI thread.
    void LoadContent(PcmBuffer pcm);
    // Content := pcm while another thread still writes it: frames below *readyFrames are final and
    // the only ones played (a playback that reaches the rest hears silence there and moves on).
    // pcm keeps readyFrames alive (share one owner); the editor never edits or saves this content.
    // What played stops. GUI thread.
    void LoadGrowingContent(std::shared_ptr<PcmBuffer> pcm, const std::atomic<int64_t>* readyFrames);
    // The whole content, or only the selection (all of it when there is none), in a file of the
    // format; options add tags for MP3 and WMA or refuse a file of no audio. Blocks until the
    // file is written and in place (see EncodeFile).
    void Save(const std::string& fileName, FileFormat format, const SaveOptions& options = {});
    void SaveSelection(const std::string& fileName, FileFormat format, const SaveOptions& options = {});
    // What Save (false) or SaveSelection (true) would write, shared as it is now, for a job to write with
    // SaveFrames while the editor goes on. GUI thread; never blocks.
    struct FramesToWrite {
        std::shared_ptr<const PcmBuffer> pcm;
        int64_t first = 0;
        int64_t count = 0;
    };
    FramesToWrite FramesOfSave(bool selectionOnly) const;
    void CloseFile();
    // Playback from the play position (within the selection when there is one). Blocks while
    // the sound card opens.
    void Play();
    // A new take into the emptied content; it starts after a short hold in which the stream's
    // round trip is measured (OnStartRecord tells when). Blocks while the sound card opens (and
    // for Prepare's worker, if it still runs).
    void Record();
    // Ends a playback or a take; a take is complete when it returns (blocks while its writer
    // thread catches up, a few milliseconds).
    void Stop();
    void Pause();
    void Resume();
    // Blocks while the file is read (and decoded when it is no plain WAV of the content's format).
    void MixFromFile(double targetLevel, const std::string& fileName, double sourceLevel);
    void DeleteSelection();

    EditorPosition Position{*this};
    EditorDevice PlayDevice{*this, false};
    EditorDevice RecordDevice{*this, true};
    EditorEffects Effects{*this};

    std::string TempDirectory;
    std::string TempFileName;

    // Raised on the GUI thread from the event loop, never from inside a call of this class.
    std::function<void(AudioEditor*)> OnChangePlayPosition;
    std::function<void(AudioEditor*)> OnEndPlay;
    // A take holds its first recorded sample: it runs from this moment (the position and length
    // count from here), when the singer hears the music begin. Raised once per take, about half
    // a second after Record on a sound card.
    std::function<void(AudioEditor*)> OnStartRecord;
    // A take ended (Stop, another Record, CloseFile, ...). Raised once per Record that started,
    // after OnStartRecord if that came.
    std::function<void(AudioEditor*)> OnEndRecord;

    // Who follows the takes as they are captured (a pitch trace, a level history): fed on the
    // take's writer thread as TakeListener says. Applies from the next Record on; a take that
    // runs keeps the listeners it started with, each fed until its TakeEnded (also when the take
    // ends early: a lost stream, the editor or the hub going away). The editor keeps a listener
    // alive while it is added or fed. GUI thread; never blocks. Adding one twice feeds it twice.
    void AddTakeListener(std::shared_ptr<TakeListener> listener);
    void RemoveTakeListener(const std::shared_ptr<TakeListener>& listener);

    // How the latest take was lined up with the music; final once it ended.
    TakeSync LastTakeSync() const;

    // Extra read access for tools and tests.
    int SampleRate() const;
    int Channels() const;
    bool IsPlaying() const;  // playing or paused
    bool IsPaused() const;
    bool IsRecording() const;
    const PcmBuffer& Content() const;
    // The content as it is now, shared: it stays so however the editor changes afterwards (an edit
    // copies first, a load replaces it), so another thread may read it. GUI thread; never blocks.
    std::shared_ptr<const PcmBuffer> ContentSnapshot() const;

    // Frames Save (false) or SaveSelection (true) would write; 0 means the file would hold no audio.
    // These four only read what the editor holds: they never block.
    int64_t FramesToSave(bool selectionOnly) const;
    // What the last Load learned besides the samples (cleared by NewFile and CloseFile):
    // the song's own title and artist, and whether the file was damaged or cut.
    const LoadReport& LastLoad() const { return lastLoad_; }
    // One line when the loaded file was damaged and loaded only in part
    // ("damaged: decoded 749 of 1500 ms"); empty when it was whole.
    std::string LoadWarning() const { return lastLoad_.Warning(); }
    const SongTags& Tags() const { return lastLoad_.tags; }

    struct Impl;

private:
    friend class EditorPosition;
    friend class EditorDevice;
    friend class EditorEffects;
    std::unique_ptr<Impl> impl_;
    LoadReport lastLoad_;
};

// Writes frames of a snapshot as Save writes an editor's content (the same formats, refusals and errors). Any
// thread; blocks until the file is written and in place.
void SaveFrames(const std::string& fileName, const AudioEditor::FramesToWrite& frames, FileFormat format,
                const SaveOptions& options = {});

}  // namespace sonavel
