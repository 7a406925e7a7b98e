// The central settings object: locations resolved against the file
// accepted last, the escaped startup lines, one object per workspace
// through the applets' hook; its entry points evaluated in throw-away
// pages, script messages as startup lines, and the "QXVOverrides" members
// in the workspace's preferences (also against the built qxd).

#include <gtest/gtest.h>

#include <QPointer>
#include <QWebPage>

#include "desktop/applets/json.h"
#include "desktop/applets/qxcentralsettingsfile.h"
#include "desktop/applets/strongbox.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/views/submittedchangespecview.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

// Readable failures.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// gtest finds PrintTo by argument-dependent lookup, and the Qt types are in the global namespace.
// Inside the anonymous namespace below these overloads would not be found.
static void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "[" << l.join(QStringLiteral("|")).toStdString() << "]";
}

namespace {

const char kJobPane[] = "qxv_detailspane_job";
const char kJobApplet[] = "qx:///files/depot/applets/job.html";
// The script's result is the value of the statement evaluated last: an array for the job pane's
// key and an empty string, which becomes an empty list, for other keys.
const char kSwitchScript[] =
    "switch (QXJsApi.centralSettingsKey()) {\n"
    "  case 'qxv_detailspane_job': ['qx:///files/depot/applets/job.html']; break;\n"
    "  default: '';\n"
    "}\n";

// A parse error is recorded as a failure but does not end the test, which goes on with whatever
// value the parser gave.
QVariantHash Overrides(const char* json) {
  const Json::ParseResult r = Json::Parser::parse(QString::fromUtf8(json));
  EXPECT_TRUE(r.ok) << json;
  return r.value.toHash();
}

// A settings object of its own on the fixture's workspace: the workspace's
// one has loaded (nothing) when it opened.
class CentralSettingsFileTest : public AppletsTest::Fixture {
 protected:
  // The base class must run first, because the new object takes the workspace as its argument.
  void SetUp() override {
    Fixture::SetUp();
    own = new QXCentralSettingsFile(ws.get());
  }
  QXCentralSettingsFile* file() const { return own; }
  // Accepted as a load accepts it.
  void accept(const QString& text, const QString& location = QLatin1String("//depot/settings.js")) {
    file()->acceptFile(text, location);
    file()->setLoaded(true);
  }
  // The fallback of -100 marks a preference that was never set, which 0 could not, being what a
  // false switch reads as.
  int prefInt(const char* name) const { return Prefs::Value<int>(Prefs::WS(ws->scopeName(), name), -100); }

