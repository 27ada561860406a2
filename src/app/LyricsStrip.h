// The lyrics strip under the window's rows: the line being sung with its sung part filled, the next line, and a
// count-in before words that follow silence. Drawn over the skin's strip picture.
#pragma once

#include <QRectF>
#include <memory>

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsTiming.h"
#include "ui/SkinImage.h"

namespace sonavel {

namespace skin {
class SkinLibrary;
}

class LyricsStrip : public SkinImage {
    Q_OBJECT
public:
    // The smallest size a line's characters are drawn at, in pixels.
    static constexpr int kSmallestTextPx = 16;
    static constexpr int kCurrentTextPx = 22;
    static constexpr int kNextTextPx = 17;

    LyricsStrip(const skin::SkinLibrary& skin, QWidget* window);

    // The lyrics shown (nullptr: none); they stay shared with whoever follows them.
    void SetLyrics(std::shared_ptr<const lyrics::Lyrics> lyrics);
    const lyrics::Lyrics* Lyrics() const { return lyrics_.get(); }

    // Shows the lines of that moment of the song. GUI thread.
    void ShowAt(int32_t songMs);
    int32_t ShownMs() const { return songMs_; }
    const lyrics::StripMoment& Moment() const { return moment_; }

    // What the two rows of the strip read now (the second is the current line's translation where it has one).
    QString CurrentText() const;
    QString SecondText() const;
    // Where the filled part of the current line ends, in the strip's pixels (the line's left edge when nothing
    // is sung yet); -1 without a current line.
    double FillEdge() const { return fillEdge_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The dark lane the words stand in, in the strip's coordinates; what draws more (the notes of a karaoke
    // file) draws there too.
    QRectF Lane() const;
    // The parts of the drawing, each over the one before (what lies under the words first, also without them).
    virtual void DrawUnder(QPainter& /*painter*/) {}
    virtual void DrawCountIn(QPainter& painter);
    virtual void DrawLines(QPainter& painter);

private:
    std::shared_ptr<const lyrics::Lyrics> lyrics_;
    int32_t songMs_ = 0;
    lyrics::StripMoment moment_;
    double lineLeft_ = 0;  // where the current line starts, in the strip's pixels
    double fillEdge_ = -1;
};

}  // namespace sonavel
