/*
 * Checks the store that keeps named queries per workspace and object type, from the XML it writes
 * to the model that shows it. A store is made for a scope, which is a folder name, and a type,
 * which picks the file, such as namedJobs.xml for jobs. queries() returns a new tree that the
 * caller frees, and saveQueries() writes a tree and leaves it with the caller. Round trips have to
 * keep folders, separators, markup and elements the store does not know. The remaining tests put
 * obstacles in the way, such as refused scopes, plain files in place of folders and a truncated
 * file, and check that nothing already on the disk is lost.
 */
#include "desktop/definitions/qxvqueries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <memory>

#include "desktop/definitions/querymodel.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using DefinitionsTest::ChildNames;
using DefinitionsTest::Describe;
using DefinitionsTest::FileDocument;
using DefinitionsTest::Find;
using DefinitionsTest::Str;
using DefinitionsTest::Tree;
using SettingsTest::ModuleFile;
using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;

const QString kScope = QStringLiteral("0001Clients");

// A compound query with markup and quotes in a value, and meta data that holds a list, so the
// round trip covers nested queries, escaping and a value that is not a single string.
Query SampleQuery() {
  Query query = Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Query::ComparisonQuery(QStringLiteral("name"), Query::ComparisonTypeContains, QVariant("x<&>\"y\"")),
       Query::ComparisonQuery(QStringLiteral("owner"), Query::ComparisonTypeEqualTo, QVariant("me"))});
  query.setMetaData({{QStringLiteral("columns"), QStringList{"name", "owner"}}});
  return query;
}

// The entries a new store of the scope and type reads, as text.
QString Stored(const QString& scope, Obj::ObjectType type) {
  return DefinitionsTest::Stored(scope, type, QStringLiteral("Job Filters"));
}

class QXVQueriesTest : public SettingsTest::SettingsFolderTest {
 protected:
  // The scope has to be a non-empty name here; the file of an empty scope lies directly in the
  // settings folder.
  QString jobsFile(const QString& scope = kScope) const { return file(scope + "/namedJobs.xml"); }
};

TEST_F(QXVQueriesTest, AFirstSaveMakesTheFolderAndTheFileAndANewStoreReadsItBack) {
  {
    QXVQueries store(kScope, Obj::JOB, QStringLiteral("Job Filters"));
    EXPECT_TRUE(store.queries().isEmpty());
    // Making a store and reading from it leave the disk alone, so the scope's folder appears with
    // the first save.
    EXPECT_FALSE(QFileInfo::exists(file(kScope)));
    // The entry lives on the stack, which works because saving does not take over the entries it
    // is given.
    QueryDef def(QStringLiteral("N"), SampleQuery());
    EXPECT_TRUE(store.saveQueries({&def}));
  }
  const QDomDocument document = FileDocument(jobsFile());
  const QDomElement list = document.documentElement();
  EXPECT_EQ(list.tagName(), QStringLiteral("QueryDefList"));
  EXPECT_EQ(list.attribute(QStringLiteral("varName")), QStringLiteral("querydeflist"));
  ASSERT_EQ(ChildNames(list), QStringList{"QueryDef"});
  const QDomElement def = list.firstChildElement();
  EXPECT_EQ(ChildNames(def), (QStringList{"Name", "Query"}));
  EXPECT_EQ(def.firstChildElement(QStringLiteral("Name")).text(), QStringLiteral("N"));

  QXVQueries store(kScope, Obj::JOB, QStringLiteral("Job Filters"));
  const QList<DefinitionElement*> entries = store.queries();
  ASSERT_EQ(entries.size(), 1);
  // The cast also checks that a QueryDef element is read as a query and not as another kind of
  // entry.
  auto* read = dynamic_cast<QueryDef*>(entries[0]);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name, QStringLiteral("N"));
  EXPECT_TRUE(read->query == SampleQuery());
  // Checked apart from the query, so lost meta data shows even if the equality of queries does not
  // cover it.
  EXPECT_EQ(read->query.metaData(), SampleQuery().metaData());
  DefinitionUtil::deleteAll(entries);
}

