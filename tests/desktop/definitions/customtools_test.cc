/*
 * Covers the custom tool entries (tools, folders and separators), their XML form, their storage in
 * a module file and the models that show them as a tree. Trees are written as short text, turned
 * into entries by Tools and turned back by Describe, so that whole structures compare as strings.
 * Compact and Fields do the same for XML and for the members of one tool. Lists of entries hold
 * plain pointers, and the Owned guard frees them when a test ends. The checked model adds check
 * states, which decide what selectedDefinitions copies out.
 */
#include "desktop/definitions/customtooldef.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QVariant>
#include <functional>
#include <memory>

#include "desktop/definitions/customtoolmodel.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/definitions/testutil_definitions.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using DefinitionsTest::Describe;
using DefinitionsTest::Find;
using DefinitionsTest::Str;

// Factory handed to DefinitionsTest::Tree, which calls for one entry per item of the text. Any
// kind other than folder or separator gives a tool, and the caller owns the result.
DefinitionElement* MakeTool(int kind) {
  switch (kind) {
    case DefinitionElement::Folder: return new CustomToolFolder;
    case DefinitionElement::Separator: return new CustomToolSeparator;
    default: return new CustomToolDef;
  }
}

// Items are separated by commas, "-" is a separator and brackets hold the children of a folder:
// "T,F[U],-" is a tool, a folder with one tool, and a separator.
QList<DefinitionElement*> Tools(const QString& text) { return DefinitionsTest::Tree(text, &MakeTool); }

// Frees the entries of a list at the end of a test.
struct Owned {
  // Copies the list of pointers as it is now, so entries added to the source list later are not
  // freed. Two guards over the same entries, or a copy of a guard, would delete them twice.
  explicit Owned(const QList<DefinitionElement*>& list) : entries(list) {}
  ~Owned() { DefinitionUtil::deleteAll(entries); }
  QList<DefinitionElement*> entries;
};

// An element as one line: "Tag(child,child)", "Tag=text", comments as "#c".
QString Compact(const QDomNode& node) {
  // Works down the tree by calling itself for each child. A childless element gives its bare tag,
  // a single text child gives "Tag=text", and text among other children appears in quotes.
  // Attributes are left out, so expectations built on this say nothing about them.
  if (node.isComment()) return QStringLiteral("#c");
  if (node.isText()) return QStringLiteral("'") + node.nodeValue() + "'";
  const QDomElement element = node.toElement();
  const QDomNode first = element.firstChild();
  if (first.isNull()) return element.tagName();
  if (first.isText() && first.nextSibling().isNull()) return element.tagName() + "=" + first.nodeValue();
  QStringList children;
  for (QDomNode child = first; !child.isNull(); child = child.nextSibling()) children << Compact(child);
  return element.tagName() + "(" + children.join(',') + ")";
}

std::string Written(const XMLSerializable& object) {
  QDomDocument document;
  return Str(Compact(object.createXMLNode(document)));
}

// The element parsed from text; the document lives as long as the element.
QDomElement Parse(const char* text) {
  QDomDocument document;
  EXPECT_TRUE(document.setContent(QString::fromUtf8(text))) << text;
  return document.documentElement();
}

// "name|command|arguments|initDir|promptText|" then one letter per set flag:
// c console, x closeOnExit, p prompt, b showBrowse, a addToContext,
// r refresh, i ignoreQXConfig.
std::string Fields(const CustomToolDef& tool) {
  // The letters are added in a fixed order whatever the order of setting, so expected strings must
  // follow it: "cxpbari" is the full set.
  QString flags;
  if (tool.console) flags += 'c';
  if (tool.closeOnExit) flags += 'x';
  if (tool.prompt) flags += 'p';
  if (tool.showBrowse) flags += 'b';
  if (tool.addToContext) flags += 'a';
  if (tool.refresh) flags += 'r';
  if (tool.ignoreQXConfig) flags += 'i';
  return Str(QStringList{tool.name, tool.command, tool.arguments, tool.initDir, tool.promptText, flags}.join('|'));
}

