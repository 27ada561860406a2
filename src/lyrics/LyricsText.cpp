// Lyrics text files: encodings, LRC, karaoke notes, and LRC written back.
#include "lyrics/LyricsText.h"

#include <unicode/ucsdet.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lyrics/KaraokeNotes.h"

namespace sonavel::lyrics {

namespace {

QString Named(const QString& shownName) { return QStringLiteral("“%1”").arg(QFileInfo(shownName).fileName()); }

[[noreturn]] void FailAt(const QString& shownName, int lineNumber, const QString& why) {
    throw LyricsError(
        QStringLiteral("歌词文件%1第 %2 行无法读取：%3。").arg(Named(shownName)).arg(lineNumber).arg(why));
}

[[noreturn]] void Fail(const QString& shownName, const QString& why) {
    throw LyricsError(QStringLiteral("歌词文件%1无法读取：%2。").arg(Named(shownName), why));
}

int LineOfByte(const QByteArray& bytes, qsizetype index) { return int(bytes.left(index).count('\n')) + 1; }

std::optional<QString> Decode(const QByteArray& bytes, const char* name) {
    QStringDecoder decoder(name);
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Chinese in GB18030 is mostly two bytes from 0xA1 up (GB2312 and its punctuation); Western text in
// Windows-1252 read as GB18030 pairs an accented letter with the plain letter after it.
bool LooksLikeGb(const QByteArray& bytes) {
    int chinese = 0;
    int other = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x81) continue;
        if (i + 1 >= bytes.size()) return false;
        const auto trail = static_cast<uint8_t>(bytes[i + 1]);
        if (trail >= 0x30 && trail <= 0x39) {
            i += 3;  // a four-byte character
            continue;
        }
        if (trail >= 0xA1) {
            ++chinese;
        } else {
            ++other;
        }
        ++i;
    }
    return chinese > 0 && chinese >= 4 * other;
}

// UTF-16 or UTF-32 without a byte order mark: mostly zero bytes at the places a code unit's high bytes take.
std::optional<std::pair<QString, const char*>> UnicodeWithoutMark(const QByteArray& bytes) {
    if (bytes.size() >= 8 && bytes.size() % 4 == 0) {
        // Every character of UTF-32 has a zero high byte, and text of the first plane two.
        std::array<qsizetype, 4> zeros{};
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == 0) ++zeros[size_t(i % 4)];
        }
        const qsizetype units = bytes.size() / 4;
        if (zeros[3] == units && zeros[2] * 10 >= units * 9 && zeros[0] * 20 < units) {
            if (std::optional<QString> text = Decode(bytes, "UTF-32LE")) return std::pair{*text, "UTF-32LE"};
        }
        if (zeros[0] == units && zeros[1] * 10 >= units * 9 && zeros[3] * 20 < units) {
            if (std::optional<QString> text = Decode(bytes, "UTF-32BE")) return std::pair{*text, "UTF-32BE"};
        }
    }
    if (bytes.size() < 4 || bytes.size() % 2 != 0) return std::nullopt;
    qsizetype zeroEven = 0;
    qsizetype zeroOdd = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == 0) ++zeroEven;
        if (bytes[i + 1] == 0) ++zeroOdd;
    }
    const qsizetype pairs = bytes.size() / 2;
    if (zeroOdd * 10 >= pairs * 3 && zeroEven * 20 < pairs) {
        if (std::optional<QString> text = Decode(bytes, "UTF-16LE")) return std::pair{*text, "UTF-16LE"};
    }
    if (zeroEven * 10 >= pairs * 3 && zeroOdd * 20 < pairs) {
        if (std::optional<QString> text = Decode(bytes, "UTF-16BE")) return std::pair{*text, "UTF-16BE"};
    }
    return std::nullopt;
}

