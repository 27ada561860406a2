// Karaoke note files read line by line: headers, then notes, breaks and parts, until "E".
#include "lyrics/KaraokeNotes.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace sonavel::lyrics {

namespace {

using Cause = KaraokeTextError::Cause;

bool Blank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The next field separated by blanks; rest moves past it (to the blank after it).
QStringView NextField(QStringView& rest) {
    while (!rest.isEmpty() && Blank(rest.front())) rest = rest.mid(1);
    qsizetype end = 0;
    while (end < rest.size() && !Blank(rest[end])) ++end;
    const QStringView field = rest.left(end);
    rest = rest.mid(end);
    return field;
}

std::optional<int32_t> WholeNumber(QStringView field) {
    bool ok = false;
    const int32_t value = field.toInt(&ok);
    if (!ok || field.startsWith(QLatin1Char('+'))) return std::nullopt;
    return value;
}

double Decimal(const QString& value, bool* ok) {
    return QString(value).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(ok);
}

// Where beats lie in the song: from #GAP at the file's tempo, and after each "B" change at its own tempo from
// the change's time on. The changes come in beat order; a note finds its stretch in logarithmic time.
class TempoMap {
public:
    void Start(double gapMs, double bpm) { stretches_ = {{0, gapMs, BeatMs(bpm)}}; }

    double Ms(double beat) const {
        auto after = std::upper_bound(stretches_.begin(), stretches_.end(), beat,
                                      [](double b, const Stretch& s) { return b < double(s.beat); });
        // Beats before 0 belong to the first stretch (whose beat 0 makes it the file's own formula).
        const Stretch& s = after == stretches_.begin() ? stretches_.front() : *(after - 1);
        return s.ms + (beat - double(s.beat)) * s.beatMs;
    }

    // False when the change cannot be used: before the last one, or with a tempo that is no tempo.
    bool Change(int64_t beat, double bpm) {
        if (!(bpm > 0) || !std::isfinite(bpm) || beat < stretches_.back().beat) return false;
        const double ms = Ms(double(beat));
        if (!(std::abs(ms) <= kLatestMs)) return false;
        stretches_.push_back({beat, ms, BeatMs(bpm)});
        return true;
    }

private:
    struct Stretch {
        int64_t beat;
        double ms;
        double beatMs;
    };
    static double BeatMs(double bpm) { return 60000.0 / (bpm * 4.0); }
    std::vector<Stretch> stretches_;
};

}  // namespace

