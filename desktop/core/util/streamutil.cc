#include "desktop/core/util/streamutil.h"

#include <QCoreApplication>

namespace StreamUtil {

QString indent(int level) {
  return level <= 0 ? QString() : QString(qMin(2 * level, 10), QChar(' '));
}

QString padr(int width, const QString& text) {
  return QStringLiteral("%1").arg(text, -width, QChar(' '));
}

QString i02(int n) { return QString::asprintf("%02d", n); }

QString i2(int n) { return QString::asprintf("%2d", n); }

QString HexAddr(const void* p) {
  // "0x" and sixteen digits: every address of this program has the same width.
  constexpr int kWidth = 2 + 2 * static_cast<int>(sizeof(quint64));
  QString s;
  QTextStream(&s) << p;
  if (s.length() < kWidth) s.insert(2, QString(kWidth - s.length(), QChar('0')));
  return s;
}

}  // namespace StreamUtil

QTextStream& operator<<(QTextStream& s, const QSize& size) {
  return s << "w=" << size.width() << " h=" << size.height();
}

QTextStream& operator<<(QTextStream& s, const QRect& rect) {
  return s << QString::asprintf("ltrb=%3d %3d %3d %3d", rect.left(), rect.top(), rect.right(),
                                rect.bottom());
}

QTextStream& operator<<(QTextStream& s, const QModelIndex& index) {
  return s << QString::asprintf("r=%3d c=%3d p=%p", index.row(), index.column(),
                                index.internalPointer());
}

BitStringifier::BitStringifier(const char* set, const char* clear)
    : setLetters(QString::fromLatin1(set)) {
  if (clear) clearLetters = QString::fromLatin1(clear);
  if (clearLetters.length() < setLetters.length())
    clearLetters += QString(setLetters.length() - clearLetters.length(), QChar('.'));
}

QString BitStringifier::operator()(int bits) const {
  QString s = clearLetters;
  const int n = qMin(setLetters.length(), 32);
  for (int i = 0; i < n; ++i) {
    if (static_cast<unsigned>(bits) & (1u << i)) s[i] = setLetters[i];
  }
  return s;
}

QString ToByteCountString(quint64 n) {
  struct Unit {
    quint64 last;  // the largest count shown in this unit
    int shift;
    const char* text;
  };
  static const Unit units[] = {
      {1023, 0, QT_TRANSLATE_NOOP("QObject", "%n Bytes")},
      {1048575, 10, QT_TRANSLATE_NOOP("QObject", "%n KB")},
      {1073741823, 20, QT_TRANSLATE_NOOP("QObject", "%n MB")},
      {(quint64(1) << 40) - 1, 30, QT_TRANSLATE_NOOP("QObject", "%n GB")},
      {~quint64(0), 40, QT_TRANSLATE_NOOP("QObject", "%n TB")},
  };
  for (const Unit& u : units) {
    if (n > u.last) continue;
    // Rounded to the nearest unit, as adding half a unit before the shift
    // would, without overflowing near the top of the range.
    const quint64 shown = u.shift ? (n >> u.shift) + ((n >> (u.shift - 1)) & 1) : n;
    return QCoreApplication::translate("QObject", u.text, nullptr, static_cast<int>(shown));
  }
  return QString();
}

QString ToByteCountStringD(double d) {
  struct Unit {
    double below;
    double add;
    double divisor;
    int decimals;
    const char* text;
  };
  static const Unit units[] = {
      {1024.0, 0, 1, 0, QT_TRANSLATE_NOOP("QObject", "%1 Bytes")},
      {1048576.0, 0, 1024.0, 1, QT_TRANSLATE_NOOP("QObject", "%1 KB")},
      {1073741824.0, 512, 1048576.0, 1, QT_TRANSLATE_NOOP("QObject", "%1 MB")},
      {1099511627776.0, 524288, 1073741824.0, 1, QT_TRANSLATE_NOOP("QObject", "%1 GB")},
  };
  if (d < 0) return QString();
  for (const Unit& u : units) {
    if (d < u.below)
      return QCoreApplication::translate("QObject", u.text)
          .arg(QString::number((d + u.add) / u.divisor, 'f', u.decimals));
  }
  return QCoreApplication::translate("QObject", "%1 TB")
      .arg(QString::number((d + 536870912.0) / 1099511627776.0, 'f', 1));
}