// How many bytes at the end open a UTF-8 character they do not finish (a file cut by a download or a copy):
// the decoder would drop them without a word.
qsizetype CutUtf8Tail(const QByteArray& bytes) {
    qsizetype continuation = 0;
    while (continuation < 3 && continuation < bytes.size() &&
           (static_cast<uint8_t>(bytes[bytes.size() - 1 - continuation]) & 0xC0) == 0x80) {
        ++continuation;
    }
    if (continuation == bytes.size()) return 0;
    const auto lead = static_cast<uint8_t>(bytes[bytes.size() - 1 - continuation]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > continuation + 1 ? continuation + 1 : 0;
}

struct CloseDetector {
    void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

struct Guess {
    const char* name;
    int32_t confidence;  // ICU's, 0..100
};

// What ICU's detector takes the bytes for, best first, among the encodings lyrics files are written in (its
// EBCDIC and 7-bit ISO-2022 guesses are none of them). ISO-8859-1 text reads the same as Windows-1252, which
// has letters where it has control codes.
std::vector<Guess> Guesses(const QByteArray& bytes) {
    static const std::array<const char*, 26> kUsable = {
        "UTF-8",        "UTF-16BE",     "UTF-16LE",     "UTF-32BE",     "UTF-32LE",     "GB18030",      "Big5",
        "Shift_JIS",    "EUC-KR",       "EUC-JP",       "windows-1250", "windows-1251", "windows-1252", "windows-1253",
        "windows-1254", "windows-1255", "windows-1256", "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-6",
        "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-9",   "KOI8-R"};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, CloseDetector> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) return {};
    // The start of a file says as much as all of it, in bounded time.
    constexpr qsizetype kSampleBytes = 256 << 10;
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(std::min(bytes.size(), kSampleBytes)), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || matches == nullptr) return {};
    std::vector<Guess> guesses;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        if (U_FAILURE(status) || name == nullptr) return guesses;
        const auto usable = std::find_if(kUsable.begin(), kUsable.end(),
                                         [name](const char* known) { return std::strcmp(known, name) == 0; });
        if (usable == kUsable.end()) continue;
        guesses.push_back({std::strcmp(name, "ISO-8859-1") == 0 ? "windows-1252" : *usable, confidence});
    }
    return guesses;
}

// Below this confidence ICU's guess is one of several that fit: the reader says which it took.
constexpr int32_t kSureConfidence = 50;

