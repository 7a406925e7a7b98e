// View lines through the mapping table, joins written back as view text,
// and the client-view questions against a workspace in a temporary folder.

#include "desktop/op/map.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "desktop/op/clientview.h"
#include "desktop/op/formhandler.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using namespace Op;

// A line needs two words to enter the table, so "single" is dropped without an error and three
// entries remain.
TEST(MapTest, InsertWritesSidesAndTranslates) {
  Map m(true);
  m.insert(QStringList{"//depot/a/... //ws/a/...", "-//depot/a/b/... //ws/a/b/...", "single",
                       "\"//depot/my dir/...\" //ws/my/..."});
  // A side with a blank comes back in quotes and one without does not. The minus sign appears on
  // the left side alone.
  EXPECT_EQ(m.left(), QStringList({"//depot/a/...", "-//depot/a/b/...", "\"//depot/my dir/...\""}));
  EXPECT_EQ(m.right(), QStringList({"//ws/a/...", "//ws/a/b/...", "//ws/my/..."}));
  EXPECT_FALSE(m.hasOverlays());
  // Starts with a text of its own, so the checks below can tell a written result from an untouched
  // one.
  QString out = "x";
  EXPECT_TRUE(m.translate("//depot/a/c.txt", out, MapDirLeftToRight));
  EXPECT_EQ(out, "//ws/a/c.txt");
  EXPECT_TRUE(m.translate("//ws/my/f", out, MapDirRightToLeft));
  EXPECT_EQ(out, "//depot/my dir/f");
  // The first line matches this path too, but the exclusion comes later in the view and wins. A
  // failed translation also empties the output instead of leaving the previous path in it.
  EXPECT_FALSE(m.translate("//depot/a/b/c.txt", out, MapDirLeftToRight));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(m.translate("//other/x", out, MapDirLeftToRight));
  m.clear();
  EXPECT_TRUE(m.left().isEmpty());
}

// A join puts overlay lines first and in reverse order, o2 before o1, followed by the other lines
// in their view order.
TEST(MapTest, JoinsPutOverlaysFirstAndQuoteSigns) {
  Map view(true);
  view.insert(QStringList{"//depot/a/... //ws/a/...", "\"-//depot/a/x y/...\" \"//ws/a/x y/...\"",
                          "+//depot/o1/... //ws/a/o1/...", "+//depot/o2/... //ws/a/o2/..."});
  EXPECT_TRUE(view.hasOverlays());
  // The sign stood inside the quotes in the input, yet the side is written with the sign in front
  // of them. The joined view text further down has it inside again, so the two forms must not be
  // compared directly.
  EXPECT_EQ(view.left()[1], "-\"//depot/a/x y/...\"");
  Map ws(true);
  // Maps the workspace onto itself, so the join leaves the paths alone and the order, signs and
  // quotes can be seen by themselves.
  ws.insert(QStringList{"//ws/... //ws/..."});
  bool overlays = false;
  EXPECT_EQ(view.join(ws, Map::IncludeExclusions, &overlays),
            QStringList({"+//depot/o2/... //ws/a/o2/...", "+//depot/o1/... //ws/a/o1/...",
                         "//depot/a/... //ws/a/...", "\"-//depot/a/x y/...\" \"//ws/a/x y/...\""}));
  EXPECT_TRUE(overlays);
  // The left sides come without signs or quotes here. Skipping exclusions leaves three of the four
  // lines.
  EXPECT_EQ(view.leftJoin(ws, Map::SkipExclusions),
            QStringList({"//depot/o2/...", "//depot/o1/...", "//depot/a/..."}));
  EXPECT_EQ(view.leftJoin(ws, Map::IncludeExclusions).size(), 4);

  Map plain(true);
  plain.insert(QStringList{"//depot/a/... //ws/a/..."});
  // Set to true beforehand, so the check fails if the join leaves the flag alone when there are no
  // overlays.
  overlays = true;
  plain.join(ws, Map::IncludeExclusions, &overlays);
  EXPECT_FALSE(overlays);

  // The result is a sum of bits: 1 if the path meets the left side, 2 if it meets the right.
  // "//..." covers both and gives 3.
  struct Dir {
    const char* path;
    int dir;
  } dirs[] = {{"//depot/a/...", 1}, {"//ws/a/...", 2}, {"//elsewhere/...", 0}, {"//...", 3}};
  for (const Dir& d : dirs) EXPECT_EQ(plain.checkMappingDir(d.path), d.dir) << d.path;
}

