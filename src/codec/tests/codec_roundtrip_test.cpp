// Codec round trips: WAV sources of every sample format, rate and layout; WAV/MP3/WMA/VOX outputs read back.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "CodecTestSupport.h"
#include "codec/Codec.h"

namespace sonavel {
namespace {

using namespace codectest;

// ---- decoding WAV sources: rate x channels x sample format --------------------------------

using WavCase = std::tuple<int, int, WavSample>;

// Runs 75 cases: five rates, three channel counts and five sample formats.
class DecodeWav : public ::testing::TestWithParam<WavCase> {};

TEST_P(DecodeWav, KeepsRateMonoStaysMonoMoreChannelsFoldToStereoLevelKept) {
    const auto [rate, channels, format] = GetParam();
    ScratchDir dir;
    const std::string path = dir.Path("source.wav");
    // A quarter second holds about 110 periods of the tone, enough for the level and frequency
    // measures. The division drops the remainder: 22050 gives 5512 frames.
    const int64_t frames = rate / 4;
    WriteBytes(path, WavBytes(rate, channels, format, frames));

    const PcmBuffer pcm = DecodeFile(path);

    EXPECT_EQ(pcm.sampleRate, rate);
    // Mono stays mono, and both 2 and 6 source channels come out as 2.
    EXPECT_EQ(pcm.channels, channels == 1 ? 1 : 2);
    EXPECT_EQ(pcm.frames(), frames);
    for (int c = 0; c < pcm.channels; ++c) {
        // The same sine on every source channel keeps its level through the fold-down.
        EXPECT_NEAR(MiddleRms(pcm, c), kAmplitude / std::sqrt(2.0), 0.01) << "channel " << c;
        // The frequency check catches errors the level check cannot, such as samples read at the
        // wrong width or channels taken out of order as extra frames.
        EXPECT_NEAR(MiddleFrequency(pcm, c), kToneHz, 2.0) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesLayoutsFormats, DecodeWav,
                         ::testing::Combine(::testing::Values(8000, 22050, 44100, 48000, 96000),
                                            ::testing::Values(1, 2, 6),
                                            ::testing::Values(WavSample::U8, WavSample::S16, WavSample::S24,
                                                              WavSample::S32, WavSample::F32)),
                         [](const auto& info) {
                             // Builds names such as 44100Hz_6ch_s24, so a failing case can be
                             // picked out by its name.
                             return std::to_string(std::get<0>(info.param)) + "Hz_" +
                                    std::to_string(std::get<1>(info.param)) + "ch_" + Name(std::get<2>(info.param));
                         });

// ---- encoding and reading back: output format x content rate x channels ---------------------

struct Output {
    FileFormat format;
    const char* extension;
    int rate;         // 0: the content's own
    int channels;     // 0: the content's own
    int64_t padding;  // frames an encoder may add or drop at the ends
    // The greatest absolute difference allowed in RMS. The sine's level is about 0.354, so 0.02
    // accepts roughly 0.334 to 0.374.
    double levelTolerance;
};

// WAV keeps the source's rate and channels and may not gain or lose a single frame. The other rows
// expect a fixed layout whatever the source: 44100 Hz stereo for MP3 and WMA, 8000 Hz mono for
// VOX. A new output format needs a row here to be covered by both suites below.
constexpr Output kOutputs[] = {
    {FileFormat::Wav, "wav", 0, 0, 0, 0.002},
    {FileFormat::Mp3, "mp3", 44100, 2, 1152, 0.02},
    {FileFormat::Wma, "wma", 44100, 2, 2048, 0.03},
    {FileFormat::Vox, "vox", 8000, 1, 8, 0.03},
};

using EncodeCase = std::tuple<Output, int, int>;

// Runs 32 cases: each row of kOutputs with four source rates, in mono and stereo.
class EncodeRoundTrip : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeRoundTrip, ReadsBackWithItsFormatLengthToneAndLevel) {
    const auto [out, rate, channels] = GetParam();
    ScratchDir dir;
    const std::string path = dir.Path(std::string("out.") + out.extension);
    const int64_t frames = rate;  // one second
    const PcmBuffer source = MakeSine(rate, channels, frames);

    EncodeFile(path, source, 0, frames, out.format);
    // VOX is read through its own function, as such files carry no header that would identify them
    // or give their rate.
    const PcmBuffer back = out.format == FileFormat::Vox ? DecodeVoxFile(path) : DecodeFile(path);

