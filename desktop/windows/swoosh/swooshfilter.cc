/*
 * Turns query trees into filter text, wildcards into regular expressions, and filters into XML and
 * back. ConvertQueryToString picks a helper by query type, and the compound helper calls it again
 * for every subquery, so nested queries are handled by recursion. A null string from any of them
 * means the query adds nothing, and the compound helper then leaves that term out. A filter owns
 * its compiled matcher; loading from XML drops it, so a new one has to be set before it can be
 * used.
 */
#include "desktop/windows/swoosh/swooshfilter.h"

#include <QRegExp>

#include "desktop/core/util/queryexpression.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

namespace {

namespace FD_Filter_Attrib {
// Saving and loading share these element names, so changing one cuts off values already saved
// under the old name.
const QString ENABLED = QStringLiteral("enabled");
const QString MATCH = QStringLiteral("match");
const QString TYPE = QStringLiteral("filterType");
const QString EXP = QStringLiteral("expression");
const QString REGEXP = QStringLiteral("regexp");
const QString ACTION = QStringLiteral("action");
}  // namespace FD_Filter_Attrib

QRegularExpression ClassOf(const QString& chars) {
  return QRegularExpression(QLatin1Char('[') + QRegularExpression::escape(chars) + QLatin1Char(']'));
}

const QRegularExpression& SpecialChars() {
  static const QRegularExpression re = ClassOf(QStringLiteral(" ~!^&()\\\""));
  return re;
}

const QRegularExpression& BlankOrBang() {
  static const QRegularExpression re = ClassOf(QStringLiteral(" !"));
  return re;
}

// The comma expression runs the registration during static initialisation; the variable exists
// only to hold its result.
[[maybe_unused]] const bool registered = (XMLManager::registerFactory<SwooshFilter>(), true);

QString ComparisonText(const Query& query) {
  const QString name = query.propertyName();
  if (name.isEmpty()) return QString();
  const QueryExpression right = query.rightExpression();
  QString value = right.value().toString();
  // An empty value asks for records where the property is unset, written as "not anything":
  // property user gives ^user=*, and the negated query gives user=*. If the expression allows
  // empty values, the comparison adds nothing.
  if (value.isEmpty()) {
    if (right.allowEmpty()) return QString();
    QString op = SwooshFilter::ComparisonOperatorFromComparison(query.comparison());
    return QStringLiteral("%1%2%3*").arg(query.negatesResult() ? QString() : QStringLiteral("^"), name, op);
  }
  SwooshFilter::ComparisonOperatorFromComparison(query.comparison());
  const auto cmp = query.comparison();
  if (cmp == Query::ComparisonTypeEndsWith || cmp == Query::ComparisonTypeContains) value.prepend('*');
  if (cmp == Query::ComparisonTypeBeginsWith || cmp == Query::ComparisonTypeContains) value.append('*');
  // Runs after the stars are added, which is harmless to them because * is not in the special set.
  // Going backwards keeps insertions from shifting characters still to be visited: a(b) becomes
  // a\(b\). A value with a blank or an exclamation mark is left unescaped.
  if (value.contains(SpecialChars()) && !value.contains(BlankOrBang())) {
    for (int i = value.size() - 1; i >= 0; --i)
      if (SpecialChars().match(QString(value[i])).hasMatch()) value.insert(i, '\\');
  }
  if (right.type() != QueryExpression::TypeConstantValue) {
    qWarning("rightExpression must be a constant value to be put in a jobView. Ref: %s <- non-constant",
             qPrintable(value));
    return QString();
  }
  return value;
}

// Joins the subqueries with | for OR and with blanks for AND. Under AND, negated terms are
// gathered separately and placed after the plain ones; if all are negated, a positive clause goes
// in front.
QString CompoundText(const Query& query) {
  const QList<Query> subs = query.subQueries();
  if (subs.isEmpty()) return QString();
  QString joiner;
  if (query.compoundType() == Query::CompoundTypeOr) joiner = QStringLiteral("|");
  else if (query.compoundType() != Query::CompoundTypeAnd)
    qWarning("Unhandled comparisonType: %d", int(query.compoundType()));
  const bool isAnd = query.compoundType() == Query::CompoundTypeAnd;
  const bool isOr = query.compoundType() == Query::CompoundTypeOr;
  QString lead, plain, negated;
  int negatedCount = 0;
  for (int i = 0; i < subs.size(); ++i) {
    const Query& sub = subs[i];
    QString term;
    bool subNegates = sub.negatesResult();
    bool emptyEquality = sub.comparison() == Query::ComparisonTypeEqualTo &&
                         sub.rightExpression().value().toString().isEmpty() &&
                         !sub.rightExpression().allowEmpty();
    // A negated test for empty means "has a value", which ComparisonText already writes as the
    // positive name=*, so the term counts as neither kind.
    if (subNegates && emptyEquality) subNegates = emptyEquality = false;
    // Brackets are needed only where the joiner changes: an OR of two terms inside an AND gets
    // them, an AND inside an AND stays flat.
    const bool group = sub.type() == Query::TypeCompound && sub.subQueries().size() >= 2 &&
                       sub.compoundType() != query.compoundType();
    if (i > 0) {
      term += ' ';
      if (!joiner.isEmpty()) term += joiner + ' ';
    }
    if (group) {
      term += '(';
      if (query.negatesResult() && !sub.negatesResult()) term += '^';
    }
    QString s = SwooshFilter::ConvertQueryToString(sub);
    // Leaving here also discards the separator and bracket already put into term.
    if (s.isNull()) continue;
    if (query.negatesResult() && sub.negatesResult()) s.remove(0, 1);
    if (emptyEquality || subNegates) {
      // The positive clause for an empty test can't use the property itself, since user=* would
      // rule out the very records ^user=* looks for; job is used instead. Under OR each
      // alternative carries its own clause, as in (job=* ^user=*). Under AND one lead serves all
      // terms, and an empty test replaces a lead set earlier.
      const QString n = emptyEquality ? QStringLiteral("job") : sub.propertyName();
      if (isOr) {
        s = QStringLiteral("(%1=* %2)").arg(n, s);
      } else if (isAnd) {
        ++negatedCount;
        if (lead.isEmpty() || emptyEquality) lead = QStringLiteral("%1=* ").arg(n);
      }
    }
    term += s;
    if (group) term += ')';
    if ((emptyEquality || subNegates) && isAnd) negated += term;
    else plain += term;
  }
  if (negatedCount == subs.size()) return QStringLiteral("(%1 %2)").arg(lead, negated);
  if (!negated.isEmpty()) return QStringLiteral("%1 %2").arg(plain, negated);
  return plain;
}

}  // namespace

