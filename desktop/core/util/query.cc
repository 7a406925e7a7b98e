#include "desktop/core/util/query.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTime>

#include "desktop/core/util/querypropertyreader.h"

namespace {

// The file named in warnings.
const char kFile[] = "desktop/core/util/query.cc";

QString comparisonTypeString(Query::ComparisonType type) {
  switch (type) {
    case Query::ComparisonTypeNull: return QStringLiteral("NULL");
    case Query::ComparisonTypeEqualTo: return QStringLiteral("=");
    case Query::ComparisonTypeLessThan: return QStringLiteral("<");
    case Query::ComparisonTypeLessThanOrEqualTo: return QStringLiteral("<=");
    case Query::ComparisonTypeGreaterThan: return QStringLiteral(">");
    case Query::ComparisonTypeGreaterThanOrEqualTo: return QStringLiteral(">=");
    case Query::ComparisonTypeBetween: return QStringLiteral("<=>");
    case Query::ComparisonTypeBeginsWith: return QStringLiteral("starts with");
    case Query::ComparisonTypeEndsWith: return QStringLiteral("ends with");
    case Query::ComparisonTypeContains: return QStringLiteral("contains");
    case Query::ComparisonTypeMatchesFileSyntax: return QStringLiteral("matches");
    case Query::ComparisonTypeCount: return QStringLiteral("COUNT");
  }
  return QString();
}

QString compoundTypeString(Query::CompoundType type) {
  switch (type) {
    case Query::CompoundTypeNull: return QStringLiteral("NULL");
    case Query::CompoundTypeAnd: return QStringLiteral("AND");
    case Query::CompoundTypeOr: return QStringLiteral("OR");
    case Query::CompoundTypeCount: return QStringLiteral("COUNT");
  }
  return QString();
}

QString modifierString(Query::ComparisonModifier modifier) {
  switch (modifier) {
    case Query::ComparisonModifierNull: return QStringLiteral("NULL");
    case Query::ComparisonModifierAll: return QStringLiteral("all");
    case Query::ComparisonModifierAny: return QStringLiteral("any");
    case Query::ComparisonModifierCount: return QStringLiteral("COUNT");
  }
  return QString();
}

QByteArray local8(const QueryExpression& e) { return e.value().toString().toLocal8Bit(); }

// A side's value as the list of values it compares with.
QList<QVariant> valueList(const QVariant& v) {
  if (v.canConvert(QVariant::List)) return v.toList();
  return QList<QVariant>() << v;
}

enum Order { Less, LessOrEqual, Greater, GreaterOrEqual };

template <typename T>
bool natural(const T& a, const T& b, Order order) {
  switch (order) {
    case Less: return a < b;
    case LessOrEqual: return a <= b;
    case Greater: return a > b;
    case GreaterOrEqual: return a >= b;
  }
  return false;
}

// For types that only have "<".
template <typename T>
bool byLess(const T& a, const T& b, Order order) {
  switch (order) {
    case Less: return a < b;
    case LessOrEqual: return !(b < a);
    case Greater: return b < a;
    case GreaterOrEqual: return !(a < b);
  }
  return false;
}

bool ordered(const QVariant& l, const QVariant& r, Order order) {
  switch (l.type()) {
    case QVariant::Int: return natural(l.toInt(), r.toInt(), order);
    case QVariant::UInt: return natural(l.toUInt(), r.toUInt(), order);
    case QVariant::LongLong: return natural(l.toLongLong(), r.toLongLong(), order);
    case QVariant::ULongLong: return natural(l.toULongLong(), r.toULongLong(), order);
    case QVariant::Double: return natural(l.toDouble(), r.toDouble(), order);
    case QVariant::Char: return natural(l.toChar(), r.toChar(), order);
    case QVariant::String: return byLess(l.toString(), r.toString(), order);
    case QVariant::Date: return natural(l.toDate(), r.toDate(), order);
    case QVariant::Time: return natural(l.toTime(), r.toTime(), order);
    case QVariant::DateTime: return byLess(l.toDateTime(), r.toDateTime(), order);
    default:
      qWarning("%s:%d - Type %s not supported with Query", kFile, __LINE__,
               QMetaType::typeName(l.userType()));
      return false;
  }
}

bool isString(const QVariant& v) { return v.userType() == QMetaType::QString; }

}  // namespace

int Query::MetaTypeID = qRegisterMetaType<Query>("Query");
int Query::ListMetaTypeID = qRegisterMetaType<QueryList>("QueryList");

