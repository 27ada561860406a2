// Drawing the pitch trace: a scrolling stretch of the take, notes as bars, the voice as a coloured line.
#include "app/PitchStrip.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "skin/SkinTable.h"

namespace sonavel {

namespace {

// The range shown is taken over a wider stretch than the one drawn, so that it does not jump as notes pass.
constexpr int64_t kRangeReachMs = 4000;

// Adding 12 before the second remainder keeps the pitch class within 0 to 11 for negative input:
// -2 gives -2, then 10, a black key. 61 gives 1, also black.
bool IsBlackKey(int midi) {
    const int pitchClass = ((midi % 12) + 12) % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

}  // namespace

PitchStrip::PitchStrip(const skin::SkinLibrary& skin, QWidget* window) : LyricsStrip(skin, window) {}

void PitchStrip::ShowTrace(bool shown) {
    if (shown == traceShown_) return;
    traceShown_ = shown;
    update();
}

// The range is recomputed even while the trace is hidden, because ShowTrace only repaints and
// relies on the range already matching the moment.
void PitchStrip::ShowTraceAt(int64_t takeMs) {
    if (takeMs == traceMs_) return;
    traceMs_ = takeMs;
    UpdateRange();
    if (traceShown_) update();
}

void PitchStrip::SetScore(std::optional<pitch::TakeScore> score) {
    score_ = std::move(score);
    if (traceShown_) update();
}

// Trace() hands out the model itself, so nothing here notices an edit until this is called. The
// range comes from the model's content and has to be renewed before the repaint.
void PitchStrip::TraceChanged() {
    UpdateRange();
    if (traceShown_) update();
}

// At 10000 ms this looks from 6000 to 14000, while 9000 to 13000 is drawn. A high note therefore
// widens the range a second before it appears and holds it for three seconds after it has left.
void PitchStrip::UpdateRange() { range_ = trace_.MidiRangeIn(traceMs_ - kRangeReachMs, traceMs_ + kRangeReachMs); }

// The names' margin is taken off only without notes, so setting or clearing notes shifts every x
// that PointOf returns.
QRectF PitchStrip::Plot() const {
    QRectF plot = Lane().adjusted(3, 3, -3, -3);
    if (!trace_.HasNotes()) plot.setLeft(plot.left() + kNamesWidth);
    return plot;
}

// The cursor sits a quarter of the way across, 1000 of 4000 ms. The 0.5 puts a pitch in the middle
// of its row: with the range 54 to 66 there are 13 rows, and 54 lies half a row above the bottom.
// Nothing is clamped, so pitches and times outside the stretch give points outside the plot, which
// DrawUnder clips to the lane.
QPointF PitchStrip::PointOf(int64_t takeMs, double midi) const {
    const QRectF plot = Plot();
    const double x =
        plot.left() + double(takeMs - (traceMs_ - kBeforeMs)) / double(kBeforeMs + kAfterMs) * plot.width();
    const double rows = range_.second - range_.first + 1;
    const double y = plot.bottom() - (midi - range_.first + 0.5) / rows * plot.height();
    return {x, y};
}

QString PitchStrip::LineScoreText() const {
    if (!score_ || !traceShown_) return {};
    // The line of the note being sung, else of the last note begun.
    const pitch::Note* under = nullptr;
    // Stopping at the first note that begins later relies on the notes being in order of start.
    // Freestyle notes are passed over, so the last other note keeps its line's score showing
    // through them and through rests.
    for (const pitch::Note& n : trace_.Notes()) {
        if (n.startMs > traceMs_) break;
        if (n.kind != pitch::NoteKind::kFreestyle) under = &n;
    }
    if (under == nullptr) return {};
    // Lines are matched by their number, not their position in the list; a line without a score
    // leaves the text empty.
    for (const pitch::LineScore& line : score_->lines) {
        if (line.line == under->line) return QStringLiteral("本句 %1 分").arg(qRound(line.score));
    }
    return {};
}

void PitchStrip::SetNotesSource(const QString& source) {
    if (source == notesSource_) return;
    notesSource_ = source;
    update();
}

// The order of drawing is the layering: bars or roll first, then the cursor, the voice over both,
// and the texts on top. The save and restore keep the clip, pens and fonts from reaching what the
// caller paints next.
void PitchStrip::DrawUnder(QPainter& painter) {
    if (!traceShown_) return;
    const QRectF lane = Lane();
    painter.save();
    painter.setClipRect(lane);
    const QRectF plot = Plot();
    if (trace_.HasNotes()) {
        DrawNotes(painter, plot);
    } else {
        DrawRoll(painter, plot);
    }
    // The moment played or recorded.
    const double cursor = PointOf(traceMs_, 0).x();
    // Only the x of that point is used, so the pitch of 0 given for it has no effect.
    painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
    painter.drawLine(QPointF(cursor, lane.top()), QPointF(cursor, lane.bottom()));
    DrawVoice(painter);
    const QString lineScore = LineScoreText();
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QColor(skin::palette::kText));
    if (!lineScore.isEmpty()) {
        painter.drawText(lane.adjusted(0, 0, -6, -2), Qt::AlignRight | Qt::AlignBottom, lineScore);
    }
    if (trace_.HasNotes() && !notesSource_.isEmpty()) {
        painter.drawText(lane.adjusted(kNamesWidth + 4, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, notesSource_);
    }
    painter.restore();
}

// Without notes: a row for each semitone, the black keys' rows darker, and the names at the left.
void PitchStrip::DrawRoll(QPainter& painter, const QRectF& plot) {
    // Each row is centred on PointOf's y and is one row high, so neighbouring rows meet without
    // gaps.
    const double rowHeight = plot.height() / double(range_.second - range_.first + 1);
    painter.setPen(Qt::NoPen);
    for (int midi = range_.first; midi <= range_.second; ++midi) {
        const double centre = PointOf(traceMs_, midi).y();
        const QRectF row(plot.left(), centre - rowHeight / 2, plot.width(), rowHeight);
        painter.setBrush(IsBlackKey(midi) ? QColor(0x10, 0x14, 0x1c) : QColor(0x22, 0x29, 0x36));
        painter.drawRect(row);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(8);
    painter.setFont(font);
    painter.setPen(QColor(0x9a, 0xa6, 0xba));
    // The white keys' names, as many as fit without touching.
    double lastY = 1e9;
    for (int midi = range_.first; midi <= range_.second; ++midi) {
        if (IsBlackKey(midi)) continue;
        const double y = PointOf(traceMs_, midi).y();
        // The loop climbs, so y shrinks, and the gap is measured from the last name drawn. With
        // 5-pixel rows from 54, the names 55, 57 and 59 are drawn, 60 is skipped at 5 pixels, and
        // 62 is drawn at 15. The huge starting value lets the first white key through.
        if (lastY - y < 9) continue;
        lastY = y;
        painter.drawText(QRectF(plot.left() - kNamesWidth, y - 5, kNamesWidth - 3, 10),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(pitch::PitchStripModel::NoteName(midi)));
    }
}

void PitchStrip::DrawNotes(QPainter& painter, const QRectF& plot) {
    // Bars keep at least 3 pixels of height when a wide range makes the rows thinner; they then
    // spill a little into the rows beside them.
    const double rowHeight = std::max(3.0, plot.height() / double(range_.second - range_.first + 1));
    for (const pitch::Note& n : trace_.NotesIn(traceMs_ - kBeforeMs, traceMs_ + kAfterMs)) {
        const QPointF from = PointOf(n.startMs, n.midi);
        const QPointF to = PointOf(n.EndMs(), n.midi);
        const QRectF bar(from.x(), from.y() - rowHeight / 2, std::max(1.0, to.x() - from.x()), rowHeight);
        QColor fill = n.golden ? QColor(0xb8, 0x96, 0x3a) : QColor(0x5b, 0x6b, 0x8c);
        if (n.kind == pitch::NoteKind::kFreestyle) fill.setAlpha(90);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar, 1.5, 1.5);
    }
}

// Voiced frames next to each other are joined; each piece takes the colour of the frame it leads to.
void PitchStrip::DrawVoice(QPainter& painter) {
    const std::vector<pitch::StripPoint> points = trace_.PointsIn(traceMs_ - kBeforeMs, traceMs_ + kAfterMs);
    for (size_t i = 0; i < points.size(); ++i) {
        const pitch::StripPoint& p = points[i];
        QPen pen(QColor(pitch::PitchStripModel::Colour(p.rating)), 3, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const QPointF at = PointOf(p.timeMs, p.drawnMidi);
        // A piece needs frames exactly one hop apart and less than 3 semitones between them: 60 to
        // 62.9 is joined, 60 to 63 is not. A gap in the singing or a leap thus breaks the line,
        // and the frame after it is drawn as a dot, round because of the pen's cap.
        const bool joined = i > 0 && p.timeMs - points[i - 1].timeMs == pitch::kHopMs &&
                            std::abs(p.drawnMidi - points[i - 1].drawnMidi) < 3;
        if (joined) {
            painter.drawLine(PointOf(points[i - 1].timeMs, points[i - 1].drawnMidi), at);
        } else {
            painter.drawPoint(at);
        }
    }
}

}  // namespace sonavel
