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

// How a take was lined up with the music the singer heard: the round trip of the sound stream
// (what the speaker plays, coming back through the microphone) is dropped from its start.
struct TakeSync {
    enum class Source {
        kNone,             // no take yet
        kProbe,            // measured: the quiet burst played before the take was heard back
        kMusic,            // measured: the take's first music was heard back (the burst was not)
        kStreamClock,      // the sound server's timestamps (off by tens of ms at times)
        kReportedLatency,  // the latencies the stream reported when it opened (a guess)
    };
    // Why a take may be off; kNone when it is lined up to within a few milliseconds.
    enum class Doubt {
        kNone,
        kProbeNotHeard,  // headphones, a muted or distant microphone: only the clock was left
        kNoClock,        // neither the probe nor the stream's clock gave a round trip
        kTooShort,       // the take ended before its round trip was measured
        kStreamRanDry,   // the stream ran dry or overflowed, and the music was not heard in line after it
        kDelayMoved,     // the music came back moved during the take, and where was not clear
    };
    Source source = Source::kNone;
    bool confident = false;
    Doubt doubt = Doubt::kNone;    // the first doubt found; reason names them all
    std::string reason;            // empty when confident; a sentence for logs and tests
    double roundTripMs = 0;        // dropped from the take's start
    double probePeak = 0;          // how clearly the burst came back (0..1)
    double musicPeak = 0;          // how clearly the take's first music came back (0..1)
    double roundTripMovedMs = 0;   // how far it moved from the burst to the take's music
    double clockRoundTripMs = -1;  // what the stream's clock said, -1 when it said nothing
    // What the stream reported during the take.
    int64_t underruns = 0;
    int64_t overruns = 0;
    // Steps the stream's clock made during the take. The clock wanders on its own at times, so
    // these alone put no take in doubt; the music heard back does (musicSteps).
    int64_t delaySteps = 0;
    // Where the take's music is heard back (a loopback, speakers), a second of it every two
    // seconds is looked for: how many were looked for, found, and found moved.
    int64_t musicChecks = 0;
    int64_t musicHeard = 0;
    int64_t musicSteps = 0;
    double largestStepMs = 0;
    // Of those steps, the ones the music placed: the take was cut there (or a few ms of it
    // repeated) to put the rest back in line. A take whose every step was mended stays confident.
    int64_t musicStepsMended = 0;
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
    void SaveFrames(const std::string& fileName, bool selectionOnly, FileFormat format, const SaveOptions& options);
    friend class EditorPosition;
    friend class EditorDevice;
    friend class EditorEffects;
    std::unique_ptr<Impl> impl_;
    LoadReport lastLoad_;
};

}  // namespace sonavel