    const int expectRate = out.rate ? out.rate : rate;
    const int expectChannels = out.channels ? out.channels : channels;
    EXPECT_EQ(back.sampleRate, expectRate);
    EXPECT_EQ(back.channels, expectChannels);
    // The frame count grows or shrinks with the rate: 22050 frames at 22050 Hz become 44100 in an
    // MP3 and 8000 in a VOX. The int64_t frames keeps the product from overflowing, since 48000 *
    // 48000 is already more than 32 bits can hold signed.
    const int64_t expectFrames = frames * expectRate / rate;
    EXPECT_LE(std::llabs(back.frames() - expectFrames), out.padding) << "read back " << back.frames();
    for (int c = 0; c < back.channels; ++c) {
        // A mono voice reaches both stereo channels at full level.
        EXPECT_NEAR(MiddleRms(back, c), kAmplitude / std::sqrt(2.0), out.levelTolerance) << "channel " << c;
        EXPECT_NEAR(MiddleFrequency(back, c), kToneHz, 2.0) << "channel " << c;
    }
    // Nothing is left behind beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Dir()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(FormatsRatesChannels, EncodeRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kOutputs), ::testing::Values(8000, 22050, 44100, 48000),
                                            ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).extension) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "Hz_" +
                                    std::to_string(std::get<2>(info.param)) + "ch";
                         });

class EncodeEdges : public ::testing::TestWithParam<Output> {};

TEST_P(EncodeEdges, EmptyContentStillMakesAReadableFile) {
    const Output out = GetParam();
    ScratchDir dir;
    const std::string path = dir.Path(std::string("empty.") + out.extension);
    // With 0 frames MakeSine returns no samples but still a valid rate and channel count, so
    // emptiness is the only unusual thing about this input.
    EncodeFile(path, MakeSine(44100, 2, 0), 0, 0, out.format);
    ASSERT_TRUE(fs::exists(path));
    const PcmBuffer back = out.format == FileFormat::Vox ? DecodeVoxFile(path) : DecodeFile(path);
    // Encoder padding may turn up as a few frames of audio; for WAV the padding is 0, so the
    // result has to be empty.
    EXPECT_LE(back.frames(), out.padding);
}