Query::Query()
    : typ(TypeNull),
      negates(false),
      left(QueryExpression::TypePropertyName, QVariant(), true),
      comparisonType(ComparisonTypeNull),
      modifier(ComparisonModifierAny),
      cs(Qt::CaseInsensitive),
      compound(CompoundTypeAnd) {}

Query Query::ComparisonQuery(const QString& propertyName, ComparisonType comparison,
                             const QueryExpression& right) {
  Query q;
  q.setType(TypeComparison);
  q.setPropertyName(propertyName);
  q.setComparison(comparison);
  q.setRightExpression(right);
  return q;
}

Query Query::ComparisonQuery(const QString& propertyName, ComparisonType comparison,
                             const QVariant& value) {
  return ComparisonQuery(propertyName, comparison,
                         QueryExpression(QueryExpression::TypeConstantValue, value, true));
}

Query Query::CompoundQuery(CompoundType compoundType, const QList<Query>& subQueries) {
  Query q;
  q.setType(TypeCompound);
  q.setCompoundType(compoundType);
  q.setSubQueries(subQueries);
  return q;
}

void Query::setComparison(ComparisonType comparison) {
  if (typ != TypeComparison)
    qWarning("%s:%d - Setting an comparison type '%d' on a non-comparison Query", kFile, __LINE__,
             comparison);
  comparisonType = comparison;
}

void Query::setComparisonModifier(ComparisonModifier m) {
  if (m == ComparisonModifierAll || m == ComparisonModifierAny) modifier = m;
}

void Query::setCompoundType(CompoundType compoundType) {
  if (typ != TypeCompound)
    qWarning("%s:%d - Setting a compound query type on a non-compound Query", kFile, __LINE__);
  compound = compoundType;
}

void Query::setLeftExpression(const QueryExpression& expression) {
  if (typ != TypeComparison)
    qWarning("%s:%d - Setting a leftExpression '%s' on a non-comparison Query", kFile, __LINE__,
             local8(expression).constData());
  left = expression;
}

void Query::setRightExpression(const QueryExpression& expression) {
  if (typ != TypeComparison)
    qWarning("%s:%d - Setting a rightExpression '%s' on a non-comparison Query", kFile, __LINE__,
             local8(expression).constData());
  right = expression;
}

void Query::setPropertyName(const QString& name) {
  if (typ != TypeComparison)
    qWarning("%s:%d - Setting an attribute key '%s' on a non-comparison Query", kFile, __LINE__,
             name.toLocal8Bit().constData());
  setLeftExpression(QueryExpression(QueryExpression::TypePropertyName, name, true));
}

void Query::setSubQueries(const QList<Query>& subQueries) {
  if (typ != TypeCompound)
    qWarning("%s:%d - Setting subqueries on a non-compound Query", kFile, __LINE__);
  subs = subQueries;
}

Query& Query::operator<<(const Query& subQuery) {
  if (typ != TypeCompound) {
    qWarning("%s:%d - Appending subquery to a query not typed as compound. Ignoring.", kFile,
             __LINE__);
    return *this;
  }
  if (!subQuery.isNull()) subs.append(subQuery);
  return *this;
}

void Query::setSubQueryForPropertyName(const QString& propertyName, ComparisonType comparison,
                                       const QueryExpression& rightExpression) {
  if (typ != TypeCompound) {
    qWarning("Query::setSubQueryForPropertyName - query is not of type Query::TypeCompound. "
             "Ignoring.");
    return;
  }
  QList<Query> kept;
  for (const Query& q : subs) {
    if (q.type() == TypeCompound ||
        (q.type() == TypeComparison && q.propertyName() != propertyName))
      kept << q;
  }
  kept << ComparisonQuery(propertyName, comparison, rightExpression);
  subs = kept;
}

void Query::setSubQueryForPropertyName(const QString& propertyName, ComparisonType comparison,
                                       const QVariant& value) {
  setSubQueryForPropertyName(propertyName, comparison,
                             QueryExpression(QueryExpression::TypeConstantValue, value, true));
}

void Query::replaceSubQuery(const Query& query) {
  if (typ != TypeCompound) {
    qWarning("Query::replaceSubQueryForPropertyName - query is not of type Query::TypeCompound. "
             "Ignoring.");
    return;
  }
  QList<Query> result;
  bool replaced = false;
  for (const Query& q : subs) {
    if (q.type() == TypeCompound) {
      result << q;
    } else if (q.type() == TypeComparison) {
      if (q.propertyName() == query.propertyName()) {
        result << query;
        replaced = true;
      } else {
        result << q;
      }
    }
  }
  if (!replaced) result << query;
  subs = result;
}

