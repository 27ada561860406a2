// aubio's "yinfast" (YIN with its correlation computed by FFT) driven frame by frame.
#include "pitch/PlainYin.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sonavel::pitch {

namespace {

struct PitchDeleter {
    void operator()(aubio_pitch_t* p) const { del_aubio_pitch(p); }
};
struct VectorDeleter {
    void operator()(fvec_t* v) const { del_fvec(v); }
};

constexpr smpl_t kTolerance = 0.15f;

}  // namespace

PitchTrace TracePlainYin(const float* mono, int64_t frames, int sampleRate) {
    PitchTrace trace;
    const int hop = sampleRate / 100;
    int window = 256;
    while (window < sampleRate * 46 / 1000) window *= 2;  // 2048 at 44.1 kHz, like the tracker's span
    std::unique_ptr<aubio_pitch_t, PitchDeleter> yin(
        new_aubio_pitch("yinfast", uint_t(window), uint_t(hop), uint_t(sampleRate)));
    std::unique_ptr<fvec_t, VectorDeleter> in(new_fvec(uint_t(hop)));
    std::unique_ptr<fvec_t, VectorDeleter> out(new_fvec(1));
    if (!yin || !in || !out) throw std::runtime_error("aubio could not make a YIN tracker");
    aubio_pitch_set_unit(yin.get(), "Hz");
    aubio_pitch_set_tolerance(yin.get(), kTolerance);
    aubio_pitch_set_silence(yin.get(), -60.0f);

    // Call k sees the input up to (k + 1) * hop - lead: lead zeros come first so that a call's
    // window is centred on a multiple of the hop.
    const int lead = (hop - (window / 2) % hop) % hop;
    const int64_t skipCalls = (window / 2 + lead) / hop - 1;
    const int64_t frameCount = (frames * 100 + sampleRate - 1) / sampleRate;
    trace.frames.reserve(size_t(frameCount));
    for (int64_t call = 0; int64_t(trace.frames.size()) < frameCount; ++call) {
        for (int i = 0; i < hop; ++i) {
            const int64_t at = call * hop + i - lead;
            in->data[i] = at >= 0 && at < frames ? mono[at] : 0.0f;
        }
        aubio_pitch_do(yin.get(), in.get(), out.get());
        if (call < skipCalls) continue;
        PitchFrame frame;
        frame.timeMs = int64_t(trace.frames.size()) * kHopMs;
        const float hz = out->data[0];
        const float confidence = aubio_pitch_get_confidence(yin.get());
        frame.voicedProbability = std::clamp(confidence, 0.0f, 1.0f);
        if (hz >= kMinHz * 0.97 && hz <= kMaxHz * 1.03 && confidence >= 1.0f - kTolerance) frame.hz = hz;
        trace.frames.push_back(frame);
    }
    return trace;
}

}  // namespace sonavel::pitch
