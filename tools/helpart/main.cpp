// sonavel-helpart: draws the help page's picture of the window, its three rows marked, from the skin.
//
//   sonavel-helpart <img folder> <window.png>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "skin/SkinLibrary.h"
#include "skin/SkinTable.h"

namespace {

using sonavel::skin::Element;
using sonavel::skin::Parent;

// Where an element lies in the window.
QRect InWindow(const Element& e) {
    using sonavel::skin::Id;
    using sonavel::skin::Of;
    if (e.parent == Parent::kHeader) return e.rect.translated(Of(Id::kHeader).rect.topLeft());
    if (e.parent == Parent::kBanner) return e.rect.translated(Of(Id::kBanner).rect.topLeft());
    return e.rect;
}

// The window as it opens: every element's picture where the skin puts it, in stacking order, keyed ones
// with their bottom-left colour left out.
QImage ComposeWindow(const sonavel::skin::SkinLibrary& skin) {
    QImage window(sonavel::skin::kWindowSize, QImage::Format_ARGB32);
    window.fill(Qt::white);
    QPainter painter(&window);
    for (const Element& e : sonavel::skin::kElements) {
        // Hidden as the window opens: the lamp lights during a take, the lyrics strip shows with lyrics.
        if (e.id == sonavel::skin::Id::kOnAir || e.id == sonavel::skin::Id::kLyrics) continue;
        QImage picture = skin.Picture(e.picture).convertToFormat(QImage::Format_ARGB32);
        if (picture.isNull()) continue;
        if ((e.drawing & sonavel::skin::kTransparent) != 0) {
            const QRgb key = picture.pixel(0, picture.height() - 1);
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    if (picture.pixel(x, y) == key) picture.setPixel(x, y, 0);
                }
            }
        }
        const QRect to = InWindow(e);
        if ((e.drawing & sonavel::skin::kStretched) != 0) {
            painter.drawImage(to, picture);
        } else {
            painter.drawImage(to.topLeft(), picture, QRect(QPoint(0, 0), to.size()));
        }
    }
    // The key between its buttons, as the window shows it with a song at its own key.
    const QRect key = sonavel::skin::Of(sonavel::skin::Id::kKeyLabel).rect;
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(sonavel::skin::palette::kAmber));
    painter.drawText(key, Qt::AlignCenter, QStringLiteral("原调"));
    return window;
}

// The elements of a row ("voice.", "music.", "mix."): its transport, or its volume and mute.
QRect RowArea(const char* prefix, bool volume) {
    QRect area;
    for (const Element& e : sonavel::skin::kElements) {
        const QString name = QString::fromLatin1(e.name);
        const bool isVolume = name.contains(QLatin1String("volume")) || name.contains(QLatin1String("mute"));
        if (e.id == sonavel::skin::Id::kOnAir) continue;
        if (name.startsWith(QLatin1String(prefix)) && isVolume == volume) area = area.united(InWindow(e));
    }
    return area.adjusted(-4, -4, 4, 4);
}

void MarkRow(QPainter& painter, const QRect& area, const QColor& colour, const QString& label) {
    QPen pen(colour, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area, 8, 8);
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    const QRect tag(area.left() + 8, area.top() - 11, painter.fontMetrics().horizontalAdvance(label) + 12, 22);
    painter.setBrush(colour);
    painter.drawRoundedRect(tag, 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(tag, Qt::AlignCenter, label);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: sonavel-helpart <img folder> <window.png>\n");
        return 2;
    }
    const auto skin = sonavel::skin::SkinLibrary::Load({QString::fromLocal8Bit(argv[1])});
    if (!skin.Problem().isEmpty()) {
        std::fprintf(stderr, "sonavel-helpart: %s\n", skin.Problem().toUtf8().constData());
        return 1;
    }
    QImage window = ComposeWindow(skin);
    // The see-through corners show white on the page.
    {
        QPainter painter(&window);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor voice(0xc0, 0x39, 0x2b);
        const QColor music(0xb3, 0x5a, 0x00);
        MarkRow(painter, RowArea("voice.", false), voice, QStringLiteral("① 人声"));
        MarkRow(painter, RowArea("music.", false), music, QStringLiteral("② 伴奏"));
        MarkRow(painter, RowArea("mix.", false), QColor(0x1f, 0x7a, 0x4d), QStringLiteral("③ 合成"));
        MarkRow(painter, RowArea("voice.", true), voice, QStringLiteral("① 音量"));
        MarkRow(painter, RowArea("music.", true), music, QStringLiteral("② 音量"));
    }
    if (!window.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "sonavel-helpart: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
