#include "desktop/settings/prefspath.h"

#include <gtest/gtest.h>

#include "desktop/core/util/platform.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

const QString kScope = QStringLiteral("0123Clients");

TEST(PrefsPathTest, TextsSplitIntoFileAndKey) {
  const struct {
    Prefs::Path path;
    const char* file;
    const char* key;
  } cases[] = {
      {Prefs::FQ("ApplicationSettings.xml:Log/LogToFile"), "ApplicationSettings.xml", "Log/LogToFile"},
      {Prefs::FQ("ApplicationSettings.xml:Log/Level:dropped"), "ApplicationSettings.xml", "Log/Level"},
      {Prefs::FQ("ApplicationSettings.xml:Log/"), "ApplicationSettings.xml", "Log"},
      {Prefs::FQ("ApplicationSettings.xml"), "ApplicationSettings.xml", ""},
      {Prefs::FQ("ApplicationSettings.xml:Dialogs/DoNotAskAgain/%1", QStringLiteral("Revert")),
       "ApplicationSettings.xml", "Dialogs/DoNotAskAgain/Revert"},
      // An argument is put in after the split: its ":" moves nothing.
      {Prefs::FQ("ApplicationSettings.xml:Servers/%1/User", QStringLiteral("ssl:host:1666")),
       "ApplicationSettings.xml", "Servers/ssl:host:1666/User"},
      {Prefs::FQ("%1:Size", QStringLiteral("a:b")), "a:b", "Size"},
      {Prefs::WS(kScope, "%:Windows/%1/Size", QStringLiteral("MainWindow")), "0123Clients/WorkspaceSettings.xml",
       "Windows/MainWindow/Size"},
      {Prefs::WS(kScope, "%:Windows/"), "0123Clients/WorkspaceSettings.xml", "Windows/"},
      {Prefs::WS(QString(), "%:Connection/RefreshRate"), "ApplicationSettings.xml", "Connection/RefreshRate"},
      {Prefs::WS(kScope, "%/WorkspaceSettings.xml:Dialogs/DoNotAskAgain/%1", QStringLiteral("a:b")),
       "0123Clients/WorkspaceSettings.xml", "Dialogs/DoNotAskAgain/a:b"},
      {Prefs::WS(kScope, "%/filters.xml:Last/"), "0123Clients/filters.xml", "Last"},
      {Prefs::RP(Prefs::FQ("ApplicationSettings.xml:Log"), "Level"), "ApplicationSettings.xml", "Log/Level"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path.filename(), QString::fromLatin1(c.file)) << c.key;
    EXPECT_EQ(c.path.key(), QString::fromLatin1(c.key)) << c.file;
  }
  EXPECT_TRUE(Prefs::Path().isEmpty());
  EXPECT_EQ(Prefs::FQ("a.xml:k").fullyQualifiedPath(), QStringLiteral("a.xml:k"));
}

