/*
 * Checks the stream functions of the data-manager object: looking streams up, saving them,
 * checking path lines and parents, keeping path sets by change, building views and updating
 * status. Most tests put rows into the tables with the fixture's helpers, call one function, and
 * then compare its message and the rows now stored. The view tests also read the log of a stand-by
 * builder, which shows which streams were fed to it and in what order; the last test takes that
 * builder out to run the default one. Tables of cases that reuse one stream name write its row
 * anew in each round, so a round does not depend on the one before.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "tests/server/dm/dmstreamtest.h"

namespace {

using Streams = StreamTest;

// Cuts the messages down to their first line, without its newline. When there is no error the text
// is empty, find answers npos and the result is "".
std::string First(const Error& e) {
  std::string m = Messages(e);
  return m.substr(0, m.find('\n'));
}

// The mode only chooses how a missing stream is reported: 0 says nothing, 1 says that it doesn't
// exist, 2 points to the stream command. The answer is 0 in each of them.
TEST_F(Streams, GetStreamReportsAMissingStreamByMode) {
  AddStream("//d/main", "none", DmtStreamMainline);
  struct {
    const char* name;
    int mode;
    int found;
    const char* message;
  } cases[] = {
      {"//d/main", 2, 1, ""},
      {"//d/gone", 0, 0, ""},
      {"//d/gone", 1, 0, "Stream '//d/gone' doesn't exist."},
      {"//d/gone", 2, 0, "Stream '//d/gone' unknown - use 'stream' command to create it."},
  };
  for (const auto& c : cases) {
    Error e;
    DmrStream row;
    EXPECT_EQ(dm->GetStream(StrRef(c.name), row, c.mode, &e), c.found) << c.name << c.mode;
    EXPECT_EQ(First(e), c.message) << c.name << " mode " << c.mode;
    // The title is compared to show that the row was filled in, so AddStream must go on using the
    // name as the title.
    if (c.found) {
      EXPECT_EQ(row.STtitle, c.name);
    }
  }
}

// v0 -> v1 -> ... -> v999 (all virtual) -> real; below v0 one more virtual.
TEST_F(Streams, NonVirtualLookupStopsAfterAThousandVirtualStreams) {
  AddStream("//d/real", "none", DmtStreamMainline);
  // The last of the thousand, v999, hangs under the real stream; each of the others hangs under
  // the next number.
  for (int i = 0; i < 1000; ++i) {
    std::string name = "//d/v" + std::to_string(i);
    std::string parent = i == 999 ? "//d/real" : "//d/v" + std::to_string(i + 1);
    AddStream(name.c_str(), parent.c_str(), DmtStreamVirtual);
  }
  AddStream("//d/below", "//d/v0", DmtStreamVirtual);

  Error e;
  DmrStream row;
  // Passing exactly a thousand virtual streams is still allowed.
  EXPECT_EQ(dm->GetNonVirtualStream(StrRef("//d/v0"), row, &e), 1) << Messages(e);
  EXPECT_EQ(row.STstream, "//d/real");

  // One more exceeds the limit. There is no loop here: the lookup counts steps, so a chain that is
  // merely too long gets the same message.
  EXPECT_EQ(dm->GetNonVirtualStream(StrRef("//d/below"), row, &e), 0);
  EXPECT_EQ(Messages(e), "Stream hierarchy in endless loop!\n");
}

// "none" is the end of a hierarchy and answers 0 without an error. A virtual stream whose parent
// has no row is an error, and the message names the parent, not the stream asked for.
TEST_F(Streams, NonVirtualLookupOfNoneOrAMissingStream) {
  AddStream("//d/virt", "//d/lost", DmtStreamVirtual);
  Error e;
  DmrStream row;
  EXPECT_EQ(dm->GetNonVirtualStream(StrRef("none"), row, &e), 0);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(dm->GetNonVirtualStream(StrRef("//d/virt"), row, &e), 0);
  EXPECT_EQ(First(e), "Stream '//d/lost' unknown - use 'stream' command to create it.");
}

// The status fields belong to the server's bookkeeping, so a save takes them from the stored row
// and not from the row passed in. A new type makes them meaningless and they start again from 0.
TEST_F(Streams, PutStreamKeepsStatusOnlyForTheSameType) {
  struct {
    const char* what;
    int type;
    const char* title;
    int force;
    int written;
    int status;  // STstatus stored afterwards
  } cases[] = {
      {"unchanged spec", DmtStreamDevelopment, "t", 0, 0, 7},
      {"unchanged spec forced", DmtStreamDevelopment, "t", 1, 1, 7},
      {"new title", DmtStreamDevelopment, "t2", 0, 1, 7},
      {"new type", DmtStreamRelease, "t", 0, 1, 0},
  };
  for (const auto& c : cases) {
    DmrStream stored = Stream("//d/dev", "//d/main");
    stored.STtitle = "t";
    stored.STchange = 12;
    stored.STstatus = 7;
    // Stored with 100 and passed in with 200, this field tells which of the two rows is in the
    // table afterwards. It differs in the "unchanged spec" case as well, so this difference alone
    // does not count as a change.
    stored.STpreview = 100;
    PutRow(dm->Tables(), kDmtTabStream, stored);

    DmrStream row = Stream("//d/dev", "//d/main", c.type, 200);
    row.STtitle = c.title;
    row.STstatus = 99;  // a spec save never sets status fields itself
    Error e;
    EXPECT_EQ(dm->PutStream(row, c.force, &e), c.written) << c.what;
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmrStream now = StoredStream("//d/dev");
    EXPECT_EQ(now.STstatus, c.status) << c.what;
    // The change number goes the same way as the status: 12 is kept, or it is 0 after a change of
    // type.
    EXPECT_EQ(now.STchange, c.status ? 12 : 0) << c.what;
    EXPECT_EQ(now.STpreview, c.written ? 200 : 100) << c.what;
  }
}

// With no stored row to take status fields from, the values passed in are cleared and not saved.
TEST_F(Streams, PutStreamOfANewStreamClearsItsStatus) {
  DmrStream row = Stream("//d/new", "none", DmtStreamMainline);
  row.STchange = 5;
  row.SThash = 9;
  Error e;
  EXPECT_EQ(dm->PutStream(row, 0, &e), 1);
  DmrStream now = StoredStream("//d/new");
  EXPECT_EQ(now.STchange, 0);
  EXPECT_EQ(now.SThash, 0);
  // The row read back from the table is used to delete the stream, which leaves the table empty.
  dm->DeleteStream(now, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_TRUE(AllRows<DmrStream>(dm->Tables(), kDmtTabStream).empty());
}

// The second argument asks for two leading slashes when 1; with 0 a single one is enough. An empty
// path fails without being read beyond its end.
TEST_F(Streams, DepotSyntax) {
  EXPECT_TRUE(DmContext::IsDepotSyntax(StrRef("//d/x"), 1));
  EXPECT_FALSE(DmContext::IsDepotSyntax(StrRef("/d/x"), 1));
  EXPECT_TRUE(DmContext::IsDepotSyntax(StrRef("/d/x"), 0));
  EXPECT_FALSE(DmContext::IsDepotSyntax(StrRef("d/x"), 0));
  EXPECT_FALSE(DmContext::IsDepotSyntax(StrRef(""), 0));
}

// Which field is checked depends on the type of the line. Share, isolate and exclude lines check
// the view, where a lone wildcard passes but "...src" does not. Import lines may leave the depot
// path empty, remapped lines check both sides and refuse even a lone "..." in the view, and
// ignored lines check the second field, where one leading wildcard is fine. A line of type 6
// passes whatever it holds.
TEST_F(Streams, PathLineChecks) {
  struct {
    int type;
    const char* view;
    const char* depot;
    const char* message;
  } cases[] = {
      {DmtPathShare, "src/...", "", ""},
      {DmtPathShare, "...", "", ""},
      {DmtPathShare, "*", "", ""},
      {DmtPathShare, "...src", "", "Leading wildcards (*, ...) not allowed in path: '...src'."},
      {DmtPathExclude, "*.c", "", "Leading wildcards (*, ...) not allowed in path: '*.c'."},
      {DmtPathIsolate, "/src/...", "",
       "View '/src/...' must be relative and not contain leading slashes "},
      {DmtPathShare, "src/.../x", "", "Embedded wildcards (*, ...) not allowed in 'src/.../x'."},
      {DmtPathShare, "src/%%1", "", "Positional wildcards (%%x) not allowed in path: 'src/%%1'."},
      {DmtPathImport, "lib/...", "", ""},
      {DmtPathImport, "lib/...", "//depot/lib/...", ""},
      {DmtPathImport, "lib/...", "depot/lib/...",
       "Imported path 'depot/lib/...' requires leading slashes in full depot path "},
      {DmtPathImport, "lib/...", "//other/lib/...",
       "Import path '//other/lib/...' is not under an accessible depot."},
      {DmtPathImport, "...lib", "//depot/lib/...",
       "Leading wildcards (*, ...) not allowed in path: '...lib'."},
      {DmtPathRemapped, "x/...", "src/...", ""},
      {DmtPathRemapped, "...", "src/...", "Leading wildcards (*, ...) not allowed in path: '...'."},
      {DmtPathRemapped, "x/...", "/src/...",
       "View '/src/...' must be relative and not contain leading slashes "},
      {DmtPathRemapped, "/x/...", "src/...",
       "View '/x/...' must be relative and not contain leading slashes "},
      {DmtPathIgnored, "", ".../obj", ""},
      {DmtPathIgnored, "", ".../.../obj",
       "Excessive wildcards (*, ...) not allowed in path: '.../.../obj'."},
      {DmtPathIgnored, "", ".....o", "Excessive wildcards (*, ...) not allowed in path: '.....o'."},
      {DmtPathIgnored, "", ".../%%1",
       "Positional wildcards (%%x) not allowed in path: '.../%%1'."},
      {6, "/anything", "//anywhere", ""},
  };
  MapTable depots;
  // Only paths under //depot count as accessible, which is why importing //other/lib/... is
  // refused.
  depots.Insert(StrRef("//depot/..."), StrRef("//depot/..."));
  for (const auto& c : cases) {
    // One line per call, so a message can only come from the case at hand.
    std::unique_ptr<DbArray> rows = Paths({{c.type, c.view, c.depot}});
    Error e;
    int failed = dm->CheckStreamPaths(*rows, depots, &e);
    EXPECT_EQ(failed, c.message[0] ? 1 : 0) << c.view << " " << c.depot;
    EXPECT_EQ(First(e), c.message) << c.type << " " << c.view << " " << c.depot;
  }
}

// Two of the three lines are bad. The answer is 1 and there is a single message, for the earlier
// line.
TEST_F(Streams, PathLineChecksStopAtTheFirstFailure) {
  MapTable depots;
  depots.Insert(StrRef("//depot/..."), StrRef("//depot/..."));
  std::unique_ptr<DbArray> rows = Paths(
      {{DmtPathShare, "ok/...", ""}, {DmtPathShare, "/a/...", ""}, {DmtPathShare, "/b/...", ""}});
  Error e;
  EXPECT_EQ(dm->CheckStreamPaths(*rows, depots, &e), 1);
  EXPECT_EQ(Messages(e), "View '/a/...' must be relative and not contain leading slashes \n");
}

// The walk goes up from the proposed parent. Putting main under feat passes feat and dev and
// arrives at main again, which is a loop. A missing stream is named together with the stream being
// checked.
TEST_F(Streams, ParentChecksRefuseLoopsAndBrokenHierarchies) {
  AddStream("//d/main", "none", DmtStreamMainline);
  AddStream("//d/dev", "//d/main");
  AddStream("//d/feat", "//d/dev");
  AddStream("//d/orphan", "//d/lost");
  AddStream("//d/a", "//d/b");
  // These two name each other. A new stream under a never meets itself on the way up, yet the walk
  // must still end with the loop message.
  AddStream("//d/b", "//d/a");
  struct {
    const char* stream;
    const char* parent;
    const char* message;
  } cases[] = {
      {"//d/new", "//d/feat", ""},
      {"//d/feat", "//d/main", ""},
      {"//d/main", "//d/feat", "Stream hierarchy in endless loop!"},
      {"//d/dev", "//d/feat", "Stream hierarchy in endless loop!"},
      {"//d/new", "//d/gone", "Missing stream '//d/gone' in stream hierarchy for '//d/new'."},
      {"//d/new", "//d/orphan", "Missing stream '//d/lost' in stream hierarchy for '//d/new'."},
      {"//d/new", "//d/a", "Stream hierarchy in endless loop!"},
  };
  for (const auto& c : cases) {
    Error e;
    dm->CheckStreamParent(StrRef(c.stream), StrRef(c.parent), &e);
    EXPECT_EQ(First(e), c.message) << c.stream << " under " << c.parent;
  }
}

// A change number picks the newest version saved at or before it, and 0 picks the latest. With
// versions 5 and 9, change 100 gives 9, change 8 gives 5, and change 4 is before the first one and
// is an error.
TEST_F(Streams, PathSetsAreReadByVersion) {
  SavePaths("//d/s", "//d/main", DmtStreamDevelopment, 5,
           {{0, "a/...", ""}, {0, "b/...", ""}, {0, "c/...", ""}});
  SavePaths("//d/s", "//d/main", DmtStreamDevelopment, 9, {{1, "x/...", ""}});
  // Neighbours in key order must not leak in.
  SavePaths("//d/r", "none", DmtStreamMainline, 7, {{0, "r/...", ""}});
  // The name s2 begins with the whole of the name looked for, so a comparison by prefix would
  // wrongly take its line in.
  SavePaths("//d/s2", "none", DmtStreamMainline, 3, {{0, "s2/...", ""}});
  struct {
    int change;
    std::vector<std::string> views;
    const char* message;
  } cases[] = {
      {0, {"x/..."}, ""},
      {9, {"x/..."}, ""},
      {100, {"x/..."}, ""},
      {8, {"a/...", "b/...", "c/..."}, ""},
      {5, {"a/...", "b/...", "c/..."}, ""},
      {4, {}, "No stream '//d/s' existed at change 4"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<DbArray> rows(NewPaths());
    rows->Add();  // cleared first
    Error e;
    dm->GetStreamPaths(StrRef("//d/s"), *rows, c.change, &e);
    EXPECT_EQ(First(e), c.message) << c.change;
    // For change 4 this also shows that the row added beforehand is gone although the call failed.
    EXPECT_EQ(Views(*rows), c.views) << c.change;
  }
  std::unique_ptr<DbArray> rows(NewPaths());
  Error e;
  dm->GetStreamPaths(StrRef("//d/s"), *rows, 0, &e);
  // The array hands out untyped rows, so the cast relies on it holding template rows. The row
  // stays in the array and must not be used after it.
  const DmrTemplate& t = *reinterpret_cast<DmrTemplate*>(rows->Get(0));
  EXPECT_EQ(t.TVparent, "//d/main");
  EXPECT_EQ(t.TVtype, DmtStreamDevelopment);
  // This is the type of the path line, the 1 saved with "x/...", while TVtype above is the type of
  // the stream.
  EXPECT_EQ(t.TVpath, 1);
}

// The second set is shorter than the first on purpose: if rows were only overwritten by position,
// the third line "c/..." would remain under change 7.
TEST_F(Streams, ASetSavedAgainUnderTheSameChangeReplacesTheVersion) {
  PutPaths("//d/s", "none", DmtStreamMainline, 7,
           {{0, "a/...", ""}, {0, "b/...", ""}, {0, "c/...", ""}});
  PutPaths("//d/s", "none", DmtStreamMainline, 7, {{0, "p/...", ""}, {0, "q/...", ""}});
  EXPECT_EQ(StoredPaths("//d/s"), (std::vector<std::string>{"7:0 p/...", "7:1 q/..."}));
  PutPaths("//d/s", "none", DmtStreamMainline, 8, {{0, "n/...", ""}});
  // Later changes come first in the table, so version 8 is listed before version 7, with the lines
  // of each version in their own order.
  EXPECT_EQ(StoredPaths("//d/s"),
            (std::vector<std::string>{"8:0 n/...", "7:0 p/...", "7:1 q/..."}));

  std::unique_ptr<DbArray> rows(NewPaths());
  Error e;
  dm->GetStreamPaths(StrRef("//d/s"), *rows, 7, &e);
  // The first row is read next, so the test must stop here if the array is empty.
  ASSERT_EQ(rows->Count(), 2) << Messages(e);
  const DmrTemplate& t = *reinterpret_cast<DmrTemplate*>(rows->Get(0));
  EXPECT_EQ(t.TVname, "//d/s");
  EXPECT_EQ(t.TVparent, "none");
  EXPECT_EQ(t.TVtype, DmtStreamMainline);
}

// The other stream has a version under the same change 8, so deleting by change number instead of
// by name would show.
TEST_F(Streams, DeletingPathsRemovesEveryVersionOfTheStreamOnly) {
  SavePaths("//d/s", "none", DmtStreamMainline, 7, {{0, "p/...", ""}, {0, "q/...", ""}});
  SavePaths("//d/s", "none", DmtStreamMainline, 8, {{0, "n/...", ""}});
  SavePaths("//d/other", "none", DmtStreamMainline, 8, {{0, "o/...", ""}});
  Error e;
  dm->DeleteStreamPaths(StrRef("//d/s"), &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(StoredPaths("//d/s").empty());
  EXPECT_EQ(StoredPaths("//d/other"), (std::vector<std::string>{"8:0 o/..."}));
}

// Each case after the first differs from the stored set in one thing: a view, a depot path, a
// line's type, the number of lines, the parent or the stream's type. One difference is enough to
// count as changed.
TEST_F(Streams, PathSetComparison) {
  SavePaths("//d/s", "//d/main", DmtStreamDevelopment, 5,
            {{0, "a/...", ""}, {2, "b/...", "//depot/b/..."}});
  struct {
    const char* what;
    const char* parent;
    int type;
    std::vector<PathLine> lines;
    int changed;
  } cases[] = {
      {"equal", "//d/main", DmtStreamDevelopment,
       {{0, "a/...", ""}, {2, "b/...", "//depot/b/..."}}, 0},
      {"other view", "//d/main", DmtStreamDevelopment,
       {{0, "a/...", ""}, {2, "c/...", "//depot/b/..."}}, 1},
      {"other depot path", "//d/main", DmtStreamDevelopment,
       {{0, "a/...", ""}, {2, "b/...", "//depot/c/..."}}, 1},
      {"other path type", "//d/main", DmtStreamDevelopment,
       {{1, "a/...", ""}, {2, "b/...", "//depot/b/..."}}, 1},
      {"one line more", "//d/main", DmtStreamDevelopment,
       {{0, "a/...", ""}, {2, "b/...", "//depot/b/..."}, {0, "z/...", ""}}, 1},
      {"one line less", "//d/main", DmtStreamDevelopment, {{0, "a/...", ""}}, 1},
      {"other parent", "//d/rel", DmtStreamDevelopment,
       {{0, "a/...", ""}, {2, "b/...", "//depot/b/..."}}, 1},
      {"other type", "//d/main", DmtStreamVirtual,
       {{0, "a/...", ""}, {2, "b/...", "//depot/b/..."}}, 1},
  };
  for (const auto& c : cases) {
    std::unique_ptr<DbArray> rows = Paths(c.lines);
    Error e;
    EXPECT_EQ(dm->StreamPathsChanged(StrRef("//d/s"), StrRef(c.parent), c.type, *rows, &e),
              c.changed)
        << c.what;
    EXPECT_FALSE(e.Test()) << Messages(e);
  }
  std::unique_ptr<DbArray> none(NewPaths());
  Error e;
  // A stream with no stored set, compared with an empty one, is unchanged and not an error.
  EXPECT_EQ(dm->StreamPathsChanged(StrRef("//d/new"), StrRef("none"), 0, *none, &e), 0);
}

// Adds to the stream fixture a three-level hierarchy with paths and a short way to ask for a view.
class StreamViews : public StreamTest {
 protected:
  // main <- dev <- feat, each with one path line.
  void Hierarchy() {
    // The type of feat is passed as virtual with its paths, and this is what the "v" in the
    // builder's log shows.
    AddStream("//d/main", "none", DmtStreamMainline);
    AddStream("//d/dev", "//d/main");
    AddStream("//d/feat", "//d/dev");
    SavePaths("//d/main", "none", DmtStreamMainline, 3, {{0, "...", ""}});
    SavePaths("//d/dev", "//d/main", DmtStreamDevelopment, 4, {{0, "src/...", ""}});
    SavePaths("//d/feat", "//d/dev", DmtStreamVirtual, 5, {{1, "doc/...", ""}});
  }
  // No parent means a null pointer, which makes the function use the stored parent; an empty name
  // would be an override. The caller owns the map returned, and it is null when the call fails.
  std::unique_ptr<MapTable> View(const char* stream, const char* parent, Error& e) {
    StrRef p(parent ? parent : "");
    return std::unique_ptr<MapTable>(
        dm->GenerateStreamView(StrRef(stream), parent ? &p : nullptr, 1, &e));
  }
};

TEST_F(StreamViews, TheStreamViewIsFedFromTheStreamUpToTheTop) {
  Hierarchy();
  Error e;
  std::unique_ptr<MapTable> m = View("//d/feat", nullptr, e);
  ASSERT_TRUE(m) << Messages(e);
  // A log entry reads "stream<parent> type view depot", with "v" before the type for a virtual
  // stream and a blank at the end when the depot path is empty. The streams are fed from the
  // bottom up, and "branch 1" is the final request for the view, with the option that View passes.
  EXPECT_EQ(LoggingViewBuilder::Log(), (std::vector<std::string>{
                                           "//d/feat<//d/dev> v1 doc/... ",
                                           "//d/dev<//d/main> 0 src/... ",
                                           "//d/main<none> 0 ... ",
                                           "branch 1",
                                       }));
  // The view maps the stream's path on the left to its parent's path on the right.
  EXPECT_EQ(Lines(m.get())[0], "0 //d/feat/doc/... //d/dev/doc/...");
}

TEST_F(StreamViews, AParentOverrideReplacesTheFirstParent) {
  Hierarchy();
  Error e;
  std::unique_ptr<MapTable> m = View("//d/feat", "//d/main", e);
  ASSERT_TRUE(m) << Messages(e);
  // With main given as the parent, dev is skipped entirely: its path line is not fed, and feat is
  // logged with main as its parent.
  EXPECT_EQ(LoggingViewBuilder::Log(), (std::vector<std::string>{
                                           "//d/feat<//d/main> v1 doc/... ",
                                           "//d/main<none> 0 ... ",
                                           "branch 1",
                                       }));
}

// A stream that is its own parent ends the walk as "none" does and is not taken for a loop. The
// kid has no saved paths, so it leaves no entry in the log.
TEST_F(StreamViews, AStreamNamingItselfAsParentIsATop) {
  AddStream("//d/solo", "//d/solo", DmtStreamMainline);
  AddStream("//d/kid", "//d/solo");
  SavePaths("//d/solo", "//d/solo", DmtStreamMainline, 3, {{0, "...", ""}});
  Error e;
  std::unique_ptr<MapTable> m = View("//d/kid", nullptr, e);
  ASSERT_TRUE(m) << Messages(e);
  EXPECT_EQ(LoggingViewBuilder::Log(),
            (std::vector<std::string>{"//d/solo<//d/solo> 0 ... ", "branch 1"}));
}

// A mainline has nothing above it to map to, so no view is made. Giving "none" as an override is
// refused because it is looked up as a stream, though as a stored parent it marks the top.
TEST_F(StreamViews, StreamViewFailures) {
  Hierarchy();
  AddStream("//d/orphan", "//d/lost");
  AddStream("//d/a", "//d/b");
  AddStream("//d/b", "//d/a");
  struct {
    const char* stream;
    const char* parent;
    const char* message;
  } cases[] = {
      {"//d/main", nullptr, "Stream '//d/main' is a mainline stream (command not allowed)."},
      {"//d/nope", nullptr, "Stream '//d/nope' doesn't exist."},
      {"//d/orphan", nullptr,
       "Missing stream '//d/lost' in stream hierarchy for '//d/orphan'."},
      {"//d/feat", "none", "Parent 'none' doesn't exist."},
      {"//d/a", nullptr, "Stream hierarchy in endless loop!"},
  };
  for (const auto& c : cases) {
    // The log is shared by the whole program, so entries of the previous case would otherwise be
    // checked again.
    LoggingViewBuilder::Log().clear();
    Error e;
    std::unique_ptr<MapTable> m = View(c.stream, c.parent, e);
    EXPECT_FALSE(m) << c.stream;
    EXPECT_EQ(Messages(e), std::string(c.message) + "\n") << c.stream;
    // Streams may have been fed before the failure was found, so entries are allowed here; what
    // must be absent is the final request.
    for (const std::string& line : LoggingViewBuilder::Log())
      EXPECT_NE(line.rfind("branch", 0), 0u) << c.stream << ": the builder was asked";
  }
}

// A new change clears low bits of the status and leaves the high four alone. For a development
// stream with bit 2 off, 0xfb becomes 0xf8: bits 0 and 1 go and bit 3 stays. With bit 2 on, 0xff
// becomes 0xf0, and a release or mainline stream loses all four low bits in either case shown.
TEST_F(Streams, ANewChangeClearsStatusBitsByFlow) {
  struct {
    const char* what;
    int type;
    const char* parent;
    int status;
    int after;
  } cases[] = {
      {"development under mainline", DmtStreamDevelopment, "//d/main", 0xfb, 0xf8},
      {"bit 2 set", DmtStreamDevelopment, "//d/main", 0xff, 0xf0},
      {"release under mainline", DmtStreamRelease, "//d/main", 0xfb, 0xf0},
      {"through a virtual parent", DmtStreamDevelopment, "//d/virt", 0xfb, 0xf8},
      {"mainline", DmtStreamMainline, "none", 0xfb, 0xf0},
  };
  AddStream("//d/main", "none", DmtStreamMainline);
  // A development stream below this one gets the same result as directly below main.
  AddStream("//d/virt", "//d/main", DmtStreamVirtual);
  for (const auto& c : cases) {
    DmrStream s = Stream("//d/s", c.parent, c.type);
    s.STstatus = c.status;
    s.STchange = 3;
    PutRow(dm->Tables(), kDmtTabStream, s);
    Error e;
    dm->SetStreamChange(StrRef("//d/s"), 42, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmrStream now = StoredStream("//d/s");
    EXPECT_EQ(now.STchange, 42) << c.what;
    EXPECT_EQ(now.STstatus, c.after) << c.what;
  }
  Error e;
  // A stream without a row is passed over quietly. The count of three is main, virt and s, so no
  // row was added for it.
  dm->SetStreamChange(StrRef("//d/gone"), 42, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(AllRows<DmrStream>(dm->Tables(), kDmtTabStream).size(), 3u);
}

// Status is worked out against a certain change. If the stream has moved on by the time the result
// is stored, the result is out of date and must not replace what is there.
TEST_F(Streams, StatusResetAndStaleStatusDropped) {
  DmrStream s = Stream("//d/s", "//d/main");
  s.STchange = 10;
  s.SThighchg = 8;
  s.STstatus = 5;
  PutRow(dm->Tables(), kDmtTabStream, s);
  Error e;
  // The second argument decides whether SThighchg is cleared along with the status: with 0 it
  // stays 8, with 1 it becomes 0.
  dm->ResetStreamStatus(StrRef("//d/s"), 0, &e);
  EXPECT_EQ(StoredStream("//d/s").SThighchg, 8);
  EXPECT_EQ(StoredStream("//d/s").STstatus, 0);
  dm->ResetStreamStatus(StrRef("//d/s"), 1, &e);
  EXPECT_EQ(StoredStream("//d/s").SThighchg, 0);

  // The row is given a different parent so that copying it whole would be noticed.
  DmrStream computed = Stream("//d/s", "//d/other");
  computed.STchange = 9;  // against an older change
  computed.STcopychg = 4;
  // Worked out for change 9 while the stream is at 10, so it is dropped without an error. The same
  // row with change 10 is accepted below.
  dm->PutStreamStatus(computed, &e);
  EXPECT_EQ(StoredStream("//d/s").STcopychg, 0);
  computed.STchange = 10;
  dm->PutStreamStatus(computed, &e);
  DmrStream now = StoredStream("//d/s");
  EXPECT_EQ(now.STcopychg, 4);
  EXPECT_EQ(now.STparent, "//d/main");  // only the status fields move
  EXPECT_FALSE(e.Test()) << Messages(e);
}

TEST_F(StreamViews, TheGeneratorIsTheDefaultBuilder) {
  // Installing null takes the logging builder out and brings the default one back.
  StreamViewBuilder::Install(nullptr);
  AddStream("//d/main", "none", DmtStreamMainline);
  AddStream("//d/dev", "//d/main");
  SavePaths("//d/main", "none", DmtStreamMainline, 3, {{DmtPathShare, "...", ""}});
  SavePaths("//d/dev", "//d/main", DmtStreamDevelopment, 4,
            {{DmtPathShare, "src/...", ""}, {DmtPathIsolate, "bin/...", ""}});
  // The option is the generator's keep-all flag: an isolated path is
  // mapped only with it.
  for (int keepAll : {0, 1}) {
    Error e;
    std::unique_ptr<MapTable> m(dm->GenerateStreamView(StrRef("//d/dev"), nullptr, keepAll, &e));
    ASSERT_TRUE(m) << Messages(e);
    // The leading number is the map flag, and 1 marks an exclusion. Without keepAll the line for
    // bin is therefore an exclusion, and with it an ordinary mapping, while the shared src path is
    // mapped both times.
    EXPECT_EQ(Lines(m.get()), (std::vector<std::string>{
                                  std::to_string(1 - keepAll) + " //d/dev/bin/... //d/main/bin/...",
                                  "0 //d/dev/src/... //d/main/src/...",
                              }));
  }
  // An empty log confirms that the views came from the default builder.
  EXPECT_TRUE(LoggingViewBuilder::Log().empty());
}

}  // namespace
