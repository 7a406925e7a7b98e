#include "desktop/core/util/query.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QVariant>

#include "desktop/core/util/querypropertyreader.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/core/util/queryobject.h"

namespace {

using QE = QueryExpression;

QE Constant(const QVariant& v, bool allowEmpty = true) {
  return QE(QE::TypeConstantValue, v, allowEmpty);
}
QE Variable(const QString& name) { return QE(QE::TypeVariableName, name, true); }
QE Property(const QString& name) { return QE(QE::TypePropertyName, name, true); }

Query Eq(const QString& property, const QVariant& value) {
  return Query::ComparisonQuery(property, Query::ComparisonTypeEqualTo, value);
}

bool AllContain(const QStringList& messages, const char* text) {
  if (messages.isEmpty()) return false;
  for (const QString& m : messages)
    if (!m.contains(QLatin1String(text))) return false;
  return true;
}

TEST(QueryExpressionTest, NullEmptyAndDescription) {
  struct Case {
    const char* what;
    QE e;
    bool null, empty;
    const char* description;
  } cases[] = {
      {"default", QE(), true, true, "NULL"},
      {"invalid constant, empty allowed", Constant(QVariant(), true), true, false, "<>"},
      {"invalid constant, empty refused", Constant(QVariant(), false), true, true, "<>"},
      {"empty but non-null string", Constant(QString(""), false), false, false, ""},
      {"property with empty name", QE(QE::TypePropertyName, QString(""), false), false, true,
       "''"},
      {"variable with empty name", QE(QE::TypeVariableName, QString(""), false), false, true,
       "$()"},
      {"variable", Variable("QXUSER"), false, false, "$(QXUSER)"},
      {"number", Constant(5), false, false, "5"},
      {"not text", Constant(QVariant::fromValue(QE())), false, false, "<QueryExpression>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.isNull(), c.null) << c.what;
    EXPECT_EQ(c.e.isEmpty(), c.empty) << c.what;
    EXPECT_EQ(c.e.description(), QString(c.description)) << c.what;
  }
  EXPECT_EQ(QE(), QE());
}

TEST(QueryExpressionTest, EqualityComparesFlagsOfLeavesOnly) {
  QE a = QE::AggregateWithValues({"x", "y"}, QE::TypeConstantValue);
  QE b = a;
  b.setAllowEmpty(false);
  EXPECT_EQ(a, b);
  EXPECT_NE(Constant("x", true), Constant("x", false));
  EXPECT_NE(QE::AggregateWithValues({"x"}, QE::TypeConstantValue), a);
  EXPECT_NE(QE::AggregateWithValues({"x", "z"}, QE::TypeConstantValue), a);
  // Numbers of different types compare by value.
  EXPECT_EQ(Constant(5), Constant(5.0));
}

TEST(QueryExpressionTest, AggregateOfAnotherValueBecomesEmptyList) {
  QxTest::CapturedWarnings warnings;
  QE e(QE::TypeAggregate, QString("abc"), false);
  ASSERT_EQ(warnings.messages().size(), 1);
  EXPECT_TRUE(warnings.messages()[0].startsWith("desktop/core/util/queryexpression.cc:"));
  EXPECT_TRUE(warnings.messages()[0].contains(
      "aggregate types must be of the valueQueryExpressionList. Ignoring by making an empty "
      "QueryExpressionList."));
  EXPECT_TRUE(e.isEmpty());
  EXPECT_FALSE(e.allowEmpty());
  EXPECT_EQ(e.description(), "[]");
  EXPECT_EQ(e.value().userType(), QueryExpression::ListMetaTypeID);
}

TEST(QueryExpressionTest, MetaTypesCarryTheirNames) {
  EXPECT_EQ(QMetaType::type("QueryExpression"), QueryExpression::MetaTypeID);
  EXPECT_EQ(QMetaType::type("QueryExpressionList"), QueryExpression::ListMetaTypeID);
  EXPECT_EQ(qMetaTypeId<QueryExpressionList>(), QueryExpression::ListMetaTypeID);
  EXPECT_EQ(QMetaType::type("Query"), Query::MetaTypeID);
  EXPECT_EQ(QMetaType::type("QueryList"), Query::ListMetaTypeID);
  EXPECT_EQ(qMetaTypeId<QueryList>(), Query::ListMetaTypeID);
}

TEST(QueryExpressionTest, AggregateValuesKeepConstantsAndVariableNames) {
  QE pair = QE::AggregateWithValues({QString("a"), 5}, QE::TypeConstantValue);
  EXPECT_EQ(pair.description(), "[a, 5]");
  EXPECT_EQ(QE::ValuesFromAggregate(pair), (QList<QVariant>{QString("a"), 5}));

  QueryExpressionList mixed{Constant("c"), Property("p"), Variable("v"), QE()};
  QE agg(QE::TypeAggregate, QVariant::fromValue(mixed), true);
  EXPECT_EQ(QE::ValuesFromAggregate(agg), (QList<QVariant>{QString("c"), QString("v")}));
  EXPECT_TRUE(QE::ValuesFromAggregate(QE::AggregateWithValues({}, QE::TypeConstantValue)).isEmpty());

  QxTest::CapturedWarnings warnings;
  EXPECT_TRUE(QE::ValuesFromAggregate(Constant("x")).isEmpty());
  EXPECT_TRUE(AllContain(warnings.messages(),
                         "the expression must be of type QueryExpression::TypeAggregate. Ignoring."));
}

TEST(QueryExpressionTest, SubstitutionReplacesVariablesOnly) {
  const QHash<QString, QVariant> vars{{"QXUSER", "bob"}};
  QE v = Variable("QXUSER");
  v.setAllowEmpty(false);
  EXPECT_EQ(v.expressionBySubstitutingVariables({}), v);
  EXPECT_EQ(v.expressionBySubstitutingVariables(vars), Constant("bob", true));
  QE missing = Variable("qxuser").expressionBySubstitutingVariables(vars);
  EXPECT_EQ(missing.type(), QE::TypeConstantValue);
  EXPECT_FALSE(missing.value().isValid());
  EXPECT_EQ(Property("QXUSER").expressionBySubstitutingVariables(vars), Property("QXUSER"));

  QueryExpressionList inner{Constant("x"), Variable("QXUSER")};
  QE agg(QE::TypeAggregate, QVariant::fromValue(inner), false);
  QE done = agg.expressionBySubstitutingVariables(vars);
  EXPECT_TRUE(done.allowEmpty());
  EXPECT_EQ(done.description(), "[x, bob]");
}

TEST(QueryTest, Descriptions) {
  Query byCase = Eq("user", "bob");
  Query sensitive = byCase;
  sensitive.setCaseSensitivity(Qt::CaseSensitive);
  Query all = Query::ComparisonQuery(
      "user", Query::ComparisonTypeEqualTo,
      QE::AggregateWithValues({"a", "b"}, QE::TypeConstantValue));
  all.setComparisonModifier(Query::ComparisonModifierAll);
  Query bare;
  bare.setType(Query::TypeComparison);
  Query percent = Eq("a%2", "100%1");
  struct Case {
    Query q;
    const char* text;
  } cases[] = {
      {Query(), "NULL"},
      {byCase, "'user' =[c] bob"},
      {sensitive, "'user' = bob"},
      {all, "'user' all/=[c] [a, b]"},
      {Query::CompoundQuery(Query::CompoundTypeOr, {Eq("a", "x"), Eq("b", "y")}),
       "OR('a' =[c] x, 'b' =[c] y)"},
      {Query::CompoundQuery(Query::CompoundTypeAnd, {}), "AND()"},
      {bare, "'' NULL[c] NULL"},
      {percent, "'a%2' =[c] 100%1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.q.description(), QString(c.text));
}

TEST(QueryTest, DefaultsAndEmptiness) {
  Query q;
  EXPECT_TRUE(q.isNull());
  EXPECT_TRUE(q.isEmpty());
  EXPECT_TRUE(q.propertyName().isNull());
  EXPECT_EQ(q.comparisonModifier(), Query::ComparisonModifierAny);
  EXPECT_EQ(q.caseSensitivity(), Qt::CaseInsensitive);
  EXPECT_EQ(q, Query());
  EXPECT_TRUE(Query::CompoundQuery(Query::CompoundTypeAnd, {}).isEmpty());
  EXPECT_TRUE(Query::CompoundQuery(Query::CompoundTypeAnd, {Query(), Eq("", "x")}).isEmpty());
  EXPECT_FALSE(Query::CompoundQuery(Query::CompoundTypeAnd, {Query(), Eq("a", "x")}).isEmpty());

  q.setComparisonModifier(Query::ComparisonModifierAll);
  q.setComparisonModifier(Query::ComparisonModifierCount);
  q.setComparisonModifier(Query::ComparisonModifierNull);
  EXPECT_EQ(q.comparisonModifier(), Query::ComparisonModifierAll);
}

TEST(QueryTest, LenientCompareIgnoresCaseSensitivityButNotMetaData) {
  Query a = Eq("user", "bob");
  Query b = a;
  b.setCaseSensitivity(Qt::CaseSensitive);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.compare(b, false));
  EXPECT_FALSE(a.compare(b, true));

  Query ca = Query::CompoundQuery(Query::CompoundTypeAnd, {a});
  Query cb = Query::CompoundQuery(Query::CompoundTypeAnd, {b});
  EXPECT_NE(ca, cb);
  EXPECT_TRUE(ca.compare(cb, false));

  Query m = a;
  m.setMetaData({{"column", 2}});
  EXPECT_NE(a, m);
  EXPECT_FALSE(a.compare(m, false));

  Query n = a;
  n.setNegatesResult(true);
  EXPECT_NE(a, n);
}

TEST(QueryTest, MisuseWarnsAndGoesOn) {
  QxTest::CapturedWarnings warnings;
  Query comparison = Eq("a", "x");
  comparison << Eq("b", "y");
  EXPECT_TRUE(comparison.subQueries().isEmpty());
  comparison.setCompoundType(Query::CompoundTypeOr);
  EXPECT_EQ(comparison.compoundType(), Query::CompoundTypeOr);
  Query compound = Query::CompoundQuery(Query::CompoundTypeAnd, {});
  compound.setPropertyName("p");
  EXPECT_EQ(compound.propertyName(), "p");
  compound.setSubQueryForPropertyName("a", Query::ComparisonTypeEqualTo, QVariant("x"));
  comparison.setSubQueryForPropertyName("a", Query::ComparisonTypeEqualTo, QVariant("x"));
  comparison.replaceSubQuery(Eq("a", "x"));
  const QStringList m = warnings.messages();
  ASSERT_EQ(m.size(), 6);
  EXPECT_TRUE(m[0].endsWith(" - Appending subquery to a query not typed as compound. Ignoring."));
  EXPECT_TRUE(m[1].endsWith(" - Setting a compound query type on a non-compound Query"));
  EXPECT_TRUE(m[2].endsWith(" - Setting an attribute key 'p' on a non-comparison Query"));
  EXPECT_TRUE(m[3].endsWith(" - Setting a leftExpression 'p' on a non-comparison Query"));
  EXPECT_EQ(m[4],
            "Query::setSubQueryForPropertyName - query is not of type Query::TypeCompound. "
            "Ignoring.");
  EXPECT_EQ(m[5],
            "Query::replaceSubQueryForPropertyName - query is not of type Query::TypeCompound. "
            "Ignoring.");
}

TEST(QueryTest, EditingSubQueriesByProperty) {
  Query tree = Query::CompoundQuery(Query::CompoundTypeAnd, {Eq("a", "1"), Eq("b", "2"), Eq("a", "3")});
  {
    QxTest::CapturedWarnings warnings;
    tree << Query();
    EXPECT_TRUE(warnings.messages().isEmpty());
  }
  QList<Query> withNull = tree.subQueries();
  withNull << Query();
  tree.setSubQueries(withNull);

  Query set = tree;
  set.setSubQueryForPropertyName("a", Query::ComparisonTypeEqualTo, QVariant("9"));
  EXPECT_EQ(set.subQueries(), (QList<Query>{Eq("b", "2"), Eq("a", "9")}));

  Query replaced = tree;
  replaced.replaceSubQuery(Eq("a", "9"));
  EXPECT_EQ(replaced.subQueries(), (QList<Query>{Eq("a", "9"), Eq("b", "2"), Eq("a", "9")}));

  Query appended = tree;
  appended.replaceSubQuery(Eq("c", "9"));
  EXPECT_EQ(appended.subQueries(),
            (QList<Query>{Eq("a", "1"), Eq("b", "2"), Eq("a", "3"), Eq("c", "9")}));
}

TEST(QueryTest, LookupsByProperty) {
  Query tree = Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Eq("a", "x"), Query::CompoundQuery(Query::CompoundTypeOr, {Eq("a", "y"), Eq("b", "z")})});
  EXPECT_EQ(tree.valuesForPropertyName("a"), (QList<QVariant>{QString("x"), QString("y")}));
  EXPECT_TRUE(tree.containsValue("a", "y"));
  EXPECT_FALSE(tree.containsValue("a", "Y"));
  EXPECT_FALSE(tree.containsValue("b", "x"));
  // Nested compounds are not searched by the direct lookup.
  EXPECT_EQ(tree.subQueryForPropertyName("a"), Eq("a", "x"));
  EXPECT_TRUE(tree.subQueryForPropertyName("b").isNull());

  Query listed = Query::ComparisonQuery(
      "t", Query::ComparisonTypeEqualTo,
      QE::AggregateWithValues({"p", "q"}, QE::TypeConstantValue));
  EXPECT_TRUE(listed.containsValue("t", "q"));
  EXPECT_EQ(listed.valuesForPropertyName("t"), (QList<QVariant>{QString("p"), QString("q")}));
  EXPECT_FALSE(Query::ComparisonQuery("t", Query::ComparisonTypeEqualTo, Variable("q"))
                   .containsValue("t", "q"));

  // An empty condition that allows everything counts as none, even before
  // a real one.
  Query open = Query::CompoundQuery(Query::CompoundTypeAnd, {Eq("a", ""), Eq("a", "x")});
  EXPECT_TRUE(open.subQueryForPropertyName("a").isNull());
  Query strict = Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Query::ComparisonQuery("a", Query::ComparisonTypeEqualTo, Constant("", false))});
  EXPECT_FALSE(strict.subQueryForPropertyName("a").isNull());
}

