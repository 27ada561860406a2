// sonavel-skinart: paints the skin bitmaps of the studio (and its icon) from code, each at 1x and @2x:
// the 59 of the layout table, the "on air" lamp lit (MOnAirLit.bmp) and the lyrics strip (MLyrics.bmp) among them.
//
//   sonavel-skinart <img folder> [<icon.png>]
//
// The theme: deep blue brushed metal with warm amber light. Elements are painted with
// antialiasing on transparency and then composed over the window background exactly
// where the skin places them, so their edges blend without fringes; what stays
// transparent gets the element's key colour, which is also its bottom-left pixel.
// Pure white appears only in the window's rounded outline (the see-through corners).
// The @2x twins ("MRecord1@2x.bmp") are the same drawing on a painter scaled by two, for
// screens of twice the density; their corners are exactly the 1x corners doubled.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 365;
constexpr int kHeaderHeight = 35;
constexpr int kCorner = 12;
const QRgb kKey = qRgb(255, 0, 255);  // key colour of transparent elements

// Palette.
const QColor kNavyTop(0x1d, 0x28, 0x3d);
const QColor kNavyBottom(0x10, 0x16, 0x24);
const QColor kPlateTop(0x27, 0x33, 0x4c);
const QColor kPlateBottom(0x1b, 0x24, 0x37);
const QColor kLane(0x08, 0x0c, 0x14);
const QColor kAmber(0xff, 0xb3, 0x47);
const QColor kAmberDeep(0xe0, 0x80, 0x20);
const QColor kAmberSoft(0xff, 0xd2, 0x8a);
const QColor kRecord(0xe8, 0x41, 0x3c);
const QColor kText(0xb8, 0xc4, 0xd8);
// The "on air" lamp's glass in window coordinates; its lit picture covers the box around it.
const QRectF kOnAirLamp(34.5, 56.5, 100, 28);
const QRect kOnAirBox(31, 53, 107, 35);
const QColor kHighlight(254, 254, 254);
const QColor kRecordRim(0xff, 0x7a, 0x64);  // the record button's rim while its light is on

// The small switches above the tracks (the skin table's places): key down, its value, key up, vocal
// reduction; the voice row's monitor.
const QRect kKeyDown(196, 217, 24, 18);
const QRect kKeyLabel(222, 217, 40, 18);
const QRect kKeyUp(264, 217, 24, 18);
const QRect kVocals(300, 217, 84, 18);
const QRect kMonitor(300, 91, 84, 18);

QString g_out;
// The skin is painted once per scale: 1 for the bitmaps themselves, 2 for their "@2x" twins, painted at twice
// the resolution for screens of twice the density. Everything is drawn in the window's own (1x) coordinates
// on a painter scaled by g_scale.
int g_scale = 1;
QImage g_window;   // the composed background of the whole window, at g_scale
void PaintSkin();  // every bitmap of the skin at g_scale (the list follows main)

uint32_t g_seed = 12345;
int Noise() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return static_cast<int>((g_seed >> 24) % 9) - 4;
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

QFont LatinFont(int px, bool bold = true) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QFont ChineseFont(int px) {
    QFont f(QStringLiteral("WenQuanYi Zen Hei"));
    f.setPixelSize(px);
    return f;
}

// Saves a bitmap of the current scale: "MRecord1.bmp" at 1x is "MRecord1@2x.bmp" at 2x.
void Save(const QImage& image, const QString& name) {
    QString file = name;
    if (g_scale != 1) file.insert(file.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(g_scale));
    const QString path = QDir(g_out).filePath(file);
    if (!image.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) {
        std::fprintf(stderr, "sonavel-skinart: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Inside the window's rounded outline (hard edge: a pixel is a hole or it is not); the window is height tall (it
// grows by the lyrics strip).
bool InsideOutline(int x, int y, int height = kHeight) {
    auto outside = [](double dx, double dy) { return dx * dx + dy * dy > kCorner * kCorner; };
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    if (cy < kCorner) {
        if (cx < kCorner && outside(kCorner - cx, kCorner - cy)) return false;
        if (cx > kWidth - kCorner && outside(cx - (kWidth - kCorner), kCorner - cy)) return false;
    }
    if (cy > height - kCorner) {
        if (cx < kCorner && outside(kCorner - cx, cy - (height - kCorner))) return false;
        if (cx > kWidth - kCorner && outside(cx - (kWidth - kCorner), cy - (height - kCorner))) return false;
    }
    return true;
}

// ---------- drawing helpers ----------

void Screw(QPainter& p, QPointF c) {
    QRadialGradient g(c - QPointF(1, 1), 4);
    g.setColorAt(0, QColor(0x8a, 0x96, 0xac));
    g.setColorAt(1, QColor(0x2c, 0x35, 0x48));
    p.setPen(QPen(QColor(0x0b, 0x0f, 0x18), 1));
    p.setBrush(g);
    p.drawEllipse(c, 3.2, 3.2);
    p.setPen(QPen(QColor(0x1a, 0x20, 0x2c), 1.1));
    p.drawLine(c + QPointF(-2, 1.2), c + QPointF(2, -1.2));
}

void Plate(QPainter& p, const QPainterPath& shape) {
    const QRectF r = shape.boundingRect();
    // Drop shadow, then the plate with a lit top edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawPath(shape.translated(0, 2));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kPlateTop);
    g.setColorAt(1, kPlateBottom);
    p.setBrush(g);
    p.setPen(QPen(QColor(0x0c, 0x11, 0x1c), 1));
    p.drawPath(shape);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x55, 0x66, 0x88, 110), 1));
    p.drawPath(shape.translated(0, 1).intersected(shape));
}

QPainterPath Rounded(QRectF r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void Lane(QPainter& p, QRectF r) {
    // A recessed groove for a track: dark inside, shadow on top, light rim below.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0x4a, 0x66, 120));
    p.drawRoundedRect(r.translated(0, 1), r.height() / 2, r.height() / 2);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0x03, 0x05, 0x09));
    g.setColorAt(1, kLane);
    p.setBrush(g);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

