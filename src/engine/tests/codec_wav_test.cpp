// WAV files of every common shape load and mix alike, whether read directly or by FFmpeg.
#include <cstring>
#include <fstream>

#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char(value >> (8 * i)));
}

void PutChunk(std::string& out, const char* id, const std::string& body, uint32_t claimedSize) {
    out.append(id, 4);
    PutLe(out, claimedSize, 4);
    out += body;
    if (body.size() % 2 != 0) out.push_back('\0');
}

struct WavShape {
    const char* name = nullptr;
    int formatTag = 1;
    int bits = 16;
    int fmtExtraBytes = -1;        // -1: a 16-byte fmt chunk; else cbSize and that many bytes follow
    bool chunkBeforeData = false;  // an odd-sized LIST chunk between fmt and data
    int dataClaimExtra = 0;        // bytes the data chunk claims beyond what follows it
    int trailingBytes = 0;         // a partial frame after the last whole one
};

// Frame f of 300 holds 100 * f - 15000 left and its negation right, in the shape's sample format.
constexpr int kFrames = 300;
int16_t Expected(int64_t f, int c) { return int16_t(c == 0 ? 100 * f - 15000 : 15000 - 100 * f); }

std::string MakeWav(const WavShape& shape) {
    const int channels = 2, rate = 44100, bytes = shape.bits / 8;
    std::string data;
    for (int f = 0; f < kFrames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const int32_t value = Expected(f, c);
            if (shape.bits == 24) PutLe(data, uint32_t(value * 256), 3);
            if (shape.bits == 16) PutLe(data, uint16_t(value), 2);
        }
    }
    data.append(size_t(shape.trailingBytes), '\x7f');
    std::string fmt;
    PutLe(fmt, uint32_t(shape.formatTag), 2);
    PutLe(fmt, channels, 2);
    PutLe(fmt, rate, 4);
    PutLe(fmt, uint32_t(rate * channels * bytes), 4);
    PutLe(fmt, uint32_t(channels * bytes), 2);
    PutLe(fmt, uint32_t(shape.bits), 2);
    if (shape.fmtExtraBytes >= 0) {
        PutLe(fmt, uint32_t(shape.fmtExtraBytes), 2);
        if (shape.formatTag == 0xFFFE) {
            PutLe(fmt, uint32_t(shape.bits), 2);  // valid bits
            PutLe(fmt, 3, 4);                     // front left and right
            // The PCM sub-format GUID.
            const unsigned char guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            fmt.append(reinterpret_cast<const char*>(guid), 16);
        } else {
            fmt.append(size_t(shape.fmtExtraBytes), '\0');
        }
    }
    std::string body = "WAVE";
    PutChunk(body, "fmt ", fmt, uint32_t(fmt.size()));
    if (shape.chunkBeforeData) PutChunk(body, "LIST", "INFOsoft", 7);  // odd size: a pad byte follows
    PutChunk(body, "data", data, uint32_t(data.size() + size_t(shape.dataClaimExtra)));
    std::string file = "RIFF";
    PutLe(file, uint32_t(body.size()), 4);
    return file + body;
}

TEST(PlainWav, EveryShapeLoadsAndMixesToTheSameSamples) {
    const WavShape shapes[] = {
        {"canonical"},
        {"fmt with an empty extension", 1, 16, 0},
        {"odd-sized chunk before the data", 1, 16, -1, true},
        {"partial frame at the end", 1, 16, -1, false, 0, 3},
        {"data claims more than the file holds", 1, 16, -1, false, 4000},
        {"24-bit", 1, 24},
        {"extensible 16-bit", 0xFFFE, 16, 22},
    };
    ScratchDir dir;
    VirtualHub vhub;
    AudioEditor editor(vhub.hub);
    for (const WavShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string path = dir.File("shape.wav");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << MakeWav(shape);

        editor.Load(path);
        ASSERT_EQ(editor.SampleRate(), 44100);
        ASSERT_EQ(editor.Channels(), 2);
        ASSERT_EQ(editor.Position.Length(), kFrames);
        for (int64_t f = 0; f < kFrames; ++f) {
            ASSERT_EQ(editor.Content().samples[size_t(2 * f)], Expected(f, 0)) << "frame " << f;
            ASSERT_EQ(editor.Content().samples[size_t(2 * f + 1)], Expected(f, 1)) << "frame " << f;
        }

        // Into 441 frames of silence from frame 50 at half level: cut at the selection's end.
        editor.NewFile(44100, 2);
        editor.Effects.InsertSilence(10);
        for (int16_t v : editor.Content().samples) ASSERT_EQ(v, 0);
        editor.Position.Select(50, 150);
        editor.MixFromFile(100.0, path, 50.0);
        ASSERT_EQ(editor.Position.Length(), 441);
        for (int64_t f = 0; f < 441; ++f) {
            for (int c = 0; c < 2; ++c) {
                const int16_t got = editor.Content().samples[size_t(2 * f + c)];
                // Halves of even values are exact.
                const int expected = (f >= 50 && f < 150) ? Expected(f - 50, c) / 2 : 0;
                ASSERT_EQ(got, expected) << "frame " << f << " channel " << c;
            }
        }
    }
}

TEST(PlainWav, WholePercentLevelsRoundToNearestAndSaturate) {
    struct Case {
        int16_t present, source;
        double target, level;
        int16_t expected;
    };
    const Case cases[] = {
        {1000, 3, 100, 50, 1002},     // 1001.5: ties go to the even value
        {1000, 5, 100, 50, 1002},     // 1002.5
        {-1000, -3, 100, 50, -1002},  // -1001.5
        {7, 0, 50, 100, 4},           // 3.5
        {10, 1, 100, 33, 10},         // 10.33
        {10, 2, 100, 33, 11},         // 10.66
        {30000, 30000, 100, 100, 32767},
        {-30000, -30000, 100, 100, -32768},
        {20000, 20000, 150, 0, 30000},
        {1000, 1000, 100, 12.5, 1125},  // a fraction of a percent takes the general path
    };
    ScratchDir dir;
    VirtualHub vhub;
    AudioEditor editor(vhub.hub);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.present) + " + " + std::to_string(c.source) + " at " + std::to_string(c.level));
        const PcmBuffer one = testing::MakePcm(44100, 1, 4, [&](int64_t, int) { return c.source; });
        const std::string source = testing::WriteWav(dir, "source.wav", one);
        testing::LoadPcm(editor, dir, testing::MakePcm(44100, 1, 4, [&](int64_t, int) { return c.present; }));
        editor.Position.Select(0, 4);
        editor.MixFromFile(c.target, source, c.level);
        for (int16_t v : editor.Content().samples) ASSERT_EQ(v, c.expected);
    }
}

}  // namespace
}  // namespace sonavel
