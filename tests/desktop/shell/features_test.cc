/*
 * Checks how feature switches are held, combined and loaded. The plain tests work on a Features
 * value directly. The fixture tests store preferences, write a features file into a folder set as
 * the application's, and then construct a FeaturesLoader, whose features() shows the merged
 * result. Much of the state behind this is process-wide: the web view flag, the application
 * folder, the loader's on/off switch and the stored preferences. Tests that change it therefore
 * put it back, or later ones would start from the wrong defaults.
 */
#include "desktop/shell/features.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using Gui::Features;
using Gui::FeaturesLoader;

// The loops below check only what is listed here, so a new feature constant needs an entry to be
// covered. The entries must be the constants themselves, since they are also compared by address.
const char* const kAll[] = {Features::ADMIN,    Features::QXVAPPLETS,   Features::CLIENTS,  Features::CONNECTIONWIZARD,
                            Features::CUSTOMTOOLS, Features::DASHBOARD, Features::INTEGRATION, Features::JOBS,
                            Features::LABELING, Features::REVISIONGRAPH, Features::TIMELAPSE, Features::STREAMS,
                            Features::SANDBOX};

// The cases run as in a program that links the web views.
class WebEngineEnvironment : public ::testing::Environment {
 public:
  // With this flag off, the applet feature reads as off even in a new value, and the sweeps over
  // kAll would fail.
  void SetUp() override { Platform::SetWebkitCompatible(true); }
  void TearDown() override { Platform::SetWebkitCompatible(false); }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// so that the registration runs during static initialisation, before the tests start.
const ::testing::Environment* const webEngine = ::testing::AddGlobalTestEnvironment(new WebEngineEnvironment);

// A features file in the folder taken as the executable's.
class FeaturesLoaderTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    Gui::RegisterFeaturesFactories();
    QDir().mkpath(file(QStringLiteral("app")));
    Platform::SetApplicationDirPathForTesting(file(QStringLiteral("app")));
  }
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    // The switch is static, and one test leaves it off. Without this line, loaders in later tests
    // would ignore both the preferences and the file.
    FeaturesLoader::setEnabled(true);
    PrefsTest::TearDown();
  }

  // The body holds just the elements inside the module; ModuleFile adds what surrounds them. A
  // second call in the same test replaces the file's content, which the reload check depends on.
  void writeFeatures(const QByteArray& body) {
    SettingsTest::WriteBytes(file(QStringLiteral("app/qxvfeatures.xml")),
                             SettingsTest::ModuleFile(currentVostrellVersion, body));
  }
  // The top element holding one list of these elements.
  static QByteArray Listed(const QByteArray& elements, const QByteArray& listName = "Functionality") {
    // Both names matter: the outer element is found by its varName, and the inner list counts only
    // when its varName is "Functionality". Passing another listName builds a list that has no
    // effect.
    return "<FeaturesEnabled varName=\"FeaturesEnabled\"><Visibility varName=\"" + listName + "\">" + elements +
           "</Visibility></FeaturesEnabled>\n";
  }
};

TEST(FeaturesTest, ANewValueHasEverythingOn) {
  const Features features;
  for (const char* f : kAll) {
    EXPECT_TRUE(features.isFeatureVisible(f)) << f;
    EXPECT_TRUE(features.isFeatureEnabled(f)) << f;
    EXPECT_TRUE(Features::IsFeature(f)) << f;
  }
  EXPECT_TRUE(features.disabledFeatures().isEmpty());
}

