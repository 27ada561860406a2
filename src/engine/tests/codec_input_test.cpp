// Unusual and damaged inputs: formats taken, damage reported, one clear sentence per failure, song tags.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "codec/Codec.h"
#include "codec/tests/CodecTestSupport.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"

namespace sonavel {
namespace {

using namespace codectest;

// A Sun/NeXT .au file of 16-bit samples: a container only FFmpeg reads.
std::string AuBytes(uint32_t rate, uint32_t channels, uint32_t frames) {
    // The header is six 32-bit words: the magic, the offset of the samples, their size in bytes,
    // the encoding, the rate and the channels. The offset is 24 because 6 * 4 bytes come before
    // the first sample.
    std::string out = ".snd";
    // Highest byte first, whatever the machine's own order: 44100 (0xAC44) goes out as 00 00 AC
    // 44.
    auto putBe = [&out](uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const uint32_t bytes = frames * channels * 2;
    putBe(24);
    putBe(bytes);
    putBe(3);  // 16-bit linear PCM
    putBe(rate);
    putBe(channels);
    // Both bytes of a sample are equal, so the samples read the same in either byte order.
    out.append(bytes, '\x10');
    return out;
}

// PcmWavReader takes 16-bit files of one or two channels up to 384000 Hz. Wav24, Au and the Wav16
// rows beyond those bounds are refused there and need the general decoder, so the table reaches
// both paths.
enum class Container { Wav16, Wav24, Au };

// One row of the table: taken means DecodeFile must return the samples, otherwise it must throw an
// Unsupported error. The rates stay within an int, as the casts below need; the largest is
// 1000000000.
struct FormatCase {
    Container container;
    int64_t rate;
    int channels;
    bool taken;
};

// Every reading path takes the same range, about 1 kHz to 768 kHz and 1 to 32 channels.
TEST(FormatLimits, TheSameOnEveryPath) {
    // Wav16 pins the limits from both sides: 999 and 1000 Hz, 768000 and 768001 Hz, 32 and 33
    // channels. The other containers use looser values around the same limits.
    const FormatCase cases[] = {
        {Container::Wav16, 1, 2, false},         {Container::Wav16, 999, 1, false},
        {Container::Wav16, 1000, 1, true},       {Container::Wav16, 768000, 2, true},
        {Container::Wav16, 768001, 2, false},    {Container::Wav16, 1000000000, 2, false},
        {Container::Wav16, 44100, 32, true},     {Container::Wav16, 44100, 33, false},
        {Container::Wav16, 44100, 65535, false}, {Container::Wav24, 1, 2, false},
        {Container::Wav24, 1000, 2, true},       {Container::Wav24, 768000, 6, true},
        {Container::Wav24, 800000, 2, false},    {Container::Wav24, 44100, 32, true},
        {Container::Wav24, 44100, 40, false},    {Container::Au, 1, 2, false},
        {Container::Au, 1000, 1, true},          {Container::Au, 768000, 2, true},
        {Container::Au, 1000000000, 2, false},   {Container::Au, 44100, 24, true},
        {Container::Au, 44100, 40, false},       {Container::Au, 44100, 65535, false},
    };
    ScratchDir dir;
    for (const FormatCase& c : cases) {
        const char* kind = c.container == Container::Wav16 ? "wav16" : c.container == Container::Wav24 ? "wav24" : "au";
        // Gives each row a file of its own, such as wav16-999Hz-1ch.wav, and a text to look for in
        // the error message.
        const std::string name = std::string(kind) + "-" + std::to_string(c.rate) + "Hz-" + std::to_string(c.channels) +
                                 "ch." + (c.container == Container::Au ? "au" : "wav");
        SCOPED_TRACE(name);
        // At 65535 channels a 16-bit frame takes 131070 bytes, so 500 frames would make a file of
        // about 65 MB; two frames make 262140 bytes.
        const uint32_t frames = c.channels > 100 ? 2 : 500;
        const std::string path = dir.Path(name);
        if (c.container == Container::Au) {
            WriteBytes(path, AuBytes(static_cast<uint32_t>(c.rate), static_cast<uint32_t>(c.channels), frames));
        } else {
            WriteBytes(path, WavBytes(static_cast<int>(c.rate), c.channels,
                                      c.container == Container::Wav16 ? WavSample::S16 : WavSample::S24, frames));
        }
        // Either outcome is checked against taken, and the EXPECT macros do not stop the loop, so
        // one wrong row does not hide the rows after it.
        try {
            const PcmBuffer pcm = DecodeFile(path);
            EXPECT_TRUE(c.taken) << "loaded";
            EXPECT_EQ(pcm.sampleRate, c.rate);
            // Mono stays mono; anything wider comes back as stereo, so the 6, 24 and 32 channel
            // rows expect 2.
            EXPECT_EQ(pcm.channels, c.channels == 1 ? 1 : 2);
            // Mixing down the channels must not change the length, and the file's own rate is
            // kept, so the frame count is the one written.
            EXPECT_EQ(pcm.frames(), frames);
        } catch (const AudioError& e) {
            EXPECT_FALSE(c.taken) << e.what();
            EXPECT_EQ(e.Kind(), ErrorKind::Unsupported) << e.what();
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("not supported"), std::string::npos) << e.what();
        }
    }
}

// A file whose header promises more than it holds loads what there is, and says so.
TEST(DamagedInput, LoadsWhatDecodesAndReportsIt) {
    ScratchDir dir;
    const PcmBuffer song = MakeSine(44100, 2, 66150);  // 1500 ms
    const std::string wav = WavBytes(44100, 2, WavSample::S16, 66150);
    const std::string wav24 = WavBytes(44100, 2, WavSample::S24, 66150);
    // Encodes the whole song to disk and hands back the file's bytes, so that the cases can cut
    // them in memory.
    auto encoded = [&](FileFormat format, const char* name) {
        EncodeFile(dir.Path(name), song, 0, song.frames(), format);
        return ReadBytes(dir.Path(name));
    };
    const std::string mp3 = encoded(FileFormat::Mp3, "whole.mp3");
    const std::string wma = encoded(FileFormat::Wma, "whole.wma");
    std::string streamed = wav;
    // Bytes 40 to 43 hold the data chunk's size in the 44-byte header. With 0xFFFFFFFF there,
    // PcmWavReader::Open finds more promised than the file holds and returns false; the general
    // decoder must then load all 1500 ms without calling the file damaged.
    for (int i = 40; i < 44; ++i) streamed[i] = '\xff';  // a recorder that never wrote the size

    struct Case {
        const char* name;
        std::string bytes;
        bool damaged;
        int64_t decodedMs;   // about
        int64_t expectedMs;  // -1: not checked
    };
    // The cuts keep the 44-byte header and half the samples: 66150 frames of 4 bytes are 264600,
    // so 132300 stay; at 6 bytes a frame, 198450 of 396900 stay. The 100-byte file has 56 bytes of
    // samples, 14 frames, which rounds down to 0 ms.
    const Case cases[] = {
        {"whole.wav", wav, false, 1500, -1},
        {"half.wav", wav.substr(0, 44 + 132300), true, 749, 1500},
        {"cut-to-100-bytes.wav", wav.substr(0, 100), true, 0, 1500},
        {"half-24bit.wav", wav24.substr(0, 44 + 198450), true, 749, 1500},
        {"streamed.wav", streamed, false, 1500, -1},
        {"whole.mp3", mp3, false, 1500, -1},
        {"half.mp3", mp3.substr(0, mp3.size() / 2), true, 750, 1500},
        {"whole.wma", wma, false, 1500, -1},
        {"half.wma", wma.substr(0, wma.size() / 2), true, 750, 1500},
    };
    AudioHub hub(std::make_unique<VirtualDevice>());
    AudioEditor editor(hub);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(std::string("in-") + c.name);
        WriteBytes(path, c.bytes);
        LoadReport report;
        // Each file is read twice, here with a report of its own and below through the editor, so
        // that the editor's warning can be compared with the report's.
        const PcmBuffer pcm = DecodeFile(path, &report);
        EXPECT_EQ(report.damaged, c.damaged);
        EXPECT_NEAR(static_cast<double>(report.decodedMs), static_cast<double>(c.decodedMs), 80.0);
        // Exact, unlike the check above: the report must count the frames really returned, rounded
        // down to whole milliseconds.
        EXPECT_EQ(report.decodedMs, pcm.frames() * 1000 / pcm.sampleRate);
        if (c.expectedMs >= 0) {
            // Lossy encoders add a frame or two of their own.
            EXPECT_NEAR(static_cast<double>(report.expectedMs), static_cast<double>(c.expectedMs), 100.0);
        }
        // The editor keeps the report of its last load for the window.
        editor.Load(path);
        EXPECT_EQ(editor.LoadWarning(), report.Warning());
        EXPECT_EQ(editor.LoadWarning().empty(), !c.damaged);
        if (c.damaged) {
            // rfind from position 0 can match only at the very start, so this tests for a prefix.
            EXPECT_EQ(editor.LoadWarning().rfind("damaged: decoded ", 0), 0u) << editor.LoadWarning();
        }
    }
    // 132300 bytes are 33075 frames, exactly 750 ms at 44100 Hz, so here the whole sentence can be
    // compared.
    editor.Load(dir.Path("in-half.wav"));
    EXPECT_EQ(editor.LoadWarning(), "damaged: decoded 750 of 1500 ms");
    // A new file must not inherit the warning of the file loaded before it.
    editor.NewFile(44100, 2);
    EXPECT_EQ(editor.LoadWarning(), "");
}

// make puts the bad input at path and may use the folder for helper files beside it; says is a
// piece of text the message must contain.
struct Unclear {
    const char* name;
    std::function<void(const ScratchDir&, const std::string& path)> make;
    ErrorKind kind;
    const char* says;
};

// Failures that used to surface as a library's words (or as the wrong words) are one sentence
// naming the file and the cause.
TEST(UnclearInput, IsOneSentenceNamingTheFileAndTheCause) {
    const Unclear cases[] = {
        {"loop.wav",
         [](const ScratchDir& d, const std::string& p) {
             // The two links point at each other. Their targets are relative, so they resolve
             // inside the scratch folder, and a link can be made before its target exists.
             fs::create_symlink("loop2.wav", p);
             fs::create_symlink("loop.wav", d.Path("loop2.wav"));
         },
         ErrorKind::NotFound, "circle"},
        {"dangling.wav", [](const ScratchDir&, const std::string& p) { fs::create_symlink("gone.wav", p); },
         ErrorKind::NotFound, "link to a file that does not exist"},
        {"channels-65535.wav",
         [](const ScratchDir&, const std::string& p) { WriteBytes(p, WavBytes(44100, 65535, WavSample::S16, 1)); },
         ErrorKind::Unsupported, "65535 channels are not supported"},
        {"fmt-damaged.wav",
         [](const ScratchDir&, const std::string& p) {
             // A fmt chunk that claims 60000 bytes and an extension of 65535.
             std::string bytes = WavBytes(44100, 2, WavSample::S16, 1000);
             // The 16 bytes of the valid format, found after the 12-byte RIFF header and the
             // 8-byte chunk head. They are kept intact so that only the sizes around them are
             // wrong.
             std::string fmt = bytes.substr(20, 16);
             std::string out = "RIFF";
             // The sizes add up to 64020, in agreement with the false fmt size, while the file is
             // only 4046 bytes long. PcmWavReader accepts the format, steps to offset 60020,
             // beyond the end, and returns false.
             PutLe(out, 4 + 8 + 60000 + 8 + 4000, 4);
             out += "WAVEfmt ";
             PutLe(out, 60000, 4);
             out += fmt;
             PutLe(out, 0xFFFF, 2);
             out += "data";
             PutLe(out, 4000, 4);
             out.append(4000, '\0');
             WriteBytes(p, out);
         },
         ErrorKind::NotAudio, "header is damaged"},
        {"header-only.wma",
         [](const ScratchDir& d, const std::string& p) {
             EncodeFile(d.Path("src.wma"), MakeSine(44100, 2, 44100), 0, 44100, FileFormat::Wma);
             WriteBytes(p, ReadBytes(d.Path("src.wma")).substr(0, 400));
         },
         ErrorKind::NotAudio, "damaged"},
        {"lyrics.mp3", [](const ScratchDir&, const std::string& p) { WriteBytes(p, "Verse one, chorus.\n"); },
         ErrorKind::NotAudio, "not an audio file"},
        {"empty.wma", [](const ScratchDir&, const std::string& p) { WriteBytes(p, ""); }, ErrorKind::NotAudio, "empty"},
        {"pipe.mp3", [](const ScratchDir&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         ErrorKind::NotRegularFile, "not an ordinary file"},
        {"folder.mp3", [](const ScratchDir&, const std::string& p) { fs::create_directory(p); },
         ErrorKind::NotRegularFile, "folder"},
        {"missing.mp3", [](const ScratchDir&, const std::string&) {}, ErrorKind::NotFound, "does not exist"},
    };
    // All cases share this folder, so their names and those of their helper files (loop2.wav,
    // src.wma) must differ.
    ScratchDir dir;
    for (const Unclear& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        c.make(dir, path);
        try {
            // Opening a pipe for reading normally waits for a writer, and pipe.mp3 has none: a
            // decoder that opened it before checking the file's type could hang here instead of
            // failing.
            DecodeFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const AudioError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.Kind(), c.kind) << message;
            EXPECT_EQ(e.Action(), FileAction::Open) << message;
            EXPECT_EQ(e.File(), path);
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_NE(message.find(e.Reason()), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// A song's own title and artist are read at load time, from ID3, ASF and RIFF INFO alike.
TEST(SongTags, SavedIntoMp3AndWmaAndReadBackWithWavInfoTags) {
    ScratchDir dir;
    const PcmBuffer pcm = MakeSine(44100, 2, 4410);
    SaveOptions options;
    // Text outside ASCII, so a tag written or read in the wrong encoding shows up as a difference.
    options.tags = {"月亮代表我的心 (我的演唱)", "邓丽君", {}};
    for (const char* name : {"tagged.mp3", "tagged.wma"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Path(name);
        EncodeFile(path, pcm, 0, pcm.frames(), std::string(name).ends_with("mp3") ? FileFormat::Mp3 : FileFormat::Wma,
                   options);
        LoadReport report;
        DecodeFile(path, &report);
        EXPECT_EQ(report.tags.title, options.tags.title);
        EXPECT_EQ(report.tags.artist, options.tags.artist);
    }
    // Without tags nothing is made up.
    EncodeFile(dir.Path("plain.mp3"), pcm, 0, pcm.frames(), FileFormat::Mp3);
    // A fresh report, so the tags of the files above cannot be mistaken for this one's.
    LoadReport plain;
    DecodeFile(dir.Path("plain.mp3"), &plain);
    EXPECT_EQ(plain.tags.title, "");
    EXPECT_EQ(plain.tags.artist, "");

    // RIFF INFO before or after the samples, in UTF-8 or Latin-1, on the direct and FFmpeg paths.
    auto info = [](const std::string& title, const std::string& artist) {
        std::string body = "INFO";
        for (const auto& [id, text] : {std::pair<const char*, std::string>{"INAM", title}, {"IART", artist}}) {
            body += id;
            // The terminating zero is part of the value and of its stored size. "Blue Moon" gives
            // 10 bytes and needs no padding; "The Singer" gives 11, stored as 11, and a padding
            // byte follows that the size leaves out.
            const std::string value = text + '\0';
            PutLe(body, value.size(), 4);
            body += value;
            if (value.size() % 2 != 0) body.push_back('\0');
        }
        std::string chunk = "LIST";
        PutLe(chunk, body.size(), 4);
        return chunk + body;
    };
    struct WavCase {
        const char* name;
        WavSample sample;
        bool infoFirst;
        std::string title, artist;  // as stored
        std::string expectTitle;
    };
    // In latin1.wav the lone byte E9 is not valid UTF-8, so it has to be read as Latin-1 and come
    // back as the two bytes C3 A9.
    const WavCase wavs[] = {
        {"after.wav", WavSample::S16, false, "Blue Moon", "The Singer", "Blue Moon"},
        {"before.wav", WavSample::S16, true, "Blue Moon", "The Singer", "Blue Moon"},
        {"latin1.wav", WavSample::S16, true, "Caf\xe9", "The Singer", "Caf\xc3\xa9"},
        {"after-24bit.wav", WavSample::S24, false, "Blue Moon", "The Singer", "Blue Moon"},
    };
    AudioHub hub(std::make_unique<VirtualDevice>());
    AudioEditor editor(hub);
    for (const WavCase& w : wavs) {
        SCOPED_TRACE(w.name);
        const std::string plainWav = WavBytes(44100, 2, w.sample, 441);
        std::string riff = plainWav.substr(12);  // "fmt " ... data
        if (w.infoFirst) {
            // 24 bytes are the fmt chunk, an 8-byte head and a 16-byte body, so the tags land
            // between the format and the samples.
            riff = riff.substr(0, 24) + info(w.title, w.artist) + riff.substr(24);
        } else {
            // PcmWavReader::Open returns at the data chunk, so its walk does not reach tags placed
            // here. The samples take an even number of bytes (1764 or 2646), so no padding is due
            // before the LIST chunk.
            riff += info(w.title, w.artist);
        }
        std::string file = "RIFF";
        PutLe(file, 4 + riff.size(), 4);
        file += "WAVE";
        file += riff;
        WriteBytes(dir.Path(w.name), file);
        editor.Load(dir.Path(w.name));
        // The tag chunk must not be taken for samples, wherever it lies.
        EXPECT_EQ(editor.Position.Length(), 441);
        EXPECT_EQ(editor.Tags().title, w.expectTitle);
        EXPECT_EQ(editor.Tags().artist, w.artist);
    }
    editor.CloseFile();
    EXPECT_EQ(editor.Tags().title, "");
}

// A module that cannot be loaded is one clear sentence, and not remembered: the next load tries again.
TEST(FfmpegModule, AFailedLoadIsClearAndTriedAgain) {
    // A fresh process for the child: nothing loaded yet.
    const std::string style = ::testing::FLAGS_gtest_death_test_style;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child runs the test from the top and makes a folder with another name, so the pattern
    // expected below names just the library file.
    ScratchDir dir;
    // Decoded by the module; made without it (the child runs this body again from the start).
    const std::string song = dir.Path("song-24bit.wav");
    WriteBytes(song, WavBytes(44100, 2, WavSample::S24, 4410));
    const std::string broken = dir.Path("libbroken.so");
    WriteBytes(broken, "not a library");
    // The child's own copy of the scratch folder goes with it (_exit runs no destructors).
    auto finish = [&dir](int status) {
        // With an error code remove_all does not throw for a file system error, so the child still
        // reaches _exit with its status.
        std::error_code ec;
        fs::remove_all(dir.Dir(), ec);
        _exit(status);
    };
    EXPECT_EXIT(
        {
            ::setenv("SONAVEL_FFMPEG_MODULE", broken.c_str(), 1);
            try {
                DecodeFile(song);
                // The statuses tell the failures apart: 1 when the song loads despite the broken
                // module, 2 for the wrong kind of error or file, 3 when the second try returns no
                // frames.
                finish(1);
            } catch (const AudioError& e) {
                // EXPECT_EXIT matches its pattern against what the child writes to stderr, so the
                // message has to be printed there.
                std::fprintf(stderr, "%s\n", e.what());
                if (e.Kind() != ErrorKind::ProgramIncomplete || e.File() != song) finish(2);
            }
            ::unsetenv("SONAVEL_FFMPEG_MODULE");
            finish(DecodeFile(song).frames() > 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "FFmpeg module .*libbroken.so.* cannot be loaded");
    ::testing::FLAGS_gtest_death_test_style = style;
}

// True asks for the selection and false for the whole content. An empty selection counts as 0
// frames and is not widened to the whole.
TEST(FramesToSave, IsTheSelectionOrTheWhole) {
    AudioHub hub(std::make_unique<VirtualDevice>());
    AudioEditor editor(hub);
    editor.NewFile(44100, 2);
    EXPECT_EQ(editor.FramesToSave(false), 0);
    // 100 ms at 44100 Hz are 4410 frames.
    editor.Effects.InsertSilence(100);
    EXPECT_EQ(editor.FramesToSave(true), 4410);
    editor.Position.Select(1000, 1000);
    EXPECT_EQ(editor.FramesToSave(true), 0);
    EXPECT_EQ(editor.FramesToSave(false), 4410);
    // The end is exclusive: 1000 to 1500 is 500 frames.
    editor.Position.Select(1000, 1500);
    EXPECT_EQ(editor.FramesToSave(true), 500);
}

}  // namespace
}  // namespace sonavel
