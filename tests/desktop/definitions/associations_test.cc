/*
 * Covers the rules that choose an external application for a file and the XML form that stores
 * them. An Associations object maps suffixes to definitions and holds a default that applies when
 * runExternal is on. The tests build such lists in memory, ask definitionFor about file names,
 * then send lists through createXMLNode and initFromXMLNode. The last test goes through a real
 * settings file, which needs the module unloaded between saving and reading.
 */
#include "desktop/definitions/associations.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/settings/qxvsettings.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using DefinitionsTest::ChildNames;
using DefinitionsTest::Str;

// "app args" of the definition picked, "-" for none.
std::string Picked(const Associations& associations, const QString& file) {
  // definitionFor returns a new object, or null when nothing applies, so the pointer must be owned
  // here.
  std::unique_ptr<AssociationDefinition> picked(Associations::definitionFor(associations, file));
  if (!picked) return "-";
  // The space is added even when a part is empty. An empty definition therefore reads " ", which
  // differs from "-" for no definition.
  return Str(picked->application + " " + picked->arguments);
}

void Add(Associations& associations, const QString& suffix, const QString& app, const QString& args) {
  // The suffix is stored without its dot and exactly as given.
  associations.bySuffix.insert(suffix, new AssociationDefinition(app, args));
}

TEST(AssociationsTest, PickingTheDefinitionForAFile) {
  Associations empty;
  Associations byDefault;
  byDefault.runExternal = true;
  byDefault.defaultAssociation = AssociationDefinition(QStringLiteral("d"), QStringLiteral("-x"));
  // runExternal stays false here, yet the suffix entries still apply. The switch governs the
  // default only, so "archive.tar" finds nothing in this list.
  Associations txtOnly;
  Add(txtOnly, QStringLiteral("txt"), QStringLiteral("t"), QStringLiteral("-t"));
  Add(txtOnly, QStringLiteral("gz"), QStringLiteral("z"), QStringLiteral("-z"));
  Associations txtAndDefault;
  txtAndDefault.runExternal = true;
  txtAndDefault.defaultAssociation = byDefault.defaultAssociation;
  Add(txtAndDefault, QStringLiteral("txt"), QStringLiteral("t"), QStringLiteral("-t"));
  Associations nullDefault;
  nullDefault.runExternal = true;
  nullDefault.defaultAssociation.application = QStringLiteral("only");

  // The suffix is what follows the last dot of the file name itself: "archive.tar.gz" looks up
  // "gz", and a dot in a folder name such as "/x.txt/file" does not count. "NOTES.TXT" finds "txt"
  // only under platform ID 2, where case is ignored; elsewhere it falls to the default or to none.
  const struct {
    const Associations* list;
    const char* file;
    const char* picked;          // elsewhere
    const char* pickedWindows;   // under platform ID 2
  } cases[] = {
      {&empty, "a.txt", "-", "-"},
      {&empty, "README", "-", "-"},
      {&byDefault, "a.txt", "d -x", "d -x"},
      {&byDefault, "README", "d -x", "d -x"},
      {&txtOnly, "notes.txt", "t -t", "t -t"},
      {&txtOnly, "NOTES.TXT", "-", "t -t"},
      {&txtOnly, "/src/archive.tar.gz", "z -z", "z -z"},
      {&txtOnly, "archive.tar", "-", "-"},
      {&txtOnly, "/x.txt/file", "-", "-"},
      {&txtOnly, "C:\\x.txt\\file", "-", "-"},
      {&txtOnly, "file.", "-", "-"},
      {&txtAndDefault, "NOTES.TXT", "d -x", "t -t"},
      {&txtAndDefault, "/x.txt/file", "d -x", "d -x"},
      // A null default still serves when the switch is on.
      {&nullDefault, "a.c", "only ", "only "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Picked(*c.list, QString::fromLatin1(c.file)), c.picked) << c.file;
    // Holds until the end of the loop body, so the check for the other platforms has to run before
    // this line.
    QxTest::ScopedPlatformID windows(2);
    EXPECT_EQ(Picked(*c.list, QString::fromLatin1(c.file)), c.pickedWindows) << c.file << " on Windows";
  }
  // The definition is a copy the caller owns.
  std::unique_ptr<AssociationDefinition> first(Associations::definitionFor(byDefault, "a"));
  EXPECT_NE(first.get(), &byDefault.defaultAssociation);
}