TEST(FeaturesTest, HidingDisablesAndOnlyTheConstantsAreFeatures) {
  Features features;
  // The two switches are not symmetric. Hiding a feature also disables it, while disabling one, as
  // done with STREAMS further down, leaves it visible.
  features.setFeatureVisible(Features::JOBS, false);
  EXPECT_FALSE(features.isFeatureEnabled(Features::JOBS));
  EXPECT_EQ(features.disabledFeatures(), QList<const char*>{Features::JOBS});

  Features other;
  // The copy spells a name in fresh heap memory, so its address differs from that of any constant.
  // It is not accepted as a feature, which shows that features are told apart by pointer and not
  // by text.
  const std::unique_ptr<char[]> copy(new char[5]{'J', 'o', 'b', 's', '\0'});
  EXPECT_FALSE(Features::IsFeature(copy.get()));
  other.setFeatureEnabled(copy.get(), false);
  other.setFeatureVisible(copy.get(), false);
  // An unknown pointer reads as enabled, and the two setter calls above leave no trace, neither
  // under the copy nor under JOBS.
  EXPECT_TRUE(other.isFeatureEnabled(copy.get()));
  EXPECT_TRUE(other.isFeatureEnabled(Features::JOBS));
  EXPECT_TRUE(other.disabledFeatures().isEmpty());

  other.setFeatureEnabled(Features::STREAMS, false);
  EXPECT_TRUE(other.isFeatureVisible(Features::STREAMS));
  EXPECT_FALSE(other.isFeatureEnabled(Features::STREAMS));
  other.setFeatureEnabled(Features::STREAMS, true);
  EXPECT_TRUE(other.isFeatureEnabled(Features::STREAMS));
}

TEST(FeaturesTest, PagesAndObjectTypesFollowTheirFeatures) {
  const struct {
    ShowPage::PageType page;
    const char* feature;
  } gated[] = {{ShowPage::BranchesPage, Features::INTEGRATION}, {ShowPage::WorkspacesPage, Features::CLIENTS},
               {ShowPage::JobsPage, Features::JOBS},            {ShowPage::LabelsPage, Features::LABELING},
               {ShowPage::DashboardPage, Features::DASHBOARD},  {ShowPage::StreamsPage, Features::STREAMS}};
  for (const auto& g : gated) {
    // Each row starts from a new value, so a page found disabled can only be due to the one
    // feature switched off in that row.
    Features features;
    EXPECT_TRUE(features.isPageEnabled(ShowPage(g.page)));
    features.setFeatureEnabled(g.feature, false);
    EXPECT_FALSE(features.isPageEnabled(ShowPage(g.page))) << g.page;
  }
  Features none;
  // With every listed feature hidden, the pages below must still be enabled, because no feature
  // governs them.
  for (const char* f : kAll) none.setFeatureVisible(f, false);
  for (ShowPage::PageType page : {ShowPage::RevisionsPage, ShowPage::AppletPage, ShowPage::UsersPage, ShowPage::NoPage})
    EXPECT_TRUE(none.isPageEnabled(ShowPage(page))) << page;

  EXPECT_EQ(Features::ObjectTypeToFeature(Obj::BRANCH), Features::INTEGRATION);
  EXPECT_EQ(Features::ObjectTypeToFeature(Obj::CLIENT), Features::CLIENTS);
  EXPECT_EQ(Features::ObjectTypeToFeature(Obj::JOB), Features::JOBS);
  EXPECT_EQ(Features::ObjectTypeToFeature(Obj::LABEL), Features::LABELING);
  // Streams differ between the two mappings: the streams page follows STREAMS, but the stream
  // object type maps to no feature. Callers must therefore expect null here, as for files.
  EXPECT_EQ(Features::ObjectTypeToFeature(Obj::STREAM), nullptr);
  EXPECT_EQ(Features::ObjectTypeToFeature(Obj::FILE), nullptr);
}

TEST(FeaturesTest, AppletsNeedAWebEngine) {
  Platform::SetWebkitCompatible(false);
  Features features;
  EXPECT_FALSE(features.isFeatureVisible(Features::QXVAPPLETS));
  // An explicit request to show the applets does not override the missing web engine, and the
  // other features are unaffected by it.
  features.setFeatureVisible(Features::QXVAPPLETS, true);
  EXPECT_FALSE(features.isFeatureEnabled(Features::QXVAPPLETS));
  EXPECT_TRUE(features.isFeatureEnabled(Features::JOBS));
  // Puts back the value that the environment set for the whole run; tests that follow expect the
  // applets to be on.
  Platform::SetWebkitCompatible(true);
  EXPECT_TRUE(Features().isFeatureVisible(Features::QXVAPPLETS));
}