CustomToolDef Reread(const CustomToolDef& tool) {
  QDomDocument document;
  // documentElement finds only an element that is attached to the document, so the node has to be
  // appended first.
  document.appendChild(tool.createXMLNode(document));
  CustomToolDef back;
  // Starts from a fresh tool, so a value that was not written shows its default instead of the old
  // value.
  back.initFromXMLNode(document.documentElement());
  return back;
}

TEST(CustomToolDefTest, WritesOnlyWhatIsSetAndReadsItBack) {
  // Each row changes a tool named "T" with command "c", then gives its XML and what reading that
  // XML returns. Some members depend on another flag: prompt text and browse are written only with
  // prompt, closeOnExit only with console. Set alone they are lost, which is why those rows reread
  // as "T|c||||".
  struct Case {
    const char* what;
    std::function<void(CustomToolDef&)> set;
    const char* written;
    const char* reread;
  } cases[] = {
      {"plain", [](CustomToolDef&) {},
       "CustomToolDef(Definition(Name=T,Command=c))", "T|c||||"},
      {"arguments and start-in",
       [](CustomToolDef& t) {
         t.arguments = "-a %F";
         t.initDir = "/w";
       },
       "CustomToolDef(Definition(Name=T,Command=c,Arguments=-a %F,InitDir=/w))", "T|c|-a %F|/w||"},
      {"prompt text without prompt",
       [](CustomToolDef& t) {
         t.promptText = "Say:";
         t.showBrowse = true;
       },
       "CustomToolDef(Definition(Name=T,Command=c))", "T|c||||"},
      {"prompt without browse",
       [](CustomToolDef& t) {
         t.prompt = true;
         t.promptText = "Say:";
       },
       "CustomToolDef(Definition(Name=T,Command=c),Prompt(PromptText=Say:))", "T|c|||Say:|p"},
      {"prompt, empty text, browse",
       [](CustomToolDef& t) {
         // The prompt text stays empty, but its element is still written, here as a bare
         // PromptText tag.
         t.prompt = true;
         t.showBrowse = true;
       },
       "CustomToolDef(Definition(Name=T,Command=c),Prompt(PromptText,ShowBrowse=true))", "T|c||||pb"},
      {"console staying open", [](CustomToolDef& t) { t.console = true; },
       "CustomToolDef(Definition(Name=T,Command=c),Console(CloseOnExit=false))", "T|c||||c"},
      {"close-on-exit without console", [](CustomToolDef& t) { t.closeOnExit = true; },
       "CustomToolDef(Definition(Name=T,Command=c))", "T|c||||"},
      {"every flag",
       [](CustomToolDef& t) {
         t.console = t.closeOnExit = t.prompt = t.showBrowse = true;
         t.addToContext = t.refresh = t.ignoreQXConfig = true;
       },
       "CustomToolDef(Definition(Name=T,Command=c),Prompt(PromptText,ShowBrowse=true),"
       "Console(CloseOnExit=true),AddToContext=true,Refresh=true,IgnoreQXConfig=true)",
       "T|c||||cxpbari"},
      {"empty name and command",
       [](CustomToolDef& t) {
         // Name and Command are written even when empty, unlike Arguments and InitDir, which
         // appear only when they have text.
         t.name.clear();
         t.command.clear();
       },
       "CustomToolDef(Definition(Name,Command))", "|||||"},
  };
  for (const Case& c : cases) {
    CustomToolDef tool;
    tool.name = "T";
    tool.command = "c";
    // Runs after the two assignments so that a row can also clear the name and command.
    c.set(tool);
    EXPECT_EQ(Written(tool), c.written) << c.what;
    EXPECT_EQ(Fields(Reread(tool)), c.reread) << c.what;
  }
}