// What a karaoke file says its encoding is ("#ENCODING:CP1252"), empty when it says nothing.
QString DeclaredEncoding(const QByteArray& bytes) {
    static const QRegularExpression kLine(
        QStringLiteral("^#ENCODING:\\s*([A-Za-z0-9_.:-]+)"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kLine.match(QString::fromLatin1(bytes.left(4096)));
    return match.hasMatch() ? match.captured(1) : QString();
}

// text from its first character that is no ASCII blank (what "\\S" finds), without compiling an expression for
// every line.
QString FromFirstNonBlank(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && text[at].unicode() < 128 && std::isspace(int(text[at].unicode())) != 0) ++at;
    return at < text.size() ? text.mid(at) : text;
}

int Digits(QStringView text) {
    int n = 0;
    while (n < text.size() && text[n].isDigit()) ++n;
    return n;
}

// A whole number of milliseconds as tags write it ("500", "+500", "-250"), saturated past 64 bits; nullopt for
// anything else (empty, a fraction, letters).
std::optional<int64_t> WholeMs(const QString& value) {
    static const QRegularExpression kWhole(QStringLiteral("^[+-]?\\d+$"));
    if (!kWhole.match(value).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong v = QString(value).remove(QLatin1Char('+')).toLongLong(&ok);
    if (!ok) return value.startsWith(QLatin1Char('-')) ? INT64_MIN / 2 : INT64_MAX / 2;
    return v;
}

// Blanks at a text's end (a syllable written with the space that follows its word).
QString WithoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    return text.left(end);
}

// A time stamp's inside ("01:02.34", "01:02:34", "1:2", "01:02.345"), or nullopt when it is none. badTime
// is set when it has the shape of a time but no valid value (seconds over 59).
std::optional<int32_t> StampMs(QStringView inside, bool* badTime) {
    static const QRegularExpression kTime(QStringLiteral("^\\s*(\\d{1,4}):(\\d{1,2})(?:[.:,](\\d{1,6}))?\\s*$"));
    const QRegularExpressionMatch m = kTime.match(inside.toString());
    if (!m.hasMatch()) return std::nullopt;
    const int64_t minutes = m.capturedView(1).toLongLong();
    const int64_t seconds = m.capturedView(2).toLongLong();
    if (seconds > 59) {
        *badTime = true;
        return std::nullopt;
    }
    int64_t fraction = 0;
    if (m.capturedLength(3) > 0) {
        // The digits are a decimal fraction of the second, whatever their count.
        QString digits = m.captured(3).left(3);
        while (digits.size() < 3) digits.append(QLatin1Char('0'));
        fraction = digits.toLongLong();
    }
    return static_cast<int32_t>(minutes * 60000 + seconds * 1000 + fraction);
}

// How long a line without word times is sung, for filling it: no longer than the gap to the next line, and
// about the time of its characters (a Chinese character or a Western word each).
int32_t EstimatedLengthMs(const QString& text) {
    int units = 0;
    bool inWord = false;
    for (QChar c : text) {
        if (c.unicode() >= 0x2E80) {
            ++units;
            inWord = false;
        } else if (c.isLetterOrNumber()) {
            if (!inWord) ++units;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return std::max<int32_t>(2000, units * 450);
}

// Ends of lines and syllables that the file left open, lines of the same time joined as line and translation,
// empty lines (pauses) dropped.
void Finish(std::vector<LyricLine>& lines) {
    // A line stamped many times is one text shared by its repeats: its length is estimated once.
    std::unordered_map<const QChar*, int32_t> estimatedMs;
    auto estimate = [&estimatedMs](const QString& text) {
        const auto [at, added] = estimatedMs.try_emplace(text.constData(), 0);
        if (added) at->second = EstimatedLengthMs(text);
        return at->second;
    };
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.startMs < b.startMs; });
    std::vector<LyricLine> joined;
    for (LyricLine& line : lines) {
        if (!joined.empty() && joined.back().startMs == line.startMs && !joined.back().text.isEmpty() &&
            !line.text.isEmpty() && joined.back().translation.isEmpty()) {
            joined.back().translation = line.text;
            continue;
        }
        joined.push_back(std::move(line));
    }
    for (size_t i = 0; i < joined.size(); ++i) {
        LyricLine& line = joined[i];
        const int32_t next = i + 1 < joined.size() ? joined[i + 1].startMs : INT32_MAX;
        for (size_t s = 0; s < line.syllables.size(); ++s) {
            Syllable& syllable = line.syllables[s];
            if (syllable.endMs <= syllable.startMs) {
                syllable.endMs = s + 1 < line.syllables.size()
                                     ? line.syllables[s + 1].startMs
                                     : HeldMs(std::min<int64_t>(next, int64_t{syllable.startMs} + 1000));
            }
            syllable.endMs = std::max(syllable.endMs, syllable.startMs);
        }
        if (!line.syllables.empty()) {
            line.endMs = line.syllables.back().endMs;
        } else if (line.endMs <= line.startMs) {
            line.endMs = HeldMs(std::min<int64_t>(next, int64_t{line.startMs} + estimate(line.text)));
        }
    }
    lines.clear();
    for (LyricLine& line : joined) {
        // A view: a repeated line's text is shared and not copied to be trimmed.
        if (!QStringView(line.text).trimmed().isEmpty()) lines.push_back(std::move(line));
    }
}

// The words of a line after its stamps, with word stamps <mm:ss.xx> (or [mm:ss.xx] after the first word) read
// into syllables. Returns false when the text has no word stamps.
bool ReadWords(const QString& text, int32_t lineMs, LyricLine& line, const QString& shownName, int lineNumber) {
    static const QRegularExpression kWordStamp(QStringLiteral("[<\\[](\\d{1,4}:\\d{1,2}(?:[.:,]\\d{1,6})?)[>\\]]"));
    QRegularExpressionMatchIterator it = kWordStamp.globalMatch(text);
    if (!it.hasNext()) {
        line.text = text.trimmed();
        return false;
    }
    qsizetype at = 0;
    int32_t stampMs = lineMs;  // the line's own stamp times the words before the first word stamp
    auto add = [&](const QString& piece) {
        // Blanks before the first word belong to no word.
        if (piece.isEmpty() || (line.syllables.empty() && piece.trimmed().isEmpty())) return;
        Syllable syllable;
        syllable.startMs = stampMs;
        syllable.endMs = 0;
        syllable.text = line.syllables.empty() ? FromFirstNonBlank(piece) : piece;
        line.syllables.push_back(syllable);
    };
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        bool bad = false;
        const std::optional<int32_t> ms = StampMs(m.capturedView(1), &bad);
        if (!ms) FailAt(shownName, lineNumber, QStringLiteral("字的时间“%1”不对").arg(m.captured(0)));
        const QString piece = text.mid(at, m.capturedStart(0) - at);
        add(piece);
        // A word's end is the next stamp.
        if (!line.syllables.empty() && line.syllables.back().endMs <= line.syllables.back().startMs) {
            line.syllables.back().endMs = *ms;
        }
        stampMs = *ms;
        at = m.capturedEnd(0);
    }
    add(text.mid(at));
    while (!line.syllables.empty() && line.syllables.back().text.trimmed().isEmpty()) line.syllables.pop_back();
    if (!line.syllables.empty()) line.syllables.back().text = WithoutTrailingBlanks(line.syllables.back().text);
    // The line's text is its words, so that a character of the text falls in one word.
    for (const Syllable& s : line.syllables) line.text += s.text;
    if (line.text.trimmed().isEmpty()) {
        line.syllables.clear();
        line.text.clear();
    }
    return true;
}

