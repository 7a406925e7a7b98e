// View entries on the test store: splitting a client side, the depot and
// client texts and the line they make for each spec type, the workspace
// rename, the comparisons that place a new line, and a kept line's rename.

#include <gtest/gtest.h>

#include "desktop/obj/viewentry.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::ViewEntry;

namespace {

// Builds view entries on one store. The entries receive the store's stash as a raw pointer, so
// each test declares this object first and the store outlives the entries.
struct Entries {
  Ptr<ViewEntry> make(const QString& dir, ViewEntry::Type type, ViewEntry::State state,
                      const QString& depotExpression = QString(), const QString& client = QString()) {
    Ptr<ViewEntry> e(new ViewEntry(store.stash->createDirectory(dir), store.stash.get(), type, state));
    // A null text means the setter is not called at all, which keeps an entry without that side
    // distinct from one given an empty side.
    if (!depotExpression.isNull()) e->setDepotExpression(depotExpression);
    if (!client.isNull()) e->setClientExpression(client);
    return e;
  }
  Obj::Testing::FormStore store;
};

// The split looks for the first wildcard (*, ... or %%1) and cuts at the last slash before it. In
// //ws1/a*b/c the star comes first and the slash before it follows ws1, so the base is //ws1 and
// the expression /a*b/c. The expression keeps its leading slash, so joining the two parts gives
// the side back. A file side has no wildcard and is cut at its last slash.
TEST(ViewEntryTest, AClientSideSplitsAtTheLastSlashBeforeItsFirstWildcard) {
  Entries t;
  const struct {
    ViewEntry::Type type;
    const char* side;
    QString base;  // null: no base
    const char* expression;
  } cases[] = {
      {ViewEntry::DirectoryType, "//ws1/...", "//ws1", "/..."},
      {ViewEntry::ExpressionType, "//ws1/a*b/c", "//ws1", "/a*b/c"},
      {ViewEntry::ExpressionType, "//ws1/src/.../*.c", "//ws1/src", "/.../*.c"},
      {ViewEntry::ExpressionType, "//ws1/x/%%1.c", "//ws1/x", "/%%1.c"},
      {ViewEntry::DirectoryType, "plain", QString(), "plain"},
      // A file side is stored plain in both parts; others keep the
      // expression as typed.
      {ViewEntry::FileType, "//ws1/a%40b/x%23y.c", "//ws1/a@b", "/x#y.c"},
      {ViewEntry::ExpressionType, "//ws1/a%40b/x%23*", "//ws1/a@b", "/x%23*"},
  };
  for (const auto& c : cases) {
    const Ptr<ViewEntry> e = t.make("//depot/a", c.type, ViewEntry::Included, QString(), c.side);
    EXPECT_EQ(e->clientBasePath(), c.base) << c.side;
    // QString compares a null and an empty string as equal, so the check above cannot tell a
    // missing base from an empty one.
    EXPECT_EQ(e->clientBasePath().isNull(), c.base.isNull()) << c.side;
    EXPECT_EQ(e->clientExpression(), c.expression) << c.side;
    // Written back escaped, the side is what was read.
    EXPECT_EQ(e->clientText(true, true), c.side) << c.side;
  }
  // With no base, the text is the expression alone, with no slash put in front.
  EXPECT_EQ(t.make("//depot/a", ViewEntry::DirectoryType, ViewEntry::Included, QString(), "plain")->clientText(true, false),
            "plain");
}

TEST(ViewEntryTest, DepotTextClientTextAndTheLineOfEachSpecType) {
  Entries t;
  const struct {
    const char* dir;
    ViewEntry::Type type;
    ViewEntry::State state;
    // Null for types that need no expression; the setter is then skipped.
    const char* expression;
    const char* withPath;     // depotText(true, true)
    const char* withoutPath;  // depotText(false, true)
  } cases[] = {
      {"//depot/main", ViewEntry::DirectoryType, ViewEntry::Excluded, nullptr, "-//depot/main/...", "main"},
      {"//depot/main", ViewEntry::DirectoryType, ViewEntry::Overlay, nullptr, "+//depot/main/...", "main"},
      {"//depot/main", ViewEntry::FileType, ViewEntry::Overlay, "x%40y.c", "+//depot/main/x%40y.c", "x%40y.c"},
      {"//depot/a@b", ViewEntry::FileType, ViewEntry::Included, "c", "//depot/a%40b/c", "c"},
      {"//depot/main", ViewEntry::AllFilesType, ViewEntry::Excluded, nullptr, "-//depot/main/*", "*"},
      {"//depot/main", ViewEntry::ExtensionType, ViewEntry::Included, "*.c", "//depot/main/*.c", "*.c"},
      {"//depot/main", ViewEntry::ExpressionType, ViewEntry::Included, "a*/...", "//depot/main/a*/...", "a*/..."},
      {"//depot/main", ViewEntry::NoType, ViewEntry::Included, nullptr, "//depot/main/", ""},
      // The depot root line is "//...", not "///...".
      {"//", ViewEntry::DirectoryType, ViewEntry::Included, nullptr, "//...", "//"},
  };
  for (const auto& c : cases) {
    const Ptr<ViewEntry> e = t.make(c.dir, c.type, c.state, c.expression ? QString(c.expression) : QString());
    EXPECT_EQ(e->depotText(true, true), c.withPath) << c.dir << ' ' << c.type;
    EXPECT_EQ(e->depotText(false, true), c.withoutPath) << c.dir << ' ' << c.type;
  }
  EXPECT_EQ(t.make("//depot/main", ViewEntry::FileType, ViewEntry::Included, "x%40y.c")->depotText(true, false),
            "//depot/main/x@y.c");

  // These states hide the client side unless the first argument asks for it. The side is stored
  // all the same, as the second check shows.
  for (ViewEntry::State s : {ViewEntry::ImplicitlyIncluded, ViewEntry::Overlay, ViewEntry::NotMapped}) {
    const Ptr<ViewEntry> e = t.make("//depot/a", ViewEntry::DirectoryType, s, QString(), "//ws/a/...");
    EXPECT_TRUE(e->clientText(false, false).isNull()) << s;
    EXPECT_EQ(e->clientText(true, false), "//ws/a/...") << s;
  }

  // A blank in a path makes mapping() put quotes around that side. Both sides have one here, so
  // each is quoted separately, with the tab between them outside the quotes.
  const Ptr<ViewEntry> spaced =
      t.make("//depot/a b", ViewEntry::DirectoryType, ViewEntry::Included, QString(), "//ws/a b/...");
  const Ptr<ViewEntry> plain = t.make("//depot/a", ViewEntry::DirectoryType, ViewEntry::Excluded, QString(), "//ws/a/...");
  const struct {
    Ptr<ViewEntry> entry;
    // The spec type decides the shape of the line: client and branch specs get both sides joined
    // by a tab, label and user specs only the depot side, and stream and job specs an empty line.
    // The minus sign of an exclusion stays in the one-sided form.
    Obj::ObjectType type;
    const char* line;
  } lines[] = {
      {spaced, Obj::CLIENT, "\"//depot/a b/...\"\t\"//ws/a b/...\""},
      {plain, Obj::CLIENT, "-//depot/a/...\t//ws/a/..."},
      {plain, Obj::BRANCH, "-//depot/a/...\t//ws/a/..."},
      {spaced, Obj::LABEL, "\"//depot/a b/...\""},
      {plain, Obj::USER, "-//depot/a/..."},
      {plain, Obj::STREAM, ""},
      {plain, Obj::JOB, ""},
  };
  for (const auto& l : lines) EXPECT_EQ(l.entry->mapping(l.type), l.line) << l.type;
}

// Only the new name is passed in, so the old one is whatever stands between the leading // and the
// next slash or the end. That is why //ws10/src becomes //ws2/src, with no 0 left behind, and why
// //ws1 works without a slash after it. An entry with no base, such as plain, has nothing to
// rename and stays without one.
TEST(ViewEntryTest, ARenameReplacesTheWorkspaceNameOfTheClientBase) {
  Entries t;
  const struct {
    const char* side;
    const char* renamed;
  } cases[] = {
      {"//ws1/src/...", "//ws2/src"},
      {"//ws10/src/...", "//ws2/src"},
      {"//ws1/...", "//ws2"},
      {"plain", ""},
  };
  for (const auto& c : cases) {
    const Ptr<ViewEntry> e = t.make("//depot/src", ViewEntry::DirectoryType, ViewEntry::Included, QString(), c.side);
    e->setNewClientName("ws2");
    EXPECT_EQ(e->clientBasePath(), c.renamed) << c.side;
  }
  // An implicit entry follows a parent's client base; an explicit one keeps
  // its own.
  const Ptr<ViewEntry> implicit =
      t.make("//depot/src", ViewEntry::DirectoryType, ViewEntry::ImplicitlyExcluded, QString(), "//ws/old/...");
  const Ptr<ViewEntry> own = t.make("//depot/src", ViewEntry::DirectoryType, ViewEntry::Excluded, QString(), "//ws/old/...");
  // The new side is the parent's base, the entry's own directory name and its expression: //ws/new
  // + /src + /... gives //ws/new/src/.... The last part of the old base, old, is not kept.
  implicit->setParentClientBase("//ws/new");
  own->setParentClientBase("//ws/new");
  EXPECT_EQ(implicit->clientText(true, false), "//ws/new/src/...");
  EXPECT_EQ(own->clientText(true, false), "//ws/old/...");

  // A line kept as written takes the new name in its client side.
  const Ptr<ViewEntry> kept = ViewEntry::Opaque("//... //ws1/...", t.store.stash.get());
  // The kept line was written with a blank between its sides; mapping() joins them with a tab.
  // Only the client side changes, and the depot side //... stays as it was.
  kept->setNewClientName("ws2");
  EXPECT_EQ(kept->mapping(Obj::CLIENT), "//...\t//ws2/...");
  // With one side there is no workspace name to replace, so the line must come back unchanged,
  // even though its only path also starts with //.
  const Ptr<ViewEntry> oneSided = ViewEntry::Opaque("//depot/a/...", t.store.stash.get());
  oneSided->setNewClientName("ws2");
  EXPECT_EQ(oneSided->mapping(Obj::CLIENT), "//depot/a/...");
}

TEST(ViewEntryTest, ComparisonsPlaceANewLine) {
  Entries t;
  using VE = ViewEntry;
  // Shorthands for entries without a client side, included unless a state is given.
  auto dir = [&](const char* d) { return t.make(d, VE::DirectoryType, VE::Included); };
  auto of = [&](const char* d, VE::Type type, const char* expression = nullptr, VE::State s = VE::Included) {
    return t.make(d, type, s, expression ? QString(expression) : QString());
  };
  const struct {
    Ptr<VE> mine;
    Ptr<VE> theirs;
    bool less;
  } less[] = {
      {dir("//depot/a"), of("//depot/a/b", VE::AllFilesType), true},
      {dir("//depot/a"), dir("//depot/ab"), true},
      {dir("//depot/a/b"), of("//depot/a", VE::ExtensionType, "*.c"), true},
      {dir("//depot/a/b"), dir("//depot/a"), false},
      {dir("//depot/a/b"), of("//depot/a", VE::ExpressionType, "x*/..."), false},
      {dir("//depot/b"), of("//depot/a", VE::FileType, "f"), false},
      {of("//depot/a", VE::AllFilesType), dir("//depot/a/b"), false},
      {of("//depot/a", VE::ExpressionType, "x*/..."), dir("//depot/a/b"), true},
      {of("//depot/a", VE::ExpressionType, "*.c"), dir("//depot/a/b"), false},
  };
  for (const auto& c : less)
    EXPECT_EQ(c.mine->isLess(c.theirs), c.less) << c.mine->depotText(true, true).toStdString() << " < "
                                                << c.theirs->depotText(true, true).toStdString();

  // Two entries are the same when directory, type and expression agree. The state is ignored, so
  // an exclusion matches the inclusion of the same files. A line kept as written does not match a
  // parsed entry, even with identical text.
  const Ptr<VE> include = dir("//depot/a");
  const struct {
    Ptr<VE> a;
    Ptr<VE> b;
    bool same;
  } same[] = {
      {include, include, true},
      {include, t.make("//depot/a", VE::DirectoryType, VE::Excluded), true},
      {of("//depot/a", VE::AllFilesType, nullptr, VE::Excluded), of("//depot/a", VE::AllFilesType), true},
      {of("//depot/a", VE::FileType, "x.c"), of("//depot/a", VE::FileType, "y.c"), false},
      {of("//depot/a", VE::FileType, "x.c"), of("//depot/a", VE::FileType, "x.c", VE::Excluded), true},
      {of("//depot/a", VE::ExtensionType, "*.c"), of("//depot/a", VE::ExtensionType, "*.h"), false},
      {of("//depot/a", VE::ExpressionType, "x*"), of("//depot/a", VE::ExpressionType, "y*"), false},
      {include, dir("//depot/b"), false},
      {include, of("//depot/a", VE::AllFilesType), false},
      {include, VE::Opaque("//depot/a/...", t.store.stash.get()), false},
  };
  for (const auto& c : same)
    EXPECT_EQ(c.a->sameAs(c.b), c.same) << c.a->depotText(true, true).toStdString() << " ~ "
                                        << c.b->depotText(true, true).toStdString();

  const struct {
    const char* expression;
    bool level;
  } levels[] = {{"a*/...", true}, {"a.../x", true}, {"*/...", false}, {"a/b*", false}, {"a*", false}};
  for (const auto& c : levels)
    EXPECT_EQ(of("//depot/a", VE::ExpressionType, c.expression)->directoryLevelExpression(), c.level) << c.expression;
  // The same text does not count under another type: only expression entries are on directory
  // level.
  EXPECT_FALSE(of("//depot/a", VE::ExtensionType, "a*/...")->directoryLevelExpression());

  // What an entry's children inherit. Applying the rule again changes nothing, so a state can be
  // handed down through any depth: Excluded gives ImplicitlyExcluded, which gives itself. An
  // overlay is not handed down; its children are NotMapped.
  const struct {
    VE::State parent;
    VE::State child;
  } implicit[] = {{VE::Included, VE::ImplicitlyIncluded}, {VE::ImplicitlyIncluded, VE::ImplicitlyIncluded},
                  {VE::Excluded, VE::ImplicitlyExcluded}, {VE::ImplicitlyExcluded, VE::ImplicitlyExcluded},
                  {VE::Overlay, VE::NotMapped},           {VE::NotMapped, VE::NotMapped}};
  for (const auto& c : implicit) EXPECT_EQ(VE::ImplicitState(c.parent), c.child) << c.parent;
}

}  // namespace
