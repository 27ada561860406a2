// Where a reference (what a stream played) is found again in a capture (what it recorded): the lag of the
// strongest cross-correlation, computed through FFTW, and how clearly it stands out.
#pragma once

#include <cstdint>

namespace sonavel {

// The best lag and what the correlation was there and elsewhere.
struct DelayFound {
    bool found = false;
    int64_t roundTripFrames = -1;  // the capture lags the reference by this much
    double peak = 0;               // correlation there (normalised unless whitened, 0..1)
    double runnerUp = 0;           // the best one elsewhere (more than a millisecond away)
    double floor = 0;              // the median one: what chance alone gives
};

// Searches lags fromLag..toLag (clamped to what the capture holds) for the reference, by
// cross-correlation through FFTW. whiten: for music, which has a spectrum of its own (a held
// note correlates with itself every period); the peak is then placed by the plain correlation.
// rate: the frames' sample rate (the fades and "elsewhere" are in milliseconds).
// Any thread but the audio thread; allocates; a few milliseconds for a second of sound.
DelayFound FindDelay(const float* reference, int64_t refFrames, const float* capture, int64_t captureFrames,
                     int64_t fromLag, int64_t toLag, bool whiten, int rate);

}  // namespace sonavel
