// Pitch tracking of a sung take: YIN-family frame candidates with probabilities, smoothed over
// time by a hidden Markov model of pitch and voicing, with the take's known music held apart.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/AudioTypes.h"
#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

// Receives the trace's frames in order, on the thread that pushes audio into the tracker.
class PitchFrameSink {
public:
    virtual ~PitchFrameSink() = default;
    virtual void OnFrame(const PitchFrame& frame) = 0;
};

struct TrackerSettings {
    // The music the take was sung over (the clip, lined up with the take: its sample i sounded
    // when the take's sample i was recorded) comes along with the take. The tracker then removes
    // its estimated leak from each frame, and does not take a frame that is mostly music, or a
    // pitch the music itself holds while it dominates, for the voice.
    bool withMusic = false;
};

// A streaming tracker. Audio goes in as blocks of any size; frames come out through the sink at
// most LatencyMs() after the audio they describe went in. Everything is allocated by the
// constructor: pushing never allocates, locks or blocks, so a take's writer thread (or any
// worker) can drive it live. Not thread-safe: one thread pushes at a time.
class PitchTracker {
public:
    PitchTracker(int sampleRate, TrackerSettings settings = {});
    ~PitchTracker();
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    // Mono full-scale floats (1.0 = the top of 16-bit PCM). music (count samples, the same rate)
    // is read only with settings.withMusic; nullptr there means the music was silent.
    void Push(const float* take, const float* music, int64_t count, PitchFrameSink& sink);
    // Interleaved 16-bit PCM of any channel count (mixed down); music likewise, or nullptr.
    void PushPcm(const int16_t* take, int takeChannels, const int16_t* music, int musicChannels, int64_t frames,
                 PitchFrameSink& sink);
    // The take ended: the frames still held back come out, up to the last one inside the take;
    // the tracker is then ready for the next take, as after Reset (no allocation).
    void Finish(PitchFrameSink& sink);
    // Back to an empty take with the same settings (no allocation).
    void Reset();

    // Audio pushed up to time t has produced every frame up to t - LatencyMs().
    int LatencyMs() const;
    int SampleRate() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole take at once (any thread; blocks for its length). music, when given, is what the take
// was sung over (any rate and channels: it is brought to the take's rate): its frame musicFirstFrame
// sounded with the take's first frame.
PitchTrace TracePitch(const PcmBuffer& take, const PcmBuffer* music = nullptr, int64_t musicFirstFrame = 0);

// How much later than it is lined up with the take the microphone hears the take's music, in frames of the
// take: the air between speaker and microphone (3 ms a metre), which a take lined up by the stream's
// latencies leaves out and the tracker does not allow for beyond a few milliseconds. Found by correlating
// the take's first seconds with the music (up to 30 ms late); 0 where the music is not heard clearly (in
// headphones), or the take is shorter than a second. Any thread; about 10 ms of work.
int64_t MusicHeardLate(const PcmBuffer& take, const PcmBuffer& music, int64_t musicFirstFrame);
// The music's first frame for a take that hears it lateFrames (of the take, at takeRate) late.
int64_t MusicFirstFrameHeard(int64_t musicFirstFrame, int64_t lateFrames, int musicRate, int takeRate);
// Both at once: music (not null) moved to where take heard it; returns how late that was (MusicHeardLate).
int64_t PlaceMusicWhereHeard(const PcmBuffer& take, HeardMusic& music);

// How a take's samples reach the tracker, the same for a whole take and a live one, so that both make the
// same frames. Any thread; neither allocates.
// frames of interleaved PCM mixed down to mono full-scale floats.
void TakeToMono(const int16_t* interleaved, int channels, int64_t frames, float* out);
// The music heard with the take's frames [fromTakeFrame, fromTakeFrame + count) at the take's rate, as mono
// full-scale floats: frame musicFirstFrame of music sounded with the take's frame 0; silence past its end.
void MusicToMono(const PcmBuffer& music, int64_t musicFirstFrame, int takeRate, int64_t fromTakeFrame, int64_t count,
                 float* out);

}  // namespace sonavel::pitch
