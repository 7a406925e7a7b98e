#include "desktop/settings/propertylist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "desktop/settings/qxvsettings.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

// Counts its deletions, to show who deletes a value.
class Tracked : public IntProperty {
 public:
  explicit Tracked(int* deleted) : deleted(deleted) {}
  ~Tracked() override { ++*deleted; }
  int* deleted;
};

std::unique_ptr<PropertyList> ReadList(const QString& xml) {
  QDomDocument document;
  EXPECT_TRUE(document.setContent(xml));
  std::unique_ptr<XMLSerializable> object(XMLManager::createObject(document.documentElement()));
  auto* list = dynamic_cast<PropertyList*>(object.get());
  EXPECT_NE(list, nullptr);
  if (list) object.release();
  return std::unique_ptr<PropertyList>(list);
}

QStringList EntryKeys(const PropertyList& list) {
  QDomDocument document;
  QStringList keys;
  const QDomElement e = list.createXMLNode(document);
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    keys << c.attribute(QStringLiteral("varName"));
  return keys;
}

TEST(PropertyListTest, VariantsOfEveryPlainTypeComeBack) {
  const QVariant values[] = {QVariant(5),
                             QVariant(2.5),
                             QVariant(true),
                             QVariant(QStringLiteral("s")),
                             QVariant(QStringList({"a", "b"})),
                             QVariant(QByteArray("\0x", 2)),
                             QVariant(QDate(2026, 1, 2)),
                             QVariant(QTime(3, 4, 5)),
                             QVariant(QSize(6, 7)),
                             QVariant(QPoint(0, 0)),
                             QVariant(QRect(1, 2, 3, 4)),
                             QVariant(QColor(1, 2, 3)),
                             QVariant(QRegExp(QStringLiteral("x*")))};
  PropertyList list;
  int i = 0;
  for (const QVariant& v : values) list.setValue(QString::number(i++), v);
  list.setValue(QStringLiteral("font"), QVariant(QFont(QStringLiteral("Courier"), 9, QFont::Bold)));
  // Through the XML form as well.
  std::unique_ptr<PropertyList> read = ReadList(list.toXMLString());
  for (const PropertyList* l : {&list, read.get()}) {
    i = 0;
    for (const QVariant& v : values) {
      const QVariant back = l->value(QString::number(i++), QVariant());
      EXPECT_EQ(back.type(), v.type()) << v.typeName();
      EXPECT_EQ(back, v) << v.typeName();
    }
    const QFont font = l->value(QStringLiteral("font"), QVariant()).value<QFont>();
    EXPECT_EQ(font.family(), QStringLiteral("Courier"));
    EXPECT_EQ(font.weight(), QFont::Bold);
  }
}