TEST(QueryTest, SubstitutionReachesRightOperandsAtEveryDepth) {
  Query tree = Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Query::ComparisonQuery("user", Query::ComparisonTypeEqualTo, Variable("QXUSER")),
       Query::CompoundQuery(Query::CompoundTypeOr,
                            {Query::ComparisonQuery("QXUSER", Query::ComparisonTypeEqualTo,
                                                    Variable("QXCLIENT"))})});
  EXPECT_EQ(tree.queryBySubstitutingVariables({}), tree);
  Query done = tree.queryBySubstitutingVariables({{"QXUSER", "bob"}, {"QXCLIENT", "ws"}});
  EXPECT_EQ(done.description(), "AND('user' =[c] bob, OR('QXUSER' =[c] ws))");
}

TEST(QueryTest, ExpressionListToStringList) {
  EXPECT_EQ(Query::expressionListToStringList({Constant("a"), Constant(3),
                                               Constant(QVariant::fromValue(QE())), Variable("v")}),
            QStringList({"a", "3", "v"}));
}

// One property of the test object compared with a right operand.
struct EvalCase {
  const char* what;
  Query query;
  bool expected;
};

Query With(Query q, Query::ComparisonModifier m) {
  q.setComparisonModifier(m);
  return q;
}
Query Negated(Query q) {
  q.setNegatesResult(true);
  return q;
}
Query Sensitive(Query q) {
  q.setCaseSensitivity(Qt::CaseSensitive);
  return q;
}
Query Cmp(const char* property, Query::ComparisonType c, const QE& right) {
  return Query::ComparisonQuery(property, c, right);
}