QStringList SplitLines(const QString& text) {
    static const QRegularExpression kBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    return text.split(kBreak);
}

}  // namespace

QString DecodeText(const QByteArray& bytes, const QString& shownName, QString* encoding, QStringList* notices) {
    auto use = [encoding](const char* name, QString text) {
        if (encoding != nullptr) *encoding = QString::fromLatin1(name);
        return text;
    };
    auto notice = [notices](const QString& sentence) {
        if (notices != nullptr) notices->append(sentence);
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return use("UTF-8", QStringDecoder(QStringDecoder::Utf8).decode(bytes.mid(3)));
    }
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
        return use("UTF-32LE", QStringDecoder(QStringDecoder::Utf32LE).decode(bytes.mid(4)));
    if (bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return use("UTF-32BE", QStringDecoder(QStringDecoder::Utf32BE).decode(bytes.mid(4)));
    if (bytes.startsWith("\xFF\xFE"))
        return use("UTF-16LE", QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2)));
    if (bytes.startsWith("\xFE\xFF"))
        return use("UTF-16BE", QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2)));
    if (auto text = UnicodeWithoutMark(bytes)) return use(text->second, text->first);
    // Zero bytes at the end are padding some editors and tag tools leave; anywhere else the file is no text.
    QByteArray body = bytes;
    while (body.endsWith('\0')) body.chop(1);
    const qsizetype zero = body.indexOf('\0');
    if (zero >= 0) FailAt(shownName, LineOfByte(body, zero), QStringLiteral("这不是文本文件"));
    if (std::optional<QString> text = Decode(body, "UTF-8")) {
        // A Western file's last accented letter is no cut UTF-8 unless the file shows UTF-8 elsewhere.
        const qsizetype cut = CutUtf8Tail(body);
        if (cut == 0 || text->size() + cut >= body.size()) return use("UTF-8", *text);
        notice(QStringLiteral("歌词文件%1的最后一个字不完整，已略去。").arg(Named(shownName)));
        return use("UTF-8", *text);
    }
    bool told = false;  // one notice says the encoding is a guess
    const QString declared = DeclaredEncoding(body);
    if (!declared.isEmpty() && declared.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) {
        // Any code page the converter knows, by any of its names (CP865, IBM865, windows-1257, ...).
        const QByteArray name = declared.toLatin1();
        QStringDecoder decoder(name.constData());
        if (!decoder.isValid()) {
            notice(QStringLiteral("歌词文件%1写明的编码“%2”不认识，编码是猜的。").arg(Named(shownName), declared));
            told = true;
        } else {
            const QString text = decoder.decode(body);
            if (!decoder.hasError()) return use(decoder.name(), text);
            notice(QStringLiteral("歌词文件%1不是它写明的编码“%2”，编码是猜的。").arg(Named(shownName), declared));
            told = true;
        }
    }
    const std::vector<Guess> guesses = Guesses(body);
    for (const Guess& guess : guesses) {
        std::optional<QString> text = Decode(body, guess.name);
        if (!text) continue;
        if (guess.confidence >= kSureConfidence) return use(guess.name, *text);
        // A weak guess: Chinese, what most lyrics files here are, when the bytes pair as GB18030 does; for the
        // few accented letters ICU cannot place among the Latin code pages, the most common of them.
        const char* name = guess.name;
        static const std::array<const char*, 5> kLatin = {"windows-1252", "windows-1250", "windows-1254", "ISO-8859-2",
                                                          "ISO-8859-9"};
        const bool westernTie = std::any_of(
            kLatin.begin(), kLatin.end(), [&guess](const char* latin) { return std::strcmp(latin, guess.name) == 0; });
        if (LooksLikeGb(body)) {
            if (std::optional<QString> gb = Decode(body, "GB18030")) {
                name = "GB18030";
                text = gb;
            }
        } else if (westernTie) {
            name = "windows-1252";
            text = QStringDecoder(name).decode(body);
        }
        if (!told) {
            notice(QStringLiteral("歌词文件%1的编码猜不准，按 %2 读取；若是乱码，请把它另存为 UTF-8。")
                       .arg(Named(shownName), QLatin1String(name)));
        }
        return use(name, *text);
    }
    if (!told)
        notice(QStringLiteral("歌词文件%1的编码猜不出，按 windows-1252 读取；若是乱码，请把它另存为 UTF-8。")
                   .arg(Named(shownName)));
    return use("windows-1252", QStringDecoder("windows-1252").decode(body));
}