TEST(CustomToolDefTest, ReadsDefaultsAndOnlyExactTrue) {
  // The presence of a Console or Prompt element switches that flag on, even when the element is
  // empty. The flags that carry text need exactly "true"; "TRUE", "True" and "1" read as false. Of
  // two Prompt groups the first is used, so the text is "a". Name and Command count only inside
  // Definition.
  struct Case {
    const char* xml;
    const char* fields;
  } cases[] = {
      {"<CustomToolDef><Definition><Name>T</Name><Command>c</Command></Definition></CustomToolDef>",
       "T|c||||"},
      {"<CustomToolDef><Definition><Name>T</Name></Definition><Console/></CustomToolDef>", "T|||||c"},
      {"<CustomToolDef><Console><CloseOnExit>TRUE</CloseOnExit></Console></CustomToolDef>", "|||||c"},
      {"<CustomToolDef><AddToContext>True</AddToContext><Refresh>1</Refresh>"
       "<IgnoreQXConfig>true</IgnoreQXConfig></CustomToolDef>",
       "|||||i"},
      {"<CustomToolDef><Prompt><ShowBrowse>true</ShowBrowse></Prompt></CustomToolDef>", "|||||pb"},
      {"<CustomToolDef><Prompt><PromptText>a</PromptText></Prompt><Prompt><PromptText>b</PromptText>"
       "</Prompt></CustomToolDef>",
       "||||a|p"},
      {"<CustomToolDef><Name>T</Name><Command>c</Command></CustomToolDef>", "|||||"},
  };
  for (const auto& c : cases) {
    // A new tool per row is needed because reading leaves some old values in place.
    CustomToolDef tool;
    tool.initFromXMLNode(Parse(c.xml));
    EXPECT_EQ(Fields(tool), c.fields) << c.xml;
  }
}

TEST(CustomToolDefTest, ReadingWithoutAGroupKeepsItsFields) {
  // Reading into a tool that already has values is a partial update, not a reset. A missing
  // Definition, Prompt or Console leaves its members alone, whereas refresh is set from the
  // element's absence and becomes false.
  CustomToolDef tool;
  tool.name = "keep";
  tool.prompt = true;
  tool.promptText = "p";
  tool.console = true;
  tool.refresh = true;
  tool.initFromXMLNode(Parse("<CustomToolDef/>"));
  // Name, prompt and console groups keep their values; the lone flags do not.
  EXPECT_EQ(Fields(tool), "keep||||p|cp");
}

TEST(CustomToolDefTest, CarriesUnknownContentInReverseAtEverySave) {
  CustomToolDef tool;
  tool.initFromXMLNode(Parse(
      "<CustomToolDef><Definition><Name>T</Name><Command>c</Command></Definition>"
      "<A>1</A><B/><!--c--><Refresh>true</Refresh><Refresh>again</Refresh></CustomToolDef>"));
  // Known members come first in their fixed order. What was not understood follows from last to
  // first: the second Refresh, the comment, B, then A. The first Refresh was used as the flag and
  // so is written as a known member.
  const std::string expected =
      "CustomToolDef(Definition(Name=T,Command=c),Refresh=true,Refresh=again,#c,B,A=1)";
  EXPECT_EQ(Written(tool), expected);
  // Saving must not alter the kept content, or the second text would come out in a different order
  // or with duplicates.
  EXPECT_EQ(Written(tool), expected) << "second save";
  const CustomToolDef copy(tool);
  EXPECT_EQ(Written(copy), expected) << "copy";
  std::unique_ptr<DefinitionElement> clone(tool.clone());
  EXPECT_EQ(Written(*dynamic_cast<CustomToolDef*>(clone.get())), expected) << "clone";
  // The same name and command without any reading before it: there is nothing to carry, so only
  // the Definition is written.
  CustomToolDef fresh;
  fresh.name = "T";
  fresh.command = "c";
  EXPECT_EQ(Written(fresh), "CustomToolDef(Definition(Name=T,Command=c))");
}