Query Query::subQueryForPropertyName(const QString& propertyName) const {
  for (const Query& q : subs) {
    if (q.type() != TypeComparison || q.propertyName() != propertyName) continue;
    const QueryExpression& r = q.right;
    if (isString(q.left.value()) && r.type() != QueryExpression::TypeAggregate &&
        r.value().toString().isEmpty() && r.allowEmpty())
      return Query();
    return q;
  }
  return Query();
}

QList<QVariant> Query::valuesForPropertyName(const QString& propertyName) const {
  QList<QVariant> values;
  if (typ == TypeComparison) {
    if (propertyName != this->propertyName()) return values;
    if (right.type() == QueryExpression::TypeAggregate)
      return QueryExpression::ValuesFromAggregate(right);
    return values << right.value();
  }
  if (typ == TypeCompound)
    for (const Query& q : subs) values << q.valuesForPropertyName(propertyName);
  return values;
}

bool Query::containsValue(const QString& propertyName, const QString& value) {
  if (typ == TypeCompound) {
    for (Query& q : subs)
      if (q.containsValue(propertyName, value)) return true;
    return false;
  }
  if (this->propertyName() != propertyName) return false;
  if (right.type() == QueryExpression::TypeAggregate) {
    for (const QVariant& v : QueryExpression::ValuesFromAggregate(right))
      if (v.canConvert(QVariant::String) && v.toString() == value) return true;
    return false;
  }
  if (right.type() == QueryExpression::TypeConstantValue)
    return right.value().canConvert(QVariant::String) && right.value().toString() == value;
  return false;
}

bool Query::compare(const Query& other, bool caseSensitive) const {
  if (typ != other.typ || negates != other.negates) return false;
  if (typ == TypeCompound) {
    if (compound != other.compound || subs.size() != other.subs.size()) return false;
    for (int i = 0; i < subs.size(); ++i)
      if (!subs[i].compare(other.subs[i], caseSensitive)) return false;
  } else if (typ == TypeComparison) {
    if (left != other.left || comparisonType != other.comparisonType ||
        modifier != other.modifier || (caseSensitive && cs != other.cs) || right != other.right)
      return false;
  }
  return meta == other.meta;
}

bool Query::isEmpty() const {
  switch (typ) {
    case TypeNull:
      return true;
    case TypeComparison:
      return left.isEmpty() || right.isEmpty();
    default:
      for (const Query& q : subs)
        if (!q.isEmpty()) return false;
      return true;
  }
}

QString Query::description() const {
  switch (typ) {
    case TypeNull:
      return QStringLiteral("NULL");
    case TypeCompound: {
      QStringList parts;
      for (const Query& q : subs) parts << q.description();
      return QStringLiteral("%1(%2)").arg(compoundTypeString(compound),
                                          parts.join(QStringLiteral(", ")));
    }
    case TypeComparison: {
      QString op = comparisonTypeString(comparisonType);
      if (left.type() == QueryExpression::TypeAggregate ||
          right.type() == QueryExpression::TypeAggregate)
        op = modifierString(modifier) + QStringLiteral("/") + op;
      const QString c = cs == Qt::CaseInsensitive ? QStringLiteral("[c]") : QString();
      // All four at once: a "%N" inside an operand is text, not a marker.
      return QStringLiteral("%1 %2%3 %4").arg(left.description(), op, c, right.description());
    }
  }
  return QString();
}

Query Query::queryBySubstitutingVariables(const QHash<QString, QVariant>& variables) const {
  Query q(*this);
  if (variables.isEmpty()) return q;
  if (typ == TypeComparison) {
    q.setRightExpression(right.expressionBySubstitutingVariables(variables));
  } else if (typ == TypeCompound) {
    QList<Query> substituted;
    for (const Query& sub : subs) substituted << sub.queryBySubstitutingVariables(variables);
    q.subs = substituted;
  }
  return q;
}

QStringList Query::expressionListToStringList(const QList<QueryExpression>& list) {
  QStringList strings;
  for (const QueryExpression& e : list)
    if (e.value().canConvert(QVariant::String)) strings << e.value().toString();
  return strings;
}