Lyrics ParseLrc(const QString& text, const QString& shownName) {
    static const QRegularExpression kTag(QStringLiteral("^([A-Za-z#][A-Za-z0-9_ -]*):(.*)$"));
    Lyrics lyrics;
    lyrics.format = Format::kLrc;
    int64_t offsetMs = 0;
    const auto syllableBudget = size_t(text.size());
    size_t syllablesHeld = 0;
    const QStringList rows = SplitLines(text);
    for (int row = 0; row < rows.size(); ++row) {
        const int lineNumber = row + 1;
        const QString& raw = rows[row];
        QStringView rest = QStringView(raw).trimmed();
        std::vector<int32_t> stamps;
        while (rest.startsWith(QLatin1Char('['))) {
            const qsizetype close = rest.indexOf(QLatin1Char(']'));
            if (close < 0) break;
            const QStringView inside = rest.mid(1, close - 1);
            bool bad = false;
            if (std::optional<int32_t> ms = StampMs(inside, &bad)) {
                stamps.push_back(*ms);
            } else if (bad || (Digits(inside.trimmed()) > 0 && inside.contains(QLatin1Char(':')) && stamps.empty() &&
                               inside.trimmed().front().isDigit())) {
                FailAt(shownName, lineNumber, QStringLiteral("时间“[%1]”不对").arg(inside.toString()));
            } else if (stamps.empty()) {
                const QRegularExpressionMatch tag = kTag.match(inside.toString());
                if (!tag.hasMatch()) break;
                const QString key = tag.captured(1).trimmed().toLower();
                const QString value = tag.captured(2).trimmed();
                if (key == QLatin1String("ti")) lyrics.title = value;
                if (key == QLatin1String("ar")) lyrics.artist = value;
                if (key == QLatin1String("offset")) {
                    // Players ignore an offset they cannot read, and so does this reader, saying so.
                    const std::optional<int64_t> v = WholeMs(value);
                    if (!v) {
                        lyrics.notices << QStringLiteral("歌词文件%1第 %2 行的偏移“%3”不是毫秒数，已忽略。")
                                              .arg(Named(shownName))
                                              .arg(lineNumber)
                                              .arg(value);
                    } else {
                        if (*v < -int64_t{kLatestMs} || *v > kLatestMs) {
                            lyrics.notices << QStringLiteral("歌词文件%1第 %2 行的偏移“%3”超出了歌曲的长度。")
                                                  .arg(Named(shownName))
                                                  .arg(lineNumber)
                                                  .arg(value);
                        }
                        // Further than any time can be moved is as far.
                        offsetMs = std::clamp<int64_t>(*v, -2 * int64_t{kLatestMs}, 2 * int64_t{kLatestMs});
                    }
                }
            } else {
                break;
            }
            rest = rest.mid(close + 1);
            // Stamps may stand apart: "[00:12.00] [01:30.00]words".
            const QStringView after = rest.trimmed();
            if (after.startsWith(QLatin1Char('[')) && after.size() > 1 && after[1].isDigit()) rest = after;
        }
        if (stamps.empty()) continue;
        // Word stamps give the times of the line's first singing; a repeat sings them as much later.
        const int32_t first = *std::min_element(stamps.begin(), stamps.end());
        LyricLine line;
        line.startMs = first;
        ReadWords(rest.toString(), first, line, shownName, lineNumber);
        for (int32_t stamp : stamps) {
            LyricLine copy;
            copy.startMs = stamp;
            copy.text = line.text;  // shared, not copied
            // Each repeat's word times are held while the lines hold no more syllables than the file has
            // characters; past that (thousands of stamps on a line of thousands of word stamps) a repeat keeps
            // its words without their times, so what is held grows with the file, not with its square.
            if (syllablesHeld + line.syllables.size() <= syllableBudget) {
                syllablesHeld += line.syllables.size();
                copy.syllables = line.syllables;
                const int64_t shift = int64_t{stamp} - first;
                for (Syllable& s : copy.syllables) {
                    s.startMs = HeldMs(s.startMs + shift);
                    if (s.endMs > 0) s.endMs = HeldMs(s.endMs + shift);
                }
            }
            lyrics.lines.push_back(std::move(copy));
        }
    }
    if (lyrics.lines.empty()) Fail(shownName, QStringLiteral("里面没有带时间的歌词"));
    // A positive offset shows the words earlier. The file's offset may be any number: the times are
    // worked out in 64 bits and held between 0 and the latest a stamp can say.
    const auto offset = [offsetMs](int32_t ms) { return std::max(0, HeldMs(ms - offsetMs)); };
    for (LyricLine& line : lyrics.lines) {
        line.startMs = offset(line.startMs);
        for (Syllable& s : line.syllables) {
            s.startMs = offset(s.startMs);
            if (s.endMs > 0) s.endMs = offset(s.endMs);
        }
    }
    Finish(lyrics.lines);
    return lyrics;
}

