// Times the processing passes in-process, for bench/dsp_compare.sh: the key-shift render of a
// clip and the loudness pass of a mix (WAV files read first, outside the timing).
//   dsp_bench key WAV SEMITONES      prints render_ms=...
//   dsp_bench loudness WAV LUFS      prints pass_ms=... and the loudness reached
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/Codec.h"
#include "dsp/ClipRender.h"
#include "dsp/LargeBuffer.h"
#include "dsp/Loudness.h"

namespace {

// Both modes share one shape: the file is decoded to 16-bit PCM, the mode picks a pass, and each
// branch starts its own clock and reads it through this helper while the report's arguments are
// evaluated, before anything is printed. The key pass renders the whole clip as one job. The
// loudness pass first plans over a float view of the samples, then applies that plan chunk by
// chunk into a second 16-bit buffer.
double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: dsp_bench key WAV SEMITONES | dsp_bench loudness WAV LUFS\n", stderr);
        return 1;
    }
    const std::string mode = argv[1];
    try {
        // Decoding comes before the mode is looked at, so a file that fails to decode is reported
        // even when the mode is unknown too.
        const sonavel::PcmBuffer pcm = sonavel::DecodeFile(argv[2]);
        if (mode == "key") {
            const auto start = std::chrono::steady_clock::now();
            // Building the job counts towards the render time. Text that is not a number reads as
            // 0 semitones.
            const auto job = sonavel::dsp::ClipJob::From(pcm, 1, 0, pcm.frames(),
                                                         sonavel::dsp::ClipSettings{std::atoi(argv[3]), false});
            const auto rendered = sonavel::dsp::RenderClip(job);
            std::printf("render_ms=%.1f frames=%lld\n", MsSince(start), static_cast<long long>(rendered->pcm.frames()));
            return 0;
        }
        if (mode == "loudness") {
            const auto start = std::chrono::steady_clock::now();
            // The mix as the mix builder reads it: converted to floats chunk by chunk.
            sonavel::dsp::Signal mix{pcm.frames(), pcm.channels, pcm.sampleRate, {}};
            // Positions and counts are in frames, so both are scaled by the channel count: in
            // stereo, frame 16384 starts at sample 32768. The lambda holds pcm by reference and
            // checks no bounds, so pcm must outlive mix and callers must stay within its frames.
            mix.read = [&pcm](int64_t first, int64_t count, float* out) {
                const int16_t* in = pcm.samples.data() + first * pcm.channels;
                for (int64_t i = 0; i < count * pcm.channels; ++i) out[i] = float(in[i]) / 32768.0f;
            };
            sonavel::dsp::MasterSettings settings;
            settings.loudnessLufs = std::atof(argv[3]);
            const auto plan = sonavel::dsp::PlanMaster(mix, settings);
            std::vector<int16_t> out = sonavel::dsp::LargeBuffer<int16_t>(pcm.samples.size());
            constexpr int64_t kChunk = 16384;
            std::vector<float> chunk(size_t(kChunk * pcm.channels));
            for (int64_t first = 0; first < pcm.frames(); first += kChunk) {
                // The last chunk is cut to what remains: 40000 frames go as 16384, 16384 and 7232.
                const int64_t n = std::min(kChunk, pcm.frames() - first);
                mix.read(first, n, chunk.data());
                for (int64_t f = 0; f < n; ++f) {
                    for (int c = 0; c < pcm.channels; ++c) {
                        const size_t i = size_t(f * pcm.channels + c);
                        // The chunk is indexed from its own start, but the plan and the output
                        // need the position in the whole mix. In stereo with first = 16384, f = 1
                        // and c = 1, chunk[3] is applied at frame 16385 and lands in out[32771].
                        out[size_t(first * pcm.channels) + i] =
                            int16_t(std::nearbyint(plan.Apply(chunk[i], first + f) * 32768.0f));
                    }
                }
            }
            std::printf("pass_ms=%.1f lufs=%.2f limited_frames=%lld\n", MsSince(start), plan.loudnessAfterLufs,
                        static_cast<long long>(plan.limitedFrames));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dsp_bench: %s\n", e.what());
        return 1;
    }
    std::fputs("dsp_bench: unknown mode\n", stderr);
    return 1;
}
