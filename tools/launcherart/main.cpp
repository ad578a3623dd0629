// launcherart: draws the launcher's artwork from shapes and text and writes it as PNG files
// into the folder given (launcher/ui/art). Run through scripts/make-launcher-art.sh.
//
//   bitmap130.png  466 x 197  the update window's panel
//   bitmap135.png  300 x 28   RUN button, four faces of 75 x 28 (normal, pressed, hover, spare)
//   bitmap132.png   68 x 15   close button, four faces of 17 x 15 (normal, pressed, hover, spare)
//   icon128-N.png  N x N      the window icon, N = 16, 32, 48, 128, 256 (128 is also the menu
//                             entry's icon)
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

namespace {

const QString kFontFamily = QStringLiteral("WenQuanYi Micro Hei");

// Places fixed by the window's layout.
constexpr QRect kNoticeRect(7, 70, 452, 75);
constexpr QRect kProgressRect(7, 150, 452, 7);
constexpr QRect kRunRect(341, 162, 75, 28);
constexpr QRect kCloseRect(437, 5, 17, 15);

QFont Font(int pixels, bool bold) {
    QFont font(kFontFamily);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The product mark: an orange rounded square with a handset inside a circling arrow.
void DrawMark(QPainter& p, const QRectF& box) {
    const double s = box.width();
    p.save();
    p.translate(box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, QColor(0xFF, 0xA8, 0x3A));
    fill.setColorAt(1, QColor(0xEE, 0x6A, 0x10));
    p.setPen(s >= 32 ? QPen(QColor(0xC8, 0x55, 0x08), s / 48.0) : Qt::NoPen);
    p.setBrush(fill);
    const double inset = s >= 32 ? s / 64.0 : 0;
    p.drawRoundedRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset), s * 0.22, s * 0.22);

    // The circling arrow: an open ring with a head, the sign of an update.
    const QPointF c(s / 2, s / 2);
    const double r = s * 0.34;
    QPen ring(Qt::white, std::max(1.2, s * 0.075), Qt::SolidLine, Qt::RoundCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 110 * 16, 290 * 16);
    const double a = 110.0 * M_PI / 180.0;
    const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
    QPainterPath head;
    head.moveTo(tip + QPointF(-s * 0.02, -s * 0.11));
    head.lineTo(tip + QPointF(s * 0.12, s * 0.01));
    head.lineTo(tip + QPointF(-s * 0.04, s * 0.10));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(head);

    // The handset: an arched grip with an ear cup and a mouth cup turned towards the caller.
    p.translate(c + QPointF(0, s * 0.03));
    p.rotate(-30);
    const double h = s * 0.19;
    QPen grip(Qt::white, std::max(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap);
    p.setPen(grip);
    QPainterPath bow;
    bow.moveTo(-h * 0.95, h * 0.05);
    bow.quadTo(0, -h * 0.95, h * 0.95, h * 0.05);
    p.drawPath(bow);
    p.setPen(Qt::NoPen);
    for (const int side : {-1, 1}) {
        p.save();
        p.translate(side * h * 1.0, h * 0.32);
        p.rotate(side * 28);
        p.drawRoundedRect(QRectF(-h * 0.42, -h * 0.24, h * 0.84, h * 0.48), h * 0.2, h * 0.2);
        p.restore();
    }
    p.restore();
}

QImage Background() {
    QImage image(466, 197, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Outside the rounded shape the window is cut away; fill it with the frame colour.
    p.fillRect(image.rect(), QColor(0x8F, 0xA6, 0xBD));

    // The pale frame: a soft vertical gradient inside a thin blue-grey rim.
    QLinearGradient panel(0, 0, 0, 197);
    panel.setColorAt(0, QColor(0xFB, 0xFD, 0xFF));
    panel.setColorAt(0.16, QColor(0xE4, 0xEC, 0xF5));
    panel.setColorAt(0.17, QColor(0xF2, 0xF6, 0xFA));
    panel.setColorAt(1, QColor(0xE2, 0xE9, 0xF1));
    p.setPen(QPen(QColor(0x8F, 0xA6, 0xBD), 1));
    p.setBrush(panel);
    p.drawRoundedRect(QRectF(0.5, 0.5, 465, 196), 4, 4);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 0xC0), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 463, 194), 3.5, 3.5);

    // Title at the top left, with the mark.
    DrawMark(p, QRectF(8, 6, 16, 16));
    p.setFont(Font(13, true));
    p.setPen(QColor(0x24, 0x36, 0x4A));
    p.drawText(QPointF(30, 19), QStringLiteral("自动更新"));
    p.setPen(QColor(0xC9, 0xD5, 0xE1));
    p.drawLine(QPointF(7, 27.5), QPointF(459, 27.5));

    // The yellow banner: please wait, and the product's logo on the right.
    const QRectF banner(7, 32, 452, 33);
    QLinearGradient yellow(0, banner.top(), 0, banner.bottom());
    yellow.setColorAt(0, QColor(0xFF, 0xF0, 0xA8));
    yellow.setColorAt(1, QColor(0xFF, 0xCC, 0x3E));
    p.setPen(QPen(QColor(0xE0, 0xA8, 0x1C), 1));
    p.setBrush(yellow);
    p.drawRoundedRect(banner.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(Font(15, true));
    p.setPen(QColor(0xFF, 0xF8, 0xD8));
    p.drawText(QPointF(19, 55), QStringLiteral("请稍等..."));
    p.setPen(QColor(0x6B, 0x42, 0x00));
    p.drawText(QPointF(18, 54), QStringLiteral("请稍等..."));
    DrawMark(p, QRectF(384, 36, 25, 25));
    p.setFont(Font(18, true));
    p.setPen(QColor(0x6B, 0x42, 0x00));
    p.drawText(QPointF(413, 55), QStringLiteral("Ovix"));

    // The white field behind the notice box, with a thin inset border.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0xB4, 0xC3, 0xD2));
    p.setBrush(Qt::white);
    p.drawRect(kNoticeRect.adjusted(-1, -1, 0, 0));
    p.fillRect(kNoticeRect, Qt::white);

    // The groove behind the progress bar.
    p.setPen(QColor(0xA5, 0xB4, 0xC4));
    p.setBrush(QColor(0xDD, 0xE5, 0xEE));
    p.drawRect(kProgressRect.adjusted(-1, -1, 0, 0));
    p.fillRect(kProgressRect, QColor(0xEC, 0xF1, 0xF6));

    // A quiet line of small print left of the RUN button.
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Font(11, false));
    p.setPen(QColor(0x6A, 0x7D, 0x90));
    p.drawText(QPointF(12, 181), QStringLiteral("Ovix"));
    p.end();
    return image;
}

