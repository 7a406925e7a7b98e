// One operand of a filter query: a value and what it stands for (a constant,
// a property of the object under test, a substitution variable, or a list
// of further operands), with a flag that lets an empty operand match
// everything. A plain value type; distinct objects may be used from
// different threads. Problems are written to Qt's warning channel and the
// operation goes on with a usable value.

#ifndef QX_DESKTOP_CORE_UTIL_QUERYEXPRESSION_H
#define QX_DESKTOP_CORE_UTIL_QUERYEXPRESSION_H

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

class QueryExpression;
class QueryPropertyReader;
typedef QList<QueryExpression> QueryExpressionList;

// The property name that stands for the values of all properties.
extern const char* const kQueryExpressionPropertyNameAllProperties;

class QueryExpression {
 public:
  enum Type : int {
    TypeNull = -1,
    TypeConstantValue = 0,
    TypePropertyName = 1,
    TypeVariableName = 2,
    TypeAggregate = 3
  };

  QueryExpression();
  // An aggregate whose value is not a QueryExpressionList gets an empty one.
  QueryExpression(Type type, const QVariant& value, bool allowEmpty);

  Type type() const { return typ; }
  QVariant value() const { return val; }
  template <typename T>
  T value() const {
    return qvariant_cast<T>(val);
  }
  bool allowEmpty() const { return allowEmptyFlag; }
  void setAllowEmpty(bool allow) { allowEmptyFlag = allow; }

  bool isNull() const;
  bool isEmpty() const;
  // Aggregates compare their elements only; other types also the flag.
  bool operator==(const QueryExpression& other) const;
  bool operator!=(const QueryExpression& other) const { return !(*this == other); }

  QString description() const;
  // Variables become constants holding their value from the table (an
  // invalid value when the name is missing); an empty table changes nothing.
  QueryExpression expressionBySubstitutingVariables(const QHash<QString, QVariant>& variables) const;

  static QueryExpression AggregateWithValues(const QList<QVariant>& values, Type elementType);
  // The constants' values and the variables' names of an aggregate.
  static QList<QVariant> ValuesFromAggregate(const QueryExpression& expression);

  // The operand's value for the object the reader reads. The allow-empty
  // flag of every leaf that produced a value is appended to flags (when
  // given), in evaluation order.
  QVariant evaluateWithPropertyReader(const QueryPropertyReader* reader, QList<bool>* flags) const;

  static int MetaTypeID;
  static int ListMetaTypeID;

 private:
  QVariant val;
  Type typ;
  bool allowEmptyFlag;
};

Q_DECLARE_METATYPE(QueryExpression)
Q_DECLARE_METATYPE(QueryExpressionList)

#endif