void Ticks(QPainter& p, double left, double right, double y, int count) {
    p.setPen(QPen(QColor(0x6b, 0x7a, 0x96, 160), 1));
    for (int i = 0; i <= count; ++i) {
        const double x = std::round(left + (right - left) * i / count) + 0.5;
        const double h = (i % 5 == 0) ? 4 : 2;
        p.drawLine(QPointF(x, y), QPointF(x, y + h));
    }
}

// A row's name at its baseline: a coloured dot, the name in capitals and in Chinese. Every letter stands at
// least 9 px tall (the capitals of a 13 px bold face).
void Caption(QPainter& p, QPointF at, const QString& latin, const QString& chinese, const QColor& dot) {
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(at + QPointF(3, -5), 3, 3);
    p.setFont(LatinFont(13));
    p.setPen(kText);
    p.drawText(at + QPointF(11, 0), latin);
    const double w = QFontMetricsF(LatinFont(13)).horizontalAdvance(latin);
    p.setFont(ChineseFont(14));
    p.setPen(kAmberSoft);
    p.drawText(at + QPointF(16 + w, 1), chinese);
}

// What a row's buttons do, in Chinese under its name: characters of at least 9 px, light enough that even
// their thin strokes stand out from the metal at 4.5:1.
void ButtonCaptions(QPainter& p, QPointF at, const QString& text) {
    p.setFont(ChineseFont(12));
    p.setPen(kText);
    p.drawText(at, text);
}

void Microphone(QPainter& p, QPointF c, double s, const QColor& body, const QColor& grille) {
    // Head
    const QRectF head(c.x() - 0.28 * s, c.y() - 0.5 * s, 0.56 * s, 0.62 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(head, 0.28 * s, 0.28 * s);
    p.setPen(QPen(grille, std::max(1.0, 0.05 * s)));
    for (int i = 1; i <= 3; ++i) {
        const double y = head.top() + head.height() * i / 4.0;
        p.drawLine(QPointF(head.left() + 0.1 * s, y), QPointF(head.right() - 0.1 * s, y));
    }
    // Holder, stem and base.
    p.setPen(QPen(body, std::max(1.2, 0.08 * s), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - 0.4 * s, c.y() - 0.3 * s, 0.8 * s, 0.7 * s), 180 * 16, 180 * 16);
    p.drawLine(QPointF(c.x(), c.y() + 0.4 * s), QPointF(c.x(), c.y() + 0.58 * s));
    p.drawLine(QPointF(c.x() - 0.22 * s, c.y() + 0.58 * s), QPointF(c.x() + 0.22 * s, c.y() + 0.58 * s));
}

// ---------- the window background ----------

// The window's background, windowHeight tall: the window's own height, or more with the lyrics strip under its
// rows (the same picture above, the metal going on below).
QImage Background(int windowHeight = kHeight) {
    const int width = kWidth * g_scale;
    const int height = windowHeight * g_scale;
    QImage img(width, height, QImage::Format_RGB32);
    // Brushed metal: a vertical gradient with fine horizontal streaks, its grain as fine as the pixels.
    g_seed = 12345;
    for (int y = 0; y < height; ++y) {
        // Below the window's own height (the lyrics strip) the metal stays as dark as at its bottom.
        const QColor base = Mix(kNavyTop, kNavyBottom, std::min(1.0, double(y) / (kHeight * g_scale)));
        int streak = 0;
        for (int x = 0; x < width; ++x) {
            if (x % (37 * g_scale) == 0) streak = Noise() / 2;
            const int n = Noise() / 3 + streak;
            img.setPixel(x, y,
                         qRgb(std::clamp(base.red() + n, 0, 253), std::clamp(base.green() + n, 0, 253),
                              std::clamp(base.blue() + n + 1, 0, 253)));
        }
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(g_scale, g_scale);

    // Title strip.
    {
        QLinearGradient g(0, 0, 0, kHeaderHeight);
        g.setColorAt(0, QColor(0x33, 0x40, 0x5c));
        g.setColorAt(0.5, QColor(0x22, 0x2c, 0x42));
        g.setColorAt(1, QColor(0x17, 0x1e, 0x2e));
        p.fillRect(QRect(0, 0, kWidth, kHeaderHeight), g);
        p.setPen(QPen(QColor(0xff, 0xa0, 0x30, 200), 1));
        p.drawLine(QPointF(0, kHeaderHeight - 1.5), QPointF(kWidth, kHeaderHeight - 1.5));
        p.setPen(QPen(QColor(0, 0, 0, 200), 1));
        p.drawLine(QPointF(0, kHeaderHeight - 0.5), QPointF(kWidth, kHeaderHeight - 0.5));
        Microphone(p, QPointF(24, 16), 20, kAmber, QColor(0x5a, 0x3a, 0x10));
        // The name, its small letters 9 px tall, and the studio's Chinese name in a CJK face large enough
        // for every stroke of 棚 to stand apart.
        p.setFont(LatinFont(17));
        p.setPen(QColor(0, 0, 0, 160));
        const double nameWidth = QFontMetricsF(LatinFont(17)).horizontalAdvance(QStringLiteral("Sonavel"));
        p.drawText(QPointF(41, 25), QStringLiteral("Sonavel"));
        p.setPen(kAmber);
        p.drawText(QPointF(40, 24), QStringLiteral("Sonavel"));
        p.setFont(ChineseFont(18));
        p.setPen(kText);
        p.drawText(QPointF(40 + nameWidth + 12, 24), QStringLiteral("卡拉OK录音棚"));
        // The dish the three title buttons sit in.
        p.setPen(QPen(QColor(0x0a, 0x0e, 0x16), 1));
        p.setBrush(QColor(0x12, 0x18, 0x26));
        p.drawRoundedRect(QRectF(453.5, 3.5, 70, 22), 11, 11);
    }

    // Row plates and pods.
    Plate(p, Rounded(QRectF(14.5, 42.5, 511, 108), 10));
    QPainterPath row2 = Rounded(QRectF(14.5, 214.5, 511, 62), 10);
    row2 = row2.united(Rounded(QRectF(392.5, 181.5, 133, 50), 10));
    Plate(p, row2);
    Plate(p, Rounded(QRectF(172.5, 155.5, 171, 52), 14));
    Plate(p, Rounded(QRectF(172.5, 282.5, 171, 48), 14));
    Plate(p, Rounded(QRectF(362.5, 309.5, 168, 46), 14));

    for (QPointF s : {QPointF(22, 50), QPointF(518, 50), QPointF(22, 143), QPointF(518, 143), QPointF(22, 222),
                      QPointF(22, 269), QPointF(518, 269)}) {
        Screw(p, s);
    }

    // The studio's "on air" lamp, unlit (MOnAirLit.bmp lights it).
    {
        const QRectF lamp = kOnAirLamp;
        p.setPen(QPen(QColor(0x05, 0x07, 0x0c), 1));
        p.setBrush(QColor(0x0c, 0x10, 0x1a));
        p.drawRoundedRect(lamp.adjusted(-3, -3, 3, 3), 7, 7);
        QLinearGradient glass(lamp.topLeft(), lamp.bottomLeft());
        glass.setColorAt(0, QColor(0x6a, 0x1c, 0x18));
        glass.setColorAt(1, QColor(0x3a, 0x0c, 0x0c));
        p.setBrush(glass);
        p.setPen(QPen(QColor(0x8a, 0x30, 0x24), 1));
        p.drawRoundedRect(lamp, 5, 5);
        p.setFont(LatinFont(13));
        p.setPen(QColor(0xd8, 0x5a, 0x44));
        p.drawText(lamp, Qt::AlignCenter, QStringLiteral("ON AIR"));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xd0, 0xc0, 40));
        p.drawRoundedRect(QRectF(lamp.left() + 3, lamp.top() + 2, lamp.width() - 6, 8), 3, 3);
    }

    // Volume wells.
    p.setPen(QPen(QColor(0x0a, 0x0e, 0x16), 1));
    p.setBrush(QColor(0x14, 0x1b, 0x2b));
    p.drawRoundedRect(QRectF(396.5, 57.5, 123, 41), 8, 8);
    p.drawRoundedRect(QRectF(396.5, 182.5, 123, 41), 8, 8);

    // Track lanes with their scales.
    Lane(p, QRectF(50, 117, 440, 14));
    Lane(p, QRectF(50, 241, 440, 14));
    Ticks(p, 72, 468, 134, 40);
    Ticks(p, 72, 468, 258, 40);

    // Above the music track: the key's caption and the well its value shows in (the value is the window's own label).
    {
        p.setFont(ChineseFont(12));
        p.setPen(kText);
        p.drawText(QRectF(kKeyDown.left() - 32, kKeyDown.top(), 30, kKeyDown.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("音调"));
        const QRectF well = QRectF(kKeyLabel).adjusted(0.5, 1.5, -0.5, -1.5);
        p.setPen(QPen(QColor(0x3c, 0x4a, 0x66, 140), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(well.translated(0, 1), 4, 4);
        p.setPen(QPen(QColor(0x05, 0x07, 0x0c), 1));
        p.setBrush(kLane);
        p.drawRoundedRect(well, 4, 4);
    }

    // Captions.
    Caption(p, QPointF(30, 183), QStringLiteral("VOCAL"), QStringLiteral("人声"), kRecord);
    Caption(p, QPointF(30, 308), QStringLiteral("MUSIC"), QStringLiteral("伴奏"), kAmber);
    Caption(p, QPointF(372, 302), QStringLiteral("MIX"), QStringLiteral("合成"), QColor(0x5c, 0xc8, 0xe0));
    ButtonCaptions(p, QPointF(30, 204), QStringLiteral("录音 · 播放 · 暂停 · 停止"));
    ButtonCaptions(p, QPointF(30, 329), QStringLiteral("打开 · 播放 · 暂停 · 停止"));

    // Outer rim.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x50, 0x60, 0x80), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, windowHeight - 1), kCorner, kCorner);
    p.end();

    // The see-through corners; nothing else is pure white. At 2x they are the 1x corners' pixels doubled, so
    // the window's outline is the same at every scale.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!InsideOutline(x / g_scale, y / g_scale, windowHeight)) {
                img.setPixel(x, y, qRgb(255, 255, 255));
            } else if (img.pixel(x, y) == qRgb(255, 255, 255)) {
                img.setPixel(x, y, kHighlight.rgb());
            }
        }
    }
    return img;
}

