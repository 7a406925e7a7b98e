// A position in a text by line and column (QChars from the line's start),
// as the text views address their documents. (-1, -1) is no position.
// A plain value; ordered by line, then column.

#ifndef QX_DESKTOP_GUI_CURSORPOS_H
#define QX_DESKTOP_GUI_CURSORPOS_H

#include <QDebug>

struct CursorPos {
  int line = -1;
  int column = -1;

  CursorPos() = default;
  CursorPos(int line, int column) : line(line), column(column) {}

  bool isValid() const { return line >= 0 && column >= 0; }

  bool operator==(const CursorPos& o) const { return line == o.line && column == o.column; }
  bool operator!=(const CursorPos& o) const { return !(*this == o); }
  bool operator<(const CursorPos& o) const { return line < o.line || (line == o.line && column < o.column); }
  bool operator>(const CursorPos& o) const { return o < *this; }
  bool operator<=(const CursorPos& o) const { return !(o < *this); }
  bool operator>=(const CursorPos& o) const { return !(*this < o); }
};

inline QDebug operator<<(QDebug d, const CursorPos& p) {
  QDebugStateSaver saver(d);
  d.nospace() << '(' << p.line << ", " << p.column << ')';
  return d;
}

#endif