  QXCentralSettingsFile* own = nullptr;  // the workspace's child
};

TEST_F(CentralSettingsFileTest, EnsureAbsolutePathResolvesAgainstTheFileAcceptedLast) {
  const struct {
    const char* base;  // the accepted file's location, "" for none
    const char* location;
    const char* expected;
  } cases[] = {
      {"", "//depot/a/settings.js", "qx:///files/depot/a/settings.js"},
      {"", "\\\\srv\\share\\s.js", "//srv/share/s.js"},
      {"", "qx://h/x", "qx://h/x"},
      {"", "file:///x", "file:///x"},
      {"", "http://h/x", "http://h/x"},
      {"", "b.js", "b.js"},
      {"", "QX://h/a\\b", "qx://h/a/b"},
      {"qx:///files/depot/a/settings.js", "b.js", "qx:///files/depot/a/b.js"},
      {"//depot/a/settings.js", "b.js", "qx:///files/depot/a/b.js"},
      {"//depot/a/settings.js", "../c/d.js", "qx:///files/depot/c/d.js"},
      {"//depot/a/settings.js", "sub\\e.js", "qx:///files/depot/a/sub/e.js"},
      {"//depot/a/settings.js", "https://h/x", "https://h/x"},
      {"//depot/a/settings.js", "//other/y.js", "qx:///files/other/y.js"},
  };
  for (const auto& c : cases) {
    // Each round replaces the base of the one before. The object is not marked as loaded, so
    // resolving depends on the accepted location alone.
    file()->acceptFile(QStringLiteral("x"), QString::fromLatin1(c.base));
    EXPECT_EQ(file()->ensureAbsolutePath(QString::fromLatin1(c.location)), QUrl(QString::fromLatin1(c.expected)))
        << c.base << " + " << c.location;
  }
  EXPECT_NE(file()->ensureAbsolutePath("qx://h/a\\b"), QUrl("qx://h/a/b")) << "a qx URL is taken as it is";
}

TEST_F(CentralSettingsFileTest, ANewObjectIsEmptyAndItsLinesAreEscaped) {
  QXCentralSettingsFile fresh(ws.get());
  EXPECT_FALSE(fresh.isLoaded());
  EXPECT_TRUE(fresh.contents().isEmpty());
  EXPECT_TRUE(fresh.path().isEmpty());
  EXPECT_EQ(fresh.diagnosticMessage(), "");
  EXPECT_EQ(fresh.workspace(), ws.get());

  // Each line is escaped by itself and the lines are then joined with <br>, so the markup between
  // them survives while the "<" in the text does not.
  fresh.addStartupInfo("a<b");
  fresh.addStartupInfo("c");
  EXPECT_EQ(fresh.diagnosticMessage(), "a&lt;b<br>c");
  fresh.clearStartupInfo();
  EXPECT_EQ(fresh.diagnosticMessage(), "");
}

TEST_F(CentralSettingsFileTest, EachWorkspaceHasItsOwnThatGoesWithIt) {
  QXCentralSettingsFile* mine = QXCentralSettingsFile::Of(ws.get());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->parent(), ws.get());
  auto* second = new Shell::Workspace(Shell::WorkspaceScopeName(QByteArray("second")), nullptr);
  // The QPointer turns null when its object is destroyed. That shows below that deleting the
  // workspace deletes its settings object too.
  QPointer<QXCentralSettingsFile> other(QXCentralSettingsFile::Of(second));
  ASSERT_TRUE(other);
  EXPECT_NE(other.data(), mine);
  EXPECT_EQ(other->workspace(), second);
  delete second;
  EXPECT_TRUE(other.isNull());
  EXPECT_EQ(QXCentralSettingsFile::Of(nullptr), nullptr);
}

TEST_F(CentralSettingsFileTest, LoadedOnlyWithAcceptedText) {
  // Text alone is not enough: isLoaded() stays false until setLoaded(true) marks the end of the
  // load.
  file()->acceptFile("'x'", "//depot/settings.js");
  EXPECT_FALSE(file()->isLoaded()) << "the load has not ended";
  file()->setLoaded(true);
  EXPECT_TRUE(file()->isLoaded());
  file()->setLoaded(false);
  EXPECT_FALSE(file()->isLoaded());
  EXPECT_TRUE(file()->contents().isEmpty()) << "a failed load clears the text";
}

class EntryPointsTest : public CentralSettingsFileTest {};

TEST_F(EntryPointsTest, TheScriptAnswersPerKey) {
  file()->acceptFile(kSwitchScript, "//depot/settings.js");
  // entryPoints() gives an invalid value until the file is loaded, whereas entryPointsInternal()
  // evaluates the accepted text regardless, as the last check before setLoaded() shows.
  EXPECT_FALSE(file()->entryPoints(kJobPane).isValid()) << "not loaded yet";
  EXPECT_TRUE(file()->entryPointsAsStrings(kJobPane).isEmpty());
  EXPECT_EQ(VariantToList(file()->entryPointsInternal(kJobPane)), QStringList{kJobApplet});

  file()->setLoaded(true);
  EXPECT_EQ(file()->entryPointsAsStrings(kJobPane), QStringList{kJobApplet});
  // Both keys fall to the script's default branch, whose empty string counts as no entry point.
  EXPECT_EQ(file()->entryPointsAsStrings("qxv_detailspane_file"), QStringList());
  EXPECT_EQ(file()->entryPointsAsStrings("no such key"), QStringList());
  EXPECT_EQ(file()->entryPointsAsStrings(kJobPane), QStringList{kJobApplet}) << "asked again, evaluated again";
  EXPECT_TRUE(file()->startupInfo().isEmpty());
}

