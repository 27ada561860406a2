// TAudioEditor2: the audio editor behind each row of the studio (content, selection,
// transport, files). Every method is called on the GUI thread unless it says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/AudioTypes.h"

namespace sonavel {

class AudioHub;
class TAudioEditor2;

// Position, selection and unit conversion of one editor.
class TAudioEditor2Position {
public:
    explicit TAudioEditor2Position(TAudioEditor2& owner) : owner_(owner) {}

    // 64-bit intermediates, truncating, clamped to the int32 range.
    int32_t MsToSamples(int32_t ms) const;
    int32_t SamplesToMs(int32_t samples) const;

    // Only -1 (absolute selection) is meaningful; written before each start/end pair.
    void SetSelectionMode(int32_t mode);
    void SetSelectionStart(int32_t samples);
    void SetSelectionEnd(int32_t samples);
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
    TAudioEditor2& owner_;
};

// Playback device (output volume) or recording device (capture level) of one editor.
class TAudioEditor2Device {
public:
    static constexpr int kMaxVolume = 65535;
    TAudioEditor2Device(TAudioEditor2& owner, bool isRecord) : owner_(owner), isRecord_(isRecord) {}
    // 0..65535, applied at once, also during playback.
    void SetVolume(int32_t volume);
    int32_t Volume() const;
    // Record device: throws the error Record would give when there is nothing to record from,
    // without touching the editor, so a caller can keep its take until a new one can start.
    void CheckPresent() const;

private:
    TAudioEditor2& owner_;
    bool isRecord_;
};

class TAudioEditor2Effects {
public:
    explicit TAudioEditor2Effects(TAudioEditor2& owner) : owner_(owner) {}
    // Inserts ms of silence at the selection start (or at the start of an empty content).
    void InsertSilence(int32_t ms);

private:
    TAudioEditor2& owner_;
};

class TAudioEditor2 {
public:
    // hub: the shared device layer; nullptr uses AudioHub::Default().
    explicit TAudioEditor2(AudioHub* hub = nullptr);
    ~TAudioEditor2();
    TAudioEditor2(const TAudioEditor2&) = delete;
    TAudioEditor2& operator=(const TAudioEditor2&) = delete;

    void LoadFromFile(const std::string& fileName, int mode = 0);
    void NewFile(int sampleRate = 44100, int channels = 2);
    // Content := pcm (audio made elsewhere, e.g. a processed clip); what played stops. GUI thread.
    void LoadContent(PcmBuffer pcm);
    void SaveToFile(const std::string& fileName, bool selectionOnly, int format);
    // The same with extras: tags for MP3 and WMA, and refusing a file of no audio. Blocks until
    // the file is written and in place (see EncodeFile).
    void SaveToFile(const std::string& fileName, bool selectionOnly, int format, const SaveOptions& options);
    void CloseFile();
    void Play(int mode = 1);
    void Record(int mode = 1);
    void Stop();
    void Pause();
    void Resume();
    void MixFromFile(double targetLevel, const std::string& fileName, double sourceLevel);
    void DeleteSelection();

    TAudioEditor2Position Position{*this};
    TAudioEditor2Device PlayDevice{*this, false};
    TAudioEditor2Device RecordDevice{*this, true};
    TAudioEditor2Effects Effects{*this};

    std::string TempDirectory;
    std::string TempFileName;

    // Raised on the GUI thread from the event loop, never from inside a call of this class.
    std::function<void(TAudioEditor2*)> OnChangePlayPosition;
    std::function<void(TAudioEditor2*)> OnEndPlay;

    // Extra read access for tools and tests.
    int SampleRate() const;
    int Channels() const;
    bool IsPlaying() const;  // playing or paused
    bool IsPaused() const;
    bool IsRecording() const;
    const PcmBuffer& Content() const;

    // Frames SaveToFile(selectionOnly) would write; 0 means the file would hold no audio.
    // These four only read what the editor holds: they never block.
    int64_t FramesToSave(bool selectionOnly) const;
    // What the last LoadFromFile learned besides the samples (cleared by NewFile and CloseFile):
    // the song's own title and artist, and whether the file was damaged or cut.
    const LoadReport& LastLoad() const { return lastLoad_; }
    // One line when the loaded file was damaged and loaded only in part
    // ("damaged: decoded 749 of 1500 ms"); empty when it was whole.
    std::string LoadWarning() const { return lastLoad_.Warning(); }
    const SongTags& Tags() const { return lastLoad_.tags; }

    struct Impl;

private:
    friend class TAudioEditor2Position;
    friend class TAudioEditor2Device;
    friend class TAudioEditor2Effects;
    std::unique_ptr<Impl> impl_;
    LoadReport lastLoad_;
};

}  // namespace sonavel