Lyrics ParseKaraokeText(const QString& text, const QString& shownName) {
    KaraokeSong song;
    try {
        song = ReadKaraokeNotes(text);
    } catch (const KaraokeTextError& error) {
        using Cause = KaraokeTextError::Cause;
        QString why;
        switch (error.Why()) {
            case Cause::kNoteBeforeBpm:
                why = QStringLiteral("音符之前没有 #BPM");
                break;
            case Cause::kBpmNotNumber:
            case Cause::kBpmNotPositive:
                why = QStringLiteral("节拍速度“%1”不对").arg(error.Field());
                break;
            case Cause::kGapNotNumber:
                why = QStringLiteral("开始时间“%1”不对").arg(error.Field());
                break;
            case Cause::kGapOutOfRange:
                why = QStringLiteral("开始时间“%1”超出范围").arg(error.Field());
                break;
            case Cause::kTimeOutOfRange:
                why = QStringLiteral("第 %1 拍的时间超出范围").arg(error.Field());
                break;
            case Cause::kNegativeLength:
                why = QStringLiteral("音符的长度是负数");
                break;
            case Cause::kPitchOutOfRange:
                why = QStringLiteral("音高“%1”超出范围").arg(error.Field());
                break;
            case Cause::kUnknownSinger:
                why = QStringLiteral("不认识歌手“%1”").arg(error.Field());
                break;
            case Cause::kBadTempoChange:
                why = QStringLiteral("变速“%1”不对").arg(error.Field());
                break;
            case Cause::kNotWholeNumber:
            case Cause::kNotANote:
            case Cause::kBreakWithoutBeat:
                why = QStringLiteral("“%1”不是音符").arg(error.Row());
                break;
        }
        FailAt(shownName, error.Line(), why);
    }
    if (!(song.bpm > 0)) Fail(shownName, QStringLiteral("里面没有 #BPM"));
    Lyrics lyrics;
    for (const KaraokeTextError& read : song.notices) {
        const QString field = read.Field();
        lyrics.notices << (read.Why() == KaraokeTextError::Cause::kPitchOutOfRange
                               ? QStringLiteral("歌词文件%1第 %2 行的音高“%3”超出范围，按最近的音高算。")
                                     .arg(Named(shownName))
                                     .arg(read.Line())
                                     .arg(field)
                               : QStringLiteral("歌词文件%1第 %2 行的变速“%3”用不上，已跳过。")
                                     .arg(Named(shownName))
                                     .arg(read.Line())
                                     .arg(field));
    }
    lyrics.format = Format::kKaraokeText;
    lyrics.title = song.title;
    lyrics.artist = song.artist;
    lyrics.bpm = song.bpm;
    // The reader refused a #GAP beyond what lyrics hold.
    lyrics.gapMs = HeldMs(std::llround(song.gapMs));
    // Each part's notes, a line of syllables for each of its lines.
    std::array<std::vector<LyricLine>, 2> lines;
    for (size_t p = 0; p < lines.size(); ++p) {
        for (size_t i = 0; i < song.parts[p].size(); ++i) {
            const KaraokeNote& note = song.parts[p][i];
            const bool opens = i == 0 || song.parts[p][i - 1].line != note.line;
            if (opens) {
                lines[p].emplace_back();
                lines[p].back().startMs = note.startMs;
            }
            LyricLine& line = lines[p].back();
            Syllable s;
            s.kind = note.kind;
            s.beat = note.beat;
            s.beats = note.beats;
            s.pitch = note.pitch;
            s.startMs = note.startMs;
            s.endMs = note.endMs;
            // A held note ("~") goes on singing the syllable before it, and a tilde within a syllable ("she~d")
            // marks a vowel held: neither is shown. A line's blanks before its first word belong to no word.
            QString word = note.text;
            word.remove(QLatin1Char('~'));
            if (line.syllables.empty()) {
                word = word.trimmed().isEmpty() ? QString() : FromFirstNonBlank(word);
            }
            s.text = word;
            line.text += word;
            line.endMs = s.endMs;
            line.syllables.push_back(s);
        }
    }
    if (lines[0].empty() && lines[1].empty()) Fail(shownName, QStringLiteral("里面没有音符"));
    // A line's last syllable may carry the blank after its word: the line's text ends with its last letter.
    for (auto& part : lines) {
        for (LyricLine& line : part) {
            // Held notes after the word have no letters: the blanks end the syllable before them.
            for (auto s = line.syllables.rbegin(); s != line.syllables.rend(); ++s) {
                const qsizetype blanks = s->text.size() - WithoutTrailingBlanks(s->text).size();
                s->text.chop(blanks);
                line.text.chop(blanks);
                if (!s->text.isEmpty()) break;
            }
        }
    }
    // A duet whose first part is empty shows the second.
    const size_t shown = lines[0].empty() ? 1 : 0;
    lyrics.lines = std::move(lines[shown]);
    lyrics.secondPart = std::move(lines[1 - shown]);
    lyrics.notes = std::move(song.parts[shown]);
    for (auto* part : {&lyrics.lines, &lyrics.secondPart}) {
        std::stable_sort(part->begin(), part->end(),
                         [](const LyricLine& a, const LyricLine& b) { return a.startMs < b.startMs; });
        std::erase_if(*part, [](const LyricLine& l) { return l.text.trimmed().isEmpty(); });
    }
    return lyrics;
}