TEST(PropertyListTest, WhatSetValueAndValueDoOutsideThePlainTypes) {
  PropertyList list;
  list.setValue(QStringLiteral("k"), 5);
  // An invalid variant keeps the key, reads as the default and is not written.
  list.setValue(QStringLiteral("k"), QVariant());
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.find(QStringLiteral("k")), nullptr);
  EXPECT_EQ(list.value(QStringLiteral("k"), QStringLiteral("d")), QVariant(QStringLiteral("d")));
  EXPECT_TRUE(EntryKeys(list).isEmpty());

  {
    QxTest::CapturedWarnings debug(QtDebugMsg);
    list.setValue(QStringLiteral("u"), QVariant(7u));
    list.setValue(QStringLiteral("m"), QVariantMap());
    EXPECT_EQ(debug.messages(),
              QStringList({"Unsupported QVariant type= uint in PropertyList::setValue()",
                           "Unsupported QVariant type= QVariantMap in PropertyList::setValue()"}));
  }
  EXPECT_EQ(list.count(), 1);

  // Values that are not plain read as invalid, not as the default.
  list.insert(QStringLiteral("nested"), new PropertyList);
  list.insert(QStringLiteral("query"), Query());
  EXPECT_FALSE(list.value(QStringLiteral("nested"), 1).isValid());
  EXPECT_FALSE(list.value(QStringLiteral("query"), 1).isValid());
  EXPECT_EQ(list.value(QStringLiteral("missing"), 1), QVariant(1));
  // A typed find of another type gives the default.
  list.insert(QStringLiteral("i"), 3);
  EXPECT_EQ(list.findString(QStringLiteral("i"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(list.findInt(QStringLiteral("i"), 0), 3);
  // A literal is stored as a string.
  list.insert(QStringLiteral("literal"), "text");
  EXPECT_EQ(list.findString(QStringLiteral("literal"), QString()), QStringLiteral("text"));
}

TEST(PropertyListTest, StoringDeletesWhatItDisplaces) {
  int deleted = 0;
  {
    PropertyList unmanaged(false);
    auto* first = new Tracked(&deleted);
    unmanaged.insert(QStringLiteral("k"), first);
    unmanaged.insert(QStringLiteral("k"), first);  // the same object stays
    EXPECT_EQ(deleted, 0);
    unmanaged.insert(QStringLiteral("k"), new Tracked(&deleted));
    EXPECT_EQ(deleted, 1);
    unmanaged.remove(QStringLiteral("k"));
    EXPECT_EQ(deleted, 2);
    auto* kept = new Tracked(&deleted);
    unmanaged.insert(QStringLiteral("kept"), kept);
    unmanaged.clear();
    EXPECT_EQ(deleted, 2);  // the caller's
    delete kept;
  }
  EXPECT_EQ(deleted, 3);
  {
    PropertyList managed;
    managed.insert(QStringLiteral("a"), new Tracked(&deleted));
    managed.insert(QStringLiteral("b"), new Tracked(&deleted));
  }
  EXPECT_EQ(deleted, 5);
}

TEST(PropertyListTest, TheXMLFormSortsKeysAndReadsBothForms) {
  PropertyList list(QStringLiteral("Layout"), true);
  for (const char* key : {"b", "a", "B"}) list.insert(QString::fromLatin1(key), 1);
  EXPECT_EQ(EntryKeys(list), QStringList({"B", "a", "b"}));

  std::unique_ptr<PropertyList> read = ReadList(QStringLiteral(
      "<PropertyList varName=\"L\"><Property><Int varName=\"wrapped\">4</Int></Property>"
      "<Unknown varName=\"skipped\"/><Int varName=\"twice\">1</Int><Int varName=\"twice\">2</Int>"
      "</PropertyList>"));
  EXPECT_EQ(read->varName(), QStringLiteral("L"));
  EXPECT_TRUE(read->isManaged());
  EXPECT_EQ(read->findInt(QStringLiteral("wrapped"), 0), 4);
  EXPECT_EQ(read->findInt(QStringLiteral("twice"), 0), 2);
  EXPECT_EQ(read->count(), 2);

  // Only "TRUE" makes a list managed; its values are freed either way.
  std::unique_ptr<PropertyList> lower =
      ReadList(QStringLiteral("<PropertyList IsManaged=\"true\"><Int varName=\"x\">1</Int></PropertyList>"));
  EXPECT_FALSE(lower->isManaged());
  EXPECT_EQ(lower->findInt(QStringLiteral("x"), 0), 1);
}

TEST(PropertyListTest, EqualityIsByTheVeryValueObjects) {
  const QString xml = QStringLiteral("<PropertyList varName=\"L\"><Int varName=\"x\">1</Int></PropertyList>");
  std::unique_ptr<PropertyList> a = ReadList(xml), b = ReadList(xml);
  EXPECT_FALSE(*a == *b);
  EXPECT_TRUE(*a == *a);
  PropertyList empty1(QStringLiteral("L"), true), empty2(QStringLiteral("L"), false);
  EXPECT_TRUE(empty1 == empty2);
  PropertyList other(QStringLiteral("M"), true);
  EXPECT_FALSE(empty1 == other);
}

class QXVSettingsTest : public SettingsTest::SettingsFolderTest {
 protected:
  void TearDown() override {
    for (const QString& m : {QStringLiteral("s.xml"), QStringLiteral("0123Clients") + QDir::separator() + "s.xml"})
      XMLManager::unloadModule(m);
    SettingsFolderTest::TearDown();
  }
};

TEST_F(QXVSettingsTest, NamesOfTheObjectAndTheModule) {
  QXVSettings plain(QStringLiteral("s.xml"), QString());
  EXPECT_EQ(plain.settings()->varName(), QStringLiteral("Settings"));
  EXPECT_EQ(plain.moduleName(), QStringLiteral("s.xml"));
  QXVSettings inFolder(QStringLiteral("s.xml"), QStringLiteral("Filters"), QStringLiteral("0123Clients"));
  EXPECT_EQ(inFolder.moduleName(), QStringLiteral("0123Clients") + QDir::separator() + "s.xml");
  EXPECT_TRUE(QDir(file("0123Clients")).exists());
  inFolder.setValue(QStringLiteral("g"), QStringLiteral("k"), 1, true);
  EXPECT_TRUE(SettingsTest::ReadBytes(file("0123Clients/s.xml")).contains("varName=\"Filters\""));
}

TEST_F(QXVSettingsTest, KeysNestInListsNamedAfterThem) {
  {
    QXVSettings settings(QStringLiteral("s.xml"), QString());
    settings.setValue(QStringLiteral("Windows"), QStringLiteral("Main/Frame/Size"), QSize(3, 4), true);
    auto* inner = dynamic_cast<PropertyList*>(settings.property(QStringLiteral("Windows"), QStringLiteral("Main/Frame")));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->varName(), QStringLiteral("Frame"));
    EXPECT_EQ(settings.property(QStringLiteral("Windows"), QString()), settings.property(QStringLiteral("Windows")));
    // An empty string is a value; a null one removes.
    settings.setValue(QStringLiteral("Windows"), QStringLiteral("Main/Title"), QString(QLatin1String("")), false);
    EXPECT_NE(settings.property(QStringLiteral("Windows"), QStringLiteral("Main/Title")), nullptr);
    settings.setValue(QStringLiteral("Windows"), QStringLiteral("Main/Title"), QString(), false);
    EXPECT_EQ(settings.property(QStringLiteral("Windows"), QStringLiteral("Main/Title")), nullptr);
    // The point 0,0 is a position, not the absence of one.
    settings.setValue(QStringLiteral("Windows"), QStringLiteral("Main/Pos"), QPoint(0, 0), true);
  }
  XMLManager::unloadModule(QStringLiteral("s.xml"));
  QXVSettings again(QStringLiteral("s.xml"), QString());
  EXPECT_EQ(again.value(QStringLiteral("Windows"), QStringLiteral("Main/Frame/Size"), QVariant(), false),
            QVariant(QSize(3, 4)));
  EXPECT_EQ(again.value(QStringLiteral("Windows"), QStringLiteral("Main/Pos"), QVariant(), false),
            QVariant(QPoint(0, 0)));
}

TEST_F(QXVSettingsTest, ReadingWithCreateWritesTheDefault) {
  QXVSettings settings(QStringLiteral("s.xml"), QString());
  EXPECT_EQ(settings.value(QStringLiteral("G"), QStringLiteral("a/b"), 7, false), QVariant(7));
  EXPECT_FALSE(settings.contains(QStringLiteral("G")));
  EXPECT_FALSE(QFile::exists(file("s.xml")));
  EXPECT_EQ(settings.value(QStringLiteral("G"), QStringLiteral("a/b"), 7, true), QVariant(7));
  EXPECT_TRUE(SettingsTest::ReadBytes(file("s.xml")).contains("<Int varName=\"b\">7</Int>"));

  // A group that holds a plain value becomes a list when written under.
  settings.setValue(QStringLiteral("H"), QStringLiteral("text"));
  EXPECT_EQ(settings.value(QStringLiteral("H"), QStringLiteral("k"), 1, false), QVariant(1));
  settings.setValue(QStringLiteral("H"), QStringLiteral("k"), 2, false);
  EXPECT_EQ(settings.value(QStringLiteral("H"), QStringLiteral("k"), 1, false), QVariant(2));
}

}  // namespace
