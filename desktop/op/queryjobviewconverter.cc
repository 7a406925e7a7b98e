/*
 * Turns a query tree into the text of a job view. JobViewFromQuery sends a comparison to
 * Comparison and a compound to Compound, which calls JobViewFromQuery again for each subquery, so
 * nesting is handled by recursion. A null string means "no term" and Compound leaves it out,
 * whereas an empty non-null string passes as text; the two must not be swapped. The form is
 * optional; when given, it filters out unknown fields and affects escaping.
 */
#include "desktop/op/queryjobviewconverter.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QtGlobal>

#include "desktop/core/util/queryexpression.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/op/formdesc.h"

namespace Op {

const char* const STREAM = "Stream";
const char* const JOBVIEW = "JobView";

namespace {

const QRegularExpression kSpecial(QStringLiteral("[ ~!^&()\\\\\"]"));
const QRegularExpression kSpaceOrBang(QStringLiteral("[ !]"));

QString ValueText(const Query& q) {
  const QueryExpression right = q.rightExpression();
  const QVariant v = right.value();
  // A date-time loses its time of day here, as just the date is written.
  if (v.type() == QVariant::Date || v.type() == QVariant::DateTime)
    return right.value<QDate>().toString(QStringLiteral("yyyy/MM/dd"));
  return v.toString();
}

// A test that the field is empty, written positively ("^Field=*").
bool IsEmptyEquality(const Query& q) {
  return q.type() == Query::TypeComparison && q.comparison() == Query::ComparisonTypeEqualTo &&
         ValueText(q).isEmpty() && !q.rightExpression().allowEmpty();
}

QString Comparison(const Query& q, const FormDesc* form) {
  const QString prefix = q.negatesResult() ? QStringLiteral("^") : QString("");
  const QString property = q.propertyName();
  const QString all = QLatin1String(kQueryExpressionPropertyNameAllProperties);
  // A field the form lacks yields no term; the name that stands for all properties is let through
  // without being a form field.
  if (form && form->element(property).name().isEmpty() && property != all) return QString();
  QString value = ValueText(q);
  if (property.isEmpty()) return QString();
  const QString op = QueryJobViewConverter::JobViewOperatorForComparison(q.comparison());
  if (value.isEmpty()) {
    if (q.rightExpression().allowEmpty()) return QString();
    // An empty value turns the sense round: Owner equal to empty becomes "^Owner=*", and its
    // negation becomes "Owner=*".
    return QStringLiteral("%1%2%3*").arg(q.negatesResult() ? QString("") : QStringLiteral("^"),
                                        property, op);
  }
  const QString star = Core::Wildcard::Star();
  switch (q.comparison()) {
    case Query::ComparisonTypeEndsWith: value = star + value; break;
    case Query::ComparisonTypeBeginsWith: value += star; break;
    case Query::ComparisonTypeContains: value = star + value + star; break;
    default: break;
  }
  if (value.contains(kSpecial)) {
    const bool stream = form && form->identiferElement().name() == QLatin1String(STREAM);
    // A stream form escapes special characters in any case; otherwise this happens only outside
    // the JobView field and when the value has no space or "!". So Owner equal to "a(b" becomes
    // "Owner=a\(b", while "a (b" keeps its text unless the form is a stream's.
    if (stream || (property != QLatin1String(JOBVIEW) && !value.contains(kSpaceOrBang))) {
      QString escaped;
      for (const QChar c : value) {
        if (QString(c).contains(kSpecial)) escaped += QLatin1Char('\\');
        escaped += c;
      }
      value = escaped;
    }
  }
  // For all properties the value stands alone, without field name or operator.
  const QString term = property == all ? prefix + value : prefix + property + op + value;
  if (q.rightExpression().type() != QueryExpression::TypeConstantValue) {
    qWarning("rightExpression must be a constant value to be put in a jobView. Ref: %s <- non-constant",
             term.toLocal8Bit().constData());
    return QString();
  }
  return term;
}

QString Compound(const Query& q, const FormDesc* form) {
  const QList<Query> subs = q.subQueries();
  if (subs.isEmpty()) return QString();
  const bool isOr = q.compoundType() == Query::CompoundTypeOr;
  if (!isOr && q.compoundType() != Query::CompoundTypeAnd)
    qWarning("Unhandled comparisonType: %d", static_cast<int>(q.compoundType()));
  const QString sep = isOr ? QStringLiteral(" | ") : QStringLiteral(" ");
  QString positive, negative, guard;
  int counted = 0;
  bool first = true;
  for (const Query& sub : subs) {
    const bool emptyEq = IsEmptyEquality(sub);
    const bool subNeg = sub.negatesResult();
    // Both at once counts as neither: its text already says "has a value".
    const bool negated = subNeg && !emptyEq;
    const bool empty = emptyEq && !subNeg;
    const bool parens = sub.type() == Query::TypeCompound && sub.subQueries().size() >= 2 &&
                        sub.compoundType() != q.compoundType();
    // first is cleared only once a term is kept, so a dropped first subquery leaves no separator
    // at the front.
    QString piece = first ? QString("") : sep;
    if (parens) piece += QLatin1Char('(');
    if (q.negatesResult() && !subNeg) piece += QLatin1Char('^');
    QString text = QueryJobViewConverter::JobViewFromQuery(sub, form);
    if (text.isNull()) continue;
    first = false;
    // Two negations cancel; only a written "^" is taken off.
    if (q.negatesResult() && subNeg && text.startsWith(QLatin1Char('^'))) text.remove(0, 1);
    if (negated || empty) {
      const QString name = empty ? QStringLiteral("job") : sub.propertyName();
      if (isOr) {
        // Within an OR each such term carries its own guard: a negated Status=closed becomes
        // "(Status=* ^Status=closed)".
        text = QStringLiteral("(%1=* %2)").arg(name, text);
      } else {
        ++counted;
        // A test for emptiness replaces an earlier guard with "job=*", because asking the tested
        // field to have a value would contradict the test.
        if (guard.isEmpty() || empty) guard = QStringLiteral("%1=* ").arg(name);
      }
    }
    piece += text;
    if (parens) piece += QLatin1Char(')');
    if (!isOr && (negated || empty))
      negative += piece;
    else
      positive += piece;
  }
  // Applies when an AND has nothing but such terms: the guard, such as "Status=*", goes in front
  // as the positive part. In a mixed AND no guard is written and the negative terms move behind
  // the positive ones.
  if (!isOr && counted > 0 && counted == subs.size()) return QStringLiteral("(%1 %2)").arg(guard, negative);
  if (!negative.isEmpty()) return QStringLiteral("%1 %2").arg(positive, negative);
  return positive;
}

}  // namespace

QString QueryJobViewConverter::JobViewOperatorForComparison(Query::ComparisonType type) {
  switch (type) {
    case Query::ComparisonTypeEqualTo: return QStringLiteral("=");
    case Query::ComparisonTypeLessThan: return QStringLiteral("<");
    case Query::ComparisonTypeLessThanOrEqualTo: return QStringLiteral("<=");
    case Query::ComparisonTypeGreaterThan: return QStringLiteral(">");
    case Query::ComparisonTypeGreaterThanOrEqualTo: return QStringLiteral(">=");
    case Query::ComparisonTypeBetween: return QStringLiteral("<=>");
    // These three share "=" because Comparison puts the difference into the value with wildcards.
    case Query::ComparisonTypeBeginsWith:
    case Query::ComparisonTypeEndsWith:
    case Query::ComparisonTypeContains: return QStringLiteral("=");
    default:
      qWarning("%s:%d - Unknown comparisonType: %d", "op/OpQueryJobViewConverter", 45,
               static_cast<int>(type));
      return QString("");
  }
}

QString QueryJobViewConverter::JobViewFromQuery(const Query& query, const FormDesc* form) {
  if (query.type() == Query::TypeComparison) return Comparison(query, form);
  if (query.type() == Query::TypeCompound) return Compound(query, form);
  return QString();
}

}  // namespace Op
