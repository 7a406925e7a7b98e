/*
 * Exercises the XML store in two halves: the registry that turns a tag into an object, and the
 * modules that tie a file on disk to a document in memory. Registrations are process-wide and
 * outlast a test, so the registry tests compare a factory before and after. The module tests start
 * from a fresh folder and follow one path: write bytes, load, read with createObject or put with
 * serializeObject, save, and compare the files. Handling of old, newer and unreadable files is
 * judged by what lies on disk afterwards.
 */
#include "desktop/settings/xmlmanager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <memory>

#include "desktop/settings/properties.h"
#include "desktop/settings/propertylist.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using SettingsTest::ModuleFile;
using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;

// A class of this test program's own, registered only by the tests.
class Note : public XMLSerializable {
 public:
  // Static beside the tag() override, so the tests can ask the registry for this tag without
  // making a Note.
  static QString Tag() { return QStringLiteral("TestNote"); }
  QDomElement createXMLNode(QDomDocument& document) const override {
    QDomElement e = document.createElement(Tag());
    e.setAttribute(QStringLiteral("varName"), name);
    e.appendChild(document.createTextNode(text));
    return e;
  }
  void initFromXMLNode(const QDomElement& element) override {
    name = element.attribute(QStringLiteral("varName"));
    text = element.text();
  }
  QString tag() const override { return Tag(); }
  QString varName() const override { return name; }

  QString name, text;
};

// Claims Int, a tag that is already taken, to force a collision between two factories.
class HandMadeFactory : public XMLSerializableFactory {
 public:
  XMLSerializable* create() override { return new IntProperty(7); }
  QString tag() const override { return QStringLiteral("Int"); }
};

QDomElement Element(QDomDocument& document, const QString& tag) { return document.createElement(tag); }

TEST(XMLRegistryTest, UnknownTagsGiveNullAndOneDebugLineNamingThem) {
  // Tags compare exactly: letter case counts. QueryExpression has no factory.
  for (const char* tag : {"QueryExpression", "NobodysTag", "int", "propertylist"}) {
    QDomDocument document;
    // Captured anew for each tag, so exactly one line per lookup is counted. The lookup reports on
    // the debug channel, not as a warning.
    QxTest::CapturedWarnings debug(QtDebugMsg);
    EXPECT_EQ(XMLManager::createObject(Element(document, QString::fromLatin1(tag))), nullptr) << tag;
    ASSERT_EQ(debug.messages().size(), 1) << tag;
    EXPECT_TRUE(debug.messages()[0].startsWith(QStringLiteral("No Factory registered for ")));
    // The tag is expected in quotes because qDebug puts them around a streamed QString.
    EXPECT_TRUE(debug.messages()[0].endsWith(QStringLiteral("\"") + QString::fromLatin1(tag) + "\""))
        << debug.messages()[0].toStdString();
  }
}

TEST(XMLRegistryTest, TheFirstRegistrationOfATagWins) {
  XMLManager::registerFactory<Note>();
  XMLSerializableFactory* first = XMLManager::factoryForType(Note::Tag());
  ASSERT_NE(first, nullptr);
  XMLManager::registerFactory<Note>();
  // The same pointer shows that the second call neither replaced nor rebuilt the factory.
  EXPECT_EQ(XMLManager::factoryForType(Note::Tag()), first);

  // A hand-made factory for a taken tag stays the caller's.
  HandMadeFactory mine;
  XMLSerializableFactory* registered = XMLManager::factoryForType(QStringLiteral("Int"));
  // Returns true although the tag is taken, so true does not mean that this factory is in use. The
  // object lives on the stack; a registry that kept or deleted it would be left with a bad
  // pointer.
  EXPECT_TRUE(XMLManager::registerFactory(&mine));
  EXPECT_EQ(XMLManager::factoryForType(QStringLiteral("Int")), registered);
}

