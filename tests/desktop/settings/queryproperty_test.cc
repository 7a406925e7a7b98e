/*
 * Checks that queries survive the trip into XML and back, and pins the words, child order and
 * warnings of that form. Write builds an element from a query through QueryProperty, while Read
 * goes the other way through XMLManager::createObject, so reading also depends on the registry
 * knowing the tag. RoundTrip joins the two by way of text. The tests compare either the element
 * tree or the query read back, and several capture warnings, since a dropped or defaulted part is
 * reported that way and not by a return value.
 */
#include "desktop/settings/queryproperty.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QDomDocument>
#include <memory>

#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"
#include "tests/desktop/core/testing/qttest.h"

// A value with stream operators and no text form, registered by the tests.
struct Swatch {
  int hue = 0;
  QString name;
  bool operator==(const Swatch& o) const { return hue == o.hue && name == o.name; }
};
// Lets QVariant::fromValue and qMetaTypeId accept Swatch at compile time. The stream operators
// need a separate run-time registration, made in the raw bytes test.
Q_DECLARE_METATYPE(Swatch)

QDataStream& operator<<(QDataStream& out, const Swatch& s) { return out << s.hue << s.name; }
// Must read the fields in the order the writer streams them, hue and then name, because
// QDataStream stores no field names.
QDataStream& operator>>(QDataStream& in, Swatch& s) { return in >> s.hue >> s.name; }

