#include "desktop/core/util/queryexpression.h"

#include <QStringList>

#include "desktop/core/util/querypropertyreader.h"

namespace {

// The file named in warnings.
const char kFile[] = "desktop/core/util/queryexpression.cc";

}  // namespace

const char* const kQueryExpressionPropertyNameAllProperties = "*";

// The value type first, then its list, as the query names that follow.
int QueryExpression::MetaTypeID = qRegisterMetaType<QueryExpression>("QueryExpression");
int QueryExpression::ListMetaTypeID = qRegisterMetaType<QueryExpressionList>("QueryExpressionList");

QueryExpression::QueryExpression() : typ(TypeNull), allowEmptyFlag(true) {}

QueryExpression::QueryExpression(Type type, const QVariant& value, bool allowEmpty)
    : val(value), typ(type), allowEmptyFlag(allowEmpty) {
  // Asked of Qt rather than of ListMetaTypeID: an expression made by another
  // static initialiser may come before that id is stored.
  if (typ == TypeAggregate && val.userType() != qMetaTypeId<QueryExpressionList>()) {
    qWarning(
        "%s:%d - aggregate types must be of the valueQueryExpressionList. Ignoring by making an "
        "empty QueryExpressionList.",
        kFile, __LINE__);
    val = QVariant::fromValue(QueryExpressionList());
  }
}

bool QueryExpression::isNull() const { return typ == TypeNull || val.isNull(); }

bool QueryExpression::isEmpty() const {
  if (typ == TypeNull) return true;
  if (val.isNull() && !allowEmptyFlag) return true;
  switch (typ) {
    case TypePropertyName:
    case TypeVariableName:
      return val.toString().isEmpty();
    case TypeAggregate:
      return value<QueryExpressionList>().isEmpty();
    default:
      return false;
  }
}

bool QueryExpression::operator==(const QueryExpression& other) const {
  if (typ != other.typ) return false;
  if (typ == TypeAggregate) {
    const QueryExpressionList mine = value<QueryExpressionList>();
    const QueryExpressionList theirs = other.value<QueryExpressionList>();
    if (mine.size() != theirs.size()) return false;
    for (int i = 0; i < mine.size(); ++i)
      if (mine[i] != theirs[i]) return false;
    return true;
  }
  return val == other.val && allowEmptyFlag == other.allowEmptyFlag;
}

QString QueryExpression::description() const {
  switch (typ) {
    case TypeNull:
      return QStringLiteral("NULL");
    case TypeConstantValue:
      if (val.canConvert(QVariant::String)) return val.toString();
      return QStringLiteral("<%1>").arg(QString::fromLatin1(val.typeName()));
    case TypePropertyName:
      return QStringLiteral("'%1'").arg(val.toString());
    case TypeVariableName:
      return QStringLiteral("$(%1)").arg(val.toString());
    case TypeAggregate: {
      QStringList parts;
      for (const QueryExpression& e : value<QueryExpressionList>()) parts << e.description();
      return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
    }
  }
  return QString();
}

QueryExpression QueryExpression::expressionBySubstitutingVariables(
    const QHash<QString, QVariant>& variables) const {
  if (typ == TypeAggregate) {
    QueryExpressionList elements;
    for (const QueryExpression& e : value<QueryExpressionList>())
      elements << e.expressionBySubstitutingVariables(variables);
    return QueryExpression(TypeAggregate, QVariant::fromValue(elements), true);
  }
  if (typ == TypeVariableName && !variables.isEmpty())
    return QueryExpression(TypeConstantValue, variables.value(val.toString()), true);
  return *this;
}

QueryExpression QueryExpression::AggregateWithValues(const QList<QVariant>& values,
                                                     Type elementType) {
  QueryExpressionList elements;
  for (const QVariant& v : values) elements << QueryExpression(elementType, v, true);
  return QueryExpression(TypeAggregate, QVariant::fromValue(elements), true);
}

QList<QVariant> QueryExpression::ValuesFromAggregate(const QueryExpression& expression) {
  QList<QVariant> values;
  if (expression.type() != TypeAggregate) {
    qWarning("%s:%d - the expression must be of type QueryExpression::TypeAggregate. Ignoring.",
             kFile, __LINE__);
    return values;
  }
  for (const QueryExpression& e : expression.value<QueryExpressionList>())
    if (e.type() == TypeConstantValue || e.type() == TypeVariableName) values << e.value();
  return values;
}

QVariant QueryExpression::evaluateWithPropertyReader(const QueryPropertyReader* reader,
                                                     QList<bool>* flags) const {
  if (!reader) {
    qWarning("%s:%d - passed null QueryPropertyReader *. Returning invalid QVariant.", kFile,
             __LINE__);
    return QVariant();
  }
  switch (typ) {
    case TypeAggregate: {
      QList<QVariant> results;
      for (const QueryExpression& e : value<QueryExpressionList>())
        results << e.evaluateWithPropertyReader(reader, flags);
      return results;
    }
    case TypePropertyName: {
      const QString name = val.toString();
      if (name == QString::fromUtf8(kQueryExpressionPropertyNameAllProperties)) {
        QList<QVariant> all;
        for (const QByteArray& n : reader->propertyNames())
          all << reader->readQueryProperty(n.constData());
        return all;
      }
      if (name.isNull()) {
        qWarning(
            "%s:%d - Expression type is QueryExpression::TypePropertyName but value().toString() "
            "returns NULL.",
            kFile, __LINE__);
        return QVariant();
      }
      if (flags) flags->append(allowEmptyFlag);
      return reader->readQueryProperty(name.toUtf8().constData());
    }
    default:
      if (flags) flags->append(allowEmptyFlag);
      return val;
  }
}
