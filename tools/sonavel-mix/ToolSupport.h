// What the subcommands of sonavel-mix share: the offline hub, same-file checks, empty results, damaged inputs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"

namespace sonavel::mixtool {

// The tool's editors load, mix and save; they never play or record, so their hub runs on a
// virtual sound card that nothing drives.
inline std::unique_ptr<AudioHub> OfflineHub() { return std::make_unique<AudioHub>(std::make_unique<VirtualDevice>()); }

// Throws when out is the same file as in (the same inode, or the same path once resolved):
// writing it would destroy an input before the work is done.
inline void RefuseSameFile(const std::string& in, const std::string& out) {
    if (IsSameFile(in, out)) {
        AudioErrorInfo info{ErrorKind::SameFile,
                            FileAction::Save,
                            out,
                            "it is the input file \"" + in + "\" itself; choose another name for the result",
                            {}};
        info.message = "Cannot save \"" + out + "\": " + info.reason;
        throw AudioError(info);
    }
}

// Throws the error for a result of no audio, with why there is none.
[[noreturn]] inline void RefuseEmpty(const std::string& out, const std::string& why) {
    AudioErrorInfo info{ErrorKind::NothingToSave,
                        FileAction::Save,
                        out,
                        "there is no audio to save (" + why + "); no file was written",
                        {}};
    info.message = "Cannot save \"" + out + "\": " + info.reason;
    throw AudioError(info);
}

// A failure in the tool's own working files in the folder scratch, told in the user's terms: the
// output out that could not be made and what went wrong, not the name of a file the user never
// chose. Other failures are returned as they are. lead: "Cannot mix into"; owner: "the mix's".
inline AudioError ScratchFailure(const AudioError& e, const std::string& scratch, const std::string& out,
                                 const std::string& lead, const std::string& owner) {
    const bool inScratch = e.File().rfind(scratch, 0) == 0;
    if (!inScratch && std::string(e.what()).find(scratch) == std::string::npos) return e;
    std::string reason = inScratch ? e.Reason() : std::string();
    if (reason.empty() || reason.find(scratch) != std::string::npos) reason = "they could not be written or read";
    const std::string wrapped = "writing failed (";
    if (reason.rfind(wrapped, 0) == 0 && reason.back() == ')') {
        reason = reason.substr(wrapped.size(), reason.size() - wrapped.size() - 1);
    }
    AudioErrorInfo info{e.Kind(),
                        FileAction::Save,
                        out,
                        owner + " working files in the temporary folder failed: " + reason + "; no file was written",
                        {}};
    info.message = lead + " \"" + out + "\": " + info.reason;
    return AudioError(info);
}

// One warning line on stderr when the file just read was damaged or cut (warning: what its load report says of
// it, empty when whole).
inline void WarnOfDamage(const std::string& path, const std::string& warning) {
    if (!warning.empty()) std::fprintf(stderr, "sonavel-mix: warning: \"%s\" is %s\n", path.c_str(), warning.c_str());
}
inline void WarnOfDamage(const std::string& path, const AudioEditor& editor) {
    WarnOfDamage(path, editor.LoadWarning());
}

}  // namespace sonavel::mixtool