TEST_P(EncodeEdges, WritesOnlyTheGivenRange) {
    const Output out = GetParam();
    ScratchDir dir;
    const std::string path = dir.Path(std::string("range.") + out.extension);
    PcmBuffer source = MakeSine(44100, 2, 44100);
    // Silence in the first half: only the second half, the tone, is saved.
    std::fill(source.samples.begin(), source.samples.begin() + source.samples.size() / 2, int16_t{0});
    // The last two numbers are a start frame and a frame count, not a start and an end.
    EncodeFile(path, source, 22050, 22050, out.format);
    const PcmBuffer back = out.format == FileFormat::Vox ? DecodeVoxFile(path) : DecodeFile(path);
    const int expectRate = out.rate ? out.rate : 44100;
    // Half a second is expected: 22050 frames for WAV and MP3, and 22050 * 8000 / 44100 = 4000 for
    // VOX.
    EXPECT_LE(std::llabs(back.frames() - int64_t{22050} * expectRate / 44100), out.padding);
    // Shows that the right half was written. If the silence were saved along with the tone, the
    // level would fall to about 0.25, outside the tolerance of every format.
    EXPECT_NEAR(MiddleRms(back, 0), kAmplitude / std::sqrt(2.0), out.levelTolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodeEdges, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(EncodeFile, WavKeepsEverySampleExactly) {
    ScratchDir dir;
    PcmBuffer source = MakeSine(22050, 2, 5000);
    // The two extremes of int16_t are included because scaling through floating point or clipping
    // at -32767 would change them while leaving the quieter sine intact.
    source.samples[0] = -32768;
    source.samples[1] = 32767;
    EncodeFile(dir.Path("exact.wav"), source, 0, source.frames(), FileFormat::Wav);
    const PcmBuffer back = DecodeFile(dir.Path("exact.wav"));
    EXPECT_EQ(back.samples, source.samples);
}

TEST(EncodeFile, ReplacesAnExistingTarget) {
    ScratchDir dir;
    const std::string path = dir.Path("song.wav");
    WriteBytes(path, "old contents");
    EncodeFile(path, MakeSine(8000, 1, 800), 0, 800, FileFormat::Wav);
    // The old text could not decode as a WAV, so reading 800 frames shows that the contents were
    // replaced.
    EXPECT_EQ(DecodeFile(path).frames(), 800);
}

TEST(DecodeFile, Mp3WithCoverArtLoadsItsAudio) {
    ScratchDir dir;
    const std::string plain = dir.Path("plain.mp3");
    EncodeFile(plain, MakeSine(44100, 2, 44100), 0, 44100, FileFormat::Mp3);

    // An ID3v2.3 tag with a front cover (a 1x1 PNG) ahead of the MP3: FFmpeg shows it as a video stream.
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
        0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9,
        0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is given because the literal contains zero bytes, where a plain string would
    // stop. It holds the text encoding, the MIME type with its terminator, picture type 3 for the
    // front cover and an empty description.
    std::string apic("\0image/png\0\x03\0", 13);
    apic.append(reinterpret_cast<const char*>(kPng), sizeof kPng);
    std::string frame = "APIC";
    // An ID3v2.3 frame stores its size as a plain big-endian 32-bit number, counting only the
    // contents: 13 bytes plus the 69 of the PNG make 82.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((apic.size() >> shift) & 0xff));
    // The two zero bytes are the frame's flags, which sit between its size and its contents.
    frame += std::string(2, '\0') + apic;
    std::string tag = "ID3";
    tag += std::string("\x03\x00\x00", 3);
    // Unlike the frame's size, the tag's size uses only 7 bits of each byte, so 200 would be
    // written 00 00 01 48. It leaves out the tag's own 10-byte header: here it is the 10-byte
    // frame header plus 82, or 92. A wrong value would make a reader look for the MP3 data in the
    // wrong place.
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<char>((frame.size() >> shift) & 0x7f));
    tag += frame;
    const std::string withCover = dir.Path("cover.mp3");
    WriteBytes(withCover, tag + ReadBytes(plain));

    const PcmBuffer pcm = DecodeFile(withCover);
    EXPECT_EQ(pcm.sampleRate, 44100);
    EXPECT_EQ(pcm.channels, 2);
    // The cover must not add to or replace the audio, so the length stays within the tolerance
    // used for a plain MP3.
    EXPECT_NEAR(static_cast<double>(pcm.frames()), 44100.0, 1152.0);
    EXPECT_NEAR(MiddleRms(pcm, 0), kAmplitude / std::sqrt(2.0), 0.02);
}

// ---- ConvertPcm ----------------------------------------------------------------------------

struct ConvertCase {
    int fromRate, fromChannels, toRate, toChannels;
};

class Convert : public ::testing::TestWithParam<ConvertCase> {};

// Converts half a second in memory with no file or encoder involved, so the tolerances are tighter
// than in the round trips: 2 frames, 0.005 in level and 1 Hz.
TEST_P(Convert, KeepsLengthToneAndLevel) {
    const ConvertCase c = GetParam();
    const PcmBuffer in = MakeSine(c.fromRate, c.fromChannels, c.fromRate / 2);
    const PcmBuffer out = ConvertPcm(in, c.toRate, c.toChannels);
    EXPECT_EQ(out.sampleRate, c.toRate);
    EXPECT_EQ(out.channels, c.toChannels);
    EXPECT_LE(std::llabs(out.frames() - c.toRate / 2), 2);
    for (int ch = 0; ch < out.channels; ++ch) {
        // Each output channel is held to the source's level, so folding stereo to mono may not
        // double it and spreading mono to stereo may not halve it.
        EXPECT_NEAR(MiddleRms(out, ch), kAmplitude / std::sqrt(2.0), 0.005);
        EXPECT_NEAR(MiddleFrequency(out, ch), kToneHz, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndLayouts, Convert,
                         ::testing::Values(ConvertCase{44100, 2, 8000, 1}, ConvertCase{8000, 1, 48000, 2},
                                           ConvertCase{22050, 2, 44100, 2}, ConvertCase{48000, 1, 44100, 1},
                                           ConvertCase{44100, 1, 44100, 2}, ConvertCase{96000, 2, 22050, 2}),
                         [](const auto& info) {
                             // Builds names such as 44100x2_to_8000x1, with the rate first and the
                             // channel count after it.
                             const ConvertCase& c = info.param;
                             return std::to_string(c.fromRate) + "x" + std::to_string(c.fromChannels) + "_to_" +
                                    std::to_string(c.toRate) + "x" + std::to_string(c.toChannels);
                         });

TEST(ConvertPcmLimits, EmptyStaysEmptyAndBadLayoutsAreErrors) {
    // Empty input is a valid conversion with an empty result, while the two calls below have valid
    // input and fail on the requested layout: 3 channels, then a rate of 0.
    EXPECT_EQ(ConvertPcm(MakeSine(44100, 2, 0), 8000, 1).frames(), 0);
    EXPECT_THROW(ConvertPcm(MakeSine(44100, 2, 100), 8000, 3), AudioError);
    EXPECT_THROW(ConvertPcm(MakeSine(44100, 2, 100), 0, 2), AudioError);
}

}  // namespace
}  // namespace sonavel
