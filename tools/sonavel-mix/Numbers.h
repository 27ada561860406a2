// The one reading of a number on sonavel-mix's command line, shared by every option that takes one.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace sonavel::cli {

// A number that is not one, or lies out of range; the message names the option, the range and the text.
struct NumberError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Reads text as a plain decimal number: an optional sign, digits and, where whole is false, an
// optional fraction (".5"). Nothing else passes: no hexadecimal, exponent, blanks, "inf" or
// "nan", so "0x10" means the same (an error) to every option. Throws NumberError
// `OPTION needs MEANING from LOW to HIGH, not "TEXT"` when text is not such a number or lies
// outside [low, high].
inline double ParseNumber(const std::string& option, const std::string& text, double low, double high, bool whole,
                          const std::string& meaning) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    const size_t digitsFrom = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    bool valid = i > digitsFrom;
    if (valid && !whole && i < text.size() && text[i] == '.') {
        const size_t fractionFrom = ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        valid = i > fractionFrom;
    }
    valid = valid && i == text.size();
    const double value = valid ? std::strtod(text.c_str(), nullptr) : 0.0;
    if (!valid || !std::isfinite(value) || value < low || value > high) {
        char range[96];
        std::snprintf(range, sizeof range, " from %.15g to %.15g", low, high);
        throw NumberError(option + " needs " + meaning + range + ", not \"" + text + "\"");
    }
    return value;
}

// A whole number in [low, high] (see ParseNumber).
inline long long ParseWholeNumber(const std::string& option, const std::string& text, long long low, long long high,
                                  const std::string& meaning = "a whole number") {
    return static_cast<long long>(
        ParseNumber(option, text, static_cast<double>(low), static_cast<double>(high), true, meaning));
}

}  // namespace sonavel::cli