TEST_F(QXVQueriesTest, FoldersSeparatorsAndMarkupInNamesRoundTrip) {
  // Has the characters XML escapes and also "]]>", which would end a CDATA section too early.
  const QString odd = QStringLiteral("<a & 'b' \"c\"> ]]>");
  // The scopes are an ordinary name, one with markup and a space, which is still a single folder
  // name, and the empty one.
  const QString scopes[] = {kScope, QStringLiteral("a&b <c>"), QString()};
  for (const QString& scope : scopes) {
    SCOPED_TRACE(Str(scope));
    // In this notation names are queries, brackets hold a folder's children and "-" is a
    // separator. The tree is A, a folder F with B, a separator and an empty folder G, and a last
    // separator.
    QList<DefinitionElement*> tree = Tree("A,F[B,-,G[]],-");
    Find(tree, "B")->name = odd;
    {
      QXVQueries store(scope, Obj::JOB, QString());
      ASSERT_TRUE(store.saveQueries(tree));
    }
    DefinitionUtil::deleteAll(tree);
    // The text comes from a new store, after the tree that was saved has been freed.
    EXPECT_EQ(Stored(scope, Obj::JOB), "A,F[" + odd + ",-,G[]],-");

    // An empty scope adds no folder, so the file is looked for in the settings folder itself.
    const QDomDocument document = FileDocument(scope.isEmpty() ? file("namedJobs.xml") : jobsFile(scope));
    const QDomElement folder = document.documentElement().firstChildElement(QStringLiteral("QueryFolder"));
    EXPECT_EQ(ChildNames(folder), (QStringList{"Name", "QueryDefList"}));
    const QDomElement nested = folder.lastChildElement();
    EXPECT_FALSE(nested.hasAttributes());
    // The empty folder G is written like any other, so it is not lost in a save.
    EXPECT_EQ(ChildNames(nested), (QStringList{"QueryDef", "Separator", "QueryFolder"}));
  }
}

TEST_F(QXVQueriesTest, ChildrenOfOtherVersionsSurviveAReadAndASave) {
  // Color is unknown to the store and stands between the two fields it does know.
  WriteBytes(jobsFile(), ModuleFile("1.0",
                                    "<QueryDefList varName=\"querydeflist\"><QueryDef><Name>N</Name>"
                                    "<Color>red</Color><Query><type>null</type></Query></QueryDef>"
                                    "</QueryDefList>\n"));
  // The second round reads what the first one wrote. An unknown element that was dropped on the
  // way, or written twice, would show there.
  for (int round = 0; round < 2; ++round) {
    QXVQueries store(kScope, Obj::JOB, QString());
    const QList<DefinitionElement*> entries = store.queries();
    ASSERT_EQ(entries.size(), 1);
    // Changing the name shows that known fields are written from the entry, while the unknown ones
    // come from the element it was read from.
    entries[0]->name = QStringLiteral("renamed");
    EXPECT_TRUE(store.saveQueries(entries));
    DefinitionUtil::deleteAll(entries);
    const QDomElement def = FileDocument(jobsFile()).documentElement().firstChildElement();
    EXPECT_EQ(ChildNames(def), (QStringList{"Name", "Query", "Color"})) << round;
    EXPECT_EQ(def.firstChildElement(QStringLiteral("Color")).text(), QStringLiteral("red"));
  }
}