bool Query::evaluateWithObject(const QObject* object) const {
  if (!object) return false;
  if (const QueryPropertyReader* reader = dynamic_cast<const QueryPropertyReader*>(object))
    return evaluateWithPropertyReader(reader);
  QObjectQueryPropertyReader reader(object);
  return evaluateWithPropertyReader(&reader);
}

bool Query::evaluateWithPropertyReader(const QueryPropertyReader* reader) const {
  const bool r = evaluateWithPropertyReaderImplementation(reader);
  if (!negates) return r;
  // A negated comparison with an empty string stays as permissive as the
  // comparison itself.
  const QVariant rv = right.value();
  if (isString(rv) && rv.toString().isEmpty()) return r;
  return !r;
}

bool Query::evaluateWithPropertyReaderImplementation(const QueryPropertyReader* reader) const {
  switch (typ) {
    case TypeCompound:
      if (compound == CompoundTypeAnd) {
        for (const Query& q : subs)
          if (!q.evaluateWithPropertyReader(reader)) return false;
        return true;
      }
      if (compound == CompoundTypeOr) {
        for (const Query& q : subs)
          if (q.evaluateWithPropertyReader(reader)) return true;
        return false;
      }
      qWarning("%s:%d - Unhandled compoundType: %d", kFile, __LINE__, compound);
      return false;
    case TypeComparison: {
      QList<bool> leftFlags;
      QList<bool> rightFlags;
      const QList<QVariant> lvs = valueList(left.evaluateWithPropertyReader(reader, &leftFlags));
      const QList<QVariant> rvs = valueList(right.evaluateWithPropertyReader(reader, &rightFlags));
      for (const QVariant& lv : lvs) {
        int flag = 0;
        for (const QVariant& rv : rvs) {
          if (!rv.canConvert(lv.userType())) continue;
          // Values without a flag of their own ("*", a null reader) do not
          // let an empty value match everything.
          const bool allowEmpty = flag < rightFlags.size() && rightFlags[flag];
          const bool r = evaluateValues(lv, rv, allowEmpty);
          if (modifier == ComparisonModifierAny && r) return true;
          if (modifier == ComparisonModifierAll && !r) return false;
          if (rightFlags.size() > 1) ++flag;
        }
      }
      if (modifier == ComparisonModifierAny) return false;
      if (modifier == ComparisonModifierAll) return true;
      qWarning(
          "%s:%d - Query::evaluateWithPropertyReaderImplementation() - comparisonModifier %d not "
          "recognized. Returning true.",
          kFile, __LINE__, modifier);
      return true;
    }
    default:
      qWarning("%s:%d - Unhandled Query type %d. Returning false.", kFile, __LINE__, typ);
      return false;
  }
}

bool Query::evaluateValues(const QVariant& left, const QVariant& right, bool allowEmpty) const {
  QVariant l = left;
  QVariant r = right;
  if ((comparisonType == ComparisonTypeEqualTo && l.type() == QVariant::Date &&
       r.type() == QVariant::DateTime) ||
      (r.type() == QVariant::Date && l.type() == QVariant::DateTime)) {
    l = QVariant(qvariant_cast<QDate>(l));
    r = QVariant(qvariant_cast<QDate>(r));
  }
  if (isString(l) && allowEmpty && r.toString().isEmpty()) return true;

  switch (comparisonType) {
    case ComparisonTypeNull:
    case ComparisonTypeBetween:
    case ComparisonTypeCount:
      return false;
    case ComparisonTypeEqualTo:
      if (isString(l)) return QString::compare(l.toString(), r.toString(), cs) == 0;
      return l == r;
    case ComparisonTypeLessThan: return ordered(l, r, Less);
    case ComparisonTypeLessThanOrEqualTo: return ordered(l, r, LessOrEqual);
    case ComparisonTypeGreaterThan: return ordered(l, r, Greater);
    case ComparisonTypeGreaterThanOrEqualTo: return ordered(l, r, GreaterOrEqual);
    case ComparisonTypeBeginsWith: return l.toString().startsWith(r.toString(), cs);
    case ComparisonTypeEndsWith: return l.toString().endsWith(r.toString(), cs);
    case ComparisonTypeContains: return l.toString().indexOf(r.toString(), 0, cs) != -1;
    case ComparisonTypeMatchesFileSyntax:
      // File-syntax patterns are left to the server.
      return true;
  }
  // A value outside the enumeration (a corrupt saved filter) matches nothing.
  qWarning("%s:%d - Query::evaluateValues() - comparison %s not recognized", kFile, __LINE__,
           comparisonTypeString(comparisonType).toLatin1().constData());
  return false;
}