// A non-empty string becomes a list of one and an array is taken item by item. Numbers, objects,
// null, undefined and a thrown error all give an empty list.
TEST_F(EntryPointsTest, ValuesBecomeLists) {
  const struct {
    const char* script;
    QStringList expected;
  } cases[] = {
      {"3", {}},
      {"'x'", {"x"}},
      {"''", {}},
      {"({a: 1})", {}},
      {"undefined", {}},
      {"null", {}},
      {"['a', 'b']", {"a", "b"}},
      {"throw new Error('boom')", {}},
  };
  for (const auto& c : cases) {
    accept(QString::fromLatin1(c.script));
    EXPECT_EQ(file()->entryPointsAsStrings("k"), c.expected) << c.script;
  }
  // The same conversion without a script, so a failure here points at VariantToList() and not at
  // the evaluation.
  EXPECT_EQ(VariantToList(QVariant(3)), QStringList());
  EXPECT_EQ(VariantToList(QVariant(QString())), QStringList());
  EXPECT_EQ(VariantToList(QVariantHash{{"a", 1}}), QStringList());
  EXPECT_EQ(VariantToList(QVariantList{"x", "y"}), (QStringList{"x", "y"}));
}

TEST_F(EntryPointsTest, ScriptMessagesAreReportedUntilTheFirstParseError) {
  accept("console.log('ok so far'); 'x'");
  file()->entryPointsAsStrings("k");
  file()->entryPointsAsStrings("k");
  // Two calls give two equal lines: each evaluation runs the script again and repeated messages
  // are not merged.
  EXPECT_EQ(file()->startupInfo(), QStringList({"ok so far, line 1 reading central settings file",
                                                "ok so far, line 1 reading central settings file"}));

  file()->clearStartupInfo();
  accept("\nconsole.log('Parse error in <b>'); console.log('second'); 'x'");
  // The mute affects the messages only: the script still runs to its end and its value is
  // returned.
  EXPECT_EQ(file()->entryPointsAsStrings("k"), QStringList{"x"});
  EXPECT_EQ(file()->startupInfo(), QStringList{"Parse error in <b>, line 2 reading central settings file"});
  EXPECT_EQ(file()->diagnosticMessage(), "Parse error in &lt;b&gt;, line 2 reading central settings file");
  file()->entryPointsAsStrings("k");
  // Accepting a new text does not lift the mute, so this message is dropped as well.
  accept("console.log('later');");
  file()->entryPointsAsStrings("k");
  EXPECT_EQ(file()->startupInfo().size(), 1) << "nothing after the first parse error";
}