TEST(CustomToolDefTest, AFlagClearedAfterReadingStaysCleared) {
  // The kept element still holds the old groups; they must not come back.
  CustomToolDef tool;
  tool.initFromXMLNode(Parse(
      "<CustomToolDef><Definition><Name>T</Name><Command>c</Command></Definition>"
      "<Prompt><PromptText>p</PromptText></Prompt><Console/><AddToContext>true</AddToContext>"
      "<Refresh>true</Refresh><IgnoreQXConfig>true</IgnoreQXConfig></CustomToolDef>"));
  // Makes sure that the flags were really on before they are cleared. "x" and "b" are missing
  // because the XML has neither CloseOnExit nor ShowBrowse.
  ASSERT_EQ(Fields(tool), "T|c|||p|cpari");
  tool.prompt = tool.console = tool.addToContext = tool.refresh = tool.ignoreQXConfig = false;
  // The tool still holds the prompt text "p" in memory, but with prompt off the whole group is
  // left out, so the reread tool has no text either.
  EXPECT_EQ(Written(tool), "CustomToolDef(Definition(Name=T,Command=c))");
  EXPECT_EQ(Fields(Reread(tool)), "T|c||||");

  CustomToolFolder folder;
  folder.initFromXMLNode(Parse("<CustomToolFolder><Name>F</Name><AddToContext>true</AddToContext>"
                               "<CustomToolDefList/></CustomToolFolder>"));
  ASSERT_TRUE(folder.addToContext);
  folder.addToContext = false;
  // The child list is written even when it is empty.
  EXPECT_EQ(Written(folder), "CustomToolFolder(Name=F,CustomToolDefList)");
}

TEST(CustomToolDefTest, ListsReadTheirFamilyOnlyAndFoldersNest) {
  // A list takes tools, folders and separators and skips everything else, such as a BookmarkDef, a
  // comment or loose text. A folder without a child list reads as empty, "F[]". The trailing comma
  // in "F[G[T],-]," comes from the last tool, which has no name. A root element with another tag
  // gives no entries at all.
  struct Case {
    const char* xml;
    const char* tree;
  } cases[] = {
      {"<CustomToolDefList><BookmarkDef><Name>B</Name></BookmarkDef><!--c-->text<Separator/>"
       "</CustomToolDefList>",
       "-"},
      {"<CustomToolDefList><CustomToolFolder><Name>F</Name></CustomToolFolder></CustomToolDefList>",
       "F[]"},
      {"<CustomToolDefList><CustomToolFolder><Name>F</Name><CustomToolDefList><CustomToolFolder>"
       "<Name>G</Name><CustomToolDefList><CustomToolDef><Definition><Name>T</Name></Definition>"
       "</CustomToolDef></CustomToolDefList></CustomToolFolder><Separator/></CustomToolDefList>"
       "</CustomToolFolder><CustomToolDef/></CustomToolDefList>",
       "F[G[T],-],"},
      {"<BookmarkDefList><CustomToolDef/></BookmarkDefList>", ""},
  };
  for (const auto& c : cases) {
    CustomToolDefList list;
    list.initFromXMLNode(Parse(c.xml));
    // Frees what the first reading created; the second reading below creates its own entries and
    // needs its own guard.
    Owned read(list.definitions);
    EXPECT_EQ(Str(Describe(read.entries)), c.tree) << c.xml;
    // What was read writes back to the same tree.
    CustomToolDefList again;
    QDomDocument document;
    again.initFromXMLNode(list.createXMLNode(document));
    Owned reread(again.definitions);
    EXPECT_EQ(Str(Describe(reread.entries)), c.tree) << c.xml;
  }
}

TEST(CustomToolDefTest, FoldersWriteTheirChildrenAndCarryTheRest) {
  CustomToolFolder folder;
  folder.initFromXMLNode(Parse(
      "<CustomToolFolder varName=\"v\"><Z/><Name>F</Name><CustomToolDefList><Separator/>"
      "</CustomToolDefList><CustomToolDefList><Y/></CustomToolDefList></CustomToolFolder>"));
  Owned children(folder.children);
  // Only the first child list is read as children, here one separator. The second one is kept as
  // unknown content.
  EXPECT_EQ(Str(Describe(folder.children)), "-");
  folder.addToContext = true;
  // AddToContext takes its place between the name and the children although it was set after
  // reading. Then the unknown parts follow in reverse: the second list with Y, and Z, which stood
  // first.
  EXPECT_EQ(Written(folder),
            "CustomToolFolder(Name=F,AddToContext=true,CustomToolDefList(Separator),"
            "CustomToolDefList(Y),Z)");
}