struct Face {
    QColor top, bottom, rim, text;
    QPoint textShift;
};

QImage RunStrip(const QImage& background) {
    const Face faces[4] = {
        {QColor(0xFF, 0xFF, 0xFF),
         QColor(0xFF, 0xEC, 0xD2),
         QColor(0xF0, 0x86, 0x18),
         QColor(0xC0, 0x55, 0x00),
         {0, 0}},
        {QColor(0xD4, 0xD4, 0xD4),
         QColor(0xB8, 0xB8, 0xB8),
         QColor(0x8A, 0x8A, 0x8A),
         QColor(0x40, 0x40, 0x40),
         {1, 1}},
        {QColor(0xFF, 0xB4, 0x4E),
         QColor(0xF0, 0x7A, 0x10),
         QColor(0xCC, 0x5E, 0x00),
         Qt::white,
         {0, 0}},
        {QColor(0xFF, 0xEE, 0x8A),
         QColor(0xFF, 0xD3, 0x40),
         QColor(0xD9, 0xA4, 0x10),
         QColor(0x6B, 0x42, 0x00),
         {0, 0}},
    };
    QImage strip(300, 28, QImage::Format_RGB32);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < 4; ++i) {
        const QRectF face(i * 75, 0, 75, 28);
        p.drawImage(face.topLeft(), background.copy(kRunRect));
        QLinearGradient fill(0, 1, 0, 27);
        fill.setColorAt(0, faces[i].top);
        fill.setColorAt(1, faces[i].bottom);
        p.setPen(QPen(faces[i].rim, 1.4));
        p.setBrush(fill);
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), 6, 6);
        p.setFont(Font(14, true));
        p.setPen(faces[i].text);
        p.drawText(face.translated(faces[i].textShift), Qt::AlignCenter, QStringLiteral("运行"));
    }
    p.end();
    return strip;
}

QImage CloseStrip(const QImage& background) {
    const QColor discs[4] = {QColor(0xC5, 0xD0, 0xDB), QColor(0x9A, 0xA3, 0xAD),
                             QColor(0xE5, 0x4B, 0x3C), QColor(0xFF, 0xD3, 0x40)};
    const QColor crosses[4] = {QColor(0x3E, 0x4E, 0x5E), Qt::white, Qt::white,
                               QColor(0x6B, 0x42, 0x00)};
    QImage strip(68, 15, QImage::Format_RGB32);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i) {
        p.drawImage(QPointF(i * 17, 0), background.copy(kCloseRect));
        const QPointF c(i * 17 + 8.5, 7.5);
        p.setPen(Qt::NoPen);
        p.setBrush(discs[i]);
        p.drawEllipse(c, 6.5, 6.5);
        p.setPen(QPen(crosses[i], 1.6, Qt::SolidLine, Qt::RoundCap));
        const double d = 2.8;
        p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    }
    p.end();
    return strip;
}

QImage Icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    DrawMark(p, QRectF(0, 0, size, size));
    p.end();
    return image;
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "launcherart: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcherart OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QImage background = Background();
    // Bitmaps are 24 bits per pixel without a palette; the icon keeps its transparency.
    bool ok = Save(background.convertToFormat(QImage::Format_RGB888), folder, "bitmap130.png");
    ok = Save(RunStrip(background).convertToFormat(QImage::Format_RGB888), folder,
              "bitmap135.png") &&
         ok;
    ok = Save(CloseStrip(background).convertToFormat(QImage::Format_RGB888), folder,
              "bitmap132.png") &&
         ok;
    for (int size : {16, 32, 48, 128, 256}) {
        ok = Save(Icon(size), folder, QStringLiteral("icon128-%1.png").arg(size)) && ok;
    }
    return ok ? 0 : 1;
}