Lyrics ParseLyricsBytes(const QByteArray& bytes, const QString& shownName) {
    QStringList notices;
    const QString text = DecodeText(bytes, shownName, nullptr, &notices);
    if (text.trimmed().isEmpty()) Fail(shownName, QStringLiteral("文件是空的"));
    // Karaoke note files open with their #TITLE / #BPM lines and have note lines; LRC lines open with '['.
    static const QRegularExpression kKaraoke(
        QStringLiteral("^\\s*#(BPM|TITLE|ARTIST|GAP)\\s*:"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kNote(QStringLiteral("^\\s*[:*FRG]\\s*-?\\d+\\s+\\d+\\s+-?\\d+"),
                                          QRegularExpression::MultilineOption);
    Lyrics lyrics = kKaraoke.match(text).hasMatch() && kNote.match(text).hasMatch() ? ParseKaraokeText(text, shownName)
                                                                                    : ParseLrc(text, shownName);
    lyrics.notices = notices + lyrics.notices;
    return lyrics;
}

Lyrics ReadLyricsFile(const QString& path) {
    // A pipe would block the open and a device (/dev/zero) never end: only a plain file is lyrics.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) Fail(path, QStringLiteral("它不是普通文件"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw LyricsError(QStringLiteral("无法打开歌词文件%1：%2。").arg(Named(path), file.errorString()));
    }
    // Lyrics are small; anything past a few megabytes is not lyrics. The read stops there whatever the size says
    // (a file that grows while it is read, or one swapped for a device after the check).
    constexpr qint64 kMaxBytes = 4 << 20;
    if (file.size() > kMaxBytes) Fail(path, QStringLiteral("文件太大，不像歌词"));
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) Fail(path, QStringLiteral("文件太大，不像歌词"));
    return ParseLyricsBytes(bytes, path);
}