TEST(AssociationsTest, TheWrittenFormReadsBackEqual) {
  Associations associations;
  associations.runExternal = true;
  associations.defaultAssociation = AssociationDefinition(QStringLiteral("d"), QStringLiteral("-x"));
  // Quotes, angle brackets and an ampersand in the arguments check that the written form survives
  // XML escaping.
  Add(associations, QStringLiteral("c"), QStringLiteral("c1"), QStringLiteral("-y \"%1\" <&>"));

  QDomDocument document;
  const QDomElement element = associations.createXMLNode(document);
  EXPECT_EQ(element.tagName(), QStringLiteral("Associations"));
  EXPECT_FALSE(element.hasAttributes());
  ASSERT_EQ(ChildNames(element), (QStringList{"RunExternal", "Association", "PropertyList"}));
  EXPECT_EQ(element.firstChildElement().text(), QStringLiteral("true"));
  // firstChildElement looks at direct children only, so this finds the default and not the entry
  // inside the PropertyList.
  const QDomElement fallback = element.firstChildElement(QStringLiteral("Association"));
  EXPECT_EQ(fallback.attribute(QStringLiteral("varName")), QStringLiteral("Default Association"));
  EXPECT_EQ(ChildNames(fallback), (QStringList{"Application", "Arguments"}));
  const QDomElement list = element.lastChildElement();
  EXPECT_EQ(list.attribute(QStringLiteral("varName")), QStringLiteral("Associations"));
  ASSERT_EQ(ChildNames(list), QStringList{"Association"});
  // The suffix is stored as the varName of its entry, which is how reading gets the map key back.
  EXPECT_EQ(list.firstChildElement().attribute(QStringLiteral("varName")), QStringLiteral("c"));

  Associations read;
  read.initFromXMLNode(element);
  EXPECT_TRUE(read.runExternal);
  EXPECT_EQ(read.defaultAssociation.application, QStringLiteral("d"));
  EXPECT_EQ(read.defaultAssociation.arguments, QStringLiteral("-x"));
  ASSERT_EQ(read.bySuffix.count(), 1);
  EXPECT_EQ(Picked(read, "f.c"), "c1 -y \"%1\" <&>");
}

TEST(AssociationsTest, ReadingIsStrictAboutTheSwitchAndTakesTheLastDefault) {
  // The switch accepts the exact text "true", so "True" leaves it off. Of two switches the first
  // counts, while of two direct Association children the last becomes the default, whatever its
  // varName is.
  const struct {
    const char* xml;
    bool runExternal;
    const char* defaultApp;
  } cases[] = {
      {"<Associations><RunExternal>True</RunExternal></Associations>", false, ""},
      {"<Associations><RunExternal>true</RunExternal><Association><Application>a</Application>"
       "</Association><Association varName=\"other\"><Application>b</Application></Association>"
       "</Associations>",
       true, "b"},
      {"<Associations><Stray/><RunExternal>true</RunExternal><RunExternal>false</RunExternal>"
       "</Associations>",
       true, ""},
      {"<Associations/>", false, ""},
  };
  for (const auto& c : cases) {
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray(c.xml)));
    Associations read;
    read.initFromXMLNode(document.documentElement());
    EXPECT_EQ(read.runExternal, c.runExternal) << c.xml;
    EXPECT_EQ(Str(read.defaultAssociation.application), c.defaultApp) << c.xml;
  }
}

class AssociationsSettingsTest : public SettingsTest::SettingsFolderTest {};

TEST_F(AssociationsSettingsTest, ANullDefaultIsNotSavedAndTheListSurvivesTheSettingsFile) {
  {
    // The inner block ends the life of this settings object before the file is read again.
    QXVSettings settings(QStringLiteral("ApplicationSettings.xml"), QStringLiteral("ApplicationSettings"));
    forgetAtEnd(settings.moduleName());
    auto* diff = new Associations;
    diff->runExternal = true;
    // The arguments are left null on purpose. That makes the whole default count as null, so the
    // application name set here must be missing after the reload.
    diff->defaultAssociation.application = QStringLiteral("app-without-arguments");
    Add(*diff, QStringLiteral("txt"), QStringLiteral("t"), QStringLiteral("-t"));
    settings.setProperty(QStringLiteral("DiffAssociations"), diff);
    ASSERT_TRUE(settings.save());
  }
  // Without unloading, the second settings object could be served from memory and the file would
  // not be tested.
  XMLManager::unloadModule(QStringLiteral("ApplicationSettings.xml"));
  QXVSettings settings(QStringLiteral("ApplicationSettings.xml"), QStringLiteral("ApplicationSettings"));
  const auto* read = dynamic_cast<const Associations*>(settings.property(QStringLiteral("DiffAssociations")));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->runExternal);
  EXPECT_TRUE(read->defaultAssociation.application.isEmpty());
  EXPECT_EQ(Picked(*read, "a.txt"), "t -t");
  // runExternal is still on, so the empty default is picked: an empty application, the joining
  // space and empty arguments.
  EXPECT_EQ(Picked(*read, "a.c"), " ");
  // Clone returns an object owned by the caller and typed as the base class; the cast checked
  // below makes the later static_cast valid.
  std::unique_ptr<XMLSerializable> copy(XMLManager::Clone(*read));
  ASSERT_NE(dynamic_cast<Associations*>(copy.get()), nullptr);
  EXPECT_EQ(Picked(*static_cast<Associations*>(copy.get()), "b.txt"), "t -t");
}

}  // namespace
