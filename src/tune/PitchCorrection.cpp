// The correction's curve from the pitch trace and the target, the take shifted along it by Rubber Band in its
// real-time mode (the only one that takes a pitch scale that changes as it goes), and the scales.
#include "tune/PitchCorrection.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pitch/PitchTracker.h"
#include "signal/FftwPlanner.h"

namespace sonavel::tune {

namespace {

using RubberBand::RubberBandStretcher;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Half the window over which the voice's centre is taken: a little over half a period of the slowest vibrato
// (4.5 Hz), so that the centre holds still while the vibrato swings round it.
constexpr int kCentreHalfFrames = 12;
// The frames of the shift Rubber Band is given at a time: the scale changes this often.
constexpr int64_t kShiftBlockFrames = 256;
// How many tenths of the stretcher's start delay a pitch scale takes to be heard (measured: a step of the curve on
// a steady tone lands on its frame, PitchCorrection.AStepOfTheCurveLandsWhereItIsAsked).
constexpr int64_t kScaleLagDelays = 19;

bool InScale(ScaleMask scale, int midi) { return (scale >> (((midi % 12) + 12) % 12)) & 1; }

// The nearest pitch of scale to midi (fractional).
double NearestInScale(ScaleMask scale, double midi) {
    const int around = int(std::lround(midi));
    double best = kNan;
    for (int d = 0; d <= 6; ++d) {
        for (const int m : {around - d, around + d}) {
            if (InScale(scale, m) && (std::isnan(best) || std::fabs(m - midi) < std::fabs(best - midi))) best = m;
        }
        if (!std::isnan(best) && d >= 1) break;
    }
    return best;
}

// The note sung at t, an octave of it folded to the voice's centre; NaN outside every sung note.
double NoteTarget(const std::vector<pitch::Note>& notes, int64_t tMs, double centre) {
    for (const pitch::Note& note : notes) {
        if (note.kind != pitch::NoteKind::kSung || tMs < note.startMs || tMs >= note.EndMs()) continue;
        return note.midi + 12.0 * std::round((centre - note.midi) / 12.0);
    }
    return kNan;
}

// Krumhansl and Kessler's key profiles, C first.
constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                  2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                  2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

double Correlation(const std::array<double, 12>& a, const std::array<double, 12>& b, int shift) {
    double ma = 0, mb = 0;
    for (int i = 0; i < 12; ++i) {
        ma += a[size_t(i)];
        mb += b[size_t(i)];
    }
    ma /= 12;
    mb /= 12;
    double num = 0, da = 0, db = 0;
    for (int i = 0; i < 12; ++i) {
        const double x = a[size_t((i + shift) % 12)] - ma;
        const double y = b[size_t(i)] - mb;
        num += x * y;
        da += x * x;
        db += y * y;
    }
    return da > 0 && db > 0 ? num / std::sqrt(da * db) : 0;
}

// The key whose profile the pitch classes' weights follow best.
ScaleMask KeyOf(const std::array<double, 12>& weights) {
    double total = 0;
    for (const double w : weights) total += w;
    if (!(total > 0)) return 0;
    double best = -2;
    ScaleMask scale = 0;
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (const bool minor : {false, true}) {
            const double r = Correlation(weights, minor ? kMinorProfile : kMajorProfile, tonic);
            if (r > best) {
                best = r;
                scale = ScaleOf(tonic, minor);
            }
        }
    }
    return scale;
}

}  // namespace

ScaleMask ScaleOf(int tonic, bool minor) {
    static constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
    ScaleMask mask = 0;
    for (const int step : minor ? kMinor : kMajor) mask |= ScaleMask(1u << (((tonic + step) % 12 + 12) % 12));
    return mask;
}

ScaleMask TransposeScale(ScaleMask scale, int semitones) {
    ScaleMask moved = 0;
    for (int pc = 0; pc < 12; ++pc) {
        if ((scale >> pc) & 1) moved |= ScaleMask(1u << (((pc + semitones) % 12 + 12) % 12));
    }
    return moved;
}