TEST(CustomToolDefTest, CopiesAndClonesCarryTheirOwnFields) {
  CustomToolFolder folder("F");
  folder.addToContext = true;
  folder.shortcut = "Ctrl+T";
  folder.children = Tools("A,-");
  Owned children(folder.children);
  CustomToolFolder copy(folder);
  // Both guards delete their own list, which works only because the copy constructor clones the
  // children. Shared pointers would be deleted twice here.
  Owned copied(copy.children);
  EXPECT_TRUE(copy.addToContext);
  EXPECT_EQ(Str(copy.name), "F");
  EXPECT_EQ(Str(copy.shortcut), "Ctrl+T");
  EXPECT_EQ(Str(Describe(copy.children)), "A,-");
  EXPECT_NE(copy.children[0], folder.children[0]) << "children are deep copies";

  // Unlike a tool or a folder, a separator is cloned as a new one: the name, state and flag set
  // here do not carry over, and the check state is back at its default of 2.
  CustomToolSeparator separator;
  separator.name = "s";
  separator.checkState = 0;
  separator.addToContext = true;
  std::unique_ptr<DefinitionElement> clone(separator.clone());
  auto* cloned = dynamic_cast<CustomToolSeparator*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_TRUE(cloned->name.isEmpty());
  EXPECT_EQ(cloned->checkState, 2);
  EXPECT_FALSE(cloned->addToContext);
}

TEST(CustomToolDefTest, ShortcutsAndCheckStatesAreNotStored) {
  QList<DefinitionElement*> entries = Tools("T,F[U],-");
  Owned owned(entries);
  // Covers a tool, a folder and a nested tool, so that a value stored at any of these levels would
  // be noticed.
  for (DefinitionElement* entry : {Find(entries, "T"), Find(entries, "F"), Find(entries, "U")}) {
    entry->shortcut = "Ctrl+K";
    entry->checkState = 0;
  }
  // Separators have no name for Find, so this one is reached by its position: T is 0, F is 1.
  entries[2]->checkState = 1;
  CustomToolDefList list;
  // The list borrows the same pointers that the guard above frees; it gets no copies.
  list.definitions = entries;
  QDomDocument document;
  CustomToolDefList back;
  back.initFromXMLNode(list.createXMLNode(document));
  Owned reread(back.definitions);
  // Stops the test if the tree differs, because the lookups and the index below rely on these
  // entries being there.
  ASSERT_EQ(Str(Describe(back.definitions)), "T,F[U],-");
  for (const DefinitionElement* entry :
       {Find(back.definitions, "T"), Find(back.definitions, "F"), Find(back.definitions, "U"),
        back.definitions[2]}) {
    EXPECT_TRUE(entry->shortcut.isEmpty()) << Str(entry->name);
    // 2 is the state of a new entry, so neither the 0 nor the 1 set above went through the XML.
    EXPECT_EQ(entry->checkState, 2) << Str(entry->name);
  }
}

TEST(CustomToolDefTest, TravelsWholeInAVariant) {
  CustomToolDef tool;
  // Every text is different, so a copy that mixed up two members would show in the joined string.
  tool.name = "n";
  tool.command = "cmd";
  tool.arguments = "args";
  tool.initDir = "dir";
  tool.promptText = "prompt";
  tool.console = tool.closeOnExit = tool.prompt = tool.showBrowse = true;
  tool.addToContext = tool.refresh = tool.ignoreQXConfig = true;
  const QVariant variant = QVariant::fromValue(tool);
  EXPECT_STREQ(variant.typeName(), "CustomToolDef");
  EXPECT_EQ(Fields(variant.value<CustomToolDef>()), "n|cmd|args|dir|prompt|cxpbari");

  CustomToolDef assigned;
  // Assignment to an existing tool is checked apart from the copying that the variant does.
  assigned = variant.value<CustomToolDef>();
  EXPECT_EQ(Fields(assigned), Fields(tool));
}

