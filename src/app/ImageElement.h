// TImage: a skinned image element (button, knob, track, background) with the mouse
// event order of the studio's widget toolkit.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

namespace sonavel {

class TImage : public QWidget {
    Q_OBJECT
public:
    using MouseHandler =
        std::function<void(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
    using MoveHandler = std::function<void(TImage* sender, Qt::KeyboardModifiers shift, int x, int y)>;
    using ClickHandler = std::function<void(TImage* sender)>;

    explicit TImage(QWidget* parent);

    // Replaces the picture with the bitmap at path (relative to the current directory).
    // Throws std::runtime_error naming the file when it cannot be read; the old picture stays.
    void LoadFromFile(const QString& path);
    const QImage& Picture() const { return picture_; }
    QString PicturePath() const { return picturePath_; }

    // Drawing modes.
    void SetStretch(bool on);      // scale to bounds; otherwise drawn at its own size, cut at the edges
    void SetTransparent(bool on);  // pixels of the bitmap's bottom-left colour are not drawn
    void SetHandCursor(bool on);
    void SetHint(const QString& hint);  // tooltip
    bool Stretch() const { return stretch_; }
    bool Transparent() const { return transparent_; }

    // Geometry in the parent's coordinates, one field at a time.
    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);

    // Enabled: a disabled element lets the mouse through to what lies beneath.
    void SetEnabled(bool on);
    bool Enabled() const { return isEnabled(); }

    // Event handlers. Left press captures the mouse; on a left release over the element
    // OnClick runs before OnMouseUp; right and middle never click. Exceptions thrown by a
    // handler end it and are shown in the error box.
    MouseHandler OnMouseDown;
    MouseHandler OnMouseUp;
    MoveHandler OnMouseMove;
    ClickHandler OnClick;

    // Whether the composed pixel at (x, y) of this element is drawn (not transparent).
    bool IsOpaqueAt(int x, int y) const;

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage picture_;
    QImage drawn_;  // picture_ with its transparent colour keyed out
    QString picturePath_;
    bool stretch_ = true;
    bool transparent_ = false;
    Qt::MouseButtons held_;
    bool secondOfDouble_ = false;  // the left press was the second of a double click: no click
};

}  // namespace sonavel
