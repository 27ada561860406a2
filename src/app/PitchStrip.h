// The lyrics strip with the pitch trace under its words: the notes as bars, the voice as a line coloured by how
// near it is to the note, the note names of a piano-roll where the song has no notes.
#pragma once

#include <QPointF>
#include <QString>
#include <optional>

#include "app/LyricsStrip.h"
#include "pitch/PitchStripModel.h"

namespace sonavel {

class PitchStrip : public LyricsStrip {
    Q_OBJECT
public:
    // The stretch of the take the strip shows: from kBeforeMs before the moment to kAfterMs after it.
    static constexpr int64_t kBeforeMs = 1000;
    static constexpr int64_t kAfterMs = 3000;
    // The width of the piano-roll's names, at the lane's left.
    static constexpr double kNamesWidth = 26;

    PitchStrip(const skin::SkinLibrary& skin, QWidget* window);

    // The trace and notes drawn (in milliseconds of the take). GUI thread.
    pitch::PitchStripModel& Trace() { return trace_; }
    const pitch::PitchStripModel& Trace() const { return trace_; }
    // Whether the trace is drawn (the strip then shows also without words).
    void ShowTrace(bool shown);
    bool TraceShown() const { return traceShown_; }
    // The moment of the take drawn at the strip's cursor.
    void ShowTraceAt(int64_t takeMs);
    int64_t TraceMs() const { return traceMs_; }
    // The take's score per line (shown at the right while the line's notes pass) and overall; none: no score.
    void SetScore(std::optional<pitch::TakeScore> score);
    const std::optional<pitch::TakeScore>& Score() const { return score_; }
    // Where the notes drawn come from (乐谱, 原唱旋律), shown at the lane's top left; empty: nothing shown.
    void SetNotesSource(const QString& source);
    const QString& NotesSource() const { return notesSource_; }
    // Call after the model changed (a frame appended, notes set).
    void TraceChanged();

    // Where a pitch at a moment of the take is drawn (strip pixels), with the range shown now.
    QPointF PointOf(int64_t takeMs, double midi) const;
    // The lowest and highest MIDI notes the strip shows now.
    std::pair<int, int> ShownRange() const { return range_; }
    // The area the trace is drawn in (strip pixels).
    QRectF Plot() const;
    // The score of the line under the cursor as shown, empty where none is.
    QString LineScoreText() const;

protected:
    void DrawUnder(QPainter& painter) override;

private:
    void UpdateRange();
    void DrawRoll(QPainter& painter, const QRectF& plot);
    void DrawNotes(QPainter& painter, const QRectF& plot);
    void DrawVoice(QPainter& painter);

    pitch::PitchStripModel trace_;
    std::optional<pitch::TakeScore> score_;
    QString notesSource_;
    bool traceShown_ = false;
    int64_t traceMs_ = 0;
    std::pair<int, int> range_{54, 66};
};

}  // namespace sonavel