TEST(XMLRegistryTest, AClonedListSharesNothing) {
  // The unmanaged list leaves the nested list, which it did not make, to us.
  PropertyList nestedList(QStringLiteral("columns"), true);
  PropertyList* nested = &nestedList;
  PropertyList list(QStringLiteral("Layout"), false);
  list.insert(QStringLiteral("width"), 5);
  list.insert(QStringLiteral("title"), QStringLiteral("a"));
  nested->insert(QStringLiteral("first"), true);
  list.insert(QStringLiteral("columns"), nested);

  // The caller owns the clone. It arrives as the base class, so the cast also shows that the clone
  // has the source's type.
  std::unique_ptr<XMLSerializable> clone(XMLManager::Clone(list));
  auto* copy = dynamic_cast<PropertyList*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->varName(), QStringLiteral("Layout"));
  EXPECT_FALSE(copy->isManaged());
  EXPECT_EQ(copy->dict().keys().size(), 3);
  EXPECT_EQ(copy->findInt(QStringLiteral("width"), 0), 5);
  EXPECT_EQ(copy->findString(QStringLiteral("title"), QString()), QStringLiteral("a"));
  auto* copiedNested = dynamic_cast<PropertyList*>(copy->find(QStringLiteral("columns")));
  ASSERT_NE(copiedNested, nullptr);
  EXPECT_NE(copiedNested, nested);
  EXPECT_TRUE(copiedNested->findBool(QStringLiteral("first"), false));

  // Both levels of the copy are changed before the source is looked at. A copy that shared only
  // the nested list would pass the first check and fail the second.
  copy->insert(QStringLiteral("width"), 6);
  copiedNested->insert(QStringLiteral("first"), false);
  EXPECT_EQ(list.findInt(QStringLiteral("width"), 0), 5);
  EXPECT_TRUE(nested->findBool(QStringLiteral("first"), false));
}

TEST(XMLRegistryTest, XMLTextPutsEachChildOnItsOwnIndentedLine) {
  PropertyList list(QStringLiteral("Layout"), true);
  list.insert(QStringLiteral("columns"), 5);
  list.insert(QStringLiteral("size"), QSize(3, 4));
  const QStringList lines = list.toXMLString().split(QLatin1Char('\n'));
  // Seven lines of XML, plus the empty piece that split gives after the final line feed.
  ASSERT_EQ(lines.size(), 8) << list.toXMLString().toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<PropertyList ")));
  // The two attributes are looked for separately because QDom does not write them in a fixed
  // order.
  EXPECT_TRUE(lines[0].contains(QStringLiteral("varName=\"Layout\"")));
  EXPECT_TRUE(lines[0].contains(QStringLiteral("IsManaged=\"TRUE\"")));
  EXPECT_EQ(lines[1], QStringLiteral(" <Int varName=\"columns\">5</Int>"));
  EXPECT_EQ(lines[2], QStringLiteral(" <Size varName=\"size\">"));
  // The indent is one space per level: Size is a child of the list and has one, its width has two.
  EXPECT_EQ(lines[3], QStringLiteral("  <width>3</width>"));
  EXPECT_EQ(lines[4], QStringLiteral("  <height>4</height>"));
  EXPECT_EQ(lines[5], QStringLiteral(" </Size>"));
  EXPECT_EQ(lines[6], QStringLiteral("</PropertyList>"));
  EXPECT_EQ(lines[7], QString());  // a line feed at the end
}

class XMLModuleTest : public SettingsTest::SettingsFolderTest {
 protected:
  // One attribute each, so the serializer's attribute order plays no part.
  const QByteArray body = "<PropertyList varName=\"Settings\">\n"
                          " <Int varName=\"columns\">5</Int>\n"
                          "</PropertyList>\n";

  // Reads from the loaded module, not from the file. A result of -1 means that there is no
  // Settings list or that it has no columns entry, which is how the tests recognise an emptied
  // module.
  int ColumnsOf(const QString& module) {
    std::unique_ptr<XMLSerializable> object(XMLManager::createObject(module, QStringLiteral("Settings")));
    auto* list = dynamic_cast<PropertyList*>(object.get());
    return list ? list->findInt(QStringLiteral("columns"), -1) : -1;
  }
};

