// The revision part of a server file specification ("#3", "#head",
// "@1234", "@label", or a range of two such entries). A value: copies share
// the entry vector with an atomic count, so they may go to other threads.

#ifndef QX_DESKTOP_OP_FILESPECLIMIT_H
#define QX_DESKTOP_OP_FILESPECLIMIT_H

#include <QString>
#include <QVector>

#include "desktop/op/enumstrings.h"

namespace Op {

class FileSpecLimit {
 public:
  class LimitData {
   public:
    LimitData() = default;
    LimitData(LimitType type, const QString& limit, RelativeOperator op)
        : type(type), limit(limit), op(op) {}

    // Revision 0 by either of its names.
    bool isNone() const;
    QString operatorString() const;
    QString toString() const;
    // The server's equivalence: NoLimit entries never match, not even themselves.
    bool operator==(const LimitData& other) const;
    bool operator!=(const LimitData& other) const { return !(*this == other); }

    LimitType type = NoLimit;
    QString limit;
    RelativeOperator op = OperatorNone;
  };

  static const FileSpecLimit Head;
  static const FileSpecLimit Have;
  static const FileSpecLimit None;

  FileSpecLimit() = default;
  FileSpecLimit(LimitType type, const QString& limit, RelativeOperator op);
  FileSpecLimit(LimitType type1, const QString& limit1, RelativeOperator op1, LimitType type2,
                const QString& limit2, RelativeOperator op2);
  virtual ~FileSpecLimit() = default;
  FileSpecLimit(const FileSpecLimit&) = default;
  FileSpecLimit& operator=(const FileSpecLimit&) = default;

  void addRange(LimitType type, const QString& limit, RelativeOperator op);
  // An index outside the other limit is ignored.
  void addRange(const FileSpecLimit& other, int index);
  void clear() { entries.clear(); }
  bool isNull() const { return entries.isEmpty(); }
  int count() const { return entries.size(); }

  LimitType type(int index) const;
  QString limit(int index) const;
  RelativeOperator relativeOp(int index) const;

  QString toString() const;
  bool operator==(const FileSpecLimit& other) const { return entries == other.entries; }
  bool operator!=(const FileSpecLimit& other) const { return !(*this == other); }

 private:
  QVector<LimitData> entries;
};

}  // namespace Op

#endif
