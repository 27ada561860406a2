// UltraStar song files, read line by line: headers first, then notes, line breaks and the end.
#include "pitch/UltraStarNotes.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sonavel::pitch {

namespace {

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + size_t(extra) >= s.size() && extra > 0) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
        }
        i += size_t(extra) + 1;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

[[noreturn]] void Fail(int lineNumber, const std::string& why) {
    throw NotesError("line " + std::to_string(lineNumber) + ": " + why);
}

double Number(std::string_view text, int lineNumber, const char* what) {
    std::string s(Trim(text));
    for (char& c : s) {
        if (c == ',') c = '.';
    }
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v)) {
        Fail(lineNumber, std::string("the ") + what + " \"" + s + "\" is not a number");
    }
    return v;
}

// Splits off the next field separated by spaces or tabs.
std::string_view NextField(std::string_view& rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

long Integer(std::string_view field, int lineNumber, const char* what) {
    const std::string s(field);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || end != s.c_str() + s.size() || errno != 0) {
        Fail(lineNumber, std::string("the ") + what + " \"" + s + "\" is not a whole number");
    }
    return v;
}

}  // namespace

UltraStarSong ParseUltraStar(std::string_view input) {
    if (input.size() >= 3 && std::memcmp(input.data(), "\xEF\xBB\xBF", 3) == 0) input.remove_prefix(3);
    std::string converted;
    if (!ValidUtf8(input)) {
        converted = Latin1ToUtf8(input);
        input = converted;
    }
    UltraStarSong song;
    bool bpmSeen = false, inFirstPart = true;
    int line = 0;
    double lineBase = 0;  // beats, in #RELATIVE songs
    int lineNumber = 0;
    size_t at = 0;
    while (at <= input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view raw = input.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        std::string_view text = raw;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (Trim(text).empty()) continue;
        const char type = Trim(text).front();
        if (type == '#') {
            const std::string_view header = Trim(text).substr(1);
            const size_t colon = header.find(':');
            if (colon == std::string_view::npos) continue;
            std::string key(Trim(header.substr(0, colon)));
            for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
            const std::string_view value = Trim(header.substr(colon + 1));
            if (key == "BPM") {
                song.bpm = Number(value, lineNumber, "BPM");
                if (!(song.bpm > 0)) Fail(lineNumber, "the BPM must be above 0");
                bpmSeen = true;
            } else if (key == "GAP") {
                song.gapMs = Number(value, lineNumber, "GAP");
            } else if (key == "RELATIVE") {
                std::string v(value);
                for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
                song.relative = v == "yes" || v == "true" || v == "1";
            } else if (key == "TITLE") {
                song.title = std::string(value);
            } else if (key == "ARTIST") {
                song.artist = std::string(value);
            }
            continue;
        }
        if (type == 'E') break;
        if (type == 'P') {
            // A duet's part marker: "P1", "P 2", ...
            inFirstPart = Trim(Trim(text).substr(1)) == "1";
            continue;
        }
        if (!inFirstPart) continue;
        std::string_view rest = Trim(text).substr(1);
        if (type == '-') {
            const std::string_view first = NextField(rest);
            const std::string_view second = NextField(rest);
            if (first.empty()) Fail(lineNumber, "a line break without its beat");
            const long breakBeat = Integer(first, lineNumber, "beat");
            if (song.relative)
                lineBase += second.empty() ? double(breakBeat) : double(Integer(second, lineNumber, "beat"));
            ++line;
            continue;
        }
        NoteKind kind = NoteKind::kSung;
        bool golden = false;
        switch (type) {
            case ':':
                break;
            case '*':
                golden = true;
                break;
            case 'F':
                kind = NoteKind::kFreestyle;
                break;
            case 'R':
                kind = NoteKind::kRap;
                break;
            case 'G':
                kind = NoteKind::kRap;
                golden = true;
                break;
            default:
                Fail(lineNumber,
                     std::string("a line that starts with \"") + type + "\" is neither a note nor a header");
        }
        if (!bpmSeen) Fail(lineNumber, "a note before the #BPM header");
        const long start = Integer(NextField(rest), lineNumber, "start beat");
        const long length = Integer(NextField(rest), lineNumber, "length");
        const long pitch = Integer(NextField(rest), lineNumber, "pitch");
        if (length < 0) Fail(lineNumber, "a note of negative length");
        if (pitch < -60 || pitch > 67) Fail(lineNumber, "the pitch " + std::to_string(pitch) + " is out of range");
        // The syllable follows one separating space; more spaces belong to it (a word's start).
        if (!rest.empty()) rest.remove_prefix(1);
        const double beatMs = 60000.0 / (song.bpm * 4.0);
        const double beat = lineBase + double(start);
        Note note;
        note.startMs = std::llround(song.gapMs + beat * beatMs);
        note.lengthMs = std::llround(song.gapMs + (beat + double(length)) * beatMs) - note.startMs;
        note.midi = 60 + int(pitch);
        note.golden = golden;
        note.kind = kind;
        note.line = line;
        note.text = std::string(rest);
        song.notes.push_back(std::move(note));
    }
    return song;
}

UltraStarSong ReadUltraStar(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw NotesError("Cannot read the notes \"" + path + "\": no such file");
    if (!std::filesystem::is_regular_file(status)) {
        throw NotesError("Cannot read the notes \"" + path + "\": it is not a file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw NotesError("Cannot read the notes \"" + path + "\": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw NotesError("Cannot read the notes \"" + path + "\": the file could not be read");
    try {
        return ParseUltraStar(text.str());
    } catch (const NotesError& e) {
        throw NotesError("Cannot read the notes \"" + path + "\": " + e.what());
    }
}

}  // namespace sonavel::pitch
