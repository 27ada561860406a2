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
#include "codec/Codec.h"
#include "engine/AudioEditor.h"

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

}  // namespace

int RunInfoCommand(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: sonavel-mix info FILE\n", stderr);
        return 1;
    }
    const std::string in = argv[1];
    return Guarded("read \"" + in + "\"", [&] {
        const auto hub = sonavel::mixtool::OfflineHub();
        sonavel::AudioEditor editor(*hub);
        editor.Load(in);
        sonavel::mixtool::WarnOfDamage(in, editor);
        const int32_t samples = editor.Position.Length();
        std::printf("rate %d\nchannels %d\nsamples %d\nms %d\n", editor.SampleRate(), editor.Channels(), samples,
                    editor.Position.SamplesToMs(samples));
        // Tags only where the song has them.
        if (!editor.Tags().title.empty()) std::printf("title %s\n", editor.Tags().title.c_str());
        if (!editor.Tags().artist.empty()) std::printf("artist %s\n", editor.Tags().artist.c_str());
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
        return 1;
    }
    argc = int(args.size());
    argv = args.data();
    if (argc != 3) {
        std::fputs(
            "usage: sonavel-mix convert IN OUT [--key N] [--reduce-vocals]   (OUT ends in .wav, .mp3, .wma or .vox)\n",
            stderr);
        return 1;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];
    return Guarded("convert \"" + in + "\" into \"" + out + "\"", [&] {
        FileFormat format{};
        std::string extension;
        if (!FormatFromName(out, &format, &extension)) {
            std::fprintf(stderr,
                         "sonavel-mix: Cannot save \"%s\": unknown file type%s%s (use .wav, .mp3, .wma or .vox)\n",
                         out.c_str(), extension.empty() ? "" : " ", extension.c_str());
            return 1;
        }
        // Before any work: the save would replace the input while it is still needed.
        sonavel::mixtool::RefuseSameFile(in, out);
        const auto hub = sonavel::mixtool::OfflineHub();
        sonavel::AudioEditor editor(*hub);
        editor.Load(in);
        sonavel::mixtool::WarnOfDamage(in, editor);
        if (editor.FramesToSave(false) == 0) {
            sonavel::mixtool::RefuseEmpty(out, "\"" + in + "\" holds no audio");
        }
        // The song's own title and artist travel into an MP3 or WMA.
        sonavel::SaveOptions options;
        options.tags = editor.Tags();
        options.refuseEmpty = true;
        if (processing.ChangesClip()) {
            const auto processed =
                sonavel::cli::ProcessClip(editor.Content(), 0, editor.Content().frames(), processing);
            sonavel::EncodeFile(out, *processed, 0, processed->frames(), format, options);
            return 0;
        }
        editor.Save(out, format, options);
        return 0;
    });
}
