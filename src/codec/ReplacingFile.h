// A file written beside its target and put in place only when complete.
#pragma once

#include <string>

namespace sonavel::codec {

// A file written beside its target and put in place by Commit(), the way careful editors save:
//   - a link is followed: the file it leads to is the one replaced, in that file's folder;
//   - a target that is write-protected, or not a regular file (folder, pipe, device), is refused;
//   - the new file keeps the old one's permissions (and owner and group where the system allows);
//   - data and folder are flushed to the disk around the final rename, so that a power loss
//     leaves the old file or the new one, never an empty one;
//   - where the file system can, the new file has no name at all until it is complete
//     (O_TMPFILE), so a killed save leaves nothing behind; elsewhere it is a hidden file
//     ".NAME.saving-XXXXXXXX" whose name is cut to fit the file system's limit.
// Until Commit the target is untouched; a writer that is never committed leaves no file.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& targetUtf8);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Where the writer writes (UTF-8): a path that opens the unnamed file, or the hidden one.
    const std::string& TempPath() const { return tempUtf8_; }
    // The target as the caller named it (what messages show).
    const std::string& Target() const { return targetUtf8_; }
    void Commit();

    // Tests only: whether unnamed temporary files are tried at all (true by default), so that
    // the hidden-file path can be checked on file systems that have both.
    static void UseUnnamedFiles(bool use);

private:
    void CreateTemp();
    std::string HiddenName() const;

    std::string targetUtf8_;
    std::string realUtf8_;  // the file finally replaced, after links
    std::string dirUtf8_;   // its folder
    std::string tempUtf8_;
    int fd_ = -1;           // the temporary file, open until the end
    bool unnamed_ = false;  // an O_TMPFILE that gets its name only at Commit
    bool existed_ = false;
    unsigned oldMode_ = 0;
    unsigned oldUid_ = 0;
    unsigned oldGid_ = 0;
    bool committed_ = false;
};

}  // namespace sonavel::codec
