// The three encoders of the QXJsApi object, their entity map, and what a
// page makes of their output.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWebElement>
#include <QWebFrame>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;

class EncodersTest : public AppletsTest::Fixture {};

QString U(std::initializer_list<ushort> units) {
  QString s;
  for (ushort u : units) s += QChar(u);
  return s;
}

TEST_F(EncodersTest, EachUnitGivesItselfAnEntityAReferenceOrAnEscape) {
  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  const struct {
    QString in;
    QString html;
    QString attribute;
    QString js;
  } cases[] = {
      {"a-b_c.d,e f", "a-b_c.d,e f", "a-b_c.d,e&#x20;f", "a\\x2Db_c.d,e\\x20f"},
      {"\"", "&quot;", "&quot;", "\\x22"},
      {"&", "&amp;", "&amp;", "\\x26"},
      {"<>", "&lt;&gt;", "&lt;&gt;", "\\x3C\\x3E"},
      {"'", "&#x27;", "&#x27;", "\\x27"},
      {"/", "&#x2F;", "&#x2F;", "\\x2F"},
      {"=", "&#x3D;", "&#x3D;", "\\x3D"},
      {"\\", "&#x5C;", "&#x5C;", "\\x5C"},
      {"\t\n\r", "\t\n\r", "\t\n\r", "\\x09\\x0A\\x0D"},
      {U({0x07, 0x7F, 0x85}), "   ", "   ", "\\x07\\x7F\\x85"},
      {U({0x00}), " ", " ", "\\x00"},
      {U({0xA0}), "&nbsp;", "&nbsp;", "\\xA0"},
      {U({0xAD, 0xA9, 0xB2}), "&shy;&copy;&sup2;", "&shy;&copy;&sup2;", "\\xAD\\xA9\\xB2"},
      {U({0x20AC}), "&euro;", "&euro;", "\\u20AC"},
      {U({0xE9, 0x0663, 0x4E2D}), U({0xE9, 0x0663, 0x4E2D}), U({0xE9, 0x0663, 0x4E2D}), U({0xE9, 0x0663, 0x4E2D})},
      {U({0x0300}), "&#x300;", "&#x300;", "\\u0300"},
      {U({0x2603}), "&#x2603;", "&#x2603;", "\\u2603"},
      {U({0x2028}), "&#x2028;", "&#x2028;", "\\u2028"},
      {U({0xD83D, 0xDE00}), "&#x1F600;", "&#x1F600;", "\\uD83D\\uDE00"},
      {U({0xD83D}), "&#xD83D;", "&#xD83D;", "\\uD83D"},
      {U({0xDE00, 0xD83D}), "&#xDE00;&#xD83D;", "&#xDE00;&#xD83D;", "\\uDE00\\uD83D"},
      {U({0xD83D, 0x41}), "&#xD83D;A", "&#xD83D;A", "\\uD83DA"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const std::string which = c.in.toStdString();
    EXPECT_EQ(box.encodeForHTML(c.in), c.html) << which;
    EXPECT_EQ(box.encodeForHTMLAttribute(c.in), c.attribute) << which;
    EXPECT_EQ(box.encodeForJavaScript(c.in), c.js) << which;
  }
}

TEST_F(EncodersTest, NoOutputHoldsMarkupOrAQuote) {
  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  QString all;
  for (uint u = 0; u < 0x10000; ++u) all += QChar(ushort(u));
  const QString html = box.encodeForHTML(all);
  const QString attribute = box.encodeForHTMLAttribute(all);
  const QString js = box.encodeForJavaScript(all);
  for (QChar c : {QChar('<'), QChar('>'), QChar('"'), QChar('\''), QChar('`'), QChar(0)}) {
    EXPECT_FALSE(html.contains(c)) << c.unicode();
    EXPECT_FALSE(attribute.contains(c)) << c.unicode();
    EXPECT_FALSE(js.contains(c)) << c.unicode();
  }
  for (ushort terminator : {ushort('\n'), ushort('\r'), ushort(0x2028), ushort(0x2029)})
    EXPECT_FALSE(js.contains(QChar(terminator))) << terminator;
}

TEST_F(EncodersTest, TheEntityMapHoldsHtmlsEntities) {
  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  const QHash<QChar, QString>& map = box.charToEntityMap();
  EXPECT_EQ(map.size(), 252);
  EXPECT_FALSE(map.contains(QChar('\'')));
  EXPECT_EQ(map.value(QChar(0x2666)), "diams");
  EXPECT_EQ(map.value(QChar(0x2021)), "Dagger");
  EXPECT_EQ(map.value(QChar(0x2020)), "dagger");
  int below = 0;
  for (auto it = map.begin(); it != map.end(); ++it) below += it.key().unicode() < 0xA0;
  EXPECT_EQ(below, 4);
  QSet<QString> names;
  for (const QString& name : map) names.insert(name);
  EXPECT_EQ(names.size(), 252);
}

class EncodersPageTest : public EncodersTest {
 protected:
  void SetUp() override {
    EncodersTest::SetUp();
    box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
    AppletsTest::OfferJsApi(&page, box);
    ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body><div id=\"out\"></div></body></html>"));
  }
  QXWebPage page;
  StrongBox* box = nullptr;
};

TEST_F(EncodersPageTest, EncodedTextAndTitleReadAsTheyWereGiven) {
  Eval(&page, QStringLiteral("window.s = '\"><img src=x onerror=window.hit=1>\\'\\uD83D\\uDE00';"
                             "document.getElementById('out').innerHTML = '<span title=\"' +"
                             " QXJsApi.encodeForHTMLAttribute(s) + '\">' + QXJsApi.encodeForHTML(s) + '</span>';"));
  QCoreApplication::processEvents();
  const QWebElement out = page.mainFrame()->findFirstElement("#out");
  EXPECT_EQ(out.findAll("*").count(), 1);
  EXPECT_EQ(out.findAll("img").count(), 0);
  const QString s = Eval(&page, "s").toString();
  ASSERT_EQ(s, QStringLiteral("\"><img src=x onerror=window.hit=1>'") + U({0xD83D, 0xDE00}));
  EXPECT_EQ(Eval(&page, "document.querySelector('#out span').textContent === s").toBool(), true);
  EXPECT_EQ(Eval(&page, "document.querySelector('#out span').title === s").toBool(), true);
  EXPECT_EQ(Eval(&page, "typeof window.hit").toString(), "undefined");
}

TEST_F(EncodersPageTest, AnEncodedStringLiteralEvaluatesToTheText) {
  const QStringList texts = {"it's \"quoted\"", "back\\slash", QStringLiteral("line") + QChar(0x2028) + "sep",
                             "</script><script>window.hit=1</script>", U({0xD83D, 0xDE00, 0x00, 0x0A})};
  for (const QString& t : texts) {
    Eval(&page, QStringLiteral("window.t = %1;").arg(QStringLiteral("decodeURIComponent('%1')")
                                                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(t)))));
    ASSERT_EQ(Eval(&page, "t").toString(), t);
    EXPECT_TRUE(Eval(&page, "eval(\"'\" + QXJsApi.encodeForJavaScript(t) + \"'\") === t").toBool()) << t.toStdString();
  }
  EXPECT_EQ(Eval(&page, "typeof window.hit").toString(), "undefined");
}

}  // namespace
