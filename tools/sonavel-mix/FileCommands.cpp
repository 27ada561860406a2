// `info` and `convert`: load a file into an audio editor, report on it or save it in another format.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "ProcessingOptions.h"
#include "engine/AudioEditor.h"
#include "engine/AudioTypes.h"
#include "engine/Codec.h"

namespace {

using sonavel::FileFormat;

// Runs body and turns any failure into one line on stderr and status 1.
template <typename Body>
int Guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fputs("sonavel-mix: out of memory\n", stderr);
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
    return Guarded([&] {
        // The editor opens no sound device until something plays or records.
        sonavel::TAudioEditor2 editor;
        editor.LoadFromFile(argv[1]);
        const int32_t samples = editor.Position.Length();
        std::printf("rate %d\nchannels %d\nsamples %d\nms %d\n", editor.SampleRate(), editor.Channels(), samples,
                    editor.Position.SamplesToMs(samples));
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
    return Guarded([&] {
        const std::string out = argv[2];
        FileFormat format{};
        std::string extension;
        if (!FormatFromName(out, &format, &extension)) {
            std::fprintf(stderr,
                         "sonavel-mix: Cannot save \"%s\": unknown file type%s%s (use .wav, .mp3, .wma or .vox)\n",
                         out.c_str(), extension.empty() ? "" : " ", extension.c_str());
            return 1;
        }
        sonavel::TAudioEditor2 editor;
        editor.LoadFromFile(argv[1]);
        if (processing.ChangesClip()) {
            const auto processed =
                sonavel::cli::ProcessClip(editor.Content(), 0, editor.Content().frames(), processing);
            sonavel::EncodeFile(out, *processed, 0, processed->frames(), format);
            return 0;
        }
        editor.SaveToFile(out, /*selectionOnly=*/false, static_cast<int>(format));
        return 0;
    });
}
