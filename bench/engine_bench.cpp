// engine_bench: decoding, encoding and conversion speed of the codecs, and the level meter's share
// of the audio callback, in audio seconds per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/Codec.h"
#include "engine/LevelTap.h"

namespace {

using sonavel::FileFormat;
using sonavel::PcmBuffer;

// The registrations at the end bind each function to its arguments and time unit. The codec and
// conversion benchmarks fetch the shared media before their timed loop, repeat a single call
// inside it, and then turn the iteration count into audio seconds per second. The meter benchmark
// needs no media and works on a small block held in memory. Keep setup outside the loops, since
// whatever runs inside them is measured.
constexpr int kRate = 44100;
constexpr int kSongSeconds = 60;

// A song-like stereo signal: a chord with vibrato and tremolo, different on each side.
PcmBuffer MakeSong(int seconds) {
    PcmBuffer pcm;
    pcm.sampleRate = kRate;
    pcm.channels = 2;
    pcm.samples.resize(size_t(seconds) * kRate * 2);
    constexpr double kTwoPi = 6.283185307179586;
    for (int64_t i = 0; i < int64_t(seconds) * kRate; ++i) {
        const double t = double(i) / kRate;
        // The parts peak at 0.22 * 1.4 + 0.15 + 0.1 = 0.558 at most, on the right side as well, so
        // the 16-bit conversion below cannot overflow. The slow sine inside the second tone swings
        // its pitch by 1 Hz either way.
        const double left = 0.22 * std::sin(kTwoPi * 220 * t) * (1 + 0.4 * std::sin(kTwoPi * 1.7 * t)) +
                            0.15 * std::sin(kTwoPi * 277.18 * t + 2 * std::sin(kTwoPi * 0.5 * t)) +
                            0.1 * std::sin(kTwoPi * 329.63 * t);
        const double right = 0.22 * std::sin(kTwoPi * 164.81 * t) * (1 + 0.4 * std::sin(kTwoPi * 1.3 * t)) +
                             0.15 * std::sin(kTwoPi * 246.94 * t) + 0.1 * std::sin(kTwoPi * 392 * t);
        pcm.samples[size_t(i) * 2] = int16_t(std::lround(left * 32767));
        pcm.samples[size_t(i) * 2 + 1] = int16_t(std::lround(right * 32767));
    }
    return pcm;
}

// The media, made once per run in a scratch folder that is removed at exit.
struct Media {
    std::filesystem::path dir;
    // Member initializers run before the constructor body, so the song is ready when the body
    // encodes it.
    PcmBuffer song = MakeSong(kSongSeconds);
    std::string mp3, wav;

    Media() {
        // The process id keeps runs going on at the same time out of each other's folders.
        dir = std::filesystem::temp_directory_path() / ("sonavel_engine_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        mp3 = (dir / "song.mp3").string();
        wav = (dir / "song.wav").string();
        sonavel::EncodeFile(mp3, song, 0, song.frames(), FileFormat::Mp3);
        sonavel::EncodeFile(wav, song, 0, song.frames(), FileFormat::Wav);
    }
    ~Media() {
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Out(const char* name) const { return (dir / name).string(); }
};

// The first call pays for synthesizing the song and encoding it twice, so benchmarks must call
// this before their timed loop.
const Media& TheMedia() {
    static Media media;
    return media;
}

// Call this after the loop, when the iteration count is final. kIsRate divides by the measured
// time: 10 iterations of 60 s of audio in 2 s give 300. That time is wall time for benchmarks
// registered with UseRealTime, and CPU time otherwise.
void ReportAudioSeconds(benchmark::State& state, double seconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeMp3(benchmark::State& state) {
    const Media& media = TheMedia();
    for (auto _ : state) benchmark::DoNotOptimize(sonavel::DecodeFile(media.mp3));
    ReportAudioSeconds(state, kSongSeconds);
}

void BM_DecodeWav(benchmark::State& state) {
    const Media& media = TheMedia();
    for (auto _ : state) benchmark::DoNotOptimize(sonavel::DecodeFile(media.wav));
    ReportAudioSeconds(state, kSongSeconds);
}

// Each iteration overwrites the same output. The name must differ from song.mp3 and song.wav,
// which the decoding benchmarks read.
void BM_Encode(benchmark::State& state, FileFormat format, const char* name) {
    const Media& media = TheMedia();
    const std::string out = media.Out(name);
    for (auto _ : state) sonavel::EncodeFile(out, media.song, 0, media.song.frames(), format);
    ReportAudioSeconds(state, kSongSeconds);
}

void BM_Convert(benchmark::State& state) {
    const Media& media = TheMedia();
    // The two ranges come from Args: {8000, 1} lowers the rate and goes to mono, while {48000, 2}
    // raises the rate and stays stereo.
    const int rate = int(state.range(0));
    const int channels = int(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(sonavel::ConvertPcm(media.song, rate, channels));
    ReportAudioSeconds(state, kSongSeconds);
}

// The meter's work in the audio callback for one 256-frame stream block (input and output),
// with the GUI reading once every 6 blocks, as it does at 30 readings a second.
void BM_MeterBlock(benchmark::State& state) {
    constexpr int64_t kBlockFrames = 256;
    std::vector<float> block(size_t(kBlockFrames) * 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = float(0.3 * std::sin(0.05 * double(i)));
    sonavel::LevelTap tap;
    int blocks = 0;
    for (auto _ : state) {
        tap.Measure(block.data(), block.data(), kBlockFrames, true, true);
        // Six blocks last 6 * 256 / 44100 s, about 35 ms, or roughly 29 readings a second.
        if (++blocks % 6 == 0) {
            benchmark::DoNotOptimize(tap.Read(sonavel::LevelTap::kInput));
            benchmark::DoNotOptimize(tap.Read(sonavel::LevelTap::kOutput));
        }
    }
    // The cast matters, as 256 / 44100 in integers would be 0. The inverse of this figure is the
    // meter's share of the callback's time: 10000 would mean 0.01 %.
    ReportAudioSeconds(state, double(kBlockFrames) / kRate);
}

BENCHMARK(BM_MeterBlock)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, Wav, FileFormat::Wav, "out.wav")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, Mp3, FileFormat::Mp3, "out.mp3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, Wma, FileFormat::Wma, "out.wma")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, Vox, FileFormat::Vox, "out.vox")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert)->Args({8000, 1})->Args({48000, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
