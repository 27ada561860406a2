// Taking the lead voice out of a song: what sits in the centre of the stereo image in the
// voice's range is removed, bass, low drums and whatever is panned to a side stay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"
#include "dsp/RenderControl.h"

namespace sonavel::dsp {

enum class VocalOutcome {
    kReduced,         // the centre was taken out
    kMono,            // one channel, or two that carry the same sound: nothing tells the voice apart
    kNothingCentred,  // hardly anything sits in the centre: the song is left as it is
};

struct VocalResult {
    PcmBuffer pcm;  // the reduced song, or the song itself when nothing was reduced
    VocalOutcome outcome = VocalOutcome::kReduced;
};

// Removes the centred part of the song in the voice's range, about 150 Hz to 8 kHz (fading in
// from 120 to 175 Hz and out from 7 to 9 kHz: the bass, the kick and the air stay), bin by bin in a
// short-time Fourier transform with overlap-add: where left and right agree in level and
// phase, their common part is subtracted from both. The result has the song's length, rate
// and channels. Throws RenderCancelled when control's flag is raised. Any thread; blocks.
VocalResult ReduceVocals(const PcmBuffer& song, const RenderControl& control = {});

// True when the song has one channel, or two that carry the same sound: nothing to take out.
bool CarriesOneSound(const PcmBuffer& song);

// CarriesOneSound's measure of two channels, given the song in order a block at a time.
class OneSoundMeter {
public:
    void Add(const int16_t* stereo, int64_t frames);
    bool OneSound() const;  // of what was added: the song's own answer once all of it was

private:
    double mid_ = 0;
    double side_ = 0;
    int64_t seen_ = 0;
};

// The same reduction a stretch at a time, so that what is done can be played while the rest is
// worked out. The song (two channels) must outlive the reducer. One thread at a time.
class VocalReducer {
public:
    explicit VocalReducer(const PcmBuffer& song);
    ~VocalReducer();
    VocalReducer(const VocalReducer&) = delete;
    VocalReducer& operator=(const VocalReducer&) = delete;

    // Runs up to transforms more transforms; returns how many frames from the start are final.
    int64_t Advance(int transforms);
    int64_t FinalFrames() const;
    bool Done() const;
    double Fraction() const;  // 0..1
    // Final frames [from, to) as interleaved 16-bit stereo into out.
    void Take(int64_t from, int64_t to, int16_t* out) const;
    // Whether enough of the song sat in the centre for the reduction to count (meaningful once done).
    bool FoundCentre() const;

private:
    friend class VocalStreamReducer;
    struct Impl;
    struct Whole;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<Whole> whole_;
};

// The same reduction of a song that is not held: given in order a block at a time, taken out as
// its frames become final, holding about one transform of it (two channels). One thread at a time.
class VocalStreamReducer {
public:
    VocalStreamReducer(int sampleRate, int64_t frames);
    ~VocalStreamReducer();
    VocalStreamReducer(const VocalStreamReducer&) = delete;
    VocalStreamReducer& operator=(const VocalStreamReducer&) = delete;

    // The song's next frames, interleaved stereo; all of its frames in all.
    void Put(const int16_t* stereo, int64_t frames);
    // Up to maxFrames of the next final frames as interleaved 16-bit stereo into out; how many.
    int64_t Take(int16_t* out, int64_t maxFrames);
    bool Done() const;  // every frame was put and taken
    // As VocalReducer's, once done.
    bool FoundCentre() const;

private:
    std::unique_ptr<VocalReducer::Impl> impl_;
    std::vector<int16_t> in_;  // frames from inFirst_
    int64_t inFirst_ = 0;
    std::vector<float> outL_;  // the output accumulated from outFirst_
    std::vector<float> outR_;
    int64_t outFirst_ = 0;
    int64_t taken_ = 0;
};

// One line for the user about an outcome that left the song as it was ("" for kReduced).
std::string VocalNotice(VocalOutcome outcome);

}  // namespace sonavel::dsp