TEST_F(FeaturesLoaderTest, PreferencesAndTheFileMerge) {
  // A feature ends up on only if neither source turns it off: preference on with file "Off" gives
  // off, and preference off with file "On" gives off as well. In the file only the exact text
  // "Off" counts, so "off" and " Off " leave the feature on.
  const struct {
    const char* name;
    const char* preference;  // null: none stored
    bool value;
    QByteArray file;  // empty: no file
    const char* feature;
    bool visible;
  } cases[] = {
      {"graph preference off", "ApplicationSettings.xml:Features/Graph", false, {}, Features::REVISIONGRAPH, false},
      {"the element name is no preference", "ApplicationSettings.xml:Features/RevisionGraph", false, {},
       Features::REVISIONGRAPH, true},
      {"file off beats preference on", "ApplicationSettings.xml:Features/Jobs", true, Listed("<Jobs>Off</Jobs>"),
       Features::JOBS, false},
      {"file on does not beat preference off", "ApplicationSettings.xml:Features/Jobs", false,
       Listed("<Jobs>On</Jobs>"), Features::JOBS, false},
      {"lower-case off", nullptr, true, Listed("<Jobs>off</Jobs>"), Features::JOBS, true},
      {"off with blanks", nullptr, true, Listed("<Jobs> Off </Jobs>"), Features::JOBS, true},
      {"file alone", nullptr, true, Listed("<Streams>Off</Streams>"), Features::STREAMS, false},
      {"list of another name", nullptr, true, Listed("<Jobs>Off</Jobs>", "Other"), Features::JOBS, true},
      {"features element of another class", nullptr, true,
       "<String varName=\"FeaturesEnabled\">Off</String>\n", Features::JOBS, true},
      {"no features element", nullptr, true, "<Visibility varName=\"Other\"><Jobs>Off</Jobs></Visibility>\n",
       Features::JOBS, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so each begins without cached preferences and without the file
    // of the row before.
    Prefs::ClearCache();
    QFile::remove(file(QStringLiteral("app/qxvfeatures.xml")));
    if (c.preference) Prefs::SetValue<bool>(Prefs::FQ(c.preference), c.value);
    if (!c.file.isEmpty()) writeFeatures(c.file);
    FeaturesLoader loader;
    EXPECT_EQ(loader.features().isFeatureVisible(c.feature), c.visible);
    EXPECT_EQ(loader.features().isFeatureEnabled(c.feature), c.visible);
    for (const char* f : kAll) {
      // Compares addresses, which works because the table and kAll use the same constants. The
      // loop makes sure that a row switches off nothing besides its own feature.
      if (f == c.feature) continue;
      EXPECT_TRUE(loader.features().isFeatureEnabled(f)) << f;
    }
    if (c.preference) Prefs::RemoveVariant(Prefs::FQ(c.preference));
  }
}

TEST_F(FeaturesLoaderTest, TheIntegrationElementAlsoStandsForBranches) {
  QDomDocument document;
  ASSERT_TRUE(document.setContent(QByteArray("<Visibility varName=\"Functionality\">"
                                             "<Integration>Off</Integration><Branches>On</Branches>"
                                             "<Jobs>Off</Jobs><Jobs>On</Jobs><!-- Labeling -->text</Visibility>")));
  Gui::VisibilityList list;
  list.initFromXMLNode(document.documentElement());
  // Here 1 means switched off, and 0 means switched on or not mentioned.
  EXPECT_EQ(list.visibility(PrefsKey("Integration")), 1);
  // Integration "Off" also sets Branches and IntegrationOnly. A Branches element has no say of its
  // own: the "On" that follows leaves this at 1, and the list further down with only Branches
  // "Off" yields 0.
  EXPECT_EQ(list.visibility(PrefsKey("Branches")), 1);
  EXPECT_EQ(list.visibility(PrefsKey("IntegrationOnly")), 1);
  // For a repeated element the last one wins: "Off" and then "On" gives 0.
  EXPECT_EQ(list.visibility(PrefsKey("Jobs")), 0);
  // XML comments and loose text between the elements are passed over.
  EXPECT_EQ(list.visibility(PrefsKey("Labeling")), 0);

  ASSERT_TRUE(document.setContent(QByteArray("<Visibility><Branches>Off</Branches></Visibility>")));
  Gui::VisibilityList direct;
  direct.initFromXMLNode(document.documentElement());
  EXPECT_EQ(direct.visibility(PrefsKey("Branches")), 0);

  // Two lists read into one, the later one winning.
  writeFeatures("<FeaturesEnabled varName=\"FeaturesEnabled\">"
                "<Visibility varName=\"Functionality\"><Integration>Off</Integration><Jobs>Off</Jobs></Visibility>"
                "<Anything varName=\"Functionality\"><Jobs>On</Jobs></Anything></FeaturesEnabled>\n");
  FeaturesLoader loader;
  // The lists merge entry by entry. The second does not mention Integration, so the first list's
  // "Off" stays, while its Jobs "On" replaces the earlier "Off". It is recognised by its varName,
  // whatever the element is called.
  EXPECT_FALSE(loader.features().isFeatureEnabled(Features::INTEGRATION));
  EXPECT_FALSE(loader.externalFeatures().isFeatureVisible(Features::INTEGRATION));
  EXPECT_TRUE(loader.features().isFeatureEnabled(Features::JOBS));
  EXPECT_FALSE(loader.features().isPageEnabled(ShowPage(ShowPage::BranchesPage)));
}

TEST_F(FeaturesLoaderTest, TheLoaderUnloadsItsModuleAndCanBeSwitchedOff) {
  writeFeatures(Listed("<Jobs>Off</Jobs>"));
  Prefs::SetValue<bool>(Prefs::FQ(Gui::FEATURES_STREAMS), false);
  {
    // The inner block matters: the module stays loaded as long as the loader lives and is gone
    // once it is destroyed.
    FeaturesLoader loader;
    EXPECT_FALSE(loader.features().isFeatureEnabled(Features::JOBS));
    EXPECT_TRUE(XMLManager::isModuleLoaded(QLatin1String(Gui::FEATURESMODULE)));
  }
  EXPECT_FALSE(XMLManager::isModuleLoaded(QLatin1String(Gui::FEATURESMODULE)));
  // A file changed between workspaces is read again.
  writeFeatures(Listed("<Jobs>On</Jobs>"));
  {
    FeaturesLoader loader;
    EXPECT_TRUE(loader.features().isFeatureEnabled(Features::JOBS));
    // The stored preference still applies after the reload; only the file has changed.
    EXPECT_FALSE(loader.features().isFeatureEnabled(Features::STREAMS));
  }
  FeaturesLoader::setEnabled(false);
  EXPECT_FALSE(FeaturesLoader::enabled());
  // A loader made while the switch is off ignores both sources: the streams preference is still
  // stored as false, yet nothing is disabled, and the module is not loaded.
  FeaturesLoader off;
  EXPECT_TRUE(off.features().disabledFeatures().isEmpty());
  EXPECT_TRUE(off.features().isFeatureEnabled(Features::STREAMS));
  EXPECT_FALSE(XMLManager::isModuleLoaded(QLatin1String(Gui::FEATURESMODULE)));
  Prefs::RemoveVariant(Prefs::FQ(Gui::FEATURES_STREAMS));
}

}  // namespace