namespace {

// A parse failure is recorded with the text, but the test goes on with whatever root the document
// then has.
QDomElement Parse(QDomDocument& document, const QString& xml) {
  EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
  return document.documentElement();
}

QDomElement Write(QDomDocument& document, const Query& query) {
  return QueryProperty(query).createXMLNode(document);
}

// The caller owns the object createObject makes, hence the unique_ptr. When the cast fails the
// result is a null query, and the recorded failure keeps that from passing in tests that expect a
// null query.
Query Read(const QString& xml) {
  QDomDocument document;
  std::unique_ptr<XMLSerializable> object(XMLManager::createObject(Parse(document, xml)));
  auto* property = dynamic_cast<QueryProperty*>(object.get());
  EXPECT_NE(property, nullptr);
  return property ? property->mValue : Query();
}

// Goes through text, so escaping and parsing are covered as well as the element tree.
Query RoundTrip(const Query& query) { return Read(QueryProperty(query).toXMLString()); }

// In Qt the text of a null element is an empty string, so an empty result does not show that the
// tag was written; ChildTags does.
QString Child(const QDomElement& e, const char* tag) {
  return XMLUtil::childElementForTagName(e, QLatin1String(tag)).text();
}

// Keeps document order and repeats, so one list comparison checks names, order and count together.
// Text and comment nodes are skipped.
QStringList ChildTags(const QDomElement& element) {
  QStringList tags;
  for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    tags << c.tagName();
  return tags;
}

Query Comparison(const QString& property, Query::ComparisonType comparison, const QVariant& value,
                 bool allowEmpty = false) {
  return Query::ComparisonQuery(property, comparison,
                                QueryExpression(QueryExpression::TypeConstantValue, value, allowEmpty));
}

// The filter: name begins with abc (either case), or path matches a pattern.
Query Filter() {
  // The second operator is here because its written word, matchesQXFileSyntax, differs from the
  // name of its enumerator and so needs pinning.
  return Query::CompoundQuery(Query::CompoundTypeOr,
                              {Comparison(QStringLiteral("name"), Query::ComparisonTypeBeginsWith, QStringLiteral("abc")),
                               Comparison(QStringLiteral("path"), Query::ComparisonTypeMatchesFileSyntax,
                                          QStringLiteral("//depot/..."))});
}

TEST(QueryPropertyTest, AFilterIsWrittenInWordsAndReadBackEqual) {
  QDomDocument document;
  const QDomElement query = Write(document, Filter());
  EXPECT_EQ(query.tagName(), QStringLiteral("Query"));
  // Compared as an ordered list: a child that the writer adds or moves fails here even if reading
  // would still work.
  EXPECT_EQ(ChildTags(query), QStringList({"type", "negatesResult", "compoundType", "subQueries"}));
  EXPECT_EQ(Child(query, "type"), QStringLiteral("compound"));
  EXPECT_EQ(Child(query, "negatesResult"), QStringLiteral("false"));
  EXPECT_EQ(Child(query, "compoundType"), QStringLiteral("or"));
  const QList<QDomElement> subs =
      XMLUtil::immediateChildElementsByTagName(query.firstChildElement(QStringLiteral("subQueries")),
                                               QStringLiteral("Query"));
  // An ASSERT, because the code below indexes both entries.
  ASSERT_EQ(subs.size(), 2);
  const QDomElement first = subs[0];
  EXPECT_EQ(ChildTags(first), QStringList({"type", "negatesResult", "leftExpression", "comparison",
                                           "comparisonModifier", "caseSensitivity", "rightExpression"}));
  EXPECT_EQ(Child(first, "type"), QStringLiteral("comparison"));
  EXPECT_EQ(Child(first, "comparison"), QStringLiteral("beginsWith"));
  // Filter sets neither a modifier nor a case rule, so this word and the next are what
  // ComparisonQuery fills in by default.
  EXPECT_EQ(Child(first, "comparisonModifier"), QStringLiteral("any"));
  EXPECT_EQ(Child(first, "caseSensitivity"), QStringLiteral("caseInsensitive"));
  const QDomElement left = first.firstChildElement(QStringLiteral("leftExpression"));
  EXPECT_EQ(ChildTags(left), QStringList({"type", "value", "allowEmpty"}));
  EXPECT_EQ(Child(left, "type"), QStringLiteral("propertyName"));
  EXPECT_EQ(Child(left, "value"), QStringLiteral("name"));
  EXPECT_EQ(left.firstChildElement(QStringLiteral("value")).attribute(QStringLiteral("type")),
            QStringLiteral("QString"));
  // The left operand was given as a bare property name and comes out allowing empty values, unlike
  // the right one, which was built with allowEmpty false.
  EXPECT_EQ(Child(left, "allowEmpty"), QStringLiteral("true"));
  const QDomElement right = first.firstChildElement(QStringLiteral("rightExpression"));
  EXPECT_EQ(Child(right, "type"), QStringLiteral("constantValue"));
  EXPECT_EQ(Child(right, "value"), QStringLiteral("abc"));
  EXPECT_EQ(Child(right, "allowEmpty"), QStringLiteral("false"));
  EXPECT_EQ(Child(subs[1], "comparison"), QStringLiteral("matchesQXFileSyntax"));

  EXPECT_EQ(RoundTrip(Filter()), Filter());
  // The first round trip has negatesResult at false, which a reader that ignored the flag could
  // also produce; true has to be carried over.
  Query negated = Filter();
  negated.setNegatesResult(true);
  EXPECT_EQ(RoundTrip(negated), negated);
}

TEST(QueryPropertyTest, EmptyQueriesAreWrittenAsTheirTypeAlone) {
  QDomDocument document;
  // Spans the whole test, so the last check shows that empty queries are both written and read
  // without a warning.
  QxTest::CapturedWarnings warnings;
  const QDomElement null = Write(document, Query());
  EXPECT_EQ(ChildTags(null), QStringList({"type"}));
  // The type element is there but has no text. That sets a null query apart from an element
  // without a type, which also reads as null but warns.
  EXPECT_TRUE(Child(null, "type").isEmpty());
  EXPECT_TRUE(Read(QueryProperty(Query()).toXMLString()).isNull());

  // A compound whose parts are all null counts as empty. Its type word is still written, yet it
  // reads back as the null query, so this round trip does not keep the compound.
  const Query allEmpty = Query::CompoundQuery(Query::CompoundTypeAnd, {Query(), Query()});
  const QDomElement compound = Write(document, allEmpty);
  EXPECT_EQ(ChildTags(compound), QStringList({"type"}));
  EXPECT_EQ(Child(compound, "type"), QStringLiteral("compound"));
  EXPECT_TRUE(RoundTrip(allEmpty).isNull());
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST(QueryPropertyTest, ReadingTakesWhatIsThereAndDropsWhatIsEmpty) {
  const QString left =
      "<leftExpression><type>propertyName</type><value type=\"QString\">name</value>"
      "<allowEmpty>true</allowEmpty></leftExpression>";
  const QString right =
      "<rightExpression><type>constantValue</type><value type=\"int\">5</value>"
      "<allowEmpty>false</allowEmpty></rightExpression>";
  {
    // A comparison never set reads as "equalTo"; ANY is not "any".
    const Query q = Read("<Query><type>comparison</type>" + left +
                         "<comparison/><comparisonModifier>ANY</comparisonModifier>" + right + "</Query>");
    EXPECT_EQ(q.comparison(), Query::ComparisonTypeEqualTo);
    // The unmatched word falls back to All, although a newly built comparison is written as any. A
    // change in the spelling of a word would therefore change what a stored query means.
    EXPECT_EQ(q.comparisonModifier(), Query::ComparisonModifierAll);
    // The type attribute makes this an int. The 7 further down has no such attribute and stays a
    // string.
    EXPECT_EQ(q.rightExpression().value().type(), QVariant::Int);
    EXPECT_EQ(q.rightExpression().value().toInt(), 5);
  }
  // Without a right operand the comparison is empty: the null query.
  EXPECT_TRUE(Read("<Query><type>comparison</type>" + left + "<comparison>equalTo</comparison></Query>").isNull());
  {
    QxTest::CapturedWarnings warnings;
    // A missing type gives up the whole query: the negation that was present is not kept either.
    EXPECT_TRUE(Read(QStringLiteral("<Query><negatesResult>true</negatesResult></Query>")).isNull());
    EXPECT_EQ(warnings.messages(),
              QStringList("Can't read element named 'type' from query. Returning null Query."));
  }
  {
    QxTest::CapturedWarnings warnings;
    const Query q = Read("<Query><type>comparison</type>" + left +
                         "<rightExpression><type>constantValue</type><value>7</value>"
                         "<allowEmpty>false</allowEmpty></rightExpression></Query>");
    EXPECT_EQ(q.rightExpression().value().type(), QVariant::String);
    EXPECT_EQ(warnings.messages(),
              QStringList("Can't read attribute named 'type' in QueryExpression of type: 'constantValue'. "
                          "Assuming QString."));
  }
  {
    // An operand without a value allows empty values; a type name nobody
    // knows leaves the value invalid.
    QxTest::CapturedWarnings warnings;
    QueryExpressionProperty e;
    QDomDocument document;
    // QueryExpression has no factory in the registry, so the holder is made directly and filled
    // from the element.
    e.initFromXMLNode(Parse(document, QStringLiteral("<QueryExpression><type>variableName</type></QueryExpression>")));
    EXPECT_EQ(e.mValue.type(), QueryExpression::TypeVariableName);
    EXPECT_TRUE(e.mValue.allowEmpty());
    // Counted before the second read, so the number covers the missing value alone.
    EXPECT_EQ(warnings.messages().size(), 1);
    e.initFromXMLNode(Parse(document, QStringLiteral("<QueryExpression><type>constantValue</type>"
                                                     "<value type=\"NoSuchType\">x</value></QueryExpression>")));
    EXPECT_FALSE(e.mValue.value().isValid());
  }
}

TEST(QueryPropertyTest, AggregatesAndMetadataComeBack) {
  const QueryExpression aggregate = QueryExpression::AggregateWithValues(
      {QVariant(QStringLiteral("a")), QVariant(3)}, QueryExpression::TypeConstantValue);
  Query q = Query::ComparisonQuery(QStringLiteral("owner"), Query::ComparisonTypeEqualTo, aggregate);
  QHash<QString, QVariant> meta;
  meta.insert(QStringLiteral("label"), QStringLiteral("mine"));
  meta.insert(QStringLiteral("order"), 2);
  // The suffix makes this an unsigned int, a different QVariant type from the plain 2 above, which
  // survives.
  meta.insert(QStringLiteral("unsigned"), QVariant(7u));
  q.setMetaData(meta);

  QDomDocument document;
  const QDomElement element = Write(document, q);
  const QDomElement right = element.firstChildElement(QStringLiteral("rightExpression"));
  // An aggregate takes the place of both value and allowEmpty. With no flag written, the operand
  // reads back as allowing empty values, as checked below.
  EXPECT_EQ(ChildTags(right), QStringList({"type", "aggregate"}));
  EXPECT_EQ(ChildTags(right.firstChildElement(QStringLiteral("aggregate"))),
            QStringList({"QueryExpression", "QueryExpression"}));
  // The metadata comes last and is recognised by its varName attribute.
  EXPECT_EQ(element.lastChildElement().attribute(QStringLiteral("varName")), QStringLiteral("metaData"));

  const Query back = Read(QueryProperty(q).toXMLString());
  // The aggregate is held in the operand's value as a list of expressions, one for each member, in
  // the order given.
  const QList<QueryExpression> members = back.rightExpression().value<QueryExpressionList>();
  ASSERT_EQ(members.size(), 2);
  EXPECT_EQ(members[0].value(), QVariant(QStringLiteral("a")));
  EXPECT_EQ(members[1].value(), QVariant(3));
  EXPECT_TRUE(back.rightExpression().allowEmpty());
  // A type a property list cannot hold is dropped from the metadata.
  QHash<QString, QVariant> kept = meta;
  kept.remove(QStringLiteral("unsigned"));
  EXPECT_EQ(back.metaData(), kept);
}

TEST(QueryPropertyTest, RawBytesOnlyForTypesTheProgramRegistered) {
  // The name registered here is the one written to the type attribute. Registration has to come
  // before the write, because a type with neither a text form nor registered operators is left out
  // with a warning, as the map below shows.
  qRegisterMetaTypeStreamOperators<Swatch>("Swatch");
  Swatch swatch;
  swatch.hue = 120;
  swatch.name = QStringLiteral("green");
  const Query q = Comparison(QStringLiteral("colour"), Query::ComparisonTypeEqualTo, QVariant::fromValue(swatch));
  QDomDocument document;
  const QDomElement value = Write(document, q)
                                .firstChildElement(QStringLiteral("rightExpression"))
                                .firstChildElement(QStringLiteral("value"));
  EXPECT_EQ(value.attribute(QStringLiteral("type")), QStringLiteral("Swatch"));
  EXPECT_EQ(value.attribute(QStringLiteral("format")), QStringLiteral("rawBytes"));
  const QVariant back = RoundTrip(q).rightExpression().value();
  // Uses userType, since type() reports every custom type alike as UserType. It is an ASSERT
  // because value<Swatch>() on another type would just give a default Swatch.
  ASSERT_EQ(back.userType(), qMetaTypeId<Swatch>());
  EXPECT_EQ(back.value<Swatch>(), swatch);

  // A built-in type is never decoded from raw bytes, though Qt could.
  QVariantMap map;
  map.insert(QStringLiteral("k"), 1);
  QByteArray bytes;
  {
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << map;
  }
  QueryExpressionProperty e;
  // The payload is a real QDataStream image of the map in Base64, so the invalid result comes from
  // the type being built in and not from damaged data.
  e.initFromXMLNode(Parse(document, "<QueryExpression><type>constantValue</type>"
                                    "<value type=\"QVariantMap\" format=\"rawBytes\">" +
                                        QString::fromLatin1(bytes.toBase64()) +
                                        "</value><allowEmpty>false</allowEmpty></QueryExpression>"));
  EXPECT_FALSE(e.mValue.value().isValid());

  // Nor written so: the operand is left out, with the warning.
  QxTest::CapturedWarnings warnings;
  // The whole operand becomes a null element; no operand with a missing value is produced, which a
  // reader would take as one that allows empty values.
  EXPECT_TRUE(QueryExpressionProperty(QueryExpression(QueryExpression::TypeConstantValue, map, false))
                  .createXMLNode(document)
                  .isNull());
  ASSERT_EQ(warnings.messages().size(), 1);
  EXPECT_EQ(warnings.messages()[0],
            QStringLiteral("Can't convert type 'QVariantMap' to a string and no stream operators are "
                           "registered to convert it to bytes.\n   Call "
                           "qRegisterMetaTypeStreamOperators<QVariantMap>(\"QVariantMap\")."));
}

TEST(QueryPropertyTest, HoldersOfQueriesWriteTheWordsThemselves) {
  QDomDocument document;
  QDomElement host = document.createElement(QStringLiteral("Saved"));
  // The static functions put the query's children straight into the host, with no Query element in
  // between, and read them from there. An owner with its own tag can thus hold a query in itself.
  QueryProperty::writeQueryToElement(Filter(), host);
  EXPECT_EQ(Child(host, "compoundType"), QStringLiteral("or"));
  EXPECT_EQ(QueryProperty::readQueryFromElement(host), Filter());
}

}  // namespace