class CustomToolModuleTest : public SettingsTest::SettingsFolderTest {};

TEST_F(CustomToolModuleTest, TheListComesBackFromItsFile) {
  const QString module = QLatin1String(CUSTOMTOOLMODULE);
  const QString fileName = QLatin1String(CUSTOMTOOLFILENAME);
  // Registered before the first load, so that cleanup happens even if an assertion below ends the
  // test early.
  forgetAtEnd(module);
  ASSERT_TRUE(XMLManager::loadModule(root(), fileName, module, true));
  QList<DefinitionElement*> entries = Tools("T,F[U,-]");
  Owned owned(entries);
  // The cast is valid because MakeTool built the entry named "T" as a tool.
  static_cast<CustomToolDef*>(Find(entries, "T"))->command = "prog";
  // The name given here is the key under which the object is stored; createObject below has to ask
  // for the same one.
  CustomToolDefList list(QStringLiteral("customtooldeflist"));
  list.definitions = entries;
  // serializeObject puts the list into the loaded module, and saveModule then writes the module to
  // its file. Unloading afterwards makes sure that the next load reads that file and not data
  // still in memory.
  ASSERT_TRUE(XMLManager::serializeObject(&list, module));
  ASSERT_TRUE(XMLManager::saveModule(module));
  ASSERT_TRUE(XMLManager::unloadModule(module));

  ASSERT_TRUE(XMLManager::loadModule(root(), fileName, module, true));
  // createObject returns a new object for the caller to own. Its entries are freed by a guard of
  // their own further down.
  std::unique_ptr<XMLSerializable> stored(
      XMLManager::createObject(module, QStringLiteral("customtooldeflist")));
  auto* back = dynamic_cast<CustomToolDefList*>(stored.get());
  ASSERT_NE(back, nullptr);
  Owned reread(back->definitions);
  EXPECT_EQ(Str(Describe(back->definitions)), "T,F[U,-]");
  EXPECT_EQ(Str(static_cast<CustomToolDef*>(Find(back->definitions, "T"))->command), "prog");
  EXPECT_EQ(CMD_EXECUTE_TOOL.bytes(), QByteArray("executeTool"));
}

// Models

QImage Icon(const char* path) { return QPixmap(QLatin1String(path)).toImage(); }
// Compares icons as images because QImage has an equality operator for the pixels and QPixmap does
// not.
QImage Shown(const QAbstractItemModel& model, const QModelIndex& index) {
  return model.data(index, Qt::DecorationRole).value<QPixmap>().toImage();
}

TEST(CustomToolModelTest, AnEmptyListShowsTheTopFolderOnly) {
  CheckedCustomToolModel model({});
  // Watches the model for its whole life and checks the model's structure and signals; in this
  // mode a violation is reported as a warning.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex top = model.index(0, 0);
  EXPECT_EQ(Str(model.data(top).toString()), "Custom Tools");
  EXPECT_EQ(model.rowCount(top), 0);
  // Two missing images would compare equal as null images, so the resource itself is checked
  // first.
  EXPECT_FALSE(Icon(":/not_in_client_folder.png").isNull());
  EXPECT_EQ(Shown(model, top), Icon(":/not_in_client_folder.png"));
  EXPECT_TRUE(model.selectedDefinitions().isEmpty());
}

TEST(CustomToolModelTest, EachKindHasItsIcon) {
  CustomToolModel model(Tools("T,F[],-"));
  const QModelIndex top = model.index(0, 0);
  // The rows follow the text given to Tools: 0 is the tool, 1 the empty folder and 2 the
  // separator.
  const struct {
    int row;
    const char* icon;
  } cases[] = {{0, ":/hammer.png"}, {1, ":/not_in_client_folder.png"}, {2, ":/separator.png"}};
  for (const auto& c : cases) {
    EXPECT_FALSE(Icon(c.icon).isNull()) << c.icon;
    EXPECT_EQ(Shown(model, model.index(c.row, 0, top)), Icon(c.icon)) << c.icon;
  }
  // If these two images were the same, the comparisons in the loop could not tell the kinds apart.
  EXPECT_NE(Icon(":/hammer.png"), Icon(":/separator.png"));
  for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::CheckStateRole),
                   int(DefinitionModel::DefinitionRole)})
    EXPECT_FALSE(model.data(QModelIndex(), role).isValid()) << role;
}

