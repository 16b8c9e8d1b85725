// Renders an SVG picture into the raster files shipped beside the program:
//
//   vantrel_render_images <picture.svg> <out.png> <size>
//   vantrel_render_images <picture.svg> <out.ico> <size> [<size>...]
//
// A PNG holds one square size; an ICO holds one 32-bit image per size (the tray picks
// the one nearest to what the panel draws). Runs at build time, without a display.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

QImage render(QSvgRenderer &svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&p, QRectF(0, 0, size, size));
    p.end();
    return image;
}

template<typename T>
void put(QByteArray &out, T value)
{
    const T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

// One icon-directory image: a bottom-up BGRA bitmap of twice the height (the second half
// is the all-clear AND mask that 32-bit images still carry).
QByteArray bitmapEntry(const QImage &image)
{
    const int w = image.width(), h = image.height();
    const int maskRow = ((w + 31) / 32) * 4;
    QByteArray out;
    put<quint32>(out, 40);
    put<qint32>(out, w);
    put<qint32>(out, 2 * h);
    put<quint16>(out, 1);
    put<quint16>(out, 32);
    put<quint32>(out, 0);
    put<quint32>(out, quint32(w * h * 4 + maskRow * h));
    for (int i = 0; i < 4; ++i)
        put<quint32>(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(qAlpha(c)));
        }
    }
    out.append(QByteArray(maskRow * h, '\0'));
    return out;
}

QByteArray icoFile(const QList<QImage> &images)
{
    QByteArray header, body;
    put<quint16>(header, 0);
    put<quint16>(header, 1);
    put<quint16>(header, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const QImage &image : images) {
        const QByteArray entry = bitmapEntry(image);
        header.append(char(image.width() >= 256 ? 0 : image.width()));
        header.append(char(image.height() >= 256 ? 0 : image.height()));
        header.append('\0').append('\0');
        put<quint16>(header, 1);
        put<quint16>(header, 32);
        put<quint32>(header, quint32(entry.size()));
        put<quint32>(header, offset);
        offset += quint32(entry.size());
        body += entry;
    }
    return header + body;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <picture.svg> <out.png|out.ico> <size>...\n", argv[0]);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "%s: not a readable SVG picture\n", argv[1]);
        return 1;
    }
    const QString target = QString::fromLocal8Bit(argv[2]);
    QList<QImage> images;
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "%s: not a size\n", argv[i]);
            return 2;
        }
        images << render(svg, size);
    }
    QByteArray data;
    if (target.endsWith(QLatin1String(".ico"))) {
        data = icoFile(images);
    } else if (images.size() == 1) {
        QSaveFile png(target);
        if (!png.open(QIODevice::WriteOnly) || !images.first().save(&png, "PNG") || !png.commit()) {
            std::fprintf(stderr, "%s: cannot write\n", argv[2]);
            return 1;
        }
        return 0;
    } else {
        std::fprintf(stderr, "a PNG holds one size\n");
        return 2;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