class ClientViewMapTest : public ::testing::Test {
 protected:
  // Sets up one view with the cases that interact: an exclusion, a later line that takes over the
  // client folder rel, and an overlay that shares //ws/main with the first line.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The temporary folder may be reached through a symbolic link. Resolving it first keeps the
    // root comparable with the local paths the tests build from it.
    root = QDir(tmp.path()).canonicalPath();
    view = ClientView("ws", root, {},
                      {"//depot/main/... //ws/main/...", "-//depot/main/secret/... //ws/main/secret/...",
                       "//depot/rel/... //ws/main/rel/...", "+//depot/over/... //ws/main/..."});
  }
  // Owns the folder and deletes it on destruction, so it has to live as long as the test.
  QTemporaryDir tmp;
  QString root;
  ClientView view;
};

TEST_F(ClientViewMapTest, AnotherViewIsMappedThroughItsOwnLines) {
  const ClientView other("ws2", root, {}, {"//depot/main/... //ws2/src/..."});
  // The two views are asked in turn, and twice, so a mapping table kept from the previous question
  // would show up as a wrong path. The second view has no exclusion, which is why secret/k is
  // mapped there.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Map::MapFileDepotToClient("//depot/main/a.c", view, true), "//ws/main/a.c");
    EXPECT_EQ(Map::MapFileDepotToClient("//depot/main/a.c", other, true), "//ws2/src/a.c");
    EXPECT_EQ(Map::MapFileDepotToClient("//depot/main/secret/k", other, true), "//ws2/src/secret/k");
  }
}

TEST_F(ClientViewMapTest, FilesAndFoldersBothWays) {
  EXPECT_EQ(Map::MapFileDepotToClient("//depot/main/a.c", view, true), "//ws/main/a.c");
  EXPECT_EQ(Map::MapFileDepotToLocal("//depot/main/a.c", view, true), root + "/main/a.c");
  // @ and # are part of the file name here and pass through without escapes, not as a revision.
  EXPECT_EQ(Map::MapFileDepotToClient("//depot/main/x@1#2.c", view, true), "//ws/main/x@1#2.c");
  // An excluded file and one outside the view give the same answer, a null text, so a caller can't
  // tell the two apart.
  EXPECT_TRUE(Map::MapFileDepotToClient("//depot/main/secret/k", view, true).isNull());
  EXPECT_TRUE(Map::MapFileDepotToClient("//other/a", view, true).isNull());
  EXPECT_TRUE(Map::MapFileDepotToLocal("//other/a", view, true).isNull());

  // One client file can belong to several depot files because of the overlay, whose path is listed
  // first. The plain line for main is missing from the result, as the later rel line has taken
  // over that folder.
  EXPECT_EQ(Map::MapFileClientToDepot("//ws/main/rel/f", view, true),
            QStringList({"//depot/over/rel/f", "//depot/rel/f"}));
  EXPECT_EQ(Map::MapFileLocalToDepot(root + "/main/b.c", view, true),
            QStringList({"//depot/over/b.c", "//depot/main/b.c"}));
  // Names with the server's special characters reach their depot file.
  EXPECT_EQ(Map::MapFileLocalToDepot(root + "/main/v@2#1%*.c", view, true),
            QStringList({"//depot/over/v@2#1%*.c", "//depot/main/v@2#1%*.c"}));
  // The exclusion hides the file of main, but the overlay line comes after it and still maps the
  // path, so one depot file is left.
  EXPECT_TRUE(Map::MapFileLocalToDepot(root + "/main/secret/k", view, true).size() == 1);

  EXPECT_EQ(Map::MapDirectoryDepotToClient("//depot/main", view, true), "//ws/main");
  // A trailing slash makes no difference, and the result has none.
  EXPECT_EQ(Map::MapDirectoryDepotToClient("//depot/main/", view, true), "//ws/main");
  EXPECT_EQ(Map::MapDirectoryDepotToLocal("//depot/main/sub", view, true), root + "/main/sub");
  EXPECT_EQ(Map::MapDirectoryDepotToClient("//nowhere", view, true), "");
  EXPECT_EQ(Map::MapDirectoryLocalToDepot(root + "/main/rel", view, true),
            QStringList({"//depot/over/rel", "//depot/rel"}));
  EXPECT_EQ(Map::MapDirectoryClientToDepot("//ws/main/rel/", view, true),
            QStringList({"//depot/over/rel", "//depot/rel"}));

  // The path may be given in depot, client or local form, and the form is recognised from the path
  // itself. A local path inside the root but outside main is not mapped.
  struct Mapped {
    QString path;
    bool in;
  } cases[] = {{"//depot/main/x", true},   {"//ws/main/x", true},
               {"//depot/else/x", false},  {root + "/main/x", true},
               {root + "/outside/x", false}, {"/not/a/root/...", true}};
  for (const Mapped& c : cases) EXPECT_EQ(Map::IsMapped(c.path, view, true), c.in) << c.path.toStdString();
}

