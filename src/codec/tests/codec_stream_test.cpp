// Block-by-block reading and writing against whole-file decoding and encoding: the same audio, the same facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "CodecTestSupport.h"
#include "codec/AudioStream.h"
#include "codec/Codec.h"
#include "codec/Resample.h"

namespace sonavel {
namespace {

using codectest::MakeSine;
using codectest::ScratchDir;

// Holds the block-wise code to the results of the whole-file code. The first test writes an input
// in each source format, then converts it to each output twice, once from AudioReader through
// EncodeStream and once from DecodeFile through EncodeFile, and compares the two results after
// decoding. The second does the same for damage reports on a cut file and for refusing empty
// results. The last feeds FrameConverter blocks of mixed sizes and expects ConvertFrames' exact
// samples.
struct Input {
    const char* name;
    int rate;
    int channels;
    int64_t frames;
    FileFormat format;
};

// Sources of every reading path: plain WAVs (mono, stereo, odd rates), a compressed file
// through FFmpeg, a headerless VOX.
const Input kInputs[] = {
    {"stereo.wav", 44100, 2, 100003, FileFormat::Wav}, {"mono.wav", 22050, 1, 40001, FileFormat::Wav},
    {"song.mp3", 44100, 2, 70000, FileFormat::Mp3},    {"song.wma", 44100, 2, 50000, FileFormat::Wma},
    {"take.vox", 8000, 1, 12345, FileFormat::Vox},
};

const std::pair<const char*, FileFormat> kOutputs[] = {
    {"wav", FileFormat::Wav},
    {"mp3", FileFormat::Mp3},
    {"wma", FileFormat::Wma},
    {"vox", FileFormat::Vox},
};

TEST(AudioStream, StreamedConversionsDecodeToWhatWholeConversionsDo) {
    ScratchDir dir;
    for (const Input& input : kInputs) {
        const std::string in = dir.Path(input.name);
        const PcmBuffer source = MakeSine(input.rate, input.channels, input.frames);
        EncodeFile(in, source, 0, source.frames(), input.format);
        // The yardstick is the decoded file, not source, because lossy formats change the samples.
        const PcmBuffer whole = DecodeFile(in);

        LoadReport probed;
        const AudioFacts facts = ProbeFile(in, &probed);
        EXPECT_EQ(facts.frames, whole.frames()) << input.name;
        EXPECT_EQ(facts.sampleRate, whole.sampleRate) << input.name;
        EXPECT_EQ(facts.channels, whole.channels) << input.name;
        EXPECT_FALSE(probed.damaged) << input.name;

        for (const auto& [extension, format] : kOutputs) {
            SCOPED_TRACE(std::string(input.name) + " to " + extension);
            const std::string streamedPath = dir.Path(std::string("streamed.") + extension);
            const std::string wholePath = dir.Path(std::string("whole.") + extension);
            // Reading uses the reader up, so each output needs a fresh one.
            AudioReader reader(in);
            ASSERT_EQ(reader.SampleRate(), whole.sampleRate);
            ASSERT_EQ(reader.Channels(), whole.channels);
            const int64_t taken = EncodeStream(
                streamedPath, reader.SampleRate(), reader.Channels(),
                [&reader](int16_t* out, int64_t maxFrames) { return reader.Read(out, maxFrames); }, format);
            EXPECT_EQ(taken, whole.frames());
            EXPECT_FALSE(reader.Report().damaged);
            EncodeFile(wholePath, whole, 0, whole.frames(), format);
            const PcmBuffer a = DecodeFile(streamedPath);
            const PcmBuffer b = DecodeFile(wholePath);
            EXPECT_EQ(a.sampleRate, b.sampleRate);
            EXPECT_EQ(a.channels, b.channels);
            EXPECT_TRUE(a.samples == b.samples) << a.frames() << " frames against " << b.frames();
        }
    }
}

TEST(AudioStream, CutFilesAreReportedAsDamagedAndEmptyResultsLeaveNoFile) {
    ScratchDir dir;
    const PcmBuffer tone = MakeSine(44100, 2, 44100);
    const std::string full = dir.Path("full.wav");
    EncodeFile(full, tone, 0, tone.frames(), FileFormat::Wav);
    const std::string bytes = codectest::ReadBytes(full);
    const std::string cut = dir.Path("cut.wav");
    // Keeps the header and about a third of the audio, rounded down to whole 4-byte stereo frames.
    // With a 44-byte header the file has 176444 bytes; a third is 58814, rounded to 58812, or
    // 14703 frames.
    codectest::WriteBytes(cut, bytes.substr(0, 44 + bytes.size() / 3 / 4 * 4));

    LoadReport decoded;
    const PcmBuffer whole = DecodeFile(cut, &decoded);
    LoadReport probed;
    const AudioFacts facts = ProbeFile(cut, &probed);
    AudioReader reader(cut);
    std::vector<int16_t> block(size_t{4096} * 2);
    int64_t frames = 0;
    while (const int64_t got = reader.Read(block.data(), 4096)) frames += got;
    // as_const gives the list's pointers one common type, which the deduction of a braced list
    // requires.
    for (const LoadReport* report : {&std::as_const(decoded), &std::as_const(probed), &reader.Report()}) {
        EXPECT_TRUE(report->damaged);
        // The length of the uncut file, 44100 frames at 44100 Hz, not of what is left.
        EXPECT_EQ(report->expectedMs, 1000);
        EXPECT_EQ(report->Warning(), decoded.Warning());
    }
    EXPECT_EQ(frames, whole.frames());
    EXPECT_EQ(facts.frames, whole.frames());

    // Nothing at all, and a clip too short to leave one sample at 8000 Hz: refused, no file.
    SaveOptions refuse;
    refuse.refuseEmpty = true;
    const PcmBuffer blip = MakeSine(44100, 2, 88);
    for (const int64_t available : {int64_t{0}, blip.frames()}) {
        for (const auto& [extension, format] : kOutputs) {
            // The 88 frames come to nothing just in VOX, which is converted to 8000 Hz; the other
            // formats would have audio to save.
            if (available > 0 && format != FileFormat::Vox) continue;
            const std::string out = dir.Path(std::string("empty.") + extension);
            int64_t given = 0;
            try {
                EncodeStream(
                    out, 44100, 2,
                    [&](int16_t* to, int64_t maxFrames) {
                        // Gives 0 once everything is handed over, which ends the stream; with
                        // nothing available that is the very first call.
                        const int64_t n = std::min(maxFrames, available - given);
                        std::copy_n(blip.samples.begin() + given * 2, n * 2, to);
                        given += n;
                        return n;
                    },
                    format, refuse);
                ADD_FAILURE() << extension << ": " << available << " frames were saved";
            } catch (const AudioError& e) {
                EXPECT_EQ(e.Kind(), ErrorKind::NothingToSave) << e.what();
            }
            EXPECT_FALSE(codectest::fs::exists(out)) << extension;
        }
    }
}

}  // namespace
}  // namespace sonavel