// ---------- elements ----------

using Painter = std::function<void(QPainter&, QSizeF)>;

// Paints an element on transparency and composes it over the window background at
// (left, top); pixels the element does not cover get the key colour. Places and sizes are in
// 1x pixels; the bitmap has g_scale times as many.
QImage Element(int left, int top, int width, int height, const Painter& paint, bool keyed = true) {
    const int w = width * g_scale;
    const int h = height * g_scale;
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(g_scale, g_scale);
        paint(p, QSizeF(width, height));
    }
    QImage out(w, h, QImage::Format_RGB32);
    const QImage straight = layer.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb s = straight.pixel(x, y);
            const int a = qAlpha(s);
            QRgb under = qRgb(0x18, 0x20, 0x30);
            const int wx = left * g_scale + x;
            const int wy = top * g_scale + y;
            if (wx >= 0 && wy >= 0 && wx < g_window.width() && wy < g_window.height()) under = g_window.pixel(wx, wy);
            if (keyed && a < 48) {
                out.setPixel(x, y, kKey);
                continue;
            }
            auto blend = [a](int fg, int bg) { return (fg * a + bg * (255 - a)) / 255; };
            int r = blend(qRed(s), qRed(under));
            int g = blend(qGreen(s), qGreen(under));
            int b = blend(qBlue(s), qBlue(under));
            if (r == 255 && g == 255 && b == 255) r = g = b = 254;
            if (qRgb(r, g, b) == kKey) g = 1;
            out.setPixel(x, y, qRgb(r, g, b));
        }
    }
    if (keyed) out.setPixel(0, h - 1, kKey);
    return out;
}

