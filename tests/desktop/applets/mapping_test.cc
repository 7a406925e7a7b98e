// The QXJsApi object's mapping functions and the page's Map class on them.

#include <gtest/gtest.h>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;

class MappingTest : public AppletsTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
    AppletsTest::OfferJsApi(&page, box);
    ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body>applet</body></html>"));
  }
  QString js(const QString& script) { return Eval(&page, script).toString(); }

  QXWebPage page;
  StrongBox* box = nullptr;
};

TEST_F(MappingTest, SidesWithBlanksComeBackQuoted) {
  const QStringList lines = {"\"//depot/my dir/...\" //ws/a/...", "\"-//depot/my dir/...\" //ws/b/..."};
  EXPECT_EQ(box->mapapiLeft({lines.at(0)}), QStringList{"\"//depot/my dir/...\""});
  EXPECT_EQ(box->mapapiRight({lines.at(0)}), QStringList{"//ws/a/..."});
  // An exclusion only shows beside a line it excludes from.
  const QStringList withExclusion = box->mapapiLeft({"//depot/... //ws/...", lines.at(1)});
  EXPECT_EQ(withExclusion.value(0), "//depot/...");
  EXPECT_TRUE(withExclusion.contains("-\"//depot/my dir/...\"")) << withExclusion.join("|").toStdString();
  EXPECT_EQ(box->mapapiLeft({"//a/... //b/... //c/...", "//d/...", "\"//e/... //f/...", "//g/... //h/..."}),
            QStringList({"//a/...", "//g/..."}));
  EXPECT_EQ(box->mapapiLeft({}), QStringList());
  EXPECT_FALSE(box->mapapiIncludes({}, "//depot/a"));
  EXPECT_EQ(box->mapapiTranslate({}, "//depot/a", false), "");
}

TEST_F(MappingTest, TranslateAndIncludesAnswerForEitherSide) {
  const QStringList view = {"//depot/... //ws/..."};
  EXPECT_EQ(box->mapapiTranslate(view, "//ws/a", true), "//depot/a");
  EXPECT_EQ(box->mapapiTranslate(view, "//ws/a", false), "");
  EXPECT_EQ(box->mapapiTranslate(view, "//depot/a", false), "//ws/a");
  EXPECT_TRUE(box->mapapiIncludes(view, "//ws/a"));
  EXPECT_TRUE(box->mapapiIncludes(view, "//depot/a"));
  EXPECT_FALSE(box->mapapiIncludes(view, "//other/a"));
}

TEST_F(MappingTest, ThePagesMapClassKeepsItsLines) {
  EXPECT_EQ(js("try { new QXJsApi.Map('a', 'b'); 'no' } catch (e) { e }"), "too many arguments");
  EXPECT_EQ(js("new QXJsApi.Map(['//a/... //b/...', '//c/... //d/...']).count()"), "2");
  EXPECT_EQ(js("var m = new QXJsApi.Map(); m.insert('x'); m._map.join('|')"), "x x");
  EXPECT_EQ(js("var m = new QXJsApi.Map(); m.insert('\"//a b/...\" c'); m._map.join('|')"), "\"//a b/...\" c");
  EXPECT_EQ(js("var m = new QXJsApi.Map(); m.insert('a b', 'c'); m._map.join('|')"), "\"a b\" c");
  EXPECT_EQ(js("var m = new QXJsApi.Map(); m.insert(5); m._map.length + ''"), "0");
  EXPECT_EQ(js("new QXJsApi.Map(['//a/... //b/...', '-//a/x/... //b/x/...']).reverse()._map.join('|')"),
            "//b/... //a/...|-//b/x/... //a/x/...");
  EXPECT_EQ(js("var m = new QXJsApi.Map('//depot/... //ws/...'); m.translate('//depot/x') + '|' +"
               "m.translate('//ws/x', true)"),
            "//ws/x|//depot/x");
  EXPECT_EQ(js("var m1 = new QXJsApi.Map('//depot/... //ws/...'), m2 = new QXJsApi.Map('//ws/... //x/...');"
               "QXJsApi.Map.join(m1, m2)._map.join('|') === QXJsApi.mapapiJoin(m1._map, m2._map).join('|')"),
            "true");
  EXPECT_EQ(js("var m = new QXJsApi.Map('//a/... //b/...'); m.clear(); m.empty() + ''"), "true");
}

}  // namespace