// The check states of the tree in Describe's form, e.g. "T2,F0[U0]".
QString States(const QList<DefinitionElement*>& entries) {
  QStringList parts;
  for (const DefinitionElement* entry : entries) {
    // A separator has no name and is shown as "-", followed by its state like the others: "-2" is
    // a checked separator, not a negative number.
    QString part = (entry->youAre() == DefinitionElement::Separator ? QStringLiteral("-") : entry->name) +
                   QString::number(entry->checkState);
    if (entry->youAre() == DefinitionElement::Folder)
      part += "[" + States(static_cast<const DefinitionFolder*>(entry)->children) + "]";
    parts << part;
  }
  return parts.join(',');
}

// Searches the whole tree from the first row and stops at the first exact hit, so names have to be
// unique within a test. No hit gives an invalid index, and callers that need one assert on it.
QModelIndex IndexOf(const DefinitionModel& model, const QString& name) {
  const QModelIndexList found = model.match(model.index(0, 0), Qt::DisplayRole, name, 1,
                                            Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? QModelIndex() : found.first();
}

TEST(CheckedCustomToolModelTest, ChecksFollowTheTree) {
  struct Step {
    const char* name;  // or a path "T/1/1"
    int state;
  };
  // A folder passes its new state down to everything in it. Checking C also checks its ancestors G
  // and F but leaves B alone, so F is selected with G only. Unchecking children does not touch the
  // folder, which stays selected and empty, "F[]". Partial state 1 climbs to the ancestors, and
  // since only entries in state 2 are selected, F drops out together with B, although B itself is
  // still 2.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* states;
    const char* selected;
  } cases[] = {
      {"fresh", {}, "A2,F2[B2,-2,G2[C2]],D2", "A,F[B,-,G[C]],D"},
      {"uncheck a folder", {{"F", 0}}, "A2,F0[B0,-0,G0[C0]],D2", "A,D"},
      {"check one tool in an unchecked folder", {{"F", 0}, {"C", 2}},
       "A2,F2[B0,-0,G2[C2]],D2", "A,F[G[C]],D"},
      {"uncheck every child", {{"B", 0}, {"T/1/1", 0}, {"G", 0}}, "A2,F2[B0,-0,G0[C0]],D2",
       "A,F[],D"},
      {"partial state on a tool", {{"C", 1}}, "A2,F1[B2,-2,G1[C1]],D2", "A,D"},
      {"uncheck the top folder", {{"Custom Tools", 0}}, "A0,F0[B0,-0,G0[C0]],D0", ""},
  };
  for (const Case& c : cases) {
    CheckedCustomToolModel model(Tools("A,F[B,-,G[C]],D"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    for (const Step& step : c.steps) {
      // A name, or a path for the separators, which have none.
      const QString name = QLatin1String(step.name);
      // In "T/1/1" the T stands for the top and the numbers are rows: row 1 is F, and row 1 inside
      // F is its separator.
      const QModelIndex index =
          name.startsWith("T/") ? DefinitionsTest::At(model, name) : IndexOf(model, name);
      ASSERT_TRUE(index.isValid()) << c.what << ": " << step.name;
      EXPECT_TRUE(model.setData(index, step.state, Qt::CheckStateRole)) << c.what;
      EXPECT_EQ(model.data(index, Qt::CheckStateRole).toInt(), step.state) << c.what;
    }
    EXPECT_EQ(Str(States(model.top()->children)), c.states) << c.what;
    // The selection consists of copies made for the caller, so a guard has to free them while the
    // model keeps its own entries.
    Owned selected(model.selectedDefinitions());
    EXPECT_EQ(Str(Describe(selected.entries)), c.selected) << c.what;
  }
}

TEST(CheckedCustomToolModelTest, PartialStateReachesTheRootsAndSignalsALayoutChange) {
  // QSignalSpy can record arguments only of types known to the meta-type system, so both argument
  // types of the layout signals are registered before the spies are made.
  qRegisterMetaType<QList<QPersistentModelIndex>>();
  qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
  CheckedCustomToolModel model(Tools("F[T]"));
  QSignalSpy aboutToChange(&model, &QAbstractItemModel::layoutAboutToBeChanged);
  QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
  QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
  const QModelIndex tool = IndexOf(model, "T");
  ASSERT_TRUE(model.setData(tool, 1, Qt::CheckStateRole));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), 1) << "top folder";
  EXPECT_EQ(model.top()->checkState, 1);
  // A partial state changes a whole chain of ancestors and is announced as one layout change, with
  // the "about to" signal paired to it and no dataChanged.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(aboutToChange.count(), changed.count());
  EXPECT_EQ(data.count(), 0);

  ASSERT_TRUE(model.setData(tool, 0, Qt::CheckStateRole));
  ASSERT_EQ(data.count(), 1);
  // Unchecking a single tool affects one index, so one dataChanged naming that index is enough.
  EXPECT_EQ(data.at(0).at(0).toModelIndex(), tool);
  EXPECT_EQ(model.top()->checkState, 1) << "unchecking leaves the ancestors";
}