TEST(PrefsPathTest, TheCheckFindsTheFolderFileAndContainer) {
  const struct {
    Prefs::Path path;
    const char* subdir;
    const char* file;
    const char* container;  // null: rejected
  } cases[] = {
      {Prefs::FQ("ApplicationSettings.xml:Log/LogToFile"), "", "ApplicationSettings.xml", "ApplicationSettings"},
      {Prefs::WS(kScope, "%:Windows/%1/Size", QStringLiteral("MainWindow")), "0123Clients",
       "WorkspaceSettings.xml", "WorkspaceSettings"},
      {Prefs::WS(QString(), "%:Connection/RefreshRate"), "", "ApplicationSettings.xml", "ApplicationSettings"},
      {Prefs::WS(kScope, "%/filters.xml:k"), "0123Clients", "filters.xml", "Filters"},
      {Prefs::FQ("filters.xml:k"), "", "filters.xml", "Filters"},
      {Prefs::WS(kScope, "%/streamGraphFilter.xml:k"), "0123Clients", "streamGraphFilter.xml", "WSStreamGraphFilters"},
      {Prefs::FQ("streamGraphFilter.xml:k"), "", "streamGraphFilter.xml", "StreamGraphFilters"},
      {Prefs::FQ("../.qxqt/merge_settings.xml:k"), "", "../.qxqt/merge_settings.xml", "MergeSettings"},
      // Not workspace folders: the whole name is looked up and not found.
      {Prefs::FQ("123Clients/WorkspaceSettings.xml:k"), "", "", nullptr},
      {Prefs::FQ("01234Clients/WorkspaceSettings.xml:k"), "", "", nullptr},
      {Prefs::FQ("abcdClients/WorkspaceSettings.xml:k"), "", "", nullptr},
      {Prefs::FQ("WorkspaceSettings.xml:k"), "", "", nullptr},  // only in a workspace folder
      {Prefs::FQ("0123Clients/../ApplicationSettings.xml:k"), "", "", nullptr},
      {Prefs::WS(QString(), "%/filters.xml:k"), "", "", nullptr},
      {Prefs::FQ("ApplicationSettings.txt:k"), "", "", nullptr},
      {Prefs::FQ("Unknown.xml:k"), "", "", nullptr},
  };
  for (const auto& c : cases) {
    QxTest::CapturedWarnings debug(QtDebugMsg);
    const Prefs::CheckedPath checked(c.path);
    SCOPED_TRACE(c.path.fullyQualifiedPath().toStdString());
    if (!c.container) {
      EXPECT_TRUE(checked.empty());
      ASSERT_EQ(debug.messages().size(), 1);
      const bool bad = !c.path.filename().endsWith(QStringLiteral(".xml"));
      EXPECT_TRUE(debug.messages()[0].startsWith(bad ? QStringLiteral("Bad Prefs::Path filename: ")
                                                     : QStringLiteral("Undefined Prefs::Path filename: ")));
      continue;
    }
    EXPECT_FALSE(checked.empty());
    EXPECT_TRUE(debug.messages().isEmpty());
    EXPECT_EQ(checked.subdir(), QString::fromLatin1(c.subdir));
    EXPECT_EQ(checked.filename(), QString::fromLatin1(c.file));
    EXPECT_EQ(checked.containerName(), QString::fromLatin1(c.container));
    EXPECT_EQ(checked.path(), c.path);
  }
  EXPECT_TRUE(Prefs::CheckedPath().empty());
}

TEST(PrefsPathTest, TheMacTableHasItsOwnMergeModules) {
  QxTest::ScopedPlatformID mac(Platform::MacID);
  EXPECT_EQ(Prefs::CheckedPath(Prefs::FQ("settings.xml:k")).containerName(), QStringLiteral("MergeSettings"));
  EXPECT_EQ(Prefs::CheckedPath(Prefs::FQ("windows.xml:k")).containerName(), QStringLiteral("MergeWindowSettings"));
  QxTest::CapturedWarnings debug(QtDebugMsg);
  EXPECT_TRUE(Prefs::CheckedPath(Prefs::FQ("../.qxqt/merge_settings.xml:k")).empty());
}

TEST(PrefsPathTest, KeysSplitIntoTheTopLevelNameAndTheRest) {
  const struct {
    const char* key;
    const char* group;
    const char* rest;
  } cases[] = {
      {"StartupOption", "StartupOption", ""},
      {"Windows/MainWindow/Size", "Windows", "MainWindow/Size"},
      {"a%2Fb/c", "a/b", "c"},
      {"a%2fb/c%2Fd", "a/b", "c%2Fd"},  // only the top-level name is decoded
      {"a//b/", "a", "b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const Prefs::CheckedPath checked(Prefs::Path(QStringLiteral("ApplicationSettings.xml"), QString::fromLatin1(c.key)));
    EXPECT_EQ(QString(checked.ToGlobalPrefsKey()), QString::fromLatin1(c.group)) << c.key;
    EXPECT_EQ(QString(checked.ToPrefsKey()), QString::fromLatin1(c.rest)) << c.key;
  }
}

TEST(PrefsPathTest, EqualPathsCheckEqualAndHashEqual) {
  const Prefs::CheckedPath a(Prefs::FQ("ApplicationSettings.xml:Log/Level"));
  const Prefs::CheckedPath b(Prefs::FQ("ApplicationSettings.xml:Log/Level/"));
  const Prefs::CheckedPath c(Prefs::FQ("ApplicationSettings.xml:log/Level"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_NE(a, c);
  EXPECT_EQ(Prefs::CheckedPath(), Prefs::CheckedPath());
}

}  // namespace