TEST_F(XMLModuleTest, AnOlderFileIsArchivedOnceAndRewrittenAsCurrent) {
  const QByteArray old = ModuleFile("0.9", body);
  WriteBytes(file("ApplicationSettings.xml"), old);
  // Loading does the upgrade by itself: the old bytes go to archives/0.9 and the file is rewritten
  // under version 1.0, with no call to saveModule.
  ASSERT_TRUE(load("ApplicationSettings.xml"));
  EXPECT_EQ(ReadBytes(file("archives/0.9/ApplicationSettings.xml")), old);
  EXPECT_EQ(ReadBytes(file("ApplicationSettings.xml")), ModuleFile("1.0", body));
  EXPECT_EQ(ColumnsOf("ApplicationSettings.xml"), 5);

  // A later old file of the same version leaves the first archive copy.
  WriteBytes(file("ApplicationSettings.xml"), ModuleFile("0.9", "<PropertyList varName=\"Settings\"/>\n"));
  // Needs force, since the module is still loaded from the first part. The new file has other
  // content, so an overwritten archive copy would show.
  ASSERT_TRUE(load("ApplicationSettings.xml", true));
  EXPECT_EQ(ReadBytes(file("archives/0.9/ApplicationSettings.xml")), old);

  // A workspace folder's file is archived one level deeper.
  WriteBytes(file("0123Clients/WorkspaceSettings.xml"), old);
  ASSERT_TRUE(load("0123Clients/WorkspaceSettings.xml"));
  // The folder part of the relative path is kept, so files of the same name from different
  // workspace folders do not collide in the archive.
  EXPECT_EQ(ReadBytes(file("archives/0.9/0123Clients/WorkspaceSettings.xml")), old);
}

