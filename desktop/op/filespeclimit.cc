/*
 * Holds the revision limits of a file specification as an ordered list of type, text and operator,
 * and writes them in the server's syntax. Constructors and both addRange forms end in the same
 * append, so every added text is trimmed alike. Accessors take an index and answer a neutral value
 * when it is out of range, so callers need not check the count first.
 */
#include "desktop/op/filespeclimit.h"

namespace Op {

const FileSpecLimit FileSpecLimit::Head(HeadLimit, QString(""), OperatorNone);
const FileSpecLimit FileSpecLimit::Have(HaveLimit, QString(""), OperatorNone);
const FileSpecLimit FileSpecLimit::None(RevisionLimit, QStringLiteral("0"), OperatorNone);

// Revision "0" and the word "none" mean the same here, which operator== relies on to treat them as
// equal.
bool FileSpecLimit::LimitData::isNone() const {
  return type == RevisionLimit && (limit == QLatin1String("0") || limit == QLatin1String("none"));
}

QString FileSpecLimit::LimitData::operatorString() const {
  switch (op) {
    case OperatorLessThan: return QStringLiteral("<");
    case OperatorLessThanEqual: return QStringLiteral("<=");
    case OperatorEqual: return QStringLiteral("=");
    case OperatorGreaterThanEqual: return QStringLiteral(">=");
    case OperatorGreaterThan: return QStringLiteral(">");
    default: return QString("");
  }
}

// The type picks the prefix, # for revisions and @ for the rest, and the operator follows it:
// ChangeLimit, "5" and OperatorGreaterThanEqual give "@>=5".
QString FileSpecLimit::LimitData::toString() const {
  switch (type) {
    case HeadLimit: return QLatin1Char('#') + operatorString() + QLatin1String("head");
    case HaveLimit: return QLatin1Char('#') + operatorString() + QLatin1String("have");
    case RevisionLimit: return QLatin1Char('#') + operatorString() + limit;
    case ChangeLimit:
    case ClientLimit:
    case DateLimit:
    case LabelLimit: return QLatin1Char('@') + operatorString() + limit;
    default: return QString("");
  }
}

bool FileSpecLimit::LimitData::operator==(const LimitData& other) const {
  if (type != other.type || op != other.op) return false;
  switch (type) {
    case HeadLimit:
    case HaveLimit:
    // The type says everything for these three, so differing limit texts are ignored.
    case LocalLimit: return true;
    case ChangeLimit:
    case ClientLimit:
    case DateLimit:
    case LabelLimit: return limit == other.limit;
    case RevisionLimit: return limit == other.limit || (isNone() && other.isNone());
    default: return false;
  }
}

FileSpecLimit::FileSpecLimit(LimitType type, const QString& limit, RelativeOperator op) {
  addRange(type, limit, op);
}

FileSpecLimit::FileSpecLimit(LimitType type1, const QString& limit1, RelativeOperator op1,
                             LimitType type2, const QString& limit2, RelativeOperator op2) {
  addRange(type1, limit1, op1);
  addRange(type2, limit2, op2);
}

void FileSpecLimit::addRange(LimitType type, const QString& limit, RelativeOperator op) {
  entries.append(LimitData(type, limit.trimmed(), op));
}

void FileSpecLimit::addRange(const FileSpecLimit& other, int index) {
  if (index < 0 || index >= other.entries.size()) return;
  // A copy, because other may be this very object and appending can move its entries.
  const LimitData d = other.entries[index];
  addRange(d.type, d.limit, d.op);
}

LimitType FileSpecLimit::type(int index) const {
  return index >= 0 && index < entries.size() ? entries[index].type : NoLimit;
}

QString FileSpecLimit::limit(int index) const {
  return index >= 0 && index < entries.size() ? entries[index].limit : QString();
}

RelativeOperator FileSpecLimit::relativeOp(int index) const {
  return index >= 0 && index < entries.size() ? entries[index].op : OperatorNone;
}

QString FileSpecLimit::toString() const {
  if (entries.isEmpty()) return QString("");
  QString out = entries[0].toString();
  for (int i = 1; i < entries.size(); ++i) {
    // Local limits have no server syntax; skipping them avoids a stray comma. Limits from 5 to 9
    // read "@>=5,@<=9".
    if (entries[i].type == LocalLimit) continue;
    out += QLatin1Char(',') + entries[i].toString();
  }
  return out;
}

}  // namespace Op