std::vector<double> CorrectionCurve(const pitch::PitchTrace& trace, const TuneTarget& target,
                                    const TuneSettings& settings, TuneReport* report) {
    const size_t n = trace.frames.size();
    const double strength = std::clamp(settings.strength, 0.0, 1.0);
    // Above one half, strength also flattens what swings round the centre.
    const double flatten = std::clamp((strength - 0.5) / 0.5, 0.0, 1.0);
    const double glide = 1.0 - std::exp(-double(pitch::kHopMs) / std::max(1.0, settings.speedMs));
    std::vector<double> sung(n, kNan);
    for (size_t i = 0; i < n; ++i) {
        if (trace.frames[i].Voiced()) sung[i] = pitch::HzToMidi(trace.frames[i].hz);
    }
    // The centre: the mean of the voiced frames round each, within its own run of voice.
    std::vector<double> centre(n, kNan);
    for (size_t a = 0; a < n;) {
        if (std::isnan(sung[a])) {
            ++a;
            continue;
        }
        size_t b = a;
        while (b < n && !std::isnan(sung[b])) ++b;
        std::vector<double> prefix(b - a + 1, 0.0);
        for (size_t i = a; i < b; ++i) prefix[i - a + 1] = prefix[i - a] + sung[i];
        for (size_t i = a; i < b; ++i) {
            const size_t from = i >= a + kCentreHalfFrames ? i - kCentreHalfFrames : a;
            const size_t to = std::min(b, i + kCentreHalfFrames + 1);
            centre[i] = (prefix[to - a] - prefix[from - a]) / double(to - from);
        }
        a = b;
    }
    std::vector<double> curve(n, 0.0);
    double slow = 0;
    TuneReport told;
    double shiftSum = 0;
    for (size_t i = 0; i < n; ++i) {
        double want = 0;
        double fast = 0;
        if (!std::isnan(sung[i])) {
            ++told.voicedFrames;
            const int64_t tMs = int64_t(i) * pitch::kHopMs;
            const double to = !target.notes.empty() ? NoteTarget(target.notes, tMs, centre[i])
                              : target.scale != 0   ? NearestInScale(target.scale, centre[i])
                                                    : kNan;
            if (!std::isnan(to)) {
                ++told.correctedFrames;
                want = strength * (to - centre[i]);
                fast = flatten * (centre[i] - sung[i]);
            }
        }
        slow += glide * (want - slow);
        curve[i] = slow + fast;
        if (fast != 0 || want != 0) shiftSum += std::fabs(curve[i]) * 100;
    }
    told.meanShiftCents = told.correctedFrames > 0 ? shiftSum / double(told.correctedFrames) : 0;
    if (report != nullptr) *report = told;
    return curve;
}

PcmBuffer ShiftAlong(const PcmBuffer& take, const std::vector<double>& curveSemitones) {
    const int64_t frames = take.frames();
    const int channels = take.channels;
    if (frames == 0 || channels <= 0) return take;
    bool alike = true;
    for (int64_t f = 0; f < frames && alike; ++f) {
        for (int c = 1; c < channels; ++c) {
            if (take.samples[size_t(f * channels + c)] != take.samples[size_t(f * channels)]) alike = false;
        }
    }
    const int work = alike ? 1 : channels;
    // R3 with its short window: as near the notes and the formants as its standard window on sung takes
    // (bench/tune_bench.sh), in well under half the time.
    RubberBandStretcher stretcher(
        size_t(take.sampleRate), size_t(work),
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
            RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionFormantPreserved |
            RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionChannelsTogether);
    stretcher.setMaxProcessSize(size_t(kShiftBlockFrames));
    const int64_t pad = int64_t(stretcher.getPreferredStartPad());
    const int64_t startDelay = int64_t(stretcher.getStartDelay());
    int64_t toDrop = startDelay;
    const double framesPerHop = double(take.sampleRate) * pitch::kHopMs / 1000.0;
    auto scaleAt = [&](int64_t frame) {
        if (curveSemitones.empty()) return 1.0;
        // The curve between its frames, linearly.
        const double at = std::max(0.0, double(frame) / framesPerHop);
        const size_t i = std::min(size_t(at), curveSemitones.size() - 1);
        const size_t j = std::min(i + 1, curveSemitones.size() - 1);
        const double w = std::min(1.0, at - double(i));
        return std::exp2((curveSemitones[i] * (1 - w) + curveSemitones[j] * w) / 12.0);
    };

    const auto channelsWorked = static_cast<size_t>(work);
    std::vector<std::vector<float>> in(channelsWorked, std::vector<float>(static_cast<size_t>(kShiftBlockFrames)));
    std::vector<std::vector<float>> out(channelsWorked, std::vector<float>(static_cast<size_t>(kShiftBlockFrames) * 4));
    std::vector<float*> inPtr(channelsWorked), outPtr(channelsWorked);
    for (int c = 0; c < work; ++c) {
        inPtr[size_t(c)] = in[size_t(c)].data();
        outPtr[size_t(c)] = out[size_t(c)].data();
    }
    PcmBuffer result;
    result.sampleRate = take.sampleRate;
    result.channels = channels;
    result.samples.assign(size_t(frames * channels), 0);
    int64_t written = 0;
    auto drain = [&] {
        for (;;) {
            const int avail = stretcher.available();
            if (avail <= 0) break;
            const size_t got =
                stretcher.retrieve(outPtr.data(), size_t(std::min<int64_t>(avail, kShiftBlockFrames * 4)));
            for (size_t f = 0; f < got; ++f) {
                if (toDrop > 0) {
                    --toDrop;
                    continue;
                }
                if (written >= frames) continue;
                for (int c = 0; c < channels; ++c) {
                    const float v = out[size_t(alike ? 0 : c)][f];
                    result.samples[size_t(written * channels + c)] =
                        int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
                }
                ++written;
            }
        }
    };
    // The stretcher's preferred pad of silence, then the take, then silence until the take's length is out.
    for (int64_t at = -pad; written < frames;) {
        const int64_t n = kShiftBlockFrames;
        for (int64_t f = 0; f < n; ++f) {
            const int64_t src = at + f;
            for (int c = 0; c < work; ++c) {
                in[size_t(c)][size_t(f)] =
                    src >= 0 && src < frames ? float(take.samples[size_t(src * channels + c)]) / 32768.0f : 0.0f;
            }
        }
        // A scale set now is heard on the input of about twice the start delay ago (the delay of its output and
        // of its analysis window): the curve is read there, so that a change of note lands where it is sung.
        stretcher.setPitchScale(scaleAt(std::max<int64_t>(0, at + n / 2 - kScaleLagDelays * startDelay / 10)));
        stretcher.process(inPtr.data(), size_t(n), false);
        drain();
        at += n;
        // Past the end by far more than the stretcher holds back: nothing more will come.
        if (at > frames + pad + 16 * int64_t(take.sampleRate)) break;
    }
    return result;
}