TEST_F(XMLModuleTest, TheArchiveFolderFollowsTheVersionComment) {
  // The version is what follows the equals sign, without spaces and without a further =x: 0.5=x
  // files the copy under 0.5. A second node without the marker is filed under 1.0 and still
  // rewritten, abc goes to unknown, and 1 counts as the current 1.0, so nothing is touched.
  const struct {
    QByteArray head;     // what precedes the element
    const char* archive;  // the archive copy made, or null
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<!--vostrell-xml-version=0.5=x-->\n", "archives/0.5/m.xml"},
      {"<?xml version=\"1.0\"?>\n<!-- vostrell-xml-version= 0.9 -->\n", "archives/0.9/m.xml"},
      {"<?xml version=\"1.0\"?>\n<!--no version here-->\n", "archives/1.0/m.xml"},
      {"<?xml version=\"1.0\"?>\n<!--vostrell-xml-version=abc-->\n", "archives/unknown/m.xml"},
      // A version text is never taken as a path.
      {"<?xml version=\"1.0\"?>\n<!--vostrell-xml-version=../../0-->\n", "archives/unknown/m.xml"},
      {"<?xml version=\"1.0\"?>\n<!--vostrell-xml-version=1-->\n", nullptr},
      {"<?xml version=\"1.0\"?>\n", nullptr},
      // Only the second node is looked at.
      {"<!--vostrell-xml-version=0.2-->\n", nullptr},
  };
  for (const auto& c : cases) {
    // Copies left by the previous case would otherwise be listed as made by this one.
    QDir(file("archives")).removeRecursively();
    const QByteArray original = c.head + body;
    WriteBytes(file("m.xml"), original);
    // Forced, because the module stays loaded from one case to the next.
    ASSERT_TRUE(load("m.xml", true)) << c.head.constData();
    QStringList made;
    QDirIterator it(file("archives"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) made << QDir(root()).relativeFilePath(it.next());
    if (c.archive) {
      EXPECT_EQ(made, QStringList(QString::fromLatin1(c.archive))) << c.head.constData();
      EXPECT_EQ(ReadBytes(file(QString::fromLatin1(c.archive))), original);
      EXPECT_EQ(ReadBytes(file("m.xml")), ModuleFile("1.0", body)) << c.head.constData();
    } else {
      EXPECT_TRUE(made.isEmpty()) << c.head.constData();
      // A file that needs no upgrade keeps its bytes, even where it has no version comment;
      // loading does not add one.
      EXPECT_EQ(ReadBytes(file("m.xml")), original) << c.head.constData();
    }
    EXPECT_EQ(ColumnsOf("m.xml"), 5) << c.head.constData();
  }
}

TEST_F(XMLModuleTest, ANewerFileIsLeftAloneForTheCurrentArchiveCopy) {
  const QByteArray newer = ModuleFile("2.0", "<PropertyList varName=\"Settings\"><Future/></PropertyList>\n");
  WriteBytes(file("m.xml"), newer);

  // Without a copy of its own the module starts empty.
  ASSERT_TRUE(load("m.xml"));
  EXPECT_EQ(ColumnsOf("m.xml"), -1);
  // The module's path has moved to the archive copy for the current version, and that is where a
  // later save goes.
  EXPECT_EQ(XMLManager::modulePath("m.xml"), file("archives/1.0/m.xml"));

  WriteBytes(file("archives/1.0/m.xml"), ModuleFile("1.0", body));
  ASSERT_TRUE(load("m.xml", true));
  EXPECT_EQ(ColumnsOf("m.xml"), 5);
  PropertyList changed(QStringLiteral("Settings"), true);
  changed.insert(QStringLiteral("columns"), 6);
  // Changes only the document in memory. The save after it writes to the module's path, so the 6
  // lands in archives/1.0 and the newer m.xml keeps its bytes.
  ASSERT_TRUE(XMLManager::serializeObject(&changed, QStringLiteral("m.xml")));
  ASSERT_TRUE(XMLManager::saveModule(QStringLiteral("m.xml")));
  EXPECT_EQ(ReadBytes(file("m.xml")), newer);
  EXPECT_TRUE(ReadBytes(file("archives/1.0/m.xml")).contains("<Int varName=\"columns\">6</Int>"));
}

TEST_F(XMLModuleTest, LoadingAgainNeedsForce) {
  WriteBytes(file("m.xml"), ModuleFile("1.0", body));
  ASSERT_TRUE(load("m.xml"));
  WriteBytes(file("m.xml"), ModuleFile("1.0", "<PropertyList varName=\"Settings\"/>\n"));
  // The file has changed behind a loaded module. Without force the load returns false and the old
  // document stays, so the 5 is still there.
  EXPECT_FALSE(load("m.xml"));
  EXPECT_EQ(ColumnsOf("m.xml"), 5);
  EXPECT_TRUE(load("m.xml", true));
  EXPECT_EQ(ColumnsOf("m.xml"), -1);
  EXPECT_TRUE(XMLManager::unloadModule(QStringLiteral("m.xml")));
  // Once the name is forgotten, a second unload and a save both find no module and return false.
  EXPECT_FALSE(XMLManager::unloadModule(QStringLiteral("m.xml")));
  EXPECT_FALSE(XMLManager::saveModule(QStringLiteral("m.xml")));
}

TEST_F(XMLModuleTest, ANewObjectIsTheModulesOnlyElementAndSavesAreStable) {
  // A missing file is no error: the load succeeds with an empty module that can be filled and
  // saved.
  ASSERT_TRUE(load("m.xml"));  // no file yet
  EXPECT_EQ(XMLManager::createObject(QStringLiteral("m.xml"), QStringLiteral("Settings")), nullptr);
  PropertyList list(QStringLiteral("Settings"), true);
  list.insert(QStringLiteral("columns"), 5);
  ASSERT_TRUE(XMLManager::serializeObject(&list, QStringLiteral("m.xml")));
  ASSERT_TRUE(XMLManager::saveModule(QStringLiteral("m.xml")));
  const QByteArray first = ReadBytes(file("m.xml"));
  const QList<QByteArray> lines = first.split('\n');
  // Five lines and the empty piece after the last line feed.
  ASSERT_EQ(lines.size(), 6) << first.constData();
  EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(lines[1], "<!--vostrell-xml-version=1.0-->");
  EXPECT_TRUE(lines[2].startsWith("<PropertyList "));
  EXPECT_EQ(lines[3], " <Int varName=\"columns\">5</Int>");
  EXPECT_EQ(lines[4], "</PropertyList>");

  // The head is replaced, not added again; the object's element is too.
  ASSERT_TRUE(XMLManager::serializeObject(&list, QStringLiteral("m.xml")));
  ASSERT_TRUE(XMLManager::saveModule(QStringLiteral("m.xml")));
  EXPECT_EQ(ReadBytes(file("m.xml")), first);

  // Read again and saved: the same bytes when the hash order is fixed.
  qSetGlobalQHashSeed(0);
  // The first load and save settle the attribute order under the fixed seed, and the second pair
  // has to repeat those bytes. Comparing with the earlier save would not do, since it was written
  // under another seed.
  ASSERT_TRUE(load("m.xml", true));
  ASSERT_TRUE(XMLManager::saveModule(QStringLiteral("m.xml")));
  const QByteArray seeded = ReadBytes(file("m.xml"));
  ASSERT_TRUE(load("m.xml", true));
  ASSERT_TRUE(XMLManager::saveModule(QStringLiteral("m.xml")));
  EXPECT_EQ(ReadBytes(file("m.xml")), seeded);
  // Hands the choice of seed back to Qt; it is process-wide and would otherwise carry over into
  // later tests.
  qSetGlobalQHashSeed(-1);
}

TEST_F(XMLModuleTest, ASecondObjectIsRefusedSoTheFileStaysReadable) {
  ASSERT_TRUE(load("m.xml"));
  // The names differ on purpose. An object of the same name replaces its element, while another
  // name would add a second root element, which XML does not allow.
  PropertyList one(QStringLiteral("One"), true), two(QStringLiteral("Two"), true);
  ASSERT_TRUE(XMLManager::serializeObject(&one, QStringLiteral("m.xml")));
  QxTest::CapturedWarnings debug(QtDebugMsg);
  EXPECT_FALSE(XMLManager::serializeObject(&two, QStringLiteral("m.xml")));
  EXPECT_EQ(debug.messages().size(), 1);
}

TEST_F(XMLModuleTest, AnUnreadableFileIsKeptBeforeItIsWrittenOver) {
  // Cut off in the middle of an attribute, as a partly written file would be.
  const QByteArray broken = "<?xml version=\"1.0\"?>\n<PropertyList varName=\"Settings\">\n <Int varName=";
  WriteBytes(file("m.xml"), broken);
  {
    QxTest::CapturedWarnings warnings;
    // The load still succeeds, with an empty module. The bytes have been copied aside by then, and
    // the warning names the copy.
    ASSERT_TRUE(load("m.xml"));
    ASSERT_EQ(warnings.messages().size(), 1);
    EXPECT_TRUE(warnings.messages()[0].contains(file("m.xml.unreadable")))
        << warnings.messages()[0].toStdString();
  }
  EXPECT_EQ(ReadBytes(file("m.xml.unreadable")), broken);
  PropertyList list(QStringLiteral("Settings"), true);
  list.insert(QStringLiteral("columns"), 5);
  ASSERT_TRUE(XMLManager::serializeObject(&list, QStringLiteral("m.xml")));
  // The save may write over m.xml now, because the unreadable bytes exist elsewhere.
  ASSERT_TRUE(XMLManager::saveModule(QStringLiteral("m.xml")));
  EXPECT_EQ(ColumnsOf("m.xml"), 5);

  // A second unreadable version does not replace the first copy.
  const QByteArray brokenAgain = "<PropertyList";
  WriteBytes(file("m.xml"), brokenAgain);
  QxTest::CapturedWarnings warnings;
  ASSERT_TRUE(load("m.xml", true));
  EXPECT_EQ(ReadBytes(file("m.xml.unreadable")), broken);
  // Further copies are numbered from 2, so each unreadable version keeps a file of its own.
  EXPECT_EQ(ReadBytes(file("m.xml.unreadable.2")), brokenAgain);
}

TEST_F(XMLModuleTest, AnUnreadableFileThatCannotBeKeptIsNeverWrittenOver) {
  const QByteArray broken = "<PropertyList varName=\"Settings\">";
  WriteBytes(file("m.xml"), broken);
  // Every name a copy could take is in use.
  WriteBytes(file("m.xml.unreadable"), "x");
  // With the plain name above this takes 1 + 99 = 100 names, after which the store stops looking
  // for a free one.
  for (int n = 2; n <= 100; ++n) WriteBytes(file("m.xml.unreadable.") + QString::number(n), "x");
  QxTest::CapturedWarnings warnings;
  ASSERT_TRUE(load("m.xml"));
  ASSERT_EQ(warnings.messages().size(), 1);
  PropertyList list(QStringLiteral("Settings"), true);
  // The object is accepted in memory; it is the save that is refused, since it would destroy the
  // only copy of the unreadable bytes.
  ASSERT_TRUE(XMLManager::serializeObject(&list, QStringLiteral("m.xml")));
  QxTest::CapturedWarnings debug(QtDebugMsg);
  EXPECT_FALSE(XMLManager::saveModule(QStringLiteral("m.xml")));
  EXPECT_EQ(debug.messages().size(), 1);
  EXPECT_EQ(ReadBytes(file("m.xml")), broken);
}

TEST_F(XMLModuleTest, SavesThatCannotHappenSayWhereAndChangeNothing) {
  // A plain file stands where a folder is needed.
  WriteBytes(file("blocker"), "not a folder");
  // No file can exist below a plain file, so this loads like a missing one and succeeds. The
  // trouble shows only when saving needs the folder.
  ASSERT_TRUE(XMLManager::loadModule(file("blocker/m.xml"), QStringLiteral("blocked"), false));
  forgetAtEnd(QStringLiteral("blocked"));
  QxTest::CapturedWarnings debug(QtDebugMsg);
  EXPECT_FALSE(XMLManager::saveModule(QStringLiteral("blocked")));
  ASSERT_EQ(debug.messages().size(), 1);
  // The message names the folder, not the module file. The two spaces before it are the one that
  // ends the text and the one qDebug puts between items.
  EXPECT_EQ(debug.messages()[0], QStringLiteral("Could not create preferences file at:  \"") +
                                     file("blocker") + QStringLiteral("\""));
  EXPECT_EQ(ReadBytes(file("blocker")), QByteArray("not a folder"));

  // A module made by createObject has no file.
  forgetAtEnd(QStringLiteral("nowhere"));
  // Asking for an object in an unknown module creates that module, empty and without a path, and
  // returns null because it holds no x.
  EXPECT_EQ(XMLManager::createObject(QStringLiteral("nowhere"), QStringLiteral("x")), nullptr);
  EXPECT_TRUE(XMLManager::isModuleLoaded(QStringLiteral("nowhere")));
  EXPECT_FALSE(XMLManager::saveModule(QStringLiteral("nowhere")));

  // Now the settings folder itself cannot be made, which gives a different message. The check
  // takes the last line because the capture also holds those from above.
  XMLManager::setConfigDir(file("blocker/root"));
  EXPECT_FALSE(XMLManager::saveModule(QStringLiteral("nowhere")));
  EXPECT_TRUE(debug.messages().last().startsWith(QStringLiteral("Could not create preferences directory at: ")));
}

}  // namespace
