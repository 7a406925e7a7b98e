// PNG bytes for the image tests: a real picture of a size and colour, and a
// file that claims any size in its header over a few bytes of pixels, as a
// hostile file would.

#ifndef QX_TESTS_DESKTOP_GUI_TESTUTIL_PNG_H
#define QX_TESTS_DESKTOP_GUI_TESTUTIL_PNG_H

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

namespace QxTest {

// The CRC of PNG chunks.
inline quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xffffffffu;
  for (char b : bytes) {
    crc ^= quint8(b);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline QByteArray Chunk(const QByteArray& type, const QByteArray& data) {
  char field[4];
  QByteArray chunk;
  qToBigEndian(quint32(data.size()), field);
  chunk.append(field, 4);
  chunk.append(type + data);
  qToBigEndian(Crc32(type + data), field);
  chunk.append(field, 4);
  return chunk;
}

// A PNG that claims w x h in its header, with a few bytes of pixels.
inline QByteArray PngHeaderClaiming(quint32 w, quint32 h) {
  char field[8];
  qToBigEndian(w, field);
  qToBigEndian(h, field + 4);
  QByteArray header(field, 8);
  header.append("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", QByteArray(16, '\0')) +
         Chunk("IEND", QByteArray());
}

inline QImage Filled(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

inline QByteArray PngBytes(int w, int h, QColor colour = Qt::red) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  Filled(w, h, colour).save(&buffer, "PNG");
  return bytes;
}

}  // namespace QxTest

#endif