PcmBuffer CorrectTake(const PcmBuffer& take, const TuneTarget& target, const TuneSettings& settings,
                      TuneReport* report) {
    const pitch::PitchTrace trace = pitch::TracePitch(take);
    return ShiftAlong(take, CorrectionCurve(trace, target, settings, report));
}

ScaleMask ScaleOfNotes(const std::vector<pitch::Note>& notes) {
    std::array<double, 12> weights{};
    for (const pitch::Note& note : notes) {
        if (note.kind == pitch::NoteKind::kSung) weights[size_t(((note.midi % 12) + 12) % 12)] += double(note.lengthMs);
    }
    return KeyOf(weights);
}

ScaleMask ScaleOfMusic(const PcmBuffer& music, int64_t fromFrame, int64_t frames) {
    constexpr int kFft = 8192;
    const int64_t total = music.frames();
    fromFrame = std::clamp<int64_t>(fromFrame, 0, total);
    const int64_t end = frames < 0 ? total : std::min(total, fromFrame + frames);
    if (end - fromFrame < kFft || music.channels <= 0) return 0;
    FftwBuffer<float> buffer = FftwAlloc<float>(kFft);
    FftwBuffer<fftwf_complex> spectrum = FftwAlloc<fftwf_complex>(kFft / 2 + 1);
    FftwPlan plan;
    {
        std::lock_guard lock(FftwPlannerMutex());
        plan.reset(fftwf_plan_dft_r2c_1d(kFft, buffer.get(), spectrum.get(), FFTW_ESTIMATE));
    }
    std::array<double, 12> weights{};
    // At most about two hundred windows, spread over the music.
    const int64_t windows = (end - fromFrame) / kFft;
    const int64_t step = std::max<int64_t>(1, windows / 200);
    for (int64_t w = 0; w < windows; w += step) {
        const int64_t start = fromFrame + w * kFft;
        for (int i = 0; i < kFft; ++i) {
            float sum = 0;
            for (int c = 0; c < music.channels; ++c) sum += music.samples[size_t((start + i) * music.channels + c)];
            const float hann = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * float(i) / float(kFft));
            buffer[size_t(i)] = sum * hann;
        }
        fftwf_execute(plan.get());
        for (int k = 1; k <= kFft / 2; ++k) {
            const double hz = double(k) * music.sampleRate / kFft;
            if (hz < 65 || hz > 2000) continue;
            const double magnitude = std::hypot(spectrum[size_t(k)][0], spectrum[size_t(k)][1]);
            const int pc = ((int(std::lround(pitch::HzToMidi(hz))) % 12) + 12) % 12;
            weights[size_t(pc)] += magnitude;
        }
    }
    return KeyOf(weights);
}

}  // namespace sonavel::tune
