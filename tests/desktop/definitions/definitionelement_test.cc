/*
 * Checks the helpers that flatten, copy and delete lists of definition entries, and the reading
 * and writing of query definition lists as XML. Trees are mostly spelled as text: in F[A,-,G[B]] a
 * comma parts siblings, brackets hold a folder's children and - is a separator. Tree builds such a
 * tree and Describe turns one back into text for comparing. The lists hold plain pointers and do
 * not free their entries, so a test that allocates entries calls deleteAll itself.
 */
#include "desktop/definitions/definitionelement.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include "desktop/definitions/querydef.h"
#include "desktop/settings/xmlutil.h"
#include "tests/desktop/definitions/testutil_definitions.h"

namespace {

using DefinitionsTest::ChildNames;
using DefinitionsTest::Describe;
using DefinitionsTest::Find;
using DefinitionsTest::Str;
using DefinitionsTest::Tree;

// Entries that count how many of them are alive.
int live = 0;
// The count goes up once the base is built and down when destruction starts. The override needs a
// virtual destructor in Base, which is also what lets a delete through DefinitionElement* reach
// it.
template <class Base>
class Counted : public Base {
 public:
  template <typename... Args>
  explicit Counted(Args... args) : Base(args...) { ++live; }
  ~Counted() override { --live; }
};

// Builds A,F1[B,-,F2[C]],D, which is seven entries with the folders and the separator. Flattening
// walks it depth first and keeps just the definitions, giving A,B,C,D. deleteAll goes down into
// the folders too, so the count drops from 7 to 0.
TEST(DefinitionTreeTest, FlattenGivesTheDefinitionsAndDeleteAllFreesEveryEntry) {
  live = 0;
  auto* f2 = new Counted<QueryFolder>(QStringLiteral("F2"));
  f2->children << new Counted<QueryDef>(QStringLiteral("C"), Query());
  auto* f1 = new Counted<QueryFolder>(QStringLiteral("F1"));
  f1->children << new Counted<QueryDef>(QStringLiteral("B"), Query()) << new Counted<QuerySeparator>()
               << f2;
  const QList<DefinitionElement*> top = {new Counted<QueryDef>(QStringLiteral("A"), Query()), f1,
                                         new Counted<QueryDef>(QStringLiteral("D"), Query())};
  ASSERT_EQ(live, 7);

  QList<DefinitionElement*> flat = {top[0]};  // the target is not cleared
  DefinitionUtil::flattenedDefinitionList(top, flat);
  // top[0] stands here twice: once as the entry already in flat, once as the first one the walk
  // appends.
  const QList<DefinitionElement*> expected = {top[0], top[0], f1->children[0], f2->children[0], top[2]};
  EXPECT_EQ(flat, expected);

  DefinitionUtil::deleteAll(top);
  EXPECT_EQ(live, 0);
}

TEST(DefinitionTreeTest, ACopiedFolderOwnsANewTree) {
  QList<DefinitionElement*> source = Tree("F[A,-,G[B]]");
  Find(source, "A")->shortcut = QStringLiteral("Ctrl+A");
  // A value other than the 2 that A still has below, so a copy that reset the state would show.
  Find(source, "B")->checkState = 0;
  source[0]->shortcut = QStringLiteral("Ctrl+F");

  QList<DefinitionElement*> copy;
  DefinitionUtil::copyDefinitionList(source, copy);
  ASSERT_EQ(copy.size(), 1);
  ASSERT_NE(copy[0], source[0]);
  EXPECT_NE(dynamic_cast<QueryFolder*>(copy[0]), nullptr);
  EXPECT_NE(Find(copy, "A"), Find(source, "A"));
  EXPECT_NE(Find(copy, "G"), Find(source, "G"));
  EXPECT_NE(Find(copy, "B"), Find(source, "B"));
  // The source is freed before the copy is read, so a child shared by both trees would be a
  // dangling pointer in the checks below.
  DefinitionUtil::deleteAll(source);

  EXPECT_EQ(Str(Describe(copy)), "F[A,-,G[B]]");
  EXPECT_EQ(copy[0]->shortcut, QStringLiteral("Ctrl+F"));
  EXPECT_EQ(Find(copy, "A")->shortcut, QStringLiteral("Ctrl+A"));
  EXPECT_EQ(Find(copy, "A")->checkState, 2);
  EXPECT_EQ(Find(copy, "B")->checkState, 0);
  DefinitionUtil::deleteAll(copy);
}

// The caller owns the document that the returned element belongs to. ASSERT_TRUE only works in
// functions returning void, so a parse error is recorded as a failure and the test goes on.
QDomElement Parsed(QDomDocument& document, const char* xml) {
  EXPECT_TRUE(document.setContent(QByteArray(xml))) << xml;
  return document.documentElement();
}

// Comments, text and elements of other kinds between the entries are passed over. A folder reads
// only its first nested list, so C is dropped and F[B] remains. A folder without a list comes out
// empty, and a QueryDef without a Name gets an empty name, hence nothing after the comma in
// "F[],". A list under another tag yields no entries.
TEST(DefinitionXMLTest, AListReadsItsOwnEntriesOnly) {
  const struct {
    const char* xml;
    const char* tree;
  } cases[] = {
      {"<QueryDefList><QueryDef><Name>A</Name></QueryDef><!-- note --><Bookmark/>text"
       "<Separator/></QueryDefList>",
       "A,-"},
      {"<QueryDefList><QueryFolder><Name>F</Name><QueryDefList><QueryDef><Name>B</Name></QueryDef>"
       "</QueryDefList><QueryDefList><QueryDef><Name>C</Name></QueryDef></QueryDefList></QueryFolder>"
       "</QueryDefList>",
       "F[B]"},
      {"<QueryDefList><QueryFolder><Name>F</Name></QueryFolder><QueryDef/></QueryDefList>", "F[],"},
      {"<BookmarkDefList><QueryDef><Name>A</Name></QueryDef></BookmarkDefList>", ""},
  };
  for (const auto& c : cases) {
    QDomDocument document;
    QueryDefList list;
    list.initFromXMLNode(Parsed(document, c.xml));
    EXPECT_EQ(Str(Describe(list.definitions)), c.tree) << c.xml;
    DefinitionUtil::deleteAll(list.definitions);
  }
}

// The children an entry writes itself come first, then the kept ones from last to first: A, Name,
// B, Query is saved as Name, Query, B, A. Comments are kept like elements, but the varName
// attribute is not.
TEST(DefinitionXMLTest, ChildrenItDoesNotWriteAreCarriedOverLastFirst) {
  const struct {
    const char* xml;
    QStringList written;
  } cases[] = {
      {"<QueryDef><A/><Name>N</Name><B/><Query><type>null</type></Query></QueryDef>",
       {"Name", "Query", "B", "A"}},
      // Only the first element of a written name was read; a second one is kept.
      {"<QueryDef varName=\"v\"><Name>N</Name><Name>M</Name><!--c--></QueryDef>",
       {"Name", "Query", "#comment", "Name"}},
      {"<QueryFolder><Name>F</Name><X/><QueryDefList/><QueryDefList/><Y/></QueryFolder>",
       {"Name", "QueryDefList", "Y", "QueryDefList", "X"}},
  };
  for (const auto& c : cases) {
    QDomDocument source;
    const QByteArray xml = QByteArray("<QueryDefList>") + c.xml + "</QueryDefList>";
    QueryDefList list;
    list.initFromXMLNode(Parsed(source, xml.constData()));
    ASSERT_EQ(list.definitions.size(), 1) << c.xml;
    const auto* entry = dynamic_cast<const XMLSerializable*>(list.definitions[0]);
    // Every later save carries the same nodes again.
    for (int save = 0; save < 2; ++save) {
      // Each save gets a new document, so the kept nodes in the second one can only come from the
      // entry; a save that used them up would fail there.
      QDomDocument out;
      const QDomElement written = entry->createXMLNode(out);
      EXPECT_EQ(ChildNames(written), c.written) << c.xml << " save " << save;
      EXPECT_FALSE(written.hasAttribute(QStringLiteral("varName")));
    }
    DefinitionUtil::deleteAll(list.definitions);
  }
}

// The shortcut and check state set on the folder must leave no trace in its XML. Only the outer
// list has a varName, as the nested one is written without a name.
TEST(DefinitionXMLTest, AFolderWritesItsNameAndItsNestedListOnly) {
  QList<DefinitionElement*> tree = Tree("F[A,-]");
  tree[0]->shortcut = QStringLiteral("Ctrl+F");
  tree[0]->checkState = 0;
  QueryDefList list(QStringLiteral("querydeflist"));
  list.definitions = tree;
  QDomDocument document;
  const QDomElement top = list.createXMLNode(document);
  EXPECT_EQ(top.tagName(), QStringLiteral("QueryDefList"));
  EXPECT_EQ(top.attribute(QStringLiteral("varName")), QStringLiteral("querydeflist"));
  ASSERT_EQ(ChildNames(top), QStringList{"QueryFolder"});
  const QDomElement folder = top.firstChildElement();
  EXPECT_EQ(ChildNames(folder), (QStringList{"Name", "QueryDefList"}));
  EXPECT_EQ(folder.firstChildElement().text(), QStringLiteral("F"));
  EXPECT_FALSE(folder.hasAttributes());
  const QDomElement nested = folder.lastChildElement();
  EXPECT_FALSE(nested.hasAttribute(QStringLiteral("varName")));
  EXPECT_EQ(ChildNames(nested), (QStringList{"QueryDef", "Separator"}));
  EXPECT_FALSE(nested.lastChildElement().hasChildNodes());
  DefinitionUtil::deleteAll(tree);
}

TEST(DefinitionXMLTest, EntriesOfNoKnownKindAreNotWritten) {
  class Stray : public DefinitionElement {
   public:
    DefinitionElement* clone() const override { return new Stray; }
  };
  Stray stray;
  DefinitionFolder plain(QStringLiteral("not of the family"));
  QueryDef known(QStringLiteral("A"), Query());
  QueryDefList list;
  // Pointers to stack objects work here because the list does not delete its entries. The known
  // entry sits in the middle to show that an unknown one is skipped without ending the walk; a
  // folder that is no QueryFolder counts as unknown.
  list.definitions = {&stray, &known, &plain};
  QDomDocument document;
  EXPECT_EQ(ChildNames(list.createXMLNode(document)), QStringList{"QueryDef"});
}

}  // namespace