TEST_F(QXVQueriesTest, EntriesOutliveTheStoreAndTheModuleTheyWereReadFrom) {
  // Unknown elements sit at two levels, one with a child of its own in the folder and an empty one
  // in the nested query.
  WriteBytes(jobsFile(), ModuleFile("1.0",
                                    "<QueryDefList varName=\"querydeflist\"><QueryFolder><Name>F</Name>"
                                    "<Kept><Deep>x</Deep></Kept><QueryDefList><QueryDef><Name>N</Name>"
                                    "<Other/></QueryDef></QueryDefList></QueryFolder></QueryDefList>\n"));
  QList<DefinitionElement*> first, second;
  {
    QXVQueries store(kScope, Obj::JOB, QString());
    // Two reads of one store must give separate trees; otherwise freeing the second below would
    // damage the first.
    first = store.queries();
    second = store.queries();
  }
  ASSERT_EQ(first.size(), 1);
  ASSERT_EQ(second.size(), 1);
  EXPECT_NE(first[0], second[0]);
  EXPECT_NE(Find(first, "N"), Find(second, "N"));
  DefinitionUtil::deleteAll(second);
  // The module is unloaded once its store has gone. Its name joins the file's logical name and the
  // scope, here "namedJobs_0001Clients".
  EXPECT_FALSE(XMLManager::isModuleLoaded(QStringLiteral("namedJobs_") + kScope));

  // The document they were read from has gone; what they carry is still written.
  {
    QXVQueries store(kScope, Obj::JOB, QString());
    EXPECT_TRUE(store.saveQueries(first));
  }
  DefinitionUtil::deleteAll(first);
  const QDomElement folder = FileDocument(jobsFile()).documentElement().firstChildElement();
  EXPECT_EQ(ChildNames(folder), (QStringList{"Name", "QueryDefList", "Kept"}));
  // The text lies in the nested Deep element, so the whole subtree was carried and not just the
  // outer tag.
  EXPECT_EQ(folder.firstChildElement(QStringLiteral("Kept")).text(), QStringLiteral("x"));
  // The query had no Query element in the file. One is written in its fixed place, before the
  // carried Other.
  EXPECT_EQ(ChildNames(folder.firstChildElement(QStringLiteral("QueryDefList")).firstChildElement()),
            (QStringList{"Name", "Query", "Other"}));
}

TEST_F(QXVQueriesTest, StoresOfOneScopeShareTheModuleAndEachScopeHasItsOwnFile) {
  // Held by pointer so that it can be destroyed while the second store of the same scope is still
  // in use.
  auto a = std::make_unique<QXVQueries>(kScope, Obj::JOB, QString());
  QXVQueries b(kScope, Obj::JOB, QString());
  QXVQueries other(QStringLiteral("0002Other"), Obj::JOB, QString());
  // The first one to go unloads the module; the other still reads and saves.
  a.reset();
  QList<DefinitionElement*> tree = Tree("A");
  // The store has to work after the module it shared was unloaded, so it cannot rely on what was
  // loaded when it was made.
  EXPECT_TRUE(b.saveQueries(tree));
  DefinitionUtil::deleteAll(tree);
  tree = Tree("B");
  // Saved between the write and the read of the first scope, so a shared file would turn the "A"
  // expected below into "B".
  EXPECT_TRUE(other.saveQueries(tree));
  DefinitionUtil::deleteAll(tree);
  const QList<DefinitionElement*> read = b.queries();
  EXPECT_EQ(Str(Describe(read)), "A");
  DefinitionUtil::deleteAll(read);
  EXPECT_EQ(Str(Stored(kScope, Obj::JOB)), "A");
  EXPECT_EQ(Str(Stored(QStringLiteral("0002Other"), Obj::JOB)), "B");
}

// The logical name picks the file and the module. Types 3, 8, 10, 13 and 23 give an empty name,
// which means that nothing is stored for them.
TEST_F(QXVQueriesTest, LogicalNamesByObjectType) {
  const struct {
    int type;
    const char* name;
  } cases[] = {
      {0, "namedBranches"},   {1, "namedChanges"},         {2, "namedClients"},
      {3, ""},                {4, "namedGroups"},          {5, "namedJobs"},
      {6, "namedLabels"},     {7, "namedPendingChanges"},  {8, ""},
      {9, "namedStreams"},    {10, ""},                    {12, "namedUsers"},
      {13, ""},               {14, "namedFileSearches"},   {17, "namedFolderDiff"},
      {22, "namedReconcile"}, {23, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(QXVQueries::LogicalName(c.type)), c.name) << c.type;
    // The store has to agree with the static function for each type in the table.
    QXVQueries store(QStringLiteral("S"), static_cast<Obj::ObjectType>(c.type), QString());
    EXPECT_EQ(Str(store.logicalName()), c.name);
    // File and module names are checked just for types with a logical name. Type 5 with the scope
    // S gives "namedJobs.xml" and "namedJobs_S".
    if (*c.name) {
      EXPECT_EQ(Str(store.fileName()), std::string(c.name) + ".xml");
      EXPECT_EQ(Str(store.moduleName()), std::string(c.name) + "_S");
    }
  }
}

