// The element forms of plain values: XMLUtil's (a child of the caller's
// tag) and the property types' (the property's own element).

#include <gtest/gtest.h>

#include <QDomDocument>
#include <functional>
#include <type_traits>
#include <memory>

#include "desktop/settings/properties.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/settings/xmlutil.h"

namespace {

// Text that does not parse fails the test and is printed, but the test goes on.
QDomElement Parse(QDomDocument& document, const QString& xml) {
  EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
  return document.documentElement();
}

// Lists direct children in document order, so a comparison also catches a part that is written
// twice or in another place.
QStringList ChildTags(const QDomElement& element) {
  QStringList tags;
  for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    tags << c.tagName();
  return tags;
}

// Writes value under "v" in a parent element and reads it back.
template <typename T>
T ThroughXMLUtil(const T& value) {
  QDomDocument document;
  QDomElement parent = document.createElement(QStringLiteral("parent"));
  // The new element has to hang under a parent, because readValue searches for a child of the
  // given tag and does not look at the element it is handed.
  parent.appendChild(XMLUtil::createElement(document, QStringLiteral("v"), value));
  T out;
  XMLUtil::readValue(parent, QStringLiteral("v"), out);
  return out;
}

TEST(XMLUtilTest, CompositeValuesComeBackWhole) {
  EXPECT_EQ(ThroughXMLUtil(QPoint(3, -4)), QPoint(3, -4));
  EXPECT_EQ(ThroughXMLUtil(QSize(5, 6)), QSize(5, 6));
  // Given by its corners. Qt counts both as inside, so this rectangle is 10 wide and 19 high;
  // mixing up corners and sizes would show.
  EXPECT_EQ(ThroughXMLUtil(QRect(QPoint(1, 2), QPoint(10, 20))), QRect(QPoint(1, 2), QPoint(10, 20)));
  EXPECT_EQ(ThroughXMLUtil(QColor(1, 2, 3)), QColor(1, 2, 3));
  // Alpha is not carried: 128 goes in, and 255, fully opaque, comes out.
  EXPECT_EQ(ThroughXMLUtil(QColor(1, 2, 3, 128)).alpha(), 255);
  EXPECT_EQ(ThroughXMLUtil(QDate(2026, 12, 14)), QDate(2026, 12, 14));
  EXPECT_EQ(ThroughXMLUtil(QTime(10, 30)), QTime(10, 30));
  EXPECT_EQ(ThroughXMLUtil(QTime(10, 30, 5, 250)), QTime(10, 30, 5, 250));
  // The empty entry in the middle has to survive, or c would move up a place.
  EXPECT_EQ(ThroughXMLUtil(QStringList({"a", "", "c"})), QStringList({"a", "", "c"}));

  QRegExp wild(QStringLiteral("*.c"), Qt::CaseSensitive, QRegExp::Wildcard);
  const QRegExp back = ThroughXMLUtil(wild);
  EXPECT_EQ(back.pattern(), QStringLiteral("*.c"));
  // Worth checking, because a pattern read without a case flag comes back case insensitive.
  EXPECT_EQ(back.caseSensitivity(), Qt::CaseSensitive);
  EXPECT_EQ(back.patternSyntax(), QRegExp::Wildcard);

  QFont bold(QStringLiteral("Helvetica"), 12, QFont::Bold, true);
  const QFont font = ThroughXMLUtil(bold);
  EXPECT_EQ(font.family(), QStringLiteral("Helvetica"));
  EXPECT_EQ(font.pointSize(), 12);
  EXPECT_EQ(font.weight(), QFont::Bold);
  EXPECT_TRUE(font.italic());
}

TEST(XMLUtilTest, PartsAreWrittenOnlyWhereTheFormSays) {
  QDomDocument document;
  // Zero seconds and milliseconds are left out. Missing parts read as 0, so 10:30 still comes back
  // equal.
  EXPECT_EQ(ChildTags(XMLUtil::createElement(document, QStringLiteral("t"), QTime(10, 30))),
            QStringList({"hour", "minute"}));
  EXPECT_EQ(ChildTags(XMLUtil::createElement(document, QStringLiteral("t"), QTime(10, 30, 5, 250))),
            QStringList({"hour", "minute", "second", "msec"}));
  // Weights outside the five named ones are not written and read as Normal.
  const QFont odd(QStringLiteral("x"), 10, 60);
  // 60 falls between QFont::Normal, 50, and QFont::DemiBold, 63, so it has no name and the weight
  // child is absent.
  EXPECT_EQ(ChildTags(XMLUtil::createElement(document, QStringLiteral("f"), odd)),
            QStringList({"family", "pointSize", "italic"}));
  EXPECT_EQ(ThroughXMLUtil(odd).weight(), QFont::Normal);
  EXPECT_EQ(ChildTags(XMLUtil::createElement(document, QStringLiteral("l"), QStringList({"a", "", "c"}))),
            QStringList({"item", "item", "item"}));
  EXPECT_EQ(XMLUtil::createElement(document, QStringLiteral("b"), true).text(), QStringLiteral("true"));
}

TEST(XMLUtilTest, TextsReadAsTheFormsSay) {
  // Only the exact text true reads as true, and an int needs the whole text to be a number: 12abc
  // gives 0, not 12.
  const struct {
    const char* text;
    bool asBool;
    int asInt;
  } cases[] = {{"true", true, 0}, {"TRUE", false, 0}, {"yes", false, 0},
               {"12abc", false, 0}, {"42", false, 42}, {"", false, 0}};
  for (const auto& c : cases) {
    QDomDocument document;
    const QDomElement parent =
        Parse(document, QStringLiteral("<p><v>%1</v></p>").arg(QString::fromLatin1(c.text)));
    // Both variables start with a value that is wrong for the case, so a read that left them
    // untouched would fail.
    bool b = !c.asBool;
    int i = -1;
    // The defaults, true here and 7 below, are for a missing element. In the last case v exists
    // but is empty, and the results are false and 0.
    XMLUtil::readValue(parent, QStringLiteral("v"), b, true);
    XMLUtil::readValue(parent, QStringLiteral("v"), i, 7);
    EXPECT_EQ(b, c.asBool) << c.text;
    EXPECT_EQ(i, c.asInt) << c.text;
  }
  // A missing element gives the default; a wildcard flag other than "true" is false.
  QDomDocument document;
  const QDomElement parent =
      Parse(document, QStringLiteral("<p><r><pattern>a</pattern><wildcard>1</wildcard></r></p>"));
  bool b = false;
  int i = 0;
  QString s;
  XMLUtil::readValue(parent, QStringLiteral("none"), b, true);
  XMLUtil::readValue(parent, QStringLiteral("none"), i, 7);
  XMLUtil::readValue(parent, QStringLiteral("none"), s, QStringLiteral("d"));
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(s, QStringLiteral("d"));
  QRegExp r;
  XMLUtil::readValue(parent, QStringLiteral("r"), r);
  EXPECT_EQ(r.patternSyntax(), QRegExp::RegExp);
  // With no case flag the pattern reads as insensitive, the opposite of what a default QRegExp
  // has, so r was really changed.
  EXPECT_EQ(r.caseSensitivity(), Qt::CaseInsensitive);
}

TEST(XMLUtilTest, MissingCompositesReadAsZeroValues) {
  QDomDocument document;
  const QDomElement parent = Parse(document, QStringLiteral("<p/>"));
  // The variables all start with something other than the expected result, which shows that a
  // missing element overwrites them and does not leave them alone.
  QPoint p(1, 1);
  QSize size(1, 1);
  QRect rect(1, 1, 5, 5);
  QColor color(Qt::red);
  QDate date(2000, 1, 1);
  QTime time(1, 1);
  QFont font(QStringLiteral("x"), 10, QFont::Bold, true);
  QStringList list({"x"});
  XMLUtil::readValue(parent, QStringLiteral("v"), p);
  XMLUtil::readValue(parent, QStringLiteral("v"), size);
  XMLUtil::readValue(parent, QStringLiteral("v"), rect);
  XMLUtil::readValue(parent, QStringLiteral("v"), color);
  XMLUtil::readValue(parent, QStringLiteral("v"), date);
  XMLUtil::readValue(parent, QStringLiteral("v"), time);
  XMLUtil::readValue(parent, QStringLiteral("v"), font);
  XMLUtil::readValue(parent, QStringLiteral("v"), list);
  EXPECT_EQ(p, QPoint(0, 0));
  // 0 by 0, not the -1 by -1 of a default QSize.
  EXPECT_EQ(size, QSize(0, 0));
  // Both corners at the origin make a rectangle one pixel wide and high, which is not the null
  // rectangle that a default QRect is.
  EXPECT_EQ(rect, QRect(QPoint(0, 0), QPoint(0, 0)));
  EXPECT_EQ(color, QColor(0, 0, 0, 255));
  // Zeros make no valid date, so this one is null, whereas 0:00 below is a real time, midnight.
  EXPECT_TRUE(date.isNull());
  EXPECT_EQ(time, QTime(0, 0));
  EXPECT_TRUE(font.family().isEmpty());
  EXPECT_EQ(font.weight(), QFont::Normal);
  EXPECT_FALSE(font.italic());
  EXPECT_TRUE(list.isEmpty());
}

TEST(XMLUtilTest, LookupsSeeDirectChildrenOnly) {
  QDomDocument document;
  QDomElement parent = Parse(
      document, QStringLiteral("<p><a>1</a><!--c--><b><a>grandchild</a></b><a>2</a><l><x>u</x><item>v</item></l></p>"));
  // The a inside b is a grandchild. A search of all descendants, as QDomElement::elementsByTagName
  // does, would find three.
  const QList<QDomElement> as = XMLUtil::immediateChildElementsByTagName(parent, QStringLiteral("a"));
  ASSERT_EQ(as.size(), 2);
  EXPECT_EQ(as[1].text(), QStringLiteral("2"));
  EXPECT_TRUE(XMLUtil::containsProperty(parent, QStringLiteral("b")));
  EXPECT_FALSE(XMLUtil::containsProperty(parent, QStringLiteral("B")));
  // An empty name matches nothing here, while QDom's own firstChildElement takes it to mean any
  // child.
  EXPECT_FALSE(XMLUtil::containsProperty(parent, QString()));
  QStringList list;
  XMLUtil::readValue(parent, QStringLiteral("l"), list);
  EXPECT_EQ(list, QStringList({"u", "v"}));  // any child tag counts
  // Removes just the first match, so the lookup that follows finds the second.
  XMLUtil::removeElement(parent, QStringLiteral("a"));
  EXPECT_EQ(XMLUtil::childElementForTagName(parent, QStringLiteral("a")).text(), QStringLiteral("2"));
}

// Reads an element through the registry, as a module or list does.
template <typename P>
std::unique_ptr<P> Read(const QString& xml) {
  QDomDocument document;
  std::unique_ptr<XMLSerializable> object(XMLManager::createObject(Parse(document, xml)));
  P* typed = dynamic_cast<P*>(object.get());
  EXPECT_NE(typed, nullptr) << xml.toStdString();
  // Ownership passes to the result only when the cast worked. Otherwise object still deletes what
  // the registry made, and the caller gets null.
  if (typed) object.release();
  return std::unique_ptr<P>(typed);
}

template <typename P>
QString Written(const P& property) {
  // Drops the line feed that toXMLString ends with, so the expected texts can do without it.
  return property.toXMLString().trimmed();
}

template <typename P>
typename std::remove_reference<decltype(P::mValue)>::type Through(const P& property) {
  // After a failed read a default value is returned, which avoids touching a null pointer; Read
  // has already recorded the failure.
  auto back = Read<P>(property.toXMLString());
  return back ? back->mValue : decltype(P::mValue)();
}

TEST(PropertyTypesTest, TextValuesAreWrittenAndReadAsTheFormSays) {
  // Six significant digits are written, so 0.1234567 is rounded to 0.123457 for good, and 1500000
  // takes the exponent form 1.5e+06.
  EXPECT_EQ(Written(DoubleProperty(0.1234567)), QStringLiteral("<Double>0.123457</Double>"));
  EXPECT_DOUBLE_EQ(Through(DoubleProperty(0.1234567)), 0.123457);
  EXPECT_EQ(Written(DoubleProperty(1500000)), QStringLiteral("<Double>1.5e+06</Double>"));
  EXPECT_EQ(Written(IntProperty(42)), QStringLiteral("<Int>42</Int>"));
  EXPECT_EQ(Written(BoolProperty(true)), QStringLiteral("<Bool>true</Bool>"));
  // Entries are written under String here, while the list form of XMLUtil uses item. Reading takes
  // either, since any child tag counts.
  EXPECT_EQ(Written(StringListProperty(QStringList({"a", "b"}))),
            QStringLiteral("<StringList>\n <String>a</String>\n <String>b</String>\n</StringList>"));
  EXPECT_EQ(Written(ByteArrayProperty(QByteArray("\x01\xff", 2))), QStringLiteral("<ByteArray>Af8=</ByteArray>"));

  // Inputs that are well formed but odd. A string list skips comments and loose text, the Base64
  // reader passes over the space and the exclamation mark, a date without a day is null, and a
  // size without a width gets 0 for it.
  const struct {
    const char* xml;
    std::function<void(const QString&)> check;
  } reads[] = {
      {"<Bool>TRUE</Bool>", [](const QString& x) { EXPECT_FALSE(Read<BoolProperty>(x)->mValue); }},
      {"<Int>12abc</Int>", [](const QString& x) { EXPECT_EQ(Read<IntProperty>(x)->mValue, 0); }},
      {"<Int/>", [](const QString& x) { EXPECT_EQ(Read<IntProperty>(x)->mValue, 0); }},
      {"<Double>abc</Double>", [](const QString& x) { EXPECT_EQ(Read<DoubleProperty>(x)->mValue, 0.0); }},
      {"<String/>",
       [](const QString& x) {
         const QString s = Read<StringProperty>(x)->mValue;
         // QString tells empty from null. An element that exists but has no text must give the
         // empty one.
         EXPECT_TRUE(s.isEmpty() && !s.isNull());
       }},
      {"<StringList><item>a</item><!--c-->x<String>b</String><z>c</z></StringList>",
       [](const QString& x) { EXPECT_EQ(Read<StringListProperty>(x)->mValue, QStringList({"a", "b", "c"})); }},
      {"<ByteArray>A f!8=</ByteArray>",
       [](const QString& x) { EXPECT_EQ(Read<ByteArrayProperty>(x)->mValue, QByteArray("\x01\xff", 2)); }},
      {"<Date><year>2026</year><month>12</month></Date>",
       [](const QString& x) { EXPECT_TRUE(Read<DateProperty>(x)->mValue.isNull()); }},
      {"<Size><height>4</height></Size>",
       [](const QString& x) { EXPECT_EQ(Read<SizeProperty>(x)->mValue, QSize(0, 4)); }},
      {"<Color/>", [](const QString& x) { EXPECT_EQ(Read<ColorProperty>(x)->mValue, QColor(0, 0, 0)); }},
  };
  for (const auto& r : reads) {
    // Adds the XML to any failure message, because failures inside Read carry the same line number
    // for every entry.
    SCOPED_TRACE(r.xml);
    r.check(QString::fromLatin1(r.xml));
  }
}

TEST(PropertyTypesTest, CompositeValuesComeBackThroughTheRegistry) {
  EXPECT_EQ(Through(DateProperty(QDate(2026, 12, 14))), QDate(2026, 12, 14));
  EXPECT_EQ(Through(TimeProperty(QTime(10, 30, 5, 250))), QTime(10, 30, 5, 250));
  EXPECT_EQ(Through(SizeProperty(QSize(5, 6))), QSize(5, 6));
  EXPECT_EQ(Through(PointProperty(QPoint(-1, 2))), QPoint(-1, 2));
  EXPECT_EQ(Through(RectProperty(QRect(QPoint(1, 2), QPoint(10, 20)))), QRect(QPoint(1, 2), QPoint(10, 20)));
  // As with XMLUtil, alpha is lost: 128 becomes 255.
  EXPECT_EQ(Through(ColorProperty(QColor(1, 2, 3, 128))), QColor(1, 2, 3, 255));
  // Contains characters that XML has to escape, so a writer that skipped the escaping would break
  // the parse.
  EXPECT_EQ(Through(StringProperty(QStringLiteral("a <&> b"))), QStringLiteral("a <&> b"));
  // The length is passed because the leading zero byte would otherwise end the literal at once.
  EXPECT_EQ(Through(ByteArrayProperty(QByteArray("\0\1\2", 3))), QByteArray("\0\1\2", 3));

  // A weight of 40 has no name, so it is not written and reads back as Normal. Oblique survives
  // only as the italic flag, which is true for it in Qt.
  QFont oblique(QStringLiteral("Courier"), 9, 40);
  oblique.setStyle(QFont::StyleOblique);
  EXPECT_FALSE(Written(FontProperty(oblique)).contains(QStringLiteral("<weight>")));
  const QFont font = Through(FontProperty(oblique));
  EXPECT_EQ(font.weight(), QFont::Normal);
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(Through(FontProperty(QFont(QStringLiteral("x"), 9, QFont::DemiBold))).weight(), QFont::DemiBold);

  const QRegExp fixed = Through(RegExpProperty(QRegExp(QStringLiteral("a.b"), Qt::CaseSensitive, QRegExp::FixedString)));
  // Only the wildcard syntax has a flag in the form. A fixed string therefore comes back as a
  // regular expression, in which the dot of a.b matches any character.
  EXPECT_EQ(fixed.patternSyntax(), QRegExp::RegExp);
  EXPECT_EQ(fixed.caseSensitivity(), Qt::CaseSensitive);
  EXPECT_EQ(Through(RegExpProperty(QRegExp(QStringLiteral("*"), Qt::CaseInsensitive, QRegExp::Wildcard)))
                .patternSyntax(),
            QRegExp::Wildcard);
}

TEST(PropertyTypesTest, NewPropertiesHoldTheDefaultsAndNoName) {
  EXPECT_EQ(IntProperty().mValue, 0);
  EXPECT_EQ(DoubleProperty().mValue, 0.0);
  EXPECT_FALSE(BoolProperty().mValue);
  EXPECT_FALSE(StringProperty().mValue.isNull());
  // A new property keeps Qt's own default, while a size read from XML with missing parts gets
  // zeros. The colour below differs likewise: invalid when new, black when read from an empty
  // element.
  EXPECT_EQ(SizeProperty().mValue, QSize(-1, -1));
  EXPECT_TRUE(RectProperty().mValue.isNull());
  EXPECT_FALSE(ColorProperty().mValue.isValid());
  EXPECT_TRUE(DateProperty().mValue.isNull());
  EXPECT_TRUE(TimeProperty().mValue.isNull());

  const ByteArrayProperty bytes;
  // With no name set, varName still answers with a lower-case word, but the attribute is left out
  // of the element, so that word is not stored as if it were a given name.
  EXPECT_EQ(bytes.varName(), QStringLiteral("bytearray"));
  EXPECT_EQ(bytes.tag(), QStringLiteral("ByteArray"));
  QDomDocument document;
  EXPECT_FALSE(bytes.createXMLNode(document).hasAttribute(QStringLiteral("varName")));
}

}  // namespace
