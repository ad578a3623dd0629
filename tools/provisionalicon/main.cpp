// ovix_provisional_icon: draws the launcher's provisional icon (a rounded square in the suite's
// blue with an open white ring) into a PNG file, until the artwork replaces it.
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

namespace {

QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1e, 0x6f, 0xb8));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    // An open circle with a dot: the letter "o" of the suite's name and a call in progress.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, size / 9.0, Qt::SolidLine, Qt::RoundCap));
    const double margin = size * 0.24;
    painter.drawArc(QRectF(margin, margin, size - 2 * margin, size - 2 * margin), 60 * 16,
                    300 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(size * 0.5, size * 0.5), size / 12.0, size / 12.0);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 16 || size > 1024) {
        std::fputs("usage: ovix_provisional_icon OUTPUT.png SIZE (16 to 1024)\n", stderr);
        return 2;
    }
    return DrawIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
