/*
 * Exercises the two stores that keep filter values and last used queries per workspace, against
 * real XML files in a test's own settings folder. A test makes a store for a scope, which is a
 * folder name, sets or reads values by object type and kind, and then looks at the file or opens
 * another store to see what was kept. QXVFilters writes filters.xml and QueryFilters writes
 * qxvfilters.xml, both inside the scope's folder, and an edit reaches the disk when save() is
 * called. Values are found by text keys built from type and kind, so the spelling of those keys is
 * tested as well.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "desktop/definitions/queryfilters.h"
#include "desktop/definitions/qxvfilters.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using DefinitionsTest::ChildNames;
using DefinitionsTest::FileDocument;
using DefinitionsTest::Str;
using SettingsTest::ModuleFile;
using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;

const QString kScope = QStringLiteral("0001Clients");

// The value holds "&", "<" and ">", so a store that fails to escape or unescape markup changes the
// query on its way through the file. The meta data gives a second part that has to survive the
// same trip.
Query JobQuery() {
  Query query = Query::ComparisonQuery(QStringLiteral("Status"), Query::ComparisonTypeEqualTo,
                                       QVariant("open & <new>"));
  query.setMetaData({{QStringLiteral("sort"), QStringLiteral("Job")}});
  return query;
}

// The stores keep their modules loaded, as the settings do; each test
// forgets the ones it loaded.
class FiltersTest : public SettingsTest::SettingsFolderTest {
 protected:
  // Takes either store class, since it needs no more than moduleName(). The name is registered
  // rather than the store, so the store may go out of scope before the test ends.
  template <class Store>
  Store& track(Store& store) {
    forgetAtEnd(store.moduleName());
    return store;
  }
  // The element of a "PropertyList" child of that varName; null when none.
  static QDomElement List(const QDomElement& parent, const QString& name) {
    // Looks at direct children only: a key such as "Path List" has to be looked up in the element
    // of its type, not in the document element.
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
      if (e.attribute(QStringLiteral("varName")) == name) return e;
    return QDomElement();
  }
};

// Reading has to be free of side effects, both in the loaded settings and on the disk.
TEST_F(FiltersTest, NothingStoredReadsAsDefaultsAndCreatesNothing) {
  QXVFilters filters(kScope);
  track(filters);
  QueryFilters queries(kScope);
  track(queries);
  // The types include 3 and 17, which have no filter key of their own, and the kinds include 11,
  // which lies past the last named kind. The fallback keys must read as empty too.
  for (int type : {0, 5, 14, 17, 22, 3}) {
    for (int kind : {0, 1, 10, 11}) {
      const auto t = static_cast<Obj::ObjectType>(type);
      EXPECT_TRUE(filters.getFilterList(t, kind).isEmpty());
      EXPECT_EQ(filters.getLastFilter(t, kind), QString());
      EXPECT_FALSE(filters.getFilterChecked(t, kind));
    }
    // The second argument is the answer for a type with nothing stored, so the query passed in has
    // to come back.
    EXPECT_TRUE(queries.getQuery(static_cast<Obj::ObjectType>(type), JobQuery()) == JobQuery());
  }
  // A read that added empty entries to the loaded settings would show here, even though no file
  // exists yet.
  EXPECT_EQ(filters.settings()->count(), 0);
  EXPECT_EQ(queries.settings()->count(), 0);
  EXPECT_FALSE(QFileInfo::exists(file(kScope + "/filters.xml")));
  EXPECT_FALSE(QFileInfo::exists(file(kScope + "/qxvfilters.xml")));
}

// These strings are the keys under which values lie in the files. A changed spelling would leave
// values stored earlier unreachable, so the table pins each one.
TEST_F(FiltersTest, KeysOfTypesAndKinds) {
  const struct {
    int type;
    const char* filters;
    const char* queries;
  } types[] = {
      {0, "Branches", "Branches"},   {1, "Submitted Changes", "Submitted Changes"},
      {2, "Clients", "Clients"},     {3, "Dummy", "Dummy"},
      {4, "Groups", "Groups"},       {5, "Jobs", "Jobs"},
      {6, "Labels", "Labels"},       {7, "Pending Changes", "Pending Changes"},
      {8, "Dummy", "Dummy"},         {9, "Streams", "Streams"},
      {12, "Users", "Users"},        {14, "Find File", "Find File"},
      {17, "Dummy", "FolderDiff"},   {22, "Reconcile", "Reconcile"},
      {23, "Dummy", "Dummy"},        {-1, "Dummy", "Dummy"},
  };
  // Type 17 is the one row where the two stores differ: the filters fall back to "Dummy" while the
  // queries use "FolderDiff". The types 3, 8, 23 and -1 share "Dummy" in both.
  for (const auto& t : types) {
    EXPECT_EQ(Str(QXVFilters::listTagFromType(t.type)), t.filters) << t.type;
    EXPECT_EQ(Str(QueryFilters::listTagFromType(t.type)), t.queries) << t.type;
  }
  const char* const kinds[] = {"Expression List",    "Path List",        "Name Contains List",
                               "User List",          "Client List",      "Depot List",
                               "Stream List",        "Stream Type List", "Limit by workspace",
                               "Limit by options",   "Limit by pending", "Dummy"};
  // Index 11 is one past the last named kind and gives "Dummy", as -1 does below.
  for (int kind = 0; kind < 12; ++kind) EXPECT_EQ(Str(QXVFilters::xmlKindTag(kind)), kinds[kind]) << kind;
  EXPECT_EQ(Str(QXVFilters::xmlKindTag(-1)), "Dummy");
  // The prefix "Last Used" is joined without a space, giving "Last UsedPath List", while the
  // suffix " Checked" brings its own space. Both forms are what the files hold.
  EXPECT_EQ(Str(QXVFilters::lastUsedTag(1)), "Last UsedPath List");
  EXPECT_EQ(Str(QXVFilters::checkedTag(8)), "Limit by workspace Checked");
}

TEST_F(FiltersTest, ValuesLandUnderTheirKeysAndTypesWithoutAListShareDummy) {
  {
    QXVFilters filters(kScope);
    track(filters);
    filters.setLastFilter(Obj::FILE, QXVFilters::PathList, QStringLiteral("x"));
    // The list has one entry made of markup characters, which has to come back unchanged from the
    // second store below.
    filters.setFilterList(Obj::FILE, QXVFilters::PathList, {"//depot/...", "<&>"});
    filters.setFilterList(Obj::DEPOT, QXVFilters::UserList, {"shared"});
    EXPECT_EQ(filters.getFilterList(Obj::PROTECT, QXVFilters::UserList), QStringList{"shared"});
    // DEPOT, PROTECT and DIFF_QUERY all lead to the "Dummy" entry here, so this write replaces
    // "shared" and the next read through DEPOT sees "diff".
    filters.setFilterList(Obj::DIFF_QUERY, QXVFilters::UserList, {"diff"});
    EXPECT_EQ(filters.getFilterList(Obj::DEPOT, QXVFilters::UserList), QStringList{"diff"});
    filters.setFilterCheckBox(Obj::JOB, QXVFilters::LimitByPending, true);
    EXPECT_TRUE(filters.save());
  }
  const QDomElement top = FileDocument(file(kScope + "/filters.xml")).documentElement();
  EXPECT_EQ(top.attribute(QStringLiteral("varName")), QStringLiteral("Filters"));
  // The file nests by type first and by kind second: "Filters", then "Find File", then "Last
  // UsedPath List".
  const QDomElement findFile = List(top, QStringLiteral("Find File"));
  ASSERT_FALSE(findFile.isNull());
  const QDomElement last = List(findFile, QStringLiteral("Last UsedPath List"));
  // The tag name carries the value's type: a last filter is a String, a filter list a StringList
  // and a check box a Bool.
  EXPECT_EQ(last.tagName(), QStringLiteral("String"));
  EXPECT_EQ(last.text(), QStringLiteral("x"));
  EXPECT_EQ(List(findFile, QStringLiteral("Path List")).tagName(), QStringLiteral("StringList"));
  EXPECT_FALSE(List(top, QStringLiteral("Dummy")).isNull());
  EXPECT_EQ(List(List(top, QStringLiteral("Jobs")), QStringLiteral("Limit by pending Checked")).tagName(),
            QStringLiteral("Bool"));

  // Another store of the folder reads them back.
  QXVFilters again(kScope);
  EXPECT_EQ(again.getLastFilter(Obj::FILE, QXVFilters::PathList), QStringLiteral("x"));
  EXPECT_EQ(again.getFilterList(Obj::FILE, QXVFilters::PathList), (QStringList{"//depot/...", "<&>"}));
  EXPECT_TRUE(again.getFilterChecked(Obj::JOB, QXVFilters::LimitByPending));
  // The flag is kept per kind: LimitByPending was checked for jobs, and LimitByWorkspace of the
  // same type still reads as unchecked.
  EXPECT_FALSE(again.getFilterChecked(Obj::JOB, QXVFilters::LimitByWorkspace));
}

// A kind's values and its flag lie under two keys, "Limit by workspace" and "Limit by workspace
// Checked". Writing either one must leave the other as it was, in both directions.
TEST_F(FiltersTest, TheCheckBoxFlagKeepsTheKindsValues) {
  QXVFilters filters(kScope);
  track(filters);
  filters.setFilterList(Obj::CLIENT, QXVFilters::LimitByWorkspace, {"a", "b"});
  filters.setFilterCheckBox(Obj::CLIENT, QXVFilters::LimitByWorkspace, true);
  EXPECT_EQ(filters.getFilterList(Obj::CLIENT, QXVFilters::LimitByWorkspace), (QStringList{"a", "b"}));
  EXPECT_TRUE(filters.getFilterChecked(Obj::CLIENT, QXVFilters::LimitByWorkspace));
  filters.setFilterList(Obj::CLIENT, QXVFilters::LimitByWorkspace, {"c"});
  EXPECT_TRUE(filters.getFilterChecked(Obj::CLIENT, QXVFilters::LimitByWorkspace));
  filters.setFilterCheckBox(Obj::CLIENT, QXVFilters::LimitByWorkspace, false);
  EXPECT_FALSE(filters.getFilterChecked(Obj::CLIENT, QXVFilters::LimitByWorkspace));
  EXPECT_EQ(filters.getFilterList(Obj::CLIENT, QXVFilters::LimitByWorkspace), QStringList{"c"});
}

TEST_F(FiltersTest, NothingReachesTheDiskBeforeSave) {
  const QByteArray stored = ModuleFile(
      "1.0",
      "<PropertyList varName=\"Filters\" IsManaged=\"TRUE\">\n"
      " <PropertyList varName=\"Jobs\" IsManaged=\"TRUE\">\n"
      "  <StringList varName=\"User List\">\n   <String>old</String>\n  </StringList>\n"
      " </PropertyList>\n</PropertyList>\n");
  // The file is in place before the first store of the scope is made, so its first read finds
  // "old".
  WriteBytes(file(kScope + "/filters.xml"), stored);
  {
    QXVFilters filters(kScope);
    track(filters);
    EXPECT_EQ(filters.getFilterList(Obj::JOB, QXVFilters::UserList), QStringList{"old"});
    // One edit replaces a stored value and the next adds a type the file does not have. Neither
    // may leave a trace, as the store goes away without save().
    filters.setFilterList(Obj::JOB, QXVFilters::UserList, {"new"});
    filters.setLastFilter(Obj::USER, QXVFilters::UserList, QStringLiteral("new"));
  }
  // Comparing bytes also catches a rewrite that keeps the values but changes the layout.
  EXPECT_EQ(ReadBytes(file(kScope + "/filters.xml")), stored);
  // The new store has to answer from what was saved: "old" for the replaced list and an empty
  // string for the added type.
  QXVFilters again(kScope);
  EXPECT_EQ(again.getFilterList(Obj::JOB, QXVFilters::UserList), QStringList{"old"});
  EXPECT_EQ(again.getLastFilter(Obj::USER, QXVFilters::UserList), QString());
}

TEST_F(FiltersTest, TheLastQueryOfATypeLeavesTheOthersAlone) {
  const Query changes = Query::ComparisonQuery(QStringLiteral("user"), Query::ComparisonTypeBeginsWith,
                                               QVariant("b"));
  {
    QueryFilters queries(kScope);
    track(queries);
    queries.setQuery(Obj::CHANGE, changes);
    queries.setQuery(Obj::DIFF_QUERY, changes);
    EXPECT_TRUE(queries.save());
  }
  {
    // A second store changes the job query alone. Its save writes the whole file, so the change
    // query from the first store has to be carried along.
    QueryFilters queries(kScope);
    queries.setQuery(Obj::JOB, JobQuery());
    EXPECT_TRUE(queries.getQuery(Obj::CHANGE, Query()) == changes);
    EXPECT_TRUE(queries.save());
  }
  QueryFilters again(kScope);
  EXPECT_TRUE(again.getQuery(Obj::JOB, Query()) == JobQuery());
  // Meta data is compared on its own, so the check holds whether or not the equality of queries
  // looks at it.
  EXPECT_EQ(again.getQuery(Obj::JOB, Query()).metaData(), JobQuery().metaData());
  EXPECT_TRUE(again.getQuery(Obj::CHANGE, Query()) == changes);
  // The folder diff query is not the shared "Dummy" one.
  EXPECT_TRUE(again.getQuery(Obj::DEPOT, JobQuery()) == JobQuery());
  EXPECT_TRUE(again.getQuery(Obj::DIFF_QUERY, Query()) == changes);

  // Each workspace keeps its own.
  QueryFilters other(QStringLiteral("0002Other"));
  track(other);
  // The job query saved for the first scope must not show through in another one; the null default
  // comes back instead.
  EXPECT_TRUE(other.getQuery(Obj::JOB, Query()).isNull());
}

TEST_F(FiltersTest, FoldersThatAreNotOnePlainNameAreRefused) {
  // The settings folder lies one level below the test's root, so "../x" still ends inside the
  // root, where the planted file can be checked.
  ASSERT_TRUE(QDir().mkpath(file("settings")));
  XMLManager::setConfigDir(file("settings"));
  const QByteArray planted = ModuleFile(
      "1.0", "<PropertyList varName=\"Filters\" IsManaged=\"TRUE\"><PropertyList varName=\"Jobs\" "
             "IsManaged=\"TRUE\"><String varName=\"Last UsedUser List\">p</String></PropertyList>"
             "</PropertyList>\n");
  // The three scopes stand for a path that climbs out, one that goes down two levels, and a hidden
  // folder.
  for (const char* scope : {"../x", "a/b", ".hidden"}) {
    SCOPED_TRACE(scope);
    const QString at = file("settings/" + QString::fromLatin1(scope) + "/filters.xml");
    // The planted file sits exactly where joining the scope to the settings folder would lead. A
    // store that followed the path would read "p" instead of an empty string.
    WriteBytes(at, planted);
    QxTest::CapturedWarnings warnings;
    {
      QXVFilters filters(QString::fromLatin1(scope));
      EXPECT_EQ(filters.getLastFilter(Obj::JOB, QXVFilters::UserList), QString());
      filters.setLastFilter(Obj::JOB, QXVFilters::UserList, QStringLiteral("mine"));
      EXPECT_FALSE(filters.save());
      QueryFilters queries(QString::fromLatin1(scope));
      queries.setQuery(Obj::JOB, JobQuery());
      EXPECT_FALSE(queries.save());
      // A refused scope must not leave a loaded module behind either, as that would be state other
      // stores could pick up.
      EXPECT_FALSE(XMLManager::isModuleLoaded(filters.moduleName()));
    }
    // Two stores were made, and two warnings is the total: the reads, the edits and the failed
    // saves add none.
    EXPECT_EQ(warnings.messages().size(), 2);
    EXPECT_EQ(ReadBytes(at), planted);
    EXPECT_FALSE(QFileInfo::exists(file("settings/" + QString::fromLatin1(scope) + "/qxvfilters.xml")));
  }
}

}  // namespace