// Takes ownership of regexp, so it must be null or a heap object that no other filter holds.
SwooshFilter::SwooshFilter(bool enabled, bool match, SWOOSH_FILTER_TYPE filterType, const QString& expression,
                           SWOOSH_FILTER_ACTION action, QRegularExpression* regexp, QueryEditor* queryEditor,
                           const QString& propertyName)
    : enabled(enabled),
      match(match),
      filterType(filterType),
      expression(expression),
      regexp(regexp),
      action(action),
      queryEditor(queryEditor) {
  setFilterProperty(propertyName);
}

SwooshFilter::~SwooshFilter() { delete regexp; }

void SwooshFilter::setFilterProperty(const QString& propertyName) {
  // The comparison is exact, including case; any other name leaves the flag off.
  folderPathFilter = propertyName == QLatin1String("Folder Path");
}

void SwooshFilter::setRegexp(QRegularExpression* matcher) {
  // Without this test, passing the current matcher again would delete it and keep a dangling
  // pointer.
  if (matcher == regexp) return;
  delete regexp;
  regexp = matcher;
}

QDomElement SwooshFilter::createXMLNode(QDomDocument& document) const {
  QDomElement e = document.createElement(tag());
  if (!varName().isEmpty()) e.setAttribute(QStringLiteral("varName"), varName());
  e.appendChild(XMLUtil::createElement(document, FD_Filter_Attrib::ENABLED, enabled));
  e.appendChild(XMLUtil::createElement(document, FD_Filter_Attrib::MATCH, match));
  // Enums are stored as numbers, so existing enumerators must keep their values for saved filters
  // to load correctly.
  e.appendChild(XMLUtil::createElement(document, FD_Filter_Attrib::TYPE, int(filterType)));
  e.appendChild(XMLUtil::createElement(document, FD_Filter_Attrib::EXP, expression));
  if (regexp) {
    // Saved lists keep the older pattern form: pattern, case and wildcard.
    QRegExp old(regexp->pattern(), Qt::CaseSensitive, QRegExp::RegExp);
    e.appendChild(XMLUtil::createElement(document, FD_Filter_Attrib::REGEXP, old));
  }
  e.appendChild(XMLUtil::createElement(document, FD_Filter_Attrib::ACTION, int(action)));
  return e;
}