TEST(QueryEvaluationTest, DecisionTable) {
  QueryTestObject o;
  o.name = "Bob";
  o.count = 10;
  o.tags = QStringList{"red", "blue"};
  o.day = QDate(2020, 5, 17);
  o.when = QDateTime(QDate(2020, 5, 17), QTime(13, 30));
  o.setProperty("digits", QString("10"));

  const QE ab = QE::AggregateWithValues({"alice", "Bob"}, QE::TypeConstantValue);
  const QE nine = Constant(QString("9"));
  const QE empty = Constant(QString(""), true);
  const QE emptyStrict = Constant(QString(""), false);
  using Q = Query;
  const EvalCase cases[] = {
      {"case-insensitive equal", Eq("name", "bob"), true},
      {"case-sensitive equal", Sensitive(Eq("name", "bob")), false},
      {"empty allowed matches all", Cmp("name", Q::ComparisonTypeEqualTo, empty), true},
      {"empty refused", Cmp("name", Q::ComparisonTypeEqualTo, emptyStrict), false},
      {"negated empty stays open", Negated(Cmp("name", Q::ComparisonTypeEqualTo, empty)), true},
      {"negated equal", Negated(Eq("name", "bob")), false},
      {"any of list", Cmp("name", Q::ComparisonTypeEqualTo, ab), true},
      {"all of list", With(Cmp("name", Q::ComparisonTypeEqualTo, ab), Q::ComparisonModifierAll),
       false},
      {"list property any", Eq("tags", "blue"), true},
      {"list property all", With(Eq("tags", "blue"), Q::ComparisonModifierAll), false},
      {"int 10 < \"9\"", Cmp("count", Q::ComparisonTypeLessThan, nine), false},
      {"int 10 > \"9\"", Cmp("count", Q::ComparisonTypeGreaterThan, nine), true},
      {"text \"10\" < \"9\"", Cmp("digits", Q::ComparisonTypeLessThan, nine), true},
      {"text \"10\" >= \"9\"", Cmp("digits", Q::ComparisonTypeGreaterThanOrEqualTo, nine), false},
      {"text \"10\" <= \"10\"", Cmp("digits", Q::ComparisonTypeLessThanOrEqualTo, Constant("10")),
       true},
      {"date-time equals its day", Eq("when", QDate(2020, 5, 17)), true},
      {"day equals a date-time", Eq("day", QDateTime(QDate(2020, 5, 17), QTime(1, 0))), true},
      {"day before", Cmp("day", Q::ComparisonTypeLessThan, Constant(QDate(2021, 1, 1))), true},
      {"missing property any", Eq("nothing", "x"), false},
      {"missing property all", With(Eq("nothing", "x"), Q::ComparisonModifierAll), true},
      {"invalid right value", Cmp("name", Q::ComparisonTypeEqualTo, Constant(QVariant(), true)),
       false},
      {"between", Cmp("name", Q::ComparisonTypeBetween, Constant("Bob")), false},
      {"between, empty right", Cmp("name", Q::ComparisonTypeBetween, empty), true},
      {"count", Cmp("name", Q::ComparisonTypeCount, Constant("Bob")), false},
      {"matches", Cmp("name", Q::ComparisonTypeMatchesFileSyntax, Constant("zzz")), true},
      {"starts with", Cmp("name", Q::ComparisonTypeBeginsWith, Constant("bo")), true},
      {"starts with, case-sensitive",
       Sensitive(Cmp("name", Q::ComparisonTypeBeginsWith, Constant("bo"))), false},
      {"ends with", Cmp("name", Q::ComparisonTypeEndsWith, Constant("OB")), true},
      {"contains", Cmp("name", Q::ComparisonTypeContains, Constant("o")), true},
      {"contains not", Cmp("name", Q::ComparisonTypeContains, Constant("x")), false},
      {"unconvertible skipped, any",
       Cmp("count", Q::ComparisonTypeEqualTo, Constant(QVariant::fromValue(QE()))), false},
      {"unconvertible skipped, all",
       With(Cmp("count", Q::ComparisonTypeEqualTo, Constant(QVariant::fromValue(QE()))),
            Q::ComparisonModifierAll),
       true},
      {"empty AND", Q::CompoundQuery(Q::CompoundTypeAnd, {}), true},
      {"empty OR", Q::CompoundQuery(Q::CompoundTypeOr, {}), false},
      {"AND stops at false", Q::CompoundQuery(Q::CompoundTypeAnd, {Eq("name", "bob"), Eq("count", 3)}),
       false},
      {"OR finds true", Q::CompoundQuery(Q::CompoundTypeOr, {Eq("count", 3), Eq("name", "bob")}),
       true},
      {"negated compound", Negated(Q::CompoundQuery(Q::CompoundTypeAnd, {})), false},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(c.query.evaluateWithObject(&o), c.expected) << c.what;
}

TEST(QueryEvaluationTest, UnsupportedAndUnknownWarnAndAreFalse) {
  QueryTestObject o;
  struct Case {
    Query query;
    bool expected;
    const char* warning;
  } cases[] = {
      {Cmp("flag", Query::ComparisonTypeLessThan, Constant("x")), false,
       " - Type bool not supported with Query"},
      {With(Cmp("flag", Query::ComparisonTypeLessThan, Constant("x")), Query::ComparisonModifierAll),
       false, " - Type bool not supported with Query"},
      {Query(), false, " - Unhandled Query type -1. Returning false."},
      {Query::CompoundQuery(Query::CompoundTypeCount, {}), false,
       " - Unhandled compoundType: 2"},
      {Cmp("name", static_cast<Query::ComparisonType>(42), Constant("x")), false,
       " - Query::evaluateValues() - comparison  not recognized"},
  };
  for (const Case& c : cases) {
    QxTest::CapturedWarnings warnings;
    EXPECT_EQ(c.query.evaluateWithObject(&o), c.expected) << c.warning;
    ASSERT_FALSE(warnings.messages().isEmpty()) << c.warning;
    EXPECT_TRUE(warnings.messages()[0].endsWith(c.warning)) << warnings.messages()[0].toStdString();
    EXPECT_TRUE(warnings.messages()[0].startsWith("desktop/core/util/query.cc:"));
  }
}

TEST(QueryEvaluationTest, NullObjectAndNullReader) {
  QxTest::CapturedWarnings warnings;
  EXPECT_FALSE(Eq("name", "x").evaluateWithObject(nullptr));
  EXPECT_TRUE(warnings.messages().isEmpty());
  Eq("name", "x").evaluateWithPropertyReader(nullptr);
  // One warning for each side.
  EXPECT_EQ(warnings.messages().size(), 2);
  EXPECT_TRUE(AllContain(warnings.messages(),
                         "passed null QueryPropertyReader *. Returning invalid QVariant."));
}

TEST(QueryEvaluationTest, AllPropertiesStaticThenDynamic) {
  QueryTestObject o;
  o.name = "n";
  o.setProperty("extra", QString("e"));
  QObjectQueryPropertyReader reader(&o);
  const QList<QByteArray> names = reader.propertyNames();
  ASSERT_EQ(names.size(), 8);
  EXPECT_EQ(names.first(), "objectName");
  EXPECT_EQ(names[1], "name");
  EXPECT_EQ(names.last(), "extra");
  o.setProperty("later", 1);
  EXPECT_EQ(reader.propertyNames().last(), "later");

  QList<bool> flags;
  const QVariant all = Property("*").evaluateWithPropertyReader(&reader, &flags);
  EXPECT_TRUE(flags.isEmpty());
  ASSERT_EQ(all.toList().size(), 9);
  EXPECT_EQ(all.toList()[1], QVariant("n"));
  EXPECT_EQ(all.toList().last(), QVariant(1));
  EXPECT_TRUE(Query::ComparisonQuery("*", Query::ComparisonTypeEqualTo, QVariant("e"))
                  .evaluateWithObject(&o));

  EXPECT_TRUE(QObjectQueryPropertyReader(nullptr).propertyNames().isEmpty());
  EXPECT_FALSE(QObjectQueryPropertyReader(nullptr).readQueryProperty("name").isValid());
}

TEST(QueryEvaluationTest, FlagsFollowTheRightValues) {
  QueryTestObject o;
  o.name = "Bob";
  // The second element allows an empty value, the first does not: only the
  // pair with the flag set matches everything.
  QueryExpressionList elements{Constant("", false), Constant("", true)};
  QE right(QE::TypeAggregate, QVariant::fromValue(elements), true);
  QList<bool> flags;
  QObjectQueryPropertyReader reader(&o);
  right.evaluateWithPropertyReader(&reader, &flags);
  EXPECT_EQ(flags, (QList<bool>{false, true}));
  Query q = Query::ComparisonQuery("name", Query::ComparisonTypeEqualTo, right);
  EXPECT_TRUE(q.evaluateWithObject(&o));
  q.setComparisonModifier(Query::ComparisonModifierAll);
  EXPECT_FALSE(q.evaluateWithObject(&o));
}

// An object that reads its own properties, as the object model's do.
class SelfReading : public QObject, public QueryPropertyReader {
 public:
  QVariant readQueryProperty(const char* name) const override {
    return QByteArray(name) == "answer" ? QVariant(42) : QVariant();
  }
  QList<QByteArray> propertyNames() const override { return {"answer"}; }
};

TEST(QueryEvaluationTest, AnObjectThatIsAReaderIsReadThroughIt) {
  SelfReading o;
  EXPECT_TRUE(Eq("answer", 42).evaluateWithObject(&o));
}

}  // namespace