// The metal of a cap, top to bottom: sunk when pressed, warm when lit.
QLinearGradient CapBody(const QRectF& outer, bool pressed, bool lit) {
    QLinearGradient body(outer.topLeft(), outer.bottomLeft());
    if (pressed) {
        body.setColorAt(0, QColor(0x14, 0x19, 0x26));
        body.setColorAt(1, QColor(0x2a, 0x34, 0x4b));
    } else if (lit) {
        body.setColorAt(0, QColor(0x5a, 0x48, 0x2c));
        body.setColorAt(0.5, QColor(0x42, 0x34, 0x22));
        body.setColorAt(1, QColor(0x2a, 0x22, 0x18));
    } else {
        body.setColorAt(0, QColor(0x4b, 0x59, 0x77));
        body.setColorAt(0.5, QColor(0x34, 0x40, 0x5a));
        body.setColorAt(1, QColor(0x22, 0x2b, 0x3e));
    }
    return body;
}

// A skinned push button: a rounded metal cap with an amber glyph; pressed, it sinks.
void ButtonCap(QPainter& p, QSizeF size, bool pressed, const std::function<void(QPainter&, QRectF)>& glyph,
               const QColor& rim = QColor(0x6a, 0x7a, 0x9a)) {
    const QRectF outer(1.5, 2.5, size.width() - 3, size.height() - 5);
    const double radius = std::min(outer.width(), outer.height()) * 0.32;
    // Shadow under the cap (smaller when pressed).
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, pressed ? 70 : 130));
    p.drawRoundedRect(outer.translated(0, pressed ? 1 : 2), radius, radius);
    p.setBrush(CapBody(outer, pressed, false));
    p.setPen(QPen(QColor(0x07, 0x0a, 0x12), 1));
    p.drawRoundedRect(outer, radius, radius);
    // Rim light: on top when raised, at the bottom when sunk.
    p.setBrush(Qt::NoBrush);
    QLinearGradient rimLight(outer.topLeft(), outer.bottomLeft());
    rimLight.setColorAt(0, pressed ? QColor(0, 0, 0, 120) : rim);
    rimLight.setColorAt(1, pressed ? QColor(0xff, 0xa0, 0x40, 150) : QColor(0, 0, 0, 0));
    p.setPen(QPen(QBrush(rimLight), 1));
    p.drawRoundedRect(outer.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    QRectF face = outer.adjusted(3, 3, -3, -3);
    if (pressed) {
        face.translate(0, 1);
        // Warm glow in the sunk cap.
        QRadialGradient glow(face.center(), face.width() * 0.7);
        glow.setColorAt(0, QColor(0xff, 0xa0, 0x30, 70));
        glow.setColorAt(1, QColor(0xff, 0xa0, 0x30, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(outer.adjusted(1, 1, -1, -1), radius, radius);
    }
    glyph(p, face);
}

QColor GlyphColour(bool pressed) { return pressed ? kAmberSoft : kAmber; }

void PlayGlyph(QPainter& p, QRectF f, bool pressed) {
    const double s = std::min(f.width(), f.height()) * 0.62;
    const QPointF c = f.center() + QPointF(s * 0.08, 0);
    QPolygonF tri{c + QPointF(-s * 0.38, -s * 0.5), c + QPointF(s * 0.5, 0), c + QPointF(-s * 0.38, s * 0.5)};
    p.setPen(Qt::NoPen);
    p.setBrush(GlyphColour(pressed));
    p.drawPolygon(tri);
}

void PauseGlyph(QPainter& p, QRectF f, bool pressed) {
    const double s = std::min(f.width(), f.height()) * 0.56;
    const QPointF c = f.center();
    p.setPen(Qt::NoPen);
    p.setBrush(GlyphColour(pressed));
    p.drawRoundedRect(QRectF(c.x() - s * 0.42, c.y() - s * 0.5, s * 0.3, s), 1, 1);
    p.drawRoundedRect(QRectF(c.x() + s * 0.12, c.y() - s * 0.5, s * 0.3, s), 1, 1);
}

void StopGlyph(QPainter& p, QRectF f, bool pressed) {
    const double s = std::min(f.width(), f.height()) * 0.5;
    p.setPen(Qt::NoPen);
    p.setBrush(GlyphColour(pressed));
    p.drawRoundedRect(QRectF(f.center().x() - s / 2, f.center().y() - s / 2, s, s), 1.5, 1.5);
}

void RecordGlyph(QPainter& p, QRectF f, bool pressed) {
    const double r = std::min(f.width(), f.height()) * 0.34;
    QRadialGradient g(f.center() - QPointF(r * 0.3, r * 0.3), r * 1.2);
    g.setColorAt(0, pressed ? QColor(0xff, 0x8a, 0x70) : QColor(0xff, 0x6a, 0x5a));
    g.setColorAt(1, pressed ? QColor(0xc0, 0x20, 0x18) : kRecord.darker(130));
    if (pressed) {
        QRadialGradient halo(f.center(), r * 2);
        halo.setColorAt(0, QColor(0xff, 0x40, 0x30, 110));
        halo.setColorAt(1, QColor(0xff, 0x40, 0x30, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(f.center(), r * 2, r * 1.6);
    }
    p.setPen(QPen(QColor(0x40, 0x08, 0x08), 1));
    p.setBrush(g);
    p.drawEllipse(f.center(), r, r);
}

// The record light on, while a take runs: the dot glows white-hot at its heart and floods the cap with red.
void RecordLitGlyph(QPainter& p, QRectF f) {
    const double r = std::min(f.width(), f.height()) * 0.36;
    QRadialGradient flood(f.center(), f.width() * 0.6);
    flood.setColorAt(0, QColor(0xff, 0x48, 0x34, 220));
    flood.setColorAt(0.6, QColor(0xff, 0x40, 0x30, 120));
    flood.setColorAt(1, QColor(0xff, 0x40, 0x30, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(flood);
    p.drawRoundedRect(f.adjusted(-2, -2, 2, 2), 6, 6);
    QRadialGradient dot(f.center() - QPointF(r * 0.2, r * 0.25), r * 1.1);
    dot.setColorAt(0, QColor(0xff, 0xf0, 0xe4));
    dot.setColorAt(0.35, QColor(0xff, 0x8a, 0x6c));
    dot.setColorAt(1, kRecord);
    p.setPen(QPen(QColor(0xff, 0xb0, 0x98), 1));
    p.setBrush(dot);
    p.drawEllipse(f.center(), r, r);
}

void OpenGlyph(QPainter& p, QRectF f, bool pressed) {
    // A folder with a note on it.
    const QColor c = GlyphColour(pressed);
    const double w = std::min(f.width(), f.height() * 1.4) * 0.78;
    const double h = w * 0.68;
    const QRectF box(f.center().x() - w / 2, f.center().y() - h / 2 + 1, w, h);
    QPainterPath path;
    path.moveTo(box.left(), box.top() + 3);
    path.lineTo(box.left() + w * 0.36, box.top() + 3);
    path.lineTo(box.left() + w * 0.44, box.top());
    path.lineTo(box.right(), box.top());
    path.lineTo(box.right(), box.bottom());
    path.lineTo(box.left(), box.bottom());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
    p.setBrush(QColor(0x2a, 0x1a, 0x08));
    const QPointF n(box.center().x() - 1, box.bottom() - 4);
    p.drawEllipse(n, 2.6, 2.0);
    p.setPen(QPen(QColor(0x2a, 0x1a, 0x08), 1.4));
    p.drawLine(n + QPointF(2.2, 0), n + QPointF(2.2, -h * 0.6));
    p.drawLine(n + QPointF(2.2, -h * 0.6), n + QPointF(5, -h * 0.45));
}

void SaveGlyph(QPainter& p, QRectF f, bool pressed) {
    const QColor c = GlyphColour(pressed);
    const double s = f.height() * 0.8;
    const QRectF disk(f.left() + 5, f.center().y() - s / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(disk, 2, 2);
    p.setBrush(QColor(0x2a, 0x1a, 0x08));
    p.drawRect(QRectF(disk.left() + s * 0.22, disk.top() + 1.5, s * 0.5, s * 0.32));
    p.drawRoundedRect(QRectF(disk.left() + s * 0.2, disk.top() + s * 0.56, s * 0.6, s * 0.34), 1, 1);
    p.setFont(ChineseFont(13));
    p.setPen(c);
    p.drawText(QRectF(disk.right() + 3, f.top() - 1, f.right() - disk.right() - 3, f.height() + 2), Qt::AlignCenter,
               QStringLiteral("保存"));
}

void TitleButton(QPainter& p, QSizeF size, bool pressed, int kind) {
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    QRadialGradient g(r.center() - QPointF(2, 3), r.width() * 0.8);
    if (kind == 1) {  // close: warm red
        g.setColorAt(0, pressed ? QColor(0x90, 0x24, 0x1c) : QColor(0xf0, 0x70, 0x58));
        g.setColorAt(1, pressed ? QColor(0x50, 0x10, 0x0c) : QColor(0xb0, 0x30, 0x24));
    } else {
        g.setColorAt(0, pressed ? QColor(0x30, 0x3a, 0x52) : QColor(0x7a, 0x88, 0xa6));
        g.setColorAt(1, pressed ? QColor(0x18, 0x1e, 0x2c) : QColor(0x3a, 0x46, 0x60));
    }
    p.setPen(QPen(QColor(0x05, 0x08, 0x0e), 1));
    p.setBrush(g);
    p.drawEllipse(r);
    const QPointF c = r.center() + (pressed ? QPointF(0, 0.7) : QPointF(0, 0));
    const QColor ink = pressed ? kAmberSoft : QColor(0xf4, 0xf0, 0xe6);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    if (kind == 0) {
        p.drawLine(c + QPointF(-3.5, 2.5), c + QPointF(3.5, 2.5));
    } else if (kind == 1) {
        p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
        p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
    } else {
        p.setFont(LatinFont(11));
        p.setPen(ink);
        p.drawText(QRectF(r.left(), r.top() + (pressed ? 0.7 : 0), r.width(), r.height()), Qt::AlignCenter,
                   QStringLiteral("?"));
    }
}

// A small switch of the rows: a pill of metal that sinks when pressed. lit: the switch is on (its lamp glows
// and its text is bright); text: its Chinese name, or a sign ("+", "−") when there is no lamp.
void SwitchCap(QPainter& p, QSizeF size, bool pressed, bool lit, bool lamp, const QString& text) {
    const QRectF outer(0.5, 0.5, size.width() - 1, size.height() - 2);
    const double radius = outer.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, pressed ? 60 : 120));
    p.drawRoundedRect(outer.translated(0, 1), radius, radius);
    p.setBrush(CapBody(outer, pressed, lit));
    p.setPen(QPen(QColor(0x07, 0x0a, 0x12), 1));
    p.drawRoundedRect(outer, radius, radius);
    p.setBrush(Qt::NoBrush);
    QLinearGradient rim(outer.topLeft(), outer.bottomLeft());
    rim.setColorAt(0, pressed ? QColor(0, 0, 0, 120) : (lit ? kAmber : QColor(0x6a, 0x7a, 0x9a)));
    rim.setColorAt(1, pressed ? QColor(0xff, 0xa0, 0x40, 150) : QColor(0, 0, 0, 0));
    p.setPen(QPen(QBrush(rim), 1));
    p.drawRoundedRect(outer.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    const double drop = pressed ? 1 : 0;
    QRectF face = outer.adjusted(4, 0, -4, 0).translated(0, drop);
    if (lamp) {
        // The lamp: dark when off, amber and glowing when on.
        const QPointF c(face.left() + 4, face.center().y());
        if (lit) {
            QRadialGradient glow(c, 7);
            glow.setColorAt(0, QColor(0xff, 0xb3, 0x47, 160));
            glow.setColorAt(1, QColor(0xff, 0xb3, 0x47, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(c, 7, 7);
        }
        p.setPen(QPen(QColor(0x05, 0x07, 0x0c), 1));
        p.setBrush(lit ? QColor(0xff, 0xd2, 0x8a) : QColor(0x3a, 0x26, 0x14));
        p.drawEllipse(c, 3, 3);
        face.setLeft(face.left() + 9);
    }
    if (text == QStringLiteral("+") || text == QStringLiteral("−")) {
        // Drawn, not set in a face: the signs stay the same weight and centred at every scale.
        const QPointF c = face.center();
        p.setPen(QPen(GlyphColour(pressed), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-4, 0), c + QPointF(4, 0));
        if (text == QStringLiteral("+")) p.drawLine(c + QPointF(0, -4), c + QPointF(0, 4));
        return;
    }
    p.setFont(ChineseFont(12));
    p.setPen(lit || pressed ? kAmberSoft : kText);
    p.drawText(face, Qt::AlignCenter, text);
}

// A round knob with an amber cap; marker 0: a dot, -1: "[" (clip start), 1: "]" (clip end).
void Knob(QPainter& p, QSizeF size, int marker, const QColor& accent) {
    const QRectF r(2.5, 2.5, size.width() - 5, size.height() - 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(r.translated(0, 1.5));
    QRadialGradient body(r.center() - QPointF(r.width() * 0.2, r.height() * 0.25), r.width() * 0.75);
    body.setColorAt(0, QColor(0xc8, 0xd2, 0xe4));
    body.setColorAt(0.55, QColor(0x6a, 0x78, 0x94));
    body.setColorAt(1, QColor(0x2a, 0x32, 0x44));
    p.setPen(QPen(QColor(0x06, 0x09, 0x10), 1));
    p.setBrush(body);
    p.drawEllipse(r);
    // Knurled ring.
    p.setPen(QPen(QColor(0x24, 0x2c, 0x3c, 150), 1));
    for (int i = 0; i < 24; ++i) {
        const double a = i * M_PI / 12;
        const QPointF c = r.center();
        const double ro = r.width() / 2 - 1;
        const double ri = ro - 2.5;
        p.drawLine(c + QPointF(std::cos(a) * ri, std::sin(a) * ri), c + QPointF(std::cos(a) * ro, std::sin(a) * ro));
    }
    const QRectF cap = r.adjusted(r.width() * 0.24, r.height() * 0.24, -r.width() * 0.24, -r.height() * 0.24);
    QLinearGradient capG(cap.topLeft(), cap.bottomLeft());
    capG.setColorAt(0, QColor(0x3a, 0x44, 0x5a));
    capG.setColorAt(1, QColor(0x1a, 0x20, 0x2e));
    p.setPen(QPen(QColor(0x0a, 0x0d, 0x14), 1));
    p.setBrush(capG);
    p.drawEllipse(cap);
    p.setPen(QPen(accent, std::max(1.5, r.width() * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(accent);
    const QPointF c = cap.center();
    const double s = cap.width() * 0.28;
    if (marker == 0) {
        p.drawEllipse(c, s * 0.8, s * 0.8);
    } else {
        p.setBrush(Qt::NoBrush);
        const double d = marker < 0 ? 1 : -1;  // direction the bracket opens to
        QPolygonF br{c + QPointF(s * 0.6 * d, -s * 1.2), c + QPointF(-s * 0.4 * d, -s * 1.2),
                     c + QPointF(-s * 0.4 * d, s * 1.2), c + QPointF(s * 0.6 * d, s * 1.2)};
        p.drawPolyline(br);
    }
}

void TrackLine(QPainter& p, QSizeF size) {
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, kAmberDeep);
    g.setColorAt(0.5, kAmber);
    g.setColorAt(1, kAmberDeep);
    p.fillRect(QRectF(0, 0, size.width(), 1), g);
    p.fillRect(QRectF(0, 1, size.width(), 1), QColor(0x8a, 0x4a, 0x10));
}

// A rising wedge: the volume ramp, with a base line where the knob rides (y = 20).
void VolumeTrack(QPainter& p, QSizeF size) {
    QPolygonF wedge{QPointF(3, 20), QPointF(size.width() - 6, 20), QPointF(size.width() - 6, 5)};
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(0x3a, 0x28, 0x12));
    g.setColorAt(1, kAmber);
    p.setPen(QPen(QColor(0x05, 0x08, 0x0e), 1));
    p.setBrush(g);
    p.drawPolygon(wedge);
    // Segment gaps inside the wedge.
    QPainterPath inside;
    inside.addPolygon(wedge);
    p.save();
    p.setClipPath(inside);
    p.setPen(QPen(QColor(0x10, 0x14, 0x1e, 200), 1));
    for (int x = 12; x < size.width() - 6; x += 6) p.drawLine(QPointF(x + 0.5, 4), QPointF(x + 0.5, 20));
    p.restore();
    p.setPen(QPen(QColor(0x6a, 0x78, 0x94), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 21.5), QPointF(size.width() - 4, 21.5));
}

void Speaker(QPainter& p, QSizeF, bool muted) {
    const QColor body = muted ? QColor(0x7a, 0x80, 0x8e) : kAmber;
    QPolygonF cone{QPointF(2, 10), QPointF(6, 10), QPointF(11, 5), QPointF(11, 20), QPointF(6, 15), QPointF(2, 15)};
    p.setPen(QPen(QColor(0x05, 0x08, 0x0e), 1));
    p.setBrush(body);
    p.drawPolygon(cone);
    if (muted) {
        p.setPen(QPen(kRecord, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5, 9), QPointF(18.5, 16));
        p.drawLine(QPointF(12.5, 16), QPointF(18.5, 9));
    } else {
        p.setPen(QPen(kAmber, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(8, 8.5, 6, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(7, 5.5, 11, 14), -50 * 16, 100 * 16);
    }
}

// The dark plum plate of the news sign and the lyrics lane, with its brown rim, and a light of colour
// behind its lettering that fades out reach away from centre.
void LitPlate(QPainter& p, const QRectF& r, qreal radius, QPointF centre, qreal reach, QColor colour) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0x0e, 0x0a, 0x10));
    g.setColorAt(1, QColor(0x1a, 0x10, 0x14));
    p.setPen(QPen(QColor(0x6a, 0x42, 0x1c), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    QRadialGradient glow(centre, reach);
    glow.setColorAt(0, colour);
    colour.setAlpha(0);
    glow.setColorAt(1, colour);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius - 1, radius - 1);
}

void News(QPainter& p, QSizeF size) {
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    // Soft red light behind the lettering.
    LitPlate(p, r, 6, QPointF(140, 18), 80, QColor(0xff, 0x30, 0x20, 60));
    // Equaliser bars left of the lettering, a small level meter right of it.
    const int heights[] = {8, 14, 20, 12, 24, 16, 10};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        const double h = heights[i];
        QLinearGradient bar(0, 32, 0, 32 - h);
        bar.setColorAt(0, kAmberDeep);
        bar.setColorAt(1, QColor(0xff, 0xe0, 0x90));
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(10 + i * 8.5, 32 - h, 5, h), 1.5, 1.5);
    }
    for (int i = 0; i < 5; ++i) {
        const QColor led = i < 3 ? kAmber : (i == 3 ? QColor(0xff, 0x70, 0x30) : QColor(0x60, 0x20, 0x18));
        p.setBrush(led);
        p.drawRoundedRect(QRectF(size.width() - 14, 29 - i * 5, 6, 3.5), 1, 1);
    }
}

QImage Icon() {
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 256);
    g.setColorAt(0, QColor(0x2c, 0x3a, 0x58));
    g.setColorAt(1, QColor(0x10, 0x16, 0x24));
    p.setPen(QPen(QColor(0xff, 0xb3, 0x47), 6));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(12, 12, 232, 232), 48, 48);
    QRadialGradient glow(QPointF(128, 110), 110);
    glow.setColorAt(0, QColor(0xff, 0x90, 0x30, 90));
    glow.setColorAt(1, QColor(0xff, 0x90, 0x30, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(128, 110), 110, 110);
    Microphone(p, QPointF(128, 118), 150, kAmber, QColor(0x5a, 0x3a, 0x10));
    return img;
}

// The "on air" lamp lit, from the take's first sample until it ends: red glass glowing, the
// letters bright. Painted over the unlit lamp of the background, in the same place.
void OnAirLit(QPainter& p, QSizeF size) {
    const QRectF lamp = kOnAirLamp.translated(-kOnAirBox.left(), -kOnAirBox.top());
    QRadialGradient halo(lamp.center(), size.width() / 2);
    halo.setColorAt(0, QColor(0xff, 0x50, 0x30, 90));
    halo.setColorAt(1, QColor(0xff, 0x50, 0x30, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawRect(QRectF(QPointF(0, 0), size));
    p.setPen(QPen(QColor(0x05, 0x07, 0x0c), 1));
    p.setBrush(QColor(0x0c, 0x10, 0x1a));
    p.drawRoundedRect(lamp.adjusted(-3, -3, 3, 3), 7, 7);
    QLinearGradient glass(lamp.topLeft(), lamp.bottomLeft());
    glass.setColorAt(0, QColor(0xff, 0x5a, 0x40));
    glass.setColorAt(0.55, kRecord);
    glass.setColorAt(1, QColor(0xa8, 0x1c, 0x16));
    p.setBrush(glass);
    p.setPen(QPen(QColor(0xff, 0x9a, 0x80), 1));
    p.drawRoundedRect(lamp, 5, 5);
    p.setFont(LatinFont(13));
    p.setPen(QColor(0x7a, 0x10, 0x0c, 200));
    p.drawText(lamp.translated(0, 1), Qt::AlignCenter, QStringLiteral("ON AIR"));
    p.setPen(QColor(0xff, 0xf4, 0xe8));
    p.drawText(lamp, Qt::AlignCenter, QStringLiteral("ON AIR"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xff, 0xff, 70));
    p.drawRoundedRect(QRectF(lamp.left() + 3, lamp.top() + 2, lamp.width() - 6, 8), 3, 3);
}

// ---------- the lyrics strip ----------

// The strip under the rows while a song has lyrics: the window's metal going on below its rows, a dark lane
// for the words and, at its left, three unlit lamps the count-in lights. Its top rows are the window's bottom
// edge without the rounded corners, so that window and strip join without a seam.
constexpr int kLyricsOverlap = 12;
constexpr int kLyricsGrowth = 60;
const QRectF kLyricsLane(14.5, 361.5, 511, 56);

QImage LyricsStrip() {
    QImage tall = Background(kHeight + kLyricsGrowth);
    {
        QPainter p(&tall);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(g_scale, g_scale);
        const QRectF lane = kLyricsLane;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawRoundedRect(lane.translated(0, 2), 9, 9);
        // Warm light behind the words.
        LitPlate(p, lane, 9, lane.center(), lane.width() / 2, QColor(0xff, 0x90, 0x30, 36));
        // A fine line between the line sung and the next.
        p.setPen(QPen(QColor(0x6a, 0x42, 0x1c, 110), 1));
        p.drawLine(QPointF(lane.left() + 56, lane.top() + 30.5), QPointF(lane.right() - 12, lane.top() + 30.5));
        // The count-in's lamps, unlit.
        for (int i = 0; i < 3; ++i) {
            const QPointF c(lane.left() + 15.5 + i * 12, lane.top() + 16);
            p.setPen(QPen(QColor(0x05, 0x07, 0x0c), 1));
            p.setBrush(QColor(0x3a, 0x26, 0x14));
            p.drawEllipse(c, 4, 4);
        }
        p.setFont(ChineseFont(12));
        p.setPen(QColor(0x8a, 0x6a, 0x48));
        p.drawText(QRectF(lane.left() + 6, lane.top() + 30, 44, 22), Qt::AlignCenter, QStringLiteral("歌词"));
    }
    const QRect strip(0, kHeight - kLyricsOverlap, kWidth, kLyricsOverlap + kLyricsGrowth);
    return tall.copy(QRect(strip.topLeft() * g_scale, strip.size() * g_scale));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sonavel-skinart <img folder> [<icon.png>]\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    for (int scale : {1, 2}) {
        g_scale = scale;
        PaintSkin();
    }

    if (argc >= 3) {
        const QString icon = QString::fromLocal8Bit(argv[2]);
        if (!Icon().save(icon, "PNG")) {
            std::fprintf(stderr, "sonavel-skinart: cannot write %s\n", qPrintable(icon));
            return 1;
        }
    }
    return 0;
}

namespace {

// Every bitmap of the skin at the current scale.
void PaintSkin() {
    g_window = Background();
    const QRect header(0, 0, kWidth, kHeaderHeight);
    const QRect client(0, kHeaderHeight, kWidth, kHeight - kHeaderHeight);
    Save(g_window.copy(QRect(header.topLeft() * g_scale, header.size() * g_scale)), QStringLiteral("MHeader.bmp"));
    Save(g_window.copy(QRect(client.topLeft() * g_scale, client.size() * g_scale)), QStringLiteral("MClient.bmp"));

    auto save = [](const QString& name, int l, int t, int w, int h, const Painter& paint) {
        Save(Element(l, t, w, h, paint), name);
    };

    // Title buttons.
    const struct {
        const char* name;
        int left;
        int kind;
    } titles[] = {{"Minimize", 460, 0}, {"Close", 480, 1}, {"Help", 500, 2}};
    for (const auto& t : titles) {
        for (bool pressed : {false, true}) {
            save(QStringLiteral("M%1%2.bmp").arg(QLatin1String(t.name), pressed ? "D" : ""), t.left, 6, 17, 17,
                 [&](QPainter& p, QSizeF s) { TitleButton(p, s, pressed, t.kind); });
        }
    }

    Save(Element(149, 48, 240, 40, News, false), QStringLiteral("MNews.bmp"));
    Save(Element(kOnAirBox.left(), kOnAirBox.top(), kOnAirBox.width(), kOnAirBox.height(), OnAirLit, false),
         QStringLiteral("MOnAirLit.bmp"));

    save(QStringLiteral("MTrack1.bmp"), 55, 123, 430, 2, TrackLine);
    save(QStringLiteral("MTrack2.bmp"), 55, 247, 430, 2, TrackLine);
    save(QStringLiteral("MSlider1.bmp"), 55, 107, 35, 35, [](QPainter& p, QSizeF s) { Knob(p, s, 0, kRecord); });
    save(QStringLiteral("MLeftSlider2.bmp"), 55, 231, 35, 35, [](QPainter& p, QSizeF s) { Knob(p, s, -1, kAmber); });
    save(QStringLiteral("MRightSlider2.bmp"), 450, 231, 35, 35, [](QPainter& p, QSizeF s) { Knob(p, s, 1, kAmber); });

    for (int row : {1, 2}) {
        const int top = row == 1 ? 63 : 188;
        save(QStringLiteral("MVolumeOpen%1.bmp").arg(row), 402, top, 20, 25,
             [](QPainter& p, QSizeF s) { Speaker(p, s, false); });
        save(QStringLiteral("MVolumeClose%1.bmp").arg(row), 402, top, 20, 25,
             [](QPainter& p, QSizeF s) { Speaker(p, s, true); });
        save(QStringLiteral("MVolumeTrack%1.bmp").arg(row), 440, top, 60, 25, VolumeTrack);
        save(QStringLiteral("MVolumeSlider%1.bmp").arg(row), 490, top + 10, 20, 20,
             [](QPainter& p, QSizeF s) { Knob(p, s, 0, kAmber); });
    }

    using Glyph = void (*)(QPainter&, QRectF, bool);
    const struct {
        const char* name;
        const char* pressedName;
        int left;
        int top;
        int width;
        Glyph glyph;
    } buttons[] = {
        {"Record1", "RecordD1", 184, 162, 45, RecordGlyph}, {"Play1", "PlayD1", 241, 165, 30, PlayGlyph},
        {"Pause1", "PauseD1", 271, 165, 30, PauseGlyph},    {"Stop1", "StopD1", 301, 165, 30, StopGlyph},
        {"Open2", "OpenD2", 182, 289, 45, OpenGlyph},       {"Play2", "PlayD2", 241, 289, 30, PlayGlyph},
        {"Pause2", "PauseD2", 271, 289, 30, PauseGlyph},    {"Stop2", "StopD2", 301, 289, 30, StopGlyph},
        {"Play3", "PlayD3", 372, 315, 30, PlayGlyph},       {"Pause3", "PauseD3", 402, 315, 30, PauseGlyph},
        {"Stop3", "StopD3", 432, 315, 30, StopGlyph},       {"OK3", "OKD3", 460, 315, 65, SaveGlyph},
    };
    for (const auto& b : buttons) {
        for (bool pressed : {false, true}) {
            save(QStringLiteral("M%1.bmp").arg(QLatin1String(pressed ? b.pressedName : b.name)), b.left, b.top, b.width,
                 35, [&](QPainter& p, QSizeF s) {
                     ButtonCap(p, s, pressed, [&](QPainter& q, QRectF f) { b.glyph(q, f, pressed); });
                 });
        }
    }
    // The record button while a take runs: raised like the normal one, its light on.
    const auto litGlyph = [](QPainter& p, QRectF f) { RecordLitGlyph(p, f); };
    save(QStringLiteral("MRecordL1.bmp"), 184, 162, 45, 35,
         [&litGlyph](QPainter& p, QSizeF s) { ButtonCap(p, s, false, litGlyph, kRecordRim); });

    // The switches above the tracks.
    const struct {
        const char* name = nullptr;
        QRect place;
        bool lamp = false;
        const char* text = nullptr;
    } switches[] = {
        {"KeyDown2", kKeyDown, false, "−"},
        {"KeyUp2", kKeyUp, false, "+"},
        {"Vocals2", kVocals, true, "消除原唱"},
        {"Monitor1", kMonitor, true, "监听"},
    };
    for (const auto& sw : switches) {
        const QString name = QLatin1String(sw.name);
        const QString text = QString::fromUtf8(sw.text);
        const QString digitless = name.left(name.size() - 1);
        const QString row = name.right(1);
        auto paint = [&](bool pressed, bool lit) {
            return [&, pressed, lit](QPainter& p, QSizeF s) { SwitchCap(p, s, pressed, lit, sw.lamp, text); };
        };
        save(QStringLiteral("M%1.bmp").arg(name), sw.place.left(), sw.place.top(), sw.place.width(), sw.place.height(),
             paint(false, false));
        save(QStringLiteral("M%1D%2.bmp").arg(digitless, row), sw.place.left(), sw.place.top(), sw.place.width(),
             sw.place.height(), paint(true, false));
        if (sw.lamp) {
            save(QStringLiteral("M%1L%2.bmp").arg(digitless, row), sw.place.left(), sw.place.top(), sw.place.width(),
                 sw.place.height(), paint(false, true));
        }
    }

    // Lyrics.
    Save(LyricsStrip(), QStringLiteral("MLyrics.bmp"));
}

}  // namespace