TEST_F(QXVQueriesTest, ATypeWithoutAFileReadsNothingAndSavesNothing) {
  // Even a file named as a shared nameless one would be is not read.
  WriteBytes(file(kScope + "/.xml"),
             ModuleFile("1.0", "<QueryDefList varName=\"querydeflist\"><QueryDef/></QueryDefList>\n"));
  // DEPOT has no logical name. Adding ".xml" to an empty name would lead to the file planted
  // above.
  QXVQueries store(kScope, Obj::DEPOT, QString());
  EXPECT_TRUE(store.queries().isEmpty());
  QList<DefinitionElement*> tree = Tree("A");
  QxTest::CapturedWarnings debug(QtDebugMsg);
  EXPECT_FALSE(store.saveQueries(tree));
  // The refused save leaves one debug message, so the failure can be seen in the log as well as in
  // the return value.
  EXPECT_EQ(debug.messages().size(), 1);
  DefinitionUtil::deleteAll(tree);
  // Hidden entries have to be listed, since the planted name starts with a dot. The list also
  // shows that the save added no file of its own.
  EXPECT_EQ(QDir(file(kScope)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{".xml"});
  // "_0001Clients" is what an empty logical name joined to the scope would give, and nothing may
  // appear under it.
  EXPECT_FALSE(QFileInfo::exists(file("_" + kScope)));
}

TEST_F(QXVQueriesTest, ScopesThatAreNotOneFolderNameAreRefused) {
  // The settings folder lies one level down, so "../x" stays in the test's own.
  const QString settings = file("settings");
  XMLManager::setConfigDir(settings);
  const QByteArray planted =
      ModuleFile("1.0", "<QueryDefList varName=\"querydeflist\"><QueryDef><Name>P</Name></QueryDef>"
                        "</QueryDefList>\n");
  // Each scope is paired with the file that plain path joining would reach. For ".." that is the
  // test's root, and for "." the settings folder itself. The name with a backslash is refused too,
  // although it can be a single folder name on this system.
  const struct {
    const char* scope;
    const char* plantedAt;
  } cases[] = {
      {"../x", "x/namedJobs.xml"},           {"a/b", "settings/a/b/namedJobs.xml"},
      {".hidden", "settings/.hidden/namedJobs.xml"}, {"..", "namedJobs.xml"},
      {"a\\b", "settings/a\\b/namedJobs.xml"}, {".", "settings/namedJobs.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    WriteBytes(file(c.plantedAt), planted);
    QList<DefinitionElement*> tree = Tree("Mine");
    {
      // In place before the store is made, so a warning from the constructor is counted too.
      QxTest::CapturedWarnings warnings;
      QXVQueries store(QString::fromLatin1(c.scope), Obj::JOB, QString());
      EXPECT_TRUE(store.queries().isEmpty());
      EXPECT_FALSE(store.saveQueries(tree));
      // One warning for making, reading and saving together, and it names the scope that was
      // refused.
      ASSERT_EQ(warnings.messages().size(), 1);
      EXPECT_TRUE(warnings.messages()[0].contains(QString::fromLatin1(c.scope)));
    }
    DefinitionUtil::deleteAll(tree);
    // The planted query was not read above, and the refused save must not have replaced it either.
    EXPECT_EQ(ReadBytes(file(c.plantedAt)), planted);
    QFile::remove(file(c.plantedAt));
  }
}

TEST_F(QXVQueriesTest, ASaveThatCannotWriteAnswersFalseAndChangesNothing) {
  const QByteArray plain = "not a folder";
  // The obstacle is a plain file where a folder is needed: at the scope, at the settings folder
  // with and without a scope, and at a parent of the settings folder.
  const struct {
    const char* what;
    const char* root;   // the settings folder, under the test's own
    const char* scope;
    const char* plainFile;
  } cases[] = {
      {"the scope is a plain file", "settings", "S", "settings/S"},
      {"the settings folder is a plain file", "settings", "S", "settings"},
      {"the settings folder is a plain file, no scope", "settings", "", "settings"},
      {"a folder on the way is a plain file", "top/settings", "S", "top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(file(c.plainFile), plain);
    XMLManager::setConfigDir(file(c.root));
    QList<DefinitionElement*> tree = Tree("A");
    {
      QXVQueries store(QString::fromLatin1(c.scope), Obj::JOB, QString());
      // Comes before the capture below, so anything logged by the read does not add to the count
      // for the save.
      EXPECT_TRUE(store.queries().isEmpty());
      QxTest::CapturedWarnings debug(QtDebugMsg);
      EXPECT_FALSE(store.saveQueries(tree));
      // A failed save gives one message, and it has to name the file that could not be written.
      ASSERT_EQ(debug.messages().size(), 1);
      EXPECT_TRUE(debug.messages()[0].contains("namedJobs.xml")) << Str(debug.messages()[0]);
    }
    DefinitionUtil::deleteAll(tree);
    EXPECT_EQ(ReadBytes(file(c.plainFile)), plain);
    // Takes the first part of the path, so "settings/S" gives "settings", which is the one entry
    // the test itself made in the root.
    const QString first = QString::fromLatin1(c.plainFile).section('/', 0, 0);
    // Any other entry, such as a temporary file or a folder made on the way, would mean that a
    // failed save left something behind.
    EXPECT_EQ(QDir(root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{first});
    // Clears the root for the next case, which expects a single entry again. "settings" is a
    // folder in the first case and a plain file in the second, so both ways of removing it are
    // needed.
    if (QFileInfo(file(first)).isDir())
      QDir(file(first)).removeRecursively();
    else
      QFile::remove(file(first));
  }
}

TEST_F(QXVQueriesTest, AFileThatCannotBeWrittenOrReadIsNotReplaced) {
  // The file's place is taken by a folder: nothing reads, nothing writes.
  ASSERT_TRUE(QDir().mkpath(jobsFile() + "/inside"));
  QList<DefinitionElement*> tree = Tree("A");
  {
    // Holds the warnings of the read, while the second capture below takes the debug messages of
    // the save.
    QxTest::CapturedWarnings warnings;
    QXVQueries store(kScope, Obj::JOB, QString());
    EXPECT_TRUE(store.queries().isEmpty());
    QxTest::CapturedWarnings debug(QtDebugMsg);
    EXPECT_FALSE(store.saveQueries(tree));
    // Looks at the last message and does not count them, so other debug lines may come before the
    // one that names the file.
    EXPECT_TRUE(debug.messages().last().contains("namedJobs.xml"));
  }
  // The folder and its content have to survive, as a save that cleared the way first would destroy
  // them.
  EXPECT_TRUE(QFileInfo(jobsFile() + "/inside").isDir());

  // A folder this user may not write into; root may write anywhere.
  if (geteuid() != 0) {
    const QString locked = QStringLiteral("0003Locked");
    ASSERT_TRUE(QDir().mkpath(file(locked)));
    // Without write permission the folder can still be entered and listed, but no file can be
    // created in it.
    ASSERT_TRUE(QFile::setPermissions(file(locked), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
      QXVQueries store(locked, Obj::JOB, QString());
      QxTest::CapturedWarnings debug(QtDebugMsg);
      EXPECT_FALSE(store.saveQueries(tree));
      EXPECT_TRUE(debug.messages().last().contains("namedJobs.xml"));
    }
    // Shows that no partial or temporary file stayed behind.
    EXPECT_TRUE(QDir(file(locked)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    QFile::setPermissions(file(locked), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  DefinitionUtil::deleteAll(tree);
}

TEST_F(QXVQueriesTest, ATruncatedFileIsKeptAsideAndASaveWritesAWholeOne) {
  const QByteArray whole = ModuleFile(
      "1.0", "<QueryDefList varName=\"querydeflist\"><QueryDef><Name>A</Name></QueryDef>"
             "<QueryDef><Name>B</Name></QueryDef></QueryDefList>\n");
  // The cut falls right after the second QueryDef is opened, so the first entry is complete and
  // the document is not well formed.
  const QByteArray truncated = whole.left(whole.indexOf("<Name>B"));
  WriteBytes(jobsFile(), truncated);
  {
    QxTest::CapturedWarnings warnings;
    QXVQueries store(kScope, Obj::JOB, QString());
    // What parsed before the cut may be offered; the file itself is kept.
    const QList<DefinitionElement*> read = store.queries();
    // The exact bytes are set aside while reading, before any save could overwrite them.
    EXPECT_EQ(ReadBytes(jobsFile() + ".unreadable"), truncated);
    ASSERT_EQ(warnings.messages().size(), 1);
    EXPECT_TRUE(warnings.messages()[0].contains(".unreadable"));
    QList<DefinitionElement*> tree = Tree("C");
    // The entries read from the damaged file join the new one, so they are saved along with C and
    // freed by the same deleteAll() call.
    tree << read;
    EXPECT_TRUE(store.saveQueries(tree));
    DefinitionUtil::deleteAll(tree);
  }
  // The rewritten file has to parse as a whole document again.
  EXPECT_FALSE(FileDocument(jobsFile()).isNull());
  // Checks just the start, as what follows C depends on how many entries the cut file yielded.
  EXPECT_TRUE(Stored(kScope, Obj::JOB).startsWith("C"));
  // The later save must leave the set aside copy as it is.
  EXPECT_EQ(ReadBytes(jobsFile() + ".unreadable"), truncated);
}

TEST_F(QXVQueriesTest, TheModelShowsAnIconPerKind) {
  // One entry of each kind, in the order of the rows checked below.
  QList<DefinitionElement*> tree = Tree("Q,F[],-");
  {
    QXVQueries store(kScope, Obj::JOB, QString());
    ASSERT_TRUE(store.saveQueries(tree));
  }
  DefinitionUtil::deleteAll(tree);

  // Declared before the store, so it is destroyed after it: the model it owns outlives the store
  // that made it.
  QObject owner;
  QXVQueries store(kScope, Obj::JOB, QStringLiteral("Job Filters"));
  QPointer<QueryModel> model = store.model(&owner);
  ASSERT_NE(model, nullptr);
  // The cast selects QObject::parent(), which the parent(index) function of an item model class
  // can hide.
  EXPECT_EQ(static_cast<QObject*>(model)->parent(), &owner);
  QxTest::CapturedWarnings warnings;
  {
    // The checks run as the tester is made, and it is gone before the test goes on with the model.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  EXPECT_TRUE(warnings.messages().isEmpty()) << Str(warnings.messages().join('\n'));
  EXPECT_EQ(model->columnCount(), 1);
  const QModelIndex top = model->rootIndex();
  // The title given to the store is the text of the top folder.
  EXPECT_EQ(model->data(top).toString(), QStringLiteral("Job Filters"));

  const struct {
    int row;
    const char* icon;
  } cases[] = {{0, ":/filter_icon.png"}, {1, ":/not_in_client_folder.png"}, {2, ":/separator.png"}};
  // Collects the icons already met, so two kinds drawn with the same picture fail even if each
  // matches its own file.
  QList<QImage> seen;
  for (const auto& c : cases) {
    const QModelIndex index = model->index(c.row, 0, top);
    const QVariant decoration = model->data(index, Qt::DecorationRole);
    ASSERT_EQ(decoration.type(), QVariant::Pixmap) << c.icon;
    const QImage image = decoration.value<QPixmap>().toImage();
    const QImage expected = QPixmap(QString::fromLatin1(c.icon)).toImage();
    // Without this, a missing resource would compare as two null images and pass.
    ASSERT_FALSE(expected.isNull()) << c.icon;
    EXPECT_EQ(image, expected) << c.icon;
    EXPECT_FALSE(seen.contains(image)) << c.icon;
    seen << image;
    EXPECT_FALSE(model->data(model->index(c.row, 1, top), Qt::DecorationRole).isValid());
    // The model reports one column, yet an index in column 1 still leads to the row's entry
    // through DefinitionRole. It has to be the entry found through column 0.
    EXPECT_EQ(model->data(model->index(c.row, 1, top), DefinitionModel::DefinitionRole)
                  .value<definitionStruct>()
                  .element,
              model->entryAt(index));
    EXPECT_FALSE(model->data(index, Qt::ToolTipRole).isValid());
  }
  EXPECT_EQ(model->data(model->index(0, 0, top)).toString(), QStringLiteral("Q"));
  // The top folder is a folder too.
  EXPECT_EQ(model->data(top, Qt::DecorationRole).value<QPixmap>().toImage(),
            QPixmap(QStringLiteral(":/not_in_client_folder.png")).toImage());
  // The invalid index stands for no entry, so there is no icon to give.
  EXPECT_FALSE(model->data(QModelIndex(), Qt::DecorationRole).isValid());
}

}  // namespace
