// An image element of the skinned window: a button, knob, track or background drawn from cached skin pictures,
// with the mouse event order the rows rely on.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace sonavel {

namespace skin {
struct Element;
class SkinLibrary;
}  // namespace skin

class SkinImage : public QWidget {
    Q_OBJECT
public:
    explicit SkinImage(QWidget* parent);
    // An element as the skin table describes it: place, pictures, drawing, cursor and hint.
    SkinImage(const skin::Element& element, const skin::SkinLibrary& library, QWidget* parent);

    // The pictures: the normal one, one shown while a mouse button is held (optional), and the second
    // state of a two-state element (optional). Names say which bitmap shows, for tests and hints. Each may
    // come with its @2x twin (twice as wide and tall; otherwise it is ignored), drawn instead where the screen
    // has more than one device pixel to a pixel; the 1x picture decides the size, hit tests and the colour key.
    void SetPicture(const QImage& picture, const QString& name = {}, const QImage& picture2x = {});
    void SetPressedPicture(const QImage& picture, const QString& name = {}, const QImage& picture2x = {});
    // Shows the alternate picture instead of the normal one (a muted row).
    void ShowAlternate(bool on);

    // The picture shown now and the name of its bitmap.
    const QImage& ShownPicture() const;
    QString ShownName() const;

    void SetStretch(bool on);      // scale to bounds; otherwise drawn at its own size, cut at the edges
    void SetTransparent(bool on);  // pixels of each picture's bottom-left colour are not drawn
    void SetHandCursor(bool on);
    bool Stretch() const { return stretch_; }
    bool Transparent() const { return transparent_; }

    // Whether the drawn pixel at (x, y) of this element is opaque.
    bool IsOpaqueAt(int x, int y) const;

    // Draws the part of the picture right of this fraction of its width faded (a volume ramp filled up to
    // its knob); 1 (the default) draws it whole.
    void SetFilled(double fraction);
    // A stepping button (a key up or down) counts every click: the second press of a double click clicks
    // again instead of being taken as one.
    void SetEveryClickCounts(bool on) { everyClickCounts_ = on; }

signals:
    // Any mouse button pressed on the element. A left press captures the mouse: the release comes here too.
    void pressed(Qt::MouseButton button, QPoint at);
    // The mouse moved over the element, or anywhere while it holds the mouse.
    void moved(QPoint at);
    // A left press released over the element; comes before released(). Right and middle never click,
    // nor does the second press of a double click.
    void clicked();
    void released(Qt::MouseButton button, QPoint at);
    // The shown picture changed (the window's colour key follows it).
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // One picture as drawn at one scale.
    struct Drawn {
        QImage original;
        QImage keyed;  // keyed out when the element is transparent
        // Drawn as a control that takes no input: greyed and faded. Made on the first paint that
        // needs it; most elements (background, tracks) never do.
        const QImage& Disabled() const;

    private:
        mutable QImage dimmed_;
    };
    struct Picture {
        Drawn at1x;
        Drawn at2x;  // null when there is no @2x twin
        QString name;
    };
    Drawn Prepare(const QImage& picture) const;
    void Set(Picture& slot, const QImage& picture, const QString& name, const QImage& picture2x);
    void Press(QMouseEvent* event, bool secondOfDouble);
    const Picture& Shown() const;
    void Rekey();

    Picture normal_;
    Picture pressed_;
    Picture alternate_;
    bool alternateOn_ = false;
    bool everyClickCounts_ = false;
    double filled_ = 1.0;
    bool stretch_ = true;
    bool transparent_ = false;
    Qt::MouseButtons held_;
    bool secondOfDouble_ = false;
};

}  // namespace sonavel
