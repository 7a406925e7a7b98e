// The QXJsApi object's mapping functions and the page's Map class on them.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextCodec>
#include <memory>
#include <utility>
#include <vector>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/op/serverprotocol.h"
#include "support/mapapi.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;

class MappingTest : public AppletsTest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    if (HasFatalFailure()) return;
  }
  QString js(const QString& script) { return Eval(page, script).toString(); }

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

// The join writes an exclusion's sign inside the quotes, the form that reads
// back as the same exclusion; the left side's form (sign before the quotes)
// splits at the blank when read back.
TEST_F(MappingTest, AJoinsExclusionReadsBackAsTheSameLine) {
  const QString excluded = "\"-//depot/my dir/...\" //ws/b/...";
  const QStringList view = {"//depot/... //ws/...", excluded};
  const QString exclusion = "-\"//depot/my dir/...\"";
  ASSERT_TRUE(box->mapapiLeft(view).contains(exclusion)) << box->mapapiLeft(view).join("|").toStdString();

  const QStringList joined = box->mapapiJoin(view, {"//ws/... //x/..."});
  const QString line = "\"-//depot/my dir/...\" \"//x/my dir/...\"";
  ASSERT_TRUE(joined.contains(line)) << joined.join("|").toStdString();
  EXPECT_TRUE(box->mapapiLeft({"//depot/... //x/...", line}).contains(exclusion));
  // Split at the blank, the exclusion names no path of the depot any more.
  EXPECT_EQ(box->mapapiLeft({"//depot/... //ws/...", exclusion + " //ws/b/..."}), QStringList{"//depot/..."});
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

// The join's lines as the support library gives them: its order, its types.
struct RawLine {
  QString left, right;
  MapType type;
};

std::vector<RawLine> RawJoin(const QStringList& map1, const QStringList& map2) {
  MapApi a, b;
  for (auto [lines, table] : {std::pair<const QStringList*, MapApi*>{&map1, &a}, {&map2, &b}}) {
    for (const QString& line : *lines) {
      QString l = line.section(' ', 0, 0);
      const QByteArray r = line.section(' ', 1, 1).toUtf8();
      MapType t = MapTypeInclude;
      if (l.startsWith('+')) t = MapTypeOverlay;
      if (l.startsWith('-')) t = MapTypeExclude;
      if (t != MapTypeInclude) l.remove(0, 1);
      const QByteArray lb = l.toUtf8();
      table->Insert(StrRef(lb.constData(), lb.size()), StrRef(r.constData(), r.size()), t);
    }
  }
  std::unique_ptr<MapApi> j(MapApi::Join(&a, &b));
  std::vector<RawLine> out;
  for (int i = 0; i < j->Count(); ++i)
    out.push_back({QString::fromUtf8(j->GetLeft(i)->Text()), QString::fromUtf8(j->GetRight(i)->Text()), j->GetType(i)});
  return out;
}

TEST_F(MappingTest, AJoinListsItsOverlayLinesFirstTheLastFirst) {
  const QStringList map1 = {"//depot/a/... //ws/a/...", "+//depot/b/... //ws/a/...", "//depot/c/... //ws/c/...",
                            "+//depot/d/... //ws/c/..."};
  const QStringList map2 = {"//ws/... //x/..."};
  const std::vector<RawLine> raw = RawJoin(map1, map2);
  QStringList overlays, others;
  for (const RawLine& l : raw) {
    if (l.type == MapTypeOverlay)
      overlays.prepend("+" + l.left + " " + l.right);
    else
      others.append((l.type == MapTypeExclude ? "-" : "") + l.left + " " + l.right);
  }
  ASSERT_GE(overlays.size(), 2) << "the fixture must make overlay lines";
  ASSERT_FALSE(others.isEmpty());
  EXPECT_EQ(box->mapapiJoin(map1, map2), overlays + others);
  const QString lines = QJsonDocument(QJsonArray::fromStringList(map1)).toJson(QJsonDocument::Compact);
  EXPECT_EQ(js("QXJsApi.Map.join(new QXJsApi.Map(" + lines + "), new QXJsApi.Map('//ws/... //x/...'))._map.join('|')"),
            (overlays + others).join('|'));
}

// Without Unicode the sides go through the local 8-bit encoding both ways;
// with it, as UTF-8.
TEST_F(MappingTest, PathsKeepTheirLettersInTheServersEncoding) {
  struct Latin1Locale {
    QTextCodec* const was = QTextCodec::codecForLocale();
    Latin1Locale() { QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1")); }
    ~Latin1Locale() { QTextCodec::setCodecForLocale(was); }
  } latin1Locale;
  const struct {
    bool unicode;
    QString letter;
  } cases[] = {{false, QString::fromUtf8("\u00e9")}, {true, QString::fromUtf8("\u00e9")}, {true, QString::fromUtf8("\u20ac")}};
  for (const auto& c : cases) {
    Op::ServerProtocol p;
    p.setIsUnicode(c.unicode);
    context()->setServerProtocol(p);
    ASSERT_EQ(box->isServerUnicode(), c.unicode ? "true" : "false");
    const QString depot = "//depot/" + c.letter + "/...";
    const QString ws = "//ws/" + c.letter + " x/...";
    const QStringList view = {depot + " \"" + ws + "\""};
    const std::string what = (c.unicode ? "unicode " : "latin-1 ") + c.letter.toStdString();
    EXPECT_EQ(box->mapapiLeft(view), QStringList{depot}) << what;
    EXPECT_EQ(box->mapapiRight(view), QStringList{"\"" + ws + "\""}) << what;
    EXPECT_EQ(box->mapapiTranslate(view, "//depot/" + c.letter + "/a", false), "//ws/" + c.letter + " x/a") << what;
    EXPECT_EQ(box->mapapiJoin(view, {"//ws/... //o/..."}), QStringList{depot + " \"//o/" + c.letter + " x/...\""}) << what;
  }
  // A letter the 8-bit encoding lacks cannot reach a server without Unicode.
  Op::ServerProtocol latin1;
  latin1.setIsUnicode(false);
  context()->setServerProtocol(latin1);
  EXPECT_NE(box->mapapiLeft({QString::fromUtf8("//depot/\u20ac/... //ws/...")}),
            QStringList{QString::fromUtf8("//depot/\u20ac/...")});
}

}  // namespace