TEST(CheckedCustomToolModelTest, SelectionsAreNewEntriesTheCallerOwns) {
  CheckedCustomToolModel model(Tools("T,-,F[U]"));
  // Changes the model's own entries directly, so the copies can be checked for each value that
  // should or should not follow.
  auto* tool = static_cast<CustomToolDef*>(Find(model.top()->children, "T"));
  tool->command = "prog";
  tool->console = true;
  tool->shortcut = "Ctrl+1";
  static_cast<CustomToolFolder*>(Find(model.top()->children, "F"))->addToContext = true;
  Find(model.top()->children, "F")->shortcut = "Ctrl+2";
  {
    Owned selected(model.selectedDefinitions());
    ASSERT_EQ(Str(Describe(selected.entries)), "T,-,F[U]");
    // The same structure could also come from handing out the model's own pointers; this rules
    // that out.
    for (DefinitionElement* entry : selected.entries)
      EXPECT_FALSE(DefinitionsTest::Contains(model.top()->children, entry));
    const auto* copy = dynamic_cast<CustomToolDef*>(selected.entries[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Fields(*copy), "T|prog||||c");
    // A tool keeps its shortcut in the selection. The folder further down does not: its copy has
    // the flag and the children but an empty shortcut.
    EXPECT_EQ(Str(copy->shortcut), "Ctrl+1");
    EXPECT_NE(dynamic_cast<CustomToolSeparator*>(selected.entries[1]), nullptr);
    const auto* folder = dynamic_cast<CustomToolFolder*>(selected.entries[2]);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->addToContext);
    EXPECT_TRUE(folder->shortcut.isEmpty());
    EXPECT_EQ(folder->checkState, 2);
  }
  // The model's own entries are intact after the copies went.
  EXPECT_EQ(Str(Describe(model.top()->children)), "T,-,F[U]");
  EXPECT_EQ(Str(tool->command), "prog");
}

TEST(CheckedCustomToolModelTest, OtherRolesChangeNothing) {
  CheckedCustomToolModel model(Tools("T"));
  const QModelIndex tool = IndexOf(model, "T");
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  for (int role : {int(Qt::EditRole), int(Qt::DisplayRole), int(Qt::DecorationRole)})
    EXPECT_FALSE(model.setData(tool, 0, role)) << role;
  // The value 0 passed above would mean unchecked; the state is still 2 and the text still "T", so
  // it was not stored under another role either.
  EXPECT_EQ(model.data(tool, Qt::CheckStateRole).toInt(), 2);
  EXPECT_EQ(Str(model.data(tool).toString()), "T");
  EXPECT_EQ(changed.count(), 0);
}

}  // namespace