QString LrcStamp(int32_t ms, QChar open, QChar close) {
    // No later than 9999:59.99, the last a stamp can say.
    const int64_t hundredths = std::min<int64_t>((std::max<int64_t>(0, ms) + 5) / 10, 9999 * 6000 + 5999);
    return QStringLiteral("%1%2:%3.%4%5")
        .arg(open)
        .arg(hundredths / 6000, 2, 10, QLatin1Char('0'))
        .arg(hundredths / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'))
        .arg(close);
}

QString ToLrc(const Lyrics& lyrics, bool crlf) {
    const QString end = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString out;
    if (!lyrics.title.isEmpty()) out += QStringLiteral("[ti:%1]").arg(lyrics.title) + end;
    if (!lyrics.artist.isEmpty()) out += QStringLiteral("[ar:%1]").arg(lyrics.artist) + end;
    const std::vector<LyricLine>& lines = lyrics.lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LyricLine& line = lines[i];
        if (!lyrics.timed) {
            out += line.text + end;
            continue;
        }
        out += LrcStamp(line.startMs);
        if (line.syllables.empty()) {
            out += line.text;
        } else {
            for (const Syllable& s : line.syllables)
                out += LrcStamp(s.startMs, QLatin1Char('<'), QLatin1Char('>')) + s.text;
            out += LrcStamp(line.endMs, QLatin1Char('<'), QLatin1Char('>'));
        }
        out += end;
        if (!line.translation.isEmpty()) out += LrcStamp(line.startMs) + line.translation + end;
        // A pause in the singing clears the line in players.
        const bool pause = i + 1 == lines.size() || int64_t{lines[i + 1].startMs} - line.endMs >= 1500;
        if (pause) out += LrcStamp(line.endMs) + end;
    }
    return out;
}

}  // namespace sonavel::lyrics
