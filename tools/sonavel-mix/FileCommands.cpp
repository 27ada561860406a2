// `info` and `convert`: load a file into an audio editor, report on it or save it in another format.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "ProcessingOptions.h"
#include "ToolSupport.h"
#include "audio/AudioTypes.h"
#include "codec/AudioStream.h"
#include "codec/Codec.h"
#include "engine/AudioEditor.h"
#include "workspace/ScratchFolder.h"

namespace {

using sonavel::FileFormat;

// Runs body and turns any failure into one line on stderr and status 1; subject names the files
// for a failure that does not name them itself (a lack of memory).
template <typename Body>
int Guarded(const std::string& subject, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sonavel-mix: there is not enough memory to %s\n", subject.c_str());
    } catch (const std::exception& e) {
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        std::fprintf(stderr, "sonavel-mix: %s\n", message.c_str());
    }
    return 1;
}

bool FormatFromName(const std::string& name, FileFormat* format, std::string* extension) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    *extension = name.substr(dot);
    std::string lower = *extension;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == ".wav")
        *format = FileFormat::Wav;
    else if (lower == ".mp3")
        *format = FileFormat::Mp3;
    else if (lower == ".wma")
        *format = FileFormat::Wma;
    else if (lower == ".vox")
        *format = FileFormat::Vox;
    else
        return false;
    return true;
}

// A plain conversion, block by block from the decoder to the encoder: memory stays small for a
// song of any length.
int StreamConversion(const std::string& in, const std::string& out, FileFormat format) {
    sonavel::AudioReader reader(in);
    sonavel::SaveOptions options;
    // The song's own title and artist travel into an MP3 or WMA.
    options.tags = reader.Report().tags;
    options.refuseEmpty = true;
    auto warnOfDamage = [&] { sonavel::mixtool::WarnOfDamage(in, reader.Report().Warning()); };
    try {
        sonavel::EncodeStream(
            out, reader.SampleRate(), reader.Channels(),
            [&reader](int16_t* block, int64_t maxFrames) { return reader.Read(block, maxFrames); }, format, options);
    } catch (const sonavel::AudioError& e) {
        warnOfDamage();
        if (e.Kind() == sonavel::ErrorKind::NothingToSave && reader.FramesRead() == 0) {
            sonavel::mixtool::RefuseEmpty(out, "\"" + in + "\" holds no audio");
        }
        throw;
    }
    warnOfDamage();
    return 0;
}

// A conversion with the key shift or the vocal reduction: the song is copied into the temporary
// folder as it is decoded, rendered there pass by pass (the key shift studies the whole song before
// it renders), and the render encoded block by block. Neither the song nor its render is held.
int ProcessedConversion(const std::string& in, const std::string& out, FileFormat format,
                        const sonavel::cli::ProcessingOptions& processing) {
    // Named after this run's process, so that the next run can remove it should this one be killed.
    const sonavel::ScratchFolder work(QStringLiteral("sonavel-mix"));
    if (!work.IsValid()) throw sonavel::AudioError("Cannot convert: " + work.ErrorText().toStdString());
    const std::string scratch = work.Path().toStdString();
    auto inScratchTerms = [&](const sonavel::AudioError& e) {
        return sonavel::mixtool::ScratchFailure(e, scratch, out, "Cannot save", "the conversion's");
    };
    sonavel::AudioReader reader(in);
    sonavel::SaveOptions options;
    // The song's own title and artist travel into an MP3 or WMA.
    options.tags = reader.Report().tags;
    options.refuseEmpty = true;
    // The song's damage is told once it is read, before what the render has to say.
    auto read = [&reader, &in](int16_t* block, int64_t maxFrames) {
        const int64_t got = reader.Read(block, maxFrames);
        if (got == 0) sonavel::mixtool::WarnOfDamage(in, reader.Report().Warning());
        return got;
    };
    std::unique_ptr<sonavel::dsp::StagedClipRender> rendered;
    try {
        rendered = sonavel::cli::ProcessClip(read, reader.SampleRate(), reader.Channels(), processing, scratch);
    } catch (const sonavel::AudioError& e) {
        throw inScratchTerms(e);
    }
    if (rendered->Frames() == 0) sonavel::mixtool::RefuseEmpty(out, "\"" + in + "\" holds no audio");
    try {
        sonavel::EncodeStream(out, rendered->SampleRate(), rendered->Channels(), rendered->Open(), format, options);
    } catch (const sonavel::AudioError& e) {
        throw inScratchTerms(e);
    }
    return 0;
}

}  // namespace

int RunInfoCommand(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("sonavel-mix info: usage: sonavel-mix info FILE\n", stderr);
        return kExitUsage;
    }
    const std::string in = argv[1];
    return Guarded("read \"" + in + "\"", [&] {
        // From the header where the format tells it; the audio is never held.
        sonavel::LoadReport report;
        const sonavel::AudioFacts facts = sonavel::ProbeFile(in, &report);
        sonavel::mixtool::WarnOfDamage(in, report.Warning());
        if (facts.fileChannels == facts.channels) {
            std::printf("rate %d\nchannels %d\n", facts.sampleRate, facts.fileChannels);
        } else {
            std::printf("rate %d\nchannels %d (mixed to %d)\n", facts.sampleRate, facts.fileChannels, facts.channels);
        }
        std::printf("samples %lld\nms %lld\n", static_cast<long long>(facts.frames),
                    static_cast<long long>(facts.frames * 1000 / facts.sampleRate));
        // Tags only where the song has them.
        if (!report.tags.title.empty()) std::printf("title %s\n", report.tags.title.c_str());
        if (!report.tags.artist.empty()) std::printf("artist %s\n", report.tags.artist.c_str());
        if (!report.tags.comment.empty()) std::printf("comment %s\n", report.tags.comment.c_str());
        return 0;
    });
}

int RunConvertCommand(int argc, char** argv) {
    sonavel::cli::ProcessingOptions processing;
    std::vector<char*> args;
    try {
        args = sonavel::cli::TakeProcessingOptions(argc, argv, false, &processing);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix: %s\n", e.what());
        return kExitUsage;
    }
    argc = int(args.size());
    argv = args.data();
    if (argc != 3) {
        std::fputs(
            "sonavel-mix convert: usage: sonavel-mix convert IN OUT [--key N] [--reduce-vocals] [--verbose]   (OUT "
            "ends in .wav, .mp3, .wma or .vox)\n",
            stderr);
        return kExitUsage;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];
    FileFormat format{};
    std::string extension;
    if (!FormatFromName(out, &format, &extension)) {
        std::fprintf(stderr, "sonavel-mix: Cannot save \"%s\": unknown file type%s%s (use .wav, .mp3, .wma or .vox)\n",
                     out.c_str(), extension.empty() ? "" : " ", extension.c_str());
        return kExitUsage;
    }
    return Guarded("convert \"" + in + "\" into \"" + out + "\"", [&] {
        // Before any work: the save would replace the input while it is still needed.
        sonavel::mixtool::RefuseSameFile(in, out);
        if (!processing.ChangesClip()) return StreamConversion(in, out, format);
        return ProcessedConversion(in, out, format, processing);
    });
}
