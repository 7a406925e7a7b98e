// Swoosh filters: their defaults, their XML element and factory, and the
// pattern text made from query conditions.

#include "desktop/windows/swoosh/swooshfilter.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <memory>

#include "desktop/core/util/queryexpression.h"
#include "desktop/settings/xmlmanager.h"

namespace {

// Gathers the tag names of the direct child elements in document order, so one list comparison
// checks which children were written, how many and in what order. Text nodes are passed over.
QStringList ChildTags(const QDomElement& e) {
  QStringList out;
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) out << c.tagName();
  return out;
}

// Collects warnings while it lives.
class WarningLog {
 public:
  // The message handler is a plain function pointer, so the lambda cannot capture the object and
  // writes to a static list instead. That list outlives each log, hence the clear here: a new log
  // starts empty whatever an earlier one collected.
  WarningLog() {
    texts().clear();
    // While this handler is installed, messages of other types are dropped rather than passed on
    // to the previous handler.
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
      if (type == QtWarningMsg) texts() << msg;
    });
  }
  // Puts back the handler found at construction. Logs share one list, so creating a second one
  // while the first is alive also empties what the first had collected.
  ~WarningLog() { qInstallMessageHandler(previous); }
  static QStringList& texts() {
    static QStringList t;
    return t;
  }

 private:
  QtMessageHandler previous;
};

// Builds a comparison of a property with a constant. allowEmpty travels inside the right-hand
// expression and tells whether an empty value counts as a value, which decides between a "name=*"
// text and no text at all in the cases below.
Query Cmp(Query::ComparisonType type, const QString& value, bool negate = false, bool allowEmpty = false,
          const QString& name = QStringLiteral("name")) {
  Query q = Query::ComparisonQuery(name, type, QueryExpression(QueryExpression::TypeConstantValue, value, allowEmpty));
  q.setNegatesResult(negate);
  return q;
}

TEST(SwooshFilterTest, DefaultsAndTheFolderPathProperty) {
  SwooshFilter f;
  EXPECT_TRUE(f.enabled);
  EXPECT_TRUE(f.match);
  EXPECT_EQ(f.filterType, SwooshFilter::FILTER_WILDCARD);
  EXPECT_TRUE(f.expression.isEmpty());
  EXPECT_EQ(f.action, 0);
  EXPECT_EQ(f.regexp, nullptr);
  EXPECT_FALSE(f.folderPathFilter);
  EXPECT_EQ(f.tag(), QStringLiteral("FolderDiff_Filters"));
  struct Case {
    const char* name;
    bool folder;
  } cases[] = {{"Folder Path", true}, {"folder path", false}, {"", false}, {"File Name", false}};
  // One filter takes all the names in turn, so the second case also proves that the flag is
  // cleared again after "Folder Path" has set it. The name is compared exactly, with case.
  for (const Case& c : cases) {
    f.setFilterProperty(QString::fromUtf8(c.name));
    EXPECT_EQ(bool(f.folderPathFilter), c.folder) << c.name;
  }
}

TEST(SwooshFilterTest, TheElementRoundTripsAndLeavesTheMatcherBehind) {
  // match is false and the type and action are not the defaults either, so a value lost on the way
  // through the element shows up as a wrong default.
  SwooshFilter f(true, false, SwooshFilter::FILTER_REGEXP, QStringLiteral("a.*b"), SwooshFilter::ACTION_CATCH_ALL,
                 nullptr, nullptr, QStringLiteral("File Name"));
  QDomDocument doc;
  QDomElement plain = f.createXMLNode(doc);
  EXPECT_EQ(plain.tagName(), QStringLiteral("FolderDiff_Filters"));
  EXPECT_EQ(plain.attribute(QStringLiteral("varName")), QStringLiteral("FolderDiff_Filters"));
  EXPECT_EQ(ChildTags(plain), QStringList({"enabled", "match", "filterType", "expression", "action"}));
  EXPECT_EQ(plain.firstChildElement(QStringLiteral("match")).text(), QStringLiteral("false"));

  // With a matcher set, a "regexp" child appears between "expression" and "action". Without one
  // the child is left out altogether rather than written empty.
  f.setRegexp(new QRegularExpression(QStringLiteral("a.*b")));
  QDomElement withMatcher = f.createXMLNode(doc);
  EXPECT_EQ(ChildTags(withMatcher), QStringList({"enabled", "match", "filterType", "expression", "regexp", "action"}));
  QDomElement re = withMatcher.firstChildElement(QStringLiteral("regexp"));
  EXPECT_EQ(re.firstChildElement(QStringLiteral("pattern")).text(), QStringLiteral("a.*b"));

  SwooshFilter read;
  // The matcher is set beforehand so that the null expected after reading proves that
  // initFromXMLNode drops an old matcher, and also that the "regexp" child in the element does not
  // bring one back.
  read.setRegexp(new QRegularExpression(QStringLiteral("x")));
  read.initFromXMLNode(withMatcher);
  EXPECT_EQ(read.regexp, nullptr);
  EXPECT_FALSE(read.match);
  EXPECT_EQ(read.filterType, SwooshFilter::FILTER_REGEXP);
  EXPECT_EQ(read.expression, QStringLiteral("a.*b"));
  EXPECT_EQ(read.action, SwooshFilter::ACTION_CATCH_ALL);

  // Missing children read as their defaults; the factory is registered.
  QDomElement empty = doc.createElement(QStringLiteral("FolderDiff_Filters"));
  // The same object still holds match false and the catch-all action from the read above, so the
  // defaults seen now show that an absent child resets its field instead of leaving the old value.
  read.initFromXMLNode(empty);
  EXPECT_TRUE(read.match && read.enabled);
  EXPECT_EQ(read.action, 0);
  EXPECT_TRUE(read.expression.isEmpty());
  ASSERT_TRUE(XMLManager::isFactoryRegistered(QStringLiteral("FolderDiff_Filters")));
  // The clone belongs to the caller. The source still has its matcher at this point, so the null
  // regexp in the copy shows that cloning leaves it behind, as reading from an element does.
  std::unique_ptr<XMLSerializable> clone(XMLManager::Clone(f));
  auto* copy = dynamic_cast<SwooshFilter*>(clone.get());
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->match);
  EXPECT_EQ(copy->filterType, SwooshFilter::FILTER_REGEXP);
  EXPECT_EQ(copy->expression, QStringLiteral("a.*b"));
  EXPECT_EQ(copy->action, SwooshFilter::ACTION_CATCH_ALL);
  EXPECT_EQ(copy->regexp, nullptr);
}