KaraokeSong ReadKaraokeNotes(const QString& text) {
    static const QRegularExpression kBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    KaraokeSong song;
    bool sawNotes = false;
    struct Part {
        int32_t line = 0;
        bool lineHasNotes = false;
        int64_t base = 0;  // the beat relative beats count from
    };
    std::array<Part, 2> parts;
    std::array<bool, 2> singing = {true, false};
    TempoMap tempo;
    bool tempoStarted = false;
    auto closeLine = [](Part& part) {
        if (part.lineHasNotes) ++part.line;
        part.lineHasNotes = false;
    };
    const QStringList rows = text.split(kBreak);
    for (int row = 0; row < rows.size(); ++row) {
        const int lineNumber = row + 1;
        QStringView line = QStringView(rows[row]);
        while (!line.isEmpty() && line.front().isSpace()) line = line.mid(1);
        if (line.trimmed().isEmpty()) continue;
        const QString trimmedRow = line.trimmed().toString();
        auto fail = [&](Cause cause, QString field = {}, const char* what = "") {
            throw KaraokeTextError(lineNumber, cause, std::move(field), trimmedRow, what);
        };
        auto notice = [&](Cause cause, QString field = {}) {
            song.notices.emplace_back(lineNumber, cause, std::move(field), trimmedRow);
        };
        const QChar type = line.front();
        if (type == QLatin1Char('#')) {
            if (sawNotes) continue;  // comments some writers leave among the notes
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0) continue;
            const QString key = line.mid(1, colon - 1).trimmed().toString().toUpper();
            const QString value = line.mid(colon + 1).trimmed().toString();
            bool ok = true;
            if (key == QLatin1String("TITLE")) song.title = value;
            if (key == QLatin1String("ARTIST")) song.artist = value;
            if (key == QLatin1String("BPM")) {
                song.bpm = Decimal(value, &ok);
                if (!ok || !std::isfinite(song.bpm)) fail(Cause::kBpmNotNumber, value);
                if (!(song.bpm > 0)) fail(Cause::kBpmNotPositive, value);
            }
            if (key == QLatin1String("GAP")) {
                song.gapMs = Decimal(value, &ok);
                if (!ok || !std::isfinite(song.gapMs)) fail(Cause::kGapNotNumber, value);
                if (std::abs(song.gapMs) > kLatestMs) fail(Cause::kGapOutOfRange, value);
            }
            if (key == QLatin1String("RELATIVE")) {
                const QString v = value.toLower();
                song.relative = v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1");
            }
            continue;
        }
        if (type == QLatin1Char('E') && line.trimmed().size() == 1) break;
        if (!(song.bpm > 0)) fail(Cause::kNoteBeforeBpm);
        // The tempo is the headers' once the first note or change comes.
        if (!tempoStarted && (type != QLatin1Char('P') && type != QLatin1Char('-'))) {
            tempo.Start(song.gapMs, song.bpm);
            tempoStarted = true;
        }
        if (type == QLatin1Char('B')) {
            // "B beat BPM": the tempo from that beat on (counted as the notes after it are).
            QStringView fields = line.mid(1);
            const std::optional<int32_t> beat = WholeNumber(NextField(fields));
            bool ok = false;
            const double bpm = Decimal(NextField(fields).toString(), &ok);
            const int64_t at = beat ? *beat + (song.relative ? parts[0].base : 0) : 0;
            if (!beat || !ok || !tempo.Change(at, bpm))
                notice(Cause::kBadTempoChange, line.mid(1).trimmed().toString());
            continue;
        }
        if (type == QLatin1Char('P') && line.trimmed().size() <= 3) {
            const QString which = line.mid(1).trimmed().toString();
            for (Part& part : parts) closeLine(part);
            singing[0] = which == QLatin1String("1") || which == QLatin1String("3");
            singing[1] = which == QLatin1String("2") || which == QLatin1String("3");
            if (!singing[0] && !singing[1]) fail(Cause::kUnknownSinger, which);
            continue;
        }
        QStringView rest = line.mid(1);
        if (type == QLatin1Char('-')) {
            const QStringView first = NextField(rest);
            if (first.isEmpty()) fail(Cause::kBreakWithoutBeat);
            const std::optional<int32_t> breakBeat = WholeNumber(first);
            if (!breakBeat) fail(Cause::kNotWholeNumber, first.toString(), "beat");
            // A second number, where there is one, is where the next line's beats count from.
            const std::optional<int32_t> second = WholeNumber(NextField(rest));
            for (size_t p = 0; p < parts.size(); ++p) {
                if (!singing[p]) continue;
                closeLine(parts[p]);
                if (!song.relative) continue;
                // Beats are 32 bits: an origin beyond them places no note anywhere.
                parts[p].base += second.value_or(*breakBeat);
                if (parts[p].base < INT32_MIN || parts[p].base > INT32_MAX)
                    fail(Cause::kTimeOutOfRange, first.toString());
            }
            continue;
        }
        NoteKind kind = NoteKind::kNormal;
        if (type == QLatin1Char('*')) {
            kind = NoteKind::kGolden;
        } else if (type == QLatin1Char('F')) {
            kind = NoteKind::kFreestyle;
        } else if (type == QLatin1Char('R')) {
            kind = NoteKind::kRap;
        } else if (type == QLatin1Char('G')) {
            kind = NoteKind::kRapGolden;
        } else if (type != QLatin1Char(':')) {
            fail(Cause::kNotANote, QString(type));
        }
        int32_t numbers[3] = {};
        const char* names[3] = {"start beat", "length", "pitch"};
        for (int i = 0; i < 3; ++i) {
            const QStringView field = NextField(rest);
            const std::optional<int32_t> value = WholeNumber(field);
            if (!value) fail(Cause::kNotWholeNumber, field.toString(), names[i]);
            numbers[i] = *value;
        }
        const auto [beat, beats, pitch] = numbers;
        if (beats < 0) fail(Cause::kNegativeLength);
        // The words do not need the pitch: one beyond what a voice can be scored against is held at the end.
        int32_t heldPitch = pitch;
        if (pitch < -60 || pitch > 67) {
            notice(Cause::kPitchOutOfRange, QString::number(pitch));
            heldPitch = std::clamp(pitch, -60, 67);
        }
        // The syllable follows one separating blank; more blanks belong to it (a word's start).
        if (!rest.isEmpty() && Blank(rest.front())) rest = rest.mid(1);
        sawNotes = true;
        for (size_t p = 0; p < parts.size(); ++p) {
            if (!singing[p]) continue;
            // Worked out in 64 bits and doubles: a note sung beyond the times lyrics hold is a damaged file.
            const int64_t noteBeat = beat + (song.relative ? parts[p].base : 0);
            const double startMs = tempo.Ms(double(noteBeat));
            const double endMs = tempo.Ms(double(noteBeat) + double(beats));
            if (noteBeat < INT32_MIN || noteBeat > INT32_MAX || !(std::abs(startMs) <= kLatestMs) ||
                !(std::abs(endMs) <= kLatestMs)) {
                fail(Cause::kTimeOutOfRange, QString::number(noteBeat));
            }
            KaraokeNote note;
            note.kind = kind;
            note.beat = static_cast<int32_t>(noteBeat);
            note.beats = beats;
            note.pitch = heldPitch;
            note.startMs = static_cast<int32_t>(std::lround(startMs));
            note.endMs = static_cast<int32_t>(std::lround(endMs));
            note.line = parts[p].line;
            note.text = rest.toString();
            parts[p].lineHasNotes = true;
            song.parts[p].push_back(std::move(note));
        }
    }
    return song;
}

}  // namespace sonavel::lyrics
