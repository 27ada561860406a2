// Basic audio value types shared by the codecs, the editor and the device layer.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonavel {

// What went wrong, so that the window can say it in the user's own words; the English text of
// the error stays the technical reason.
enum class ErrorKind : int {
    Other = 0,          // none of the kinds below; the text says what
    NotFound,           // the file, or the folder it belongs in, does not exist
    NotAudio,           // not an audio file, or too damaged to read
    Unsupported,        // audio the studio does not take (sample rate, channels, codec)
    NotRegularFile,     // a folder, pipe or device where a file belongs
    AccessDenied,       // the system refuses to read or write there
    ReadOnly,           // the file or its disk is write-protected
    DiskFull,           // no space (or quota) left
    FileTooLarge,       // over a file size limit (the session's limit, or WAV's 4 GB)
    TooLong,            // more audio than an editor can hold
    OutOfMemory,        // not enough memory for the audio
    NothingToSave,      // the file would hold no audio
    SameFile,           // the output is one of the inputs
    NoDevice,           // no sound card or no recording device
    ProgramIncomplete,  // a part of the program itself is missing or cannot be loaded
};

// The file operation an error belongs to.
enum class FileAction : int { None = 0, Open, Save };

// The parts of an AudioError, kept apart for a translated message. A plain value so that it
// can cross the boundary of the FFmpeg module; an empty message means "no error".
struct AudioErrorInfo {
    ErrorKind kind = ErrorKind::Other;
    FileAction action = FileAction::None;
    std::string file;     // the file concerned, as the caller named it (may be empty)
    std::string reason;   // the cause in English, e.g. "the disk is full"
    std::string message;  // the whole sentence: Cannot save "x.mp3": the disk is full
};

// Every failed audio operation throws this. what() is one English sentence that names the
// file and the cause; Kind(), File() and Reason() give its parts.
class AudioError : public std::runtime_error {
public:
    explicit AudioError(const std::string& message, ErrorKind kind = ErrorKind::Other)
        : std::runtime_error(message), info_{kind, FileAction::None, {}, message, message} {}
    explicit AudioError(const char* message, ErrorKind kind = ErrorKind::Other)
        : AudioError(std::string(message), kind) {}
    explicit AudioError(AudioErrorInfo info) : std::runtime_error(info.message), info_(std::move(info)) {}

    ErrorKind Kind() const { return info_.kind; }
    FileAction Action() const { return info_.action; }
    const std::string& File() const { return info_.file; }
    const std::string& Reason() const { return info_.reason; }
    const AudioErrorInfo& Info() const { return info_; }

private:
    AudioErrorInfo info_;
};

// Interleaved 16-bit PCM. A "frame" is one value per channel at one instant;
// the editor's "samples" are frames.
struct PcmBuffer {
    int sampleRate = 44100;
    int channels = 2;
    std::vector<int16_t> samples;

    int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Music lined up with a take: frame firstFrame of pcm (at pcm's own rate) sounds with the take's first frame.
// pcm is null where the music is not known.
struct HeardMusic {
    std::shared_ptr<const PcmBuffer> pcm;
    int64_t firstFrame = 0;
};

// The formats the studio writes (Save, SaveSelection).
enum class FileFormat : int { Wav = 1, Mp3 = 2, Vox = 3, Wma = 11 };

// The title and artist a song names itself by (UTF-8; empty when the file has none).
struct SongTags {
    std::string title;
    std::string artist;
    std::string comment;  // free text (a saved mix names the song's own artist here)
};

// What a load learned besides the samples.
// What an audio file holds, as far as the studio reads it.
struct AudioFacts {
    int sampleRate = 0;
    int fileChannels = 0;  // the file's own channel count
    int channels = 0;      // what the studio loads it as: 1, or 2 for stereo and every larger count
    int64_t frames = 0;    // at sampleRate
};

struct LoadReport {
    SongTags tags;
    // The file is damaged or cut: only part of it decoded.
    bool damaged = false;
    int64_t decodedMs = 0;
    int64_t expectedMs = -1;  // what the file's header promised; -1 when it does not say

    // One line for the user, empty when the file was whole: "damaged: decoded 749 of 1500 ms",
    // or "damaged: decoded 749 ms, parts of it could not be read" when the header names no length.
    std::string Warning() const {
        if (!damaged) return {};
        if (expectedMs > decodedMs) {
            return "damaged: decoded " + std::to_string(decodedMs) + " of " + std::to_string(expectedMs) + " ms";
        }
        return "damaged: decoded " + std::to_string(decodedMs) + " ms, parts of it could not be read";
    }
};

// Extras of a save.
struct SaveOptions {
    // Written into MP3 (ID3v2) and WMA (ASF) files; WAV and VOX carry none.
    SongTags tags;
    // Refuse to write a file of no audio (ErrorKind::NothingToSave) instead of an empty file.
    bool refuseEmpty = false;
};

}  // namespace sonavel
