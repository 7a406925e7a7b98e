// A node of the desktop program's filter queries: either a compound that
// joins sub-queries with AND or OR, or a comparison of a left operand
// (usually a property name) with a right operand (a constant, a list, a
// variable) under a comparison, an "all"/"any" modifier for lists, a case
// sensitivity and a negation. Queries are values (the members are
// implicitly shared); distinct objects may be used from different threads.
// Misuse is written to Qt's warning channel and the operation goes on.

#ifndef QX_DESKTOP_CORE_UTIL_QUERY_H
#define QX_DESKTOP_CORE_UTIL_QUERY_H

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/core/util/queryexpression.h"

class QObject;
class QueryPropertyReader;

class Query {
 public:
  enum Type : int { TypeNull = -1, TypeCompound = 0, TypeComparison = 1 };
  enum CompoundType : int {
    CompoundTypeNull = -1,
    CompoundTypeAnd = 0,
    CompoundTypeOr = 1,
    CompoundTypeCount = 2
  };
  enum ComparisonModifier : int {
    ComparisonModifierNull = -1,
    ComparisonModifierAll = 0,
    ComparisonModifierAny = 1,
    ComparisonModifierCount = 2
  };
  enum ComparisonType : int {
    ComparisonTypeNull = -1,
    ComparisonTypeEqualTo = 0,
    ComparisonTypeLessThan = 1,
    ComparisonTypeLessThanOrEqualTo = 2,
    ComparisonTypeGreaterThan = 3,
    ComparisonTypeGreaterThanOrEqualTo = 4,
    ComparisonTypeBetween = 5,
    ComparisonTypeBeginsWith = 6,
    ComparisonTypeEndsWith = 7,
    ComparisonTypeContains = 8,
    ComparisonTypeMatchesFileSyntax = 9,
    ComparisonTypeCount = 10
  };

  Query();
  virtual ~Query() = default;
  Query(const Query&) = default;
  Query& operator=(const Query&) = default;

  static Query ComparisonQuery(const QString& propertyName, ComparisonType comparison,
                               const QueryExpression& right);
  // The value becomes a constant that allows empty values.
  static Query ComparisonQuery(const QString& propertyName, ComparisonType comparison,
                               const QVariant& value);
  static Query CompoundQuery(CompoundType compoundType, const QList<Query>& subQueries);

  Type type() const { return typ; }
  void setType(Type type) { typ = type; }
  bool isNull() const { return typ == TypeNull; }
  bool negatesResult() const { return negates; }
  void setNegatesResult(bool negate) { negates = negate; }
  ComparisonType comparison() const { return comparisonType; }
  void setComparison(ComparisonType comparison);
  ComparisonModifier comparisonModifier() const { return modifier; }
  // Only All and Any are stored; other values are ignored.
  void setComparisonModifier(ComparisonModifier modifier);
  Qt::CaseSensitivity caseSensitivity() const { return cs; }
  void setCaseSensitivity(Qt::CaseSensitivity sensitivity) { cs = sensitivity; }
  CompoundType compoundType() const { return compound; }
  void setCompoundType(CompoundType compoundType);
  QueryExpression leftExpression() const { return left; }
  void setLeftExpression(const QueryExpression& expression);
  QueryExpression rightExpression() const { return right; }
  void setRightExpression(const QueryExpression& expression);
  // The string form of the left operand's value.
  QString propertyName() const { return left.value().toString(); }
  void setPropertyName(const QString& name);
  QList<Query> subQueries() const { return subs; }
  void setSubQueries(const QList<Query>& subQueries);
  QHash<QString, QVariant> metaData() const { return meta; }
  void setMetaData(const QHash<QString, QVariant>& metaData) { meta = metaData; }

  // Appends a sub-query to a compound; a null one is ignored.
  Query& operator<<(const Query& subQuery);
  // Drops the direct comparisons on the property and appends a new one.
  void setSubQueryForPropertyName(const QString& propertyName, ComparisonType comparison,
                                  const QueryExpression& right);
  void setSubQueryForPropertyName(const QString& propertyName, ComparisonType comparison,
                                  const QVariant& value);
  // Puts query in place of every direct comparison on its property, or
  // appends it when there is none.
  void replaceSubQuery(const Query& query);

  // The first direct comparison on the property; null when there is none or
  // when it is an empty condition that allows everything.
  Query subQueryForPropertyName(const QString& propertyName) const;
  // The right-hand values compared with the property, at every depth.
  QList<QVariant> valuesForPropertyName(const QString& propertyName) const;
  bool containsValue(const QString& propertyName, const QString& value);

  bool operator==(const Query& other) const { return compare(other, true); }
  bool operator!=(const Query& other) const { return !(*this == other); }
  // With caseSensitive clear, case sensitivities are ignored at every level.
  bool compare(const Query& other, bool caseSensitive) const;
  bool isEmpty() const;
  QString description() const;
  // Right operands (never left ones) with their variables replaced, at
  // every depth; an empty table changes nothing.
  Query queryBySubstitutingVariables(const QHash<QString, QVariant>& variables) const;
  static QStringList expressionListToStringList(const QList<QueryExpression>& list);

  // Evaluation against one object. A null object is false.
  bool evaluateWithObject(const QObject* object) const;
  bool evaluateWithPropertyReader(const QueryPropertyReader* reader) const;
  // The node's result before its own negation.
  bool evaluateWithPropertyReaderImplementation(const QueryPropertyReader* reader) const;
  // One left value against one right value by this query's comparison.
  bool evaluateValues(const QVariant& left, const QVariant& right, bool allowEmpty) const;

  static int MetaTypeID;
  static int ListMetaTypeID;

 private:
  Type typ;
  bool negates;
  QueryExpression left;
  ComparisonType comparisonType;
  ComparisonModifier modifier;
  Qt::CaseSensitivity cs;
  QueryExpression right;
  CompoundType compound;
  QList<Query> subs;
  QHash<QString, QVariant> meta;
};

typedef QList<Query> QueryList;

Q_DECLARE_METATYPE(Query)
Q_DECLARE_METATYPE(QueryList)

#endif