namespace sonavel {
namespace {

// The converter fed block by block (sizes cycled) gives ConvertFrames' output to the sample.
TEST(FrameConverterTest, BlocksOfAnySizeConvertAsTheWholeDoes) {
    const struct {
        int inRate, inChannels, outRate, outChannels;
        int64_t frames;
    } cases[] = {{22050, 1, 44100, 2, 40000}, {48000, 2, 44100, 2, 3 * 16384}, {44100, 2, 8000, 1, 20001}};
    // Sizes just under and over 16384, a tiny one and a very large one put the block borders at
    // uneven places.
    const std::vector<std::vector<int64_t>> blockings = {{1000}, {16384}, {7, 16383, 16385, 40000}};
    for (const auto& c : cases) {
        std::vector<int16_t> in(size_t(c.frames * c.inChannels));
        // A fixed pattern from -10000 to 9999 that jumps between neighbours, so a lost or shifted
        // sample shows up.
        for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t((i * 7919) % 20000 - 10000);
        const PcmBuffer whole =
            codec::ConvertFrames(in.data(), c.frames, c.inRate, c.inChannels, c.outRate, c.outChannels);
        for (const auto& blocks : blockings) {
            codec::FrameConverter converter(c.inRate, c.inChannels, c.outRate, c.outChannels);
            std::vector<int16_t> out;
            for (int64_t at = 0, b = 0; at < c.frames; ++b) {
                // The last block is cut to what remains: with 20001 frames, blocks of 7 and 16383
                // leave 3611, so the third is 3611 and not 16385.
                const int64_t n = std::min(blocks[size_t(b) % blocks.size()], c.frames - at);
                converter.Put(in.data() + at * c.inChannels, n, out);
                at += n;
            }
            // Comes once, after the last Put; the output is compared as a whole only after this
            // call.
            converter.Finish(out);
            EXPECT_EQ(out, whole.samples) << c.inRate << " Hz to " << c.outRate << " Hz, blocks of " << blocks[0];
        }
    }
}

}  // namespace
}  // namespace sonavel