TEST_F(EntryPointsTest, EachEvaluationHasItsOwnPageAndObjectThatGoWithTheCall) {
  accept("QXJsApi.centralSettingsKey()");
  QList<QPointer<QWebPage>> pages;
  QList<QPointer<StrongBox>> boxes;
  QList<int> flavours;
  // The signal arrives while the page and its StrongBox exist, which is the one moment to look at
  // them. QPointers are kept because both must be gone once the call returns.
  QObject::connect(file(), &QXCentralSettingsFile::evaluating, [&](QWebPage* page) {
    pages << page;
    auto* box = page->findChild<StrongBox*>();
    boxes << box;
    // -1 records a page without a StrongBox, so the comparison below fails instead of a null
    // pointer being followed.
    flavours << (box ? box->flavor() : -1);
  });
  EXPECT_EQ(file()->entryPointsAsStrings("one"), QStringList{"one"});
  EXPECT_EQ(file()->entryPointsAsStrings("two"), QStringList{"two"});
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(flavours, (QList<int>{StrongBox::CENTRAL_SETTINGS, StrongBox::CENTRAL_SETTINGS}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(pages[i].isNull()) << i;
    EXPECT_TRUE(boxes[i].isNull()) << i;
  }
}

TEST_F(EntryPointsTest, OverridesOfTheExactTypeReachTheWorkspacePreferences) {
  const int before = prefInt(Gui::REFRESH_RATE);
  // 30.5 is not an integer and "9" is a string, so neither is converted: the refresh rate keeps
  // its value and the preview size stays unset at -100.
  file()->applyOverrides(Overrides("{\"Connection/RefreshRate\": 30.5, \"Connection/MaxFilePreviewSize\": \"9\"}"));
  EXPECT_EQ(prefInt(Gui::REFRESH_RATE), before);
  EXPECT_EQ(prefInt("%:Connection/MaxFilePreviewSize"), -100);

  file()->applyOverrides(
      Overrides("{\"Connection/RefreshRate\": 30, \"Connection/MaxChangelistFileCount\": 7,"
                " \"Connection/MaxSpecListFetchCount\": 8, \"Connection/MaxFilePreviewSize\": 9}"));
  EXPECT_EQ(prefInt(Gui::REFRESH_RATE), 30);
  EXPECT_EQ(prefInt("%:Connection/MaxChangelistFileCount"), 7);
  EXPECT_EQ(prefInt("%:Connection/MaxSpecListFetchCount"), 8);
  EXPECT_EQ(prefInt("%:Connection/MaxFilePreviewSize"), 9);

  // A missing member and one of another type both give the invalid default. Even "1" and 1 are not
  // taken as true, which keeps "not given" apart from false.
  const struct {
    const char* json;
    QVariant expected;
  } jobs[] = {{"{\"DisableJobsColumn\": true}", true},
              {"{\"DisableJobsColumn\": false}", false},
              {"{\"DisableJobsColumn\": \"1\"}", QVariant()},
              {"{\"DisableJobsColumn\": 1}", QVariant()},
              {"{}", QVariant()}};
  for (const auto& c : jobs)
    EXPECT_EQ(QXCentralSettingsFile::readPrefValue(Overrides(c.json), Gui::DISABLE_JOBS_COLUMN, QVariant::Bool),
              c.expected)
        << c.json;
}

TEST_F(EntryPointsTest, EveryLoadSetsTheJobsColumn) {
  // 5 is a value no switch would produce, so reading 0 afterwards proves that setLoaded() wrote
  // the preference, even for a failed load.
  Prefs::SetOverride(Prefs::WS(ws->scopeName(), Gui::DISABLE_JOBS_COLUMN), 5);
  file()->setLoaded(false);
  EXPECT_EQ(prefInt(Gui::DISABLE_JOBS_COLUMN), 0) << "set although the settings never asked";
  file()->applyOverrides(Overrides("{\"DisableJobsColumn\": true}"));
  file()->setLoaded(true);
  EXPECT_EQ(prefInt(Gui::DISABLE_JOBS_COLUMN), 1);
  // Overrides without the member put the column back to 0, so the true of the load before does not
  // linger.
  file()->applyOverrides(Overrides("{}"));
  file()->setLoaded(true);
  EXPECT_EQ(prefInt(Gui::DISABLE_JOBS_COLUMN), 0);
}

class EntryPointsOnQxdTest : public AppletsTest::OnQxd {
 protected:
  void SetUp() override {
    OnQxd::SetUp();
    // A fatal failure in the base SetUp() returns from that function only. Without this check the
    // workspace would be opened on a server that may not have started.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenAndWait());
  }
};

TEST_F(EntryPointsOnQxdTest, TheScriptRunsRestrictedCommandsWhileEvaluated) {
  // Being a local, the object is destroyed before the fixture's workspace, which it refers to.
  QXCentralSettingsFile file(ws.get());
  const struct {
    const char* script;
    QStringList expected;
  } cases[] = {
      {"QXJsApi.qx('info').data[0].userName", {"alice"}},
      {"QXJsApi.qx('submit -d x').error", {"submit not supported in QXJsApi"}},
  };
  for (const auto& c : cases) {
    file.acceptFile(QString::fromLatin1(c.script), "//depot/settings.js");
    file.setLoaded(true);
    EXPECT_EQ(file.entryPointsAsStrings("k"), c.expected) << c.script;
  }
}

}  // namespace
