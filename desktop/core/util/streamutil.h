// Texts for debug dumps and users: indentation, padding, two-digit numbers,
// addresses, Qt geometry and model indexes, bit sets as letters, and byte
// counts. All reentrant.

#ifndef QX_DESKTOP_CORE_UTIL_STREAMUTIL_H
#define QX_DESKTOP_CORE_UTIL_STREAMUTIL_H

#include <QModelIndex>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

namespace StreamUtil {

// Two spaces per level, at most ten.
QString indent(int level);
// text left-aligned in a field of width (right-aligned for a negative one).
QString padr(int width, const QString& text);
QString i02(int n);
QString i2(int n);
// "0x" and all sixteen hexadecimal digits of a 64-bit address.
QString HexAddr(const void* p);

}  // namespace StreamUtil

QTextStream& operator<<(QTextStream& s, const QSize& size);
QTextStream& operator<<(QTextStream& s, const QRect& rect);
QTextStream& operator<<(QTextStream& s, const QModelIndex& index);

// The low bits of an int as a row of letters: letter i of the set letters
// where bit i is set, of the clear letters (by default ".") where it is not.
class BitStringifier {
 public:
  explicit BitStringifier(const char* setLetters, const char* clearLetters = nullptr);
  QString operator()(int bits) const;

 private:
  QString setLetters;
  QString clearLetters;
};

// Byte counts for users, rounded to the nearest whole unit ("1024 KB" up to
// a mebibyte less one byte) or, in the double form, with one decimal.
QString ToByteCountString(quint64 count);
QString ToByteCountStringD(double count);

#endif