TEST(SwooshFilterTest, QueriesBecomePatternTexts) {
  const Query t1 = Cmp(Query::ComparisonTypeEqualTo, QStringLiteral("t1"));
  const Query t2 = Cmp(Query::ComparisonTypeEqualTo, QStringLiteral("t2"));
  // Each case pairs a query with its text and, if one is due, the end of the single warning it
  // logs. For the null first sub-query, the first part adds nothing but the separator is still
  // written before the second, which gives " | t2".
  struct Case {
    const char* what;
    Query query;
    QString expected;  // null: nothing to filter on
    const char* warning;
  } cases[] = {
      {"contains", Cmp(Query::ComparisonTypeContains, "abc"), "*abc*", nullptr},
      {"beginsWith", Cmp(Query::ComparisonTypeBeginsWith, "abc"), "abc*", nullptr},
      {"endsWith", Cmp(Query::ComparisonTypeEndsWith, "abc"), "*abc", nullptr},
      {"lessThan", Cmp(Query::ComparisonTypeLessThan, "abc"), "abc", nullptr},
      {"escaped", Cmp(Query::ComparisonTypeEqualTo, "a(b"), "a\\(b", nullptr},
      {"a blank keeps it", Cmp(Query::ComparisonTypeEqualTo, "a (b"), "a (b", nullptr},
      {"empty", Cmp(Query::ComparisonTypeEqualTo, ""), "^name=*", nullptr},
      {"empty negated", Cmp(Query::ComparisonTypeEqualTo, "", true), "name=*", nullptr},
      {"empty allowed", Cmp(Query::ComparisonTypeEqualTo, "", false, true), QString(), nullptr},
      {"no property", Cmp(Query::ComparisonTypeEqualTo, "abc", false, false, ""), QString(), nullptr},
      {"between", Cmp(Query::ComparisonTypeBetween, "abc"), "abc", "Unknown comparisonType: 5"},
      {"and", Query::CompoundQuery(Query::CompoundTypeAnd, {t1, t2}), "t1 t2", nullptr},
      {"or", Query::CompoundQuery(Query::CompoundTypeOr, {t1, t2}), "t1 | t2", nullptr},
      {"no sub-queries", Query::CompoundQuery(Query::CompoundTypeAnd, {}), QString(), nullptr},
      {"a null first sub-query keeps the separator",
       Query::CompoundQuery(Query::CompoundTypeOr, {Cmp(Query::ComparisonTypeEqualTo, "", false, true), t2}), " | t2",
       nullptr},
      {"an and of one negated", Query::CompoundQuery(Query::CompoundTypeAnd, {Cmp(Query::ComparisonTypeEqualTo, "t1", true)}),
       "(name=*  t1)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A log for each case keeps the warning of "between" from being counted against the cases
    // after it.
    WarningLog log;
    const QString text = SwooshFilter::ConvertQueryToString(c.query);
    EXPECT_EQ(text, c.expected);
    // QString compares a null string equal to an empty one, so the comparison above cannot tell
    // "nothing to filter on" from an empty pattern. This line can.
    EXPECT_EQ(text.isNull(), c.expected.isNull());
    if (c.warning) {
      ASSERT_EQ(log.texts().size(), 1);
      // Only the end is compared, so text logged ahead of it does not matter.
      EXPECT_TRUE(log.texts()[0].endsWith(QLatin1String(c.warning))) << qPrintable(log.texts()[0]);
    } else {
      EXPECT_TRUE(log.texts().isEmpty()) << qPrintable(log.texts().join('\n'));
    }
  }
  // A right side that is not a constant gives nothing, with a warning.
  WarningLog log;
  // The right side names a variable "v" instead of holding a value. That name appears in the
  // warning just before the arrow.
  Query variable = Query::ComparisonQuery(
      QStringLiteral("name"), Query::ComparisonTypeEqualTo,
      QueryExpression(QueryExpression::TypeVariableName, QStringLiteral("v"), false));
  EXPECT_TRUE(SwooshFilter::ConvertQueryToString(variable).isNull());
  ASSERT_EQ(log.texts().size(), 1);
  EXPECT_EQ(log.texts()[0],
            QStringLiteral("rightExpression must be a constant value to be put in a jobView. Ref: v <- non-constant"));
}

}  // namespace
