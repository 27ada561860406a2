// Tag text as clean UTF-8: Latin-1 where it is not UTF-8, without blanks or NULs around it.
#include "codec/TagText.h"

namespace sonavel {
namespace codec {

namespace {
// Turns raw tag bytes into trimmed UTF-8. CleanTagText cuts at the first NUL, so bytes after it
// cannot affect the encoding test, then asks IsUtf8 whether lead and continuation bytes fit
// together. One misfit, such as a sequence cut off at the end, makes the whole text be read as
// Latin-1.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}
}  // namespace

std::string CleanTagText(const std::string& raw) {
    std::string text = raw.substr(0, raw.find('\0'));
    if (!IsUtf8(text)) {
        std::string utf8;
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                utf8.push_back(ch);
            } else {
                // Latin-1 codes equal Unicode code points, so two bytes suffice: 0xE9 becomes 0xC3
                // 0xA9.
                utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
                utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        text = std::move(utf8);
    }
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace codec

}  // namespace sonavel