void SwooshFilter::initFromXMLNode(const QDomElement& element) {
  setInitialXmlDefinition(element);
  XMLUtil::readValue(element, FD_Filter_Attrib::ENABLED, enabled, true);
  XMLUtil::readValue(element, FD_Filter_Attrib::MATCH, match, true);
  int type = 0;
  XMLUtil::readValue(element, FD_Filter_Attrib::TYPE, type, 0);
  filterType = SWOOSH_FILTER_TYPE(type);
  XMLUtil::readValue(element, FD_Filter_Attrib::EXP, expression, QString());
  // The saved pattern is read but not used. Clearing the matcher also deletes one left from
  // before, which would no longer belong to the expression just loaded.
  QRegExp discarded;
  XMLUtil::readValue(element, FD_Filter_Attrib::REGEXP, discarded);
  setRegexp(nullptr);
  int act = 0;
  XMLUtil::readValue(element, FD_Filter_Attrib::ACTION, act, 0);
  action = SWOOSH_FILTER_ACTION(act);
}

// Four comparisons share = because the stars that ComparisonText adds to the value tell them
// apart. An unknown one logs a warning and yields a null string.
QString SwooshFilter::ComparisonOperatorFromComparison(Query::ComparisonType comparison) {
  switch (comparison) {
    case Query::ComparisonTypeEqualTo:
    case Query::ComparisonTypeBeginsWith:
    case Query::ComparisonTypeEndsWith:
    case Query::ComparisonTypeContains:
      return QStringLiteral("=");
    case Query::ComparisonTypeLessThan: return QStringLiteral("<");
    case Query::ComparisonTypeLessThanOrEqualTo: return QStringLiteral("<=");
    case Query::ComparisonTypeGreaterThan: return QStringLiteral(">");
    case Query::ComparisonTypeGreaterThanOrEqualTo: return QStringLiteral(">=");
    default:
      qWarning("%s:%d - Unknown comparisonType: %d", __FILE__, __LINE__, int(comparison));
      return QString();
  }
}

QString SwooshFilter::ConvertQueryToString(const Query& query) {
  if (query.type() == Query::TypeComparison) return ComparisonText(query);
  if (query.type() == Query::TypeCompound) return CompoundText(query);
  return QString();
}

// Translates in one pass, with flags for the state: *.{cc,h} becomes .*\.(cc|h). The result has no
// anchors, so a caller that wants a whole-string match must add them.
QString SwooshFilter::WildcardToRegExp(const QString& wildcard) {
  QString out;
  bool escaped = false, inClass = false, inGroup = false;
  for (const QChar c : wildcard) {
    // Tested first so that an escaped bracket or brace can't open or close anything. A lone
    // backslash at the end adds nothing.
    if (escaped) {
      out += QRegularExpression::escape(QString(c));
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (inClass) {
      // Class contents are copied unchanged, so ranges such as [a-c] keep their meaning.
      out += c;
      if (c == ']') inClass = false;
    } else if (c == '[') {
      out += c;
      inClass = true;
    } else if (inGroup && c == '}') {
      out += ')';
      inGroup = false;
    } else if (inGroup && c == ',') {
      out += '|';
    } else if (!inGroup && c == '{') {
      out += '(';
      inGroup = true;
    } else if (!inGroup && c == '?') {
      // Inside braces, ? and * reach the last branch and match literally.
      out += '.';
    } else if (!inGroup && c == '*') {
      out += QLatin1String(".*");
    } else {
      out += QRegularExpression::escape(QString(c));
    }
  }
  return out;
}