TEST(MapUtilTest, DepotLinesAndLineTypes) {
  // Slashes that are already there are not doubled, so the call can be repeated on its own result.
  EXPECT_EQ(MapUtil::EnsureDepotSlashes("depot"), "//depot/");
  EXPECT_EQ(MapUtil::EnsureDepotSlashes("//depot/"), "//depot/");
  struct Line {
    const char* line;
    const char* depot;
    Qt::CaseSensitivity cs;
    bool has;
  } lines[] = {
      {"-//depot/x/... //ws/x/...", "depot", Qt::CaseSensitive, true},
      {"//depot2/x/... //ws/x/...", "depot", Qt::CaseSensitive, false},
      {"\"-//depot/x y/...\" //ws/x/...", "depot", Qt::CaseSensitive, true},
      {"-\"//depot/x y/...\" //ws/x/...", "depot", Qt::CaseSensitive, true},
      {"//DEPOT/x/... //ws/x/...", "depot", Qt::CaseInsensitive, true},
      {"//DEPOT/x/... //ws/x/...", "depot", Qt::CaseSensitive, false},
      {"//ws/x/... //depot/x/...", "depot", Qt::CaseSensitive, false},
  };
  // The three forms must agree on every row: the plain function, X with the depot fixed and the
  // line passed in, and Y the other way round. The depot name has to match as a whole, so depot2
  // is not depot, and it counts on the left side only. The sign may stand inside or outside the
  // quotes.
  for (const Line& l : lines) {
    EXPECT_EQ(MapUtil::LineContainsDepot(l.line, l.depot, l.cs), l.has) << l.line;
    EXPECT_EQ(MapUtil::LineContainsDepotX(l.depot, l.cs)(l.line), l.has) << l.line;
    EXPECT_EQ(MapUtil::LineContainsDepotY(l.line, l.cs)(l.depot), l.has) << l.line;
  }
  // Type 1 is an overlay, 2 an exclusion and 0 a plain line. Leading blanks and an opening quote
  // are skipped before the sign is read, but a sign with nothing after it is a plain line.
  struct Type {
    const char* line;
    int type;
  } types[] = {{"+//depot/x/...", 1}, {"\"-//depot/x/...\"", 2}, {"//depot/x/...", 0}, {"-", 0},
               {"  +//d/... //w/...", 1}};
  for (const Type& t : types) EXPECT_EQ(MapUtil::ToMapLineType(t.line), t.type) << t.line;

  EXPECT_EQ(FormHandler::SplitWords("  a \"b c\"  d"), QStringList({"a", "b c", "d"}));
  // At most ten words are returned: the eleventh is dropped without notice.
  EXPECT_EQ(FormHandler::SplitWords("1 2 3 4 5 6 7 8 9 10 11").size(), 10);
  // An unclosed quote ends the words before it.
  EXPECT_EQ(FormHandler::SplitWords("a \"open"), QStringList({"a"}));
  // A pair of quotes with nothing between them counts as a word, so an empty value keeps its
  // position.
  EXPECT_EQ(FormHandler::SplitWords("a \"\" b"), QStringList({"a", "", "b"}));
}

}  // namespace
