// A change of file type on one side of an integration and a change of
// content on the other: the content resolve and the type resolve are two
// decisions, and the revision submitted holds the content the first chose
// and the type the second chose, whichever resolve mode made them, in one
// resolve or in two.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/scenario.h"

namespace {

class TypeChangeTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("depot");
    Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  }
  QxOptions alice = At("alice", "alice-ws");

  std::string Field(const std::string& file, const std::string& field) {
    QxOptions tagged = alice;
    tagged.tagged = true;
    // Empty when the file has no such field (type: not opened).
    const std::string out = Qx({"fstat", "-T", field, file}, tagged).out;
    const std::string key = "... " + field + " ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return out.substr(from, out.find('\n', from) - from);
  }
};

constexpr char kBase[] = "one\ntwo\n";
constexpr char kEdited[] = "one\ntwo\nher line\n";

TEST_F(TypeChangeTest, TheTypeResolveNeverTakesTheOtherSidesContent) {
  struct Cell {
    bool theirsRetyped;       // the source changed the type, the target the content; or the reverse
    const char* type;         // the type the one side gives it, bytes unchanged
    const char* typeWord;     // how fstat names it
    std::vector<std::vector<std::string>> resolves;
    bool editedContent;       // the submit holds the edited bytes, else the base's
    bool newType;             // the submit has the changed type, else text
  };
  const std::vector<std::string> am = {"resolve", "-am"}, as = {"resolve", "-as"},
                                 ay = {"resolve", "-ay"}, at = {"resolve", "-at"};
  const std::vector<std::string> typeFirst = {"resolve", "-At", "-am"}, contentThen = {"resolve", "-Ac", "-am"};
  const std::vector<std::string> typeTheirs = {"resolve", "-At", "-at"}, contentYours = {"resolve", "-Ac", "-ay"};
  const std::vector<Cell> cells = {
      // Theirs retyped, hers edited: her bytes, their type.
      {true, "+x", "xtext", {am}, true, true},
      {true, "binary", "binary", {am}, true, true},
      {true, "+x", "xtext", {as}, true, true},
      {true, "+x", "xtext", {typeFirst, contentThen}, true, true},
      {true, "+x", "xtext", {typeTheirs, contentYours}, true, true},
      {true, "binary", "binary", {typeTheirs, contentYours}, true, true},
      {true, "+x", "xtext", {ay}, true, false},
      {true, "+x", "xtext", {at}, false, true},
      // Hers retyped, theirs edited: their bytes, her type.
      {false, "+x", "xtext", {am}, true, true},
      {false, "binary", "binary", {am}, true, true},
      {false, "+x", "xtext", {as}, true, true},
      {false, "+x", "xtext", {typeFirst, contentThen}, true, true},
      {false, "+x", "xtext", {ay}, false, true},
      {false, "+x", "xtext", {at}, true, false},
  };
  auto name = [](size_t i) { return "f" + std::to_string(i) + ".txt"; };
  std::vector<std::string> add = {"add"};
  for (size_t i = 0; i < cells.size(); ++i) {
    WriteFile("alice-ws/main/" + name(i), kBase);
    add.push_back("main/" + name(i));
  }
  Ok(add, alice);
  Ok({"submit", "-d", "base"}, alice);
  Ok({"integrate", "//depot/main/...", "//depot/rel/..."}, alice);
  Ok({"submit", "-d", "branch"}, alice);
  // Each side's change, one change a side.
  for (const char* side : {"main", "rel"}) {
    for (size_t i = 0; i < cells.size(); ++i) {
      const bool retypes = cells[i].theirsRetyped == (std::string(side) == "main");
      const std::string file = std::string(side) + "/" + name(i);
      if (retypes) {
        Ok({"edit", "-t", cells[i].type, file}, alice);
      } else {
        Ok({"edit", file}, alice);
        WriteFile("alice-ws/" + file, kEdited);
      }
    }
    Ok({"submit", "-d", std::string("on ") + side}, alice);
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    const std::string target = "//depot/rel/" + name(i);
    std::string trace = name(i) + (c.theirsRetyped ? " theirs " : " yours ") + c.type;
    for (const auto& r : c.resolves) trace += " / " + Line(r);
    SCOPED_TRACE(trace);
    Ok({"integrate", "//depot/main/" + name(i), target}, alice);
    for (std::vector<std::string> r : c.resolves) {
      r.push_back(target);
      Ok(r, alice);
    }
    EXPECT_EQ(Qx({"resolve", "-n", target}, alice).err, target + " - no file(s) to resolve.\n");
    const std::string out = Ok({"submit", "-d", "merge " + name(i)}, alice);
    EXPECT_TRUE(Has(out, "submitted.")) << out;
    const std::string want = c.editedContent ? kEdited : kBase;
    EXPECT_EQ(Ok({"print", "-q", target}, alice), want);
    EXPECT_EQ(ReadFile("alice-ws/rel/" + name(i)), want);
    EXPECT_EQ(Field(target, "headType"), c.newType ? c.typeWord : "text");
    EXPECT_EQ(Field(target, "haveRev"), Field(target, "headRev"));
  }
}

// A workspace keeps a symlink as a link and a file as a file: a type that
// would turn one into the other is refused when it is opened or reopened,
// before anything is recorded, so no submit stores one and leaves the
// other on disk. Each way a link comes to be opened, and a file, crossed
// with edit -t and reopen -t.
TEST_F(TypeChangeTest, ALinkIsNeverRetypedIntoAFileOrBack) {
  WriteFile("alice-ws/main/real", "real\n");
  ASSERT_EQ(symlink("real", Path("alice-ws/main/live").c_str()), 0);
  ASSERT_EQ(symlink("missing", Path("alice-ws/main/dangling").c_str()), 0);
  WriteFile("alice-ws/main/plain", "plain\n");
  Ok({"add", "main/real", "main/live", "main/dangling", "main/plain"}, alice);
  Ok({"submit", "-d", "links"}, alice);
  struct stat before;
  ASSERT_EQ(stat(Path("alice-ws/main/real").c_str(), &before), 0);
  struct Cell {
    const char* file;
    bool integrated;  // opened by a branch into rel, else by edit in main
    const char* type;
    const char* was;  // the type it is opened as, and stays
    bool refused;
  } cells[] = {
      {"live", false, "binary", "symlink", true},     {"dangling", false, "binary", "symlink", true},
      {"dangling", false, "text", "symlink", true},   {"plain", false, "symlink", "text", true},
      {"live", true, "binary", "symlink", true},      {"dangling", true, "binary", "symlink", true},
      {"plain", true, "symlink", "text", true},       {"plain", false, "binary", "text", false},
      {"real", true, "+x", "text", false},            {"live", false, "+w", "symlink", false},
  };
  for (const Cell& c : cells) {
    const std::string rel = std::string(c.integrated ? "rel/" : "main/") + c.file;
    const std::string depot = "//depot/" + rel;
    SCOPED_TRACE(rel + " -t " + c.type);
    QxResult r;
    if (c.integrated) {
      Ok({"integrate", "//depot/main/" + std::string(c.file), depot}, alice);
      r = Qx({"reopen", "-t", c.type, rel}, alice);
    } else {
      r = Qx({"edit", "-t", c.type, rel}, alice);
    }
    const std::string typeNow = Field(depot, "type");
    if (c.refused) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(r.err, depot + " - can't change type " + c.was + " to " + c.type +
                           ": a symlink and a file do not turn into one another; delete the file and add it "
                           "again.\n");
      EXPECT_EQ(typeNow, c.integrated ? c.was : "");
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(typeNow, c.was);
    }
    if (c.integrated || !c.refused) {
      const std::string out = Ok({"submit", "-d", rel}, alice);
      EXPECT_TRUE(Has(out, "submitted.")) << out;
    }
    // Whatever was stored, the workspace holds what have says, as a link
    // or a file; the link's target was never touched.
    struct stat st;
    ASSERT_EQ(lstat(Path("alice-ws/" + rel).c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), Field(depot, "headType").rfind("symlink", 0) == 0);
    EXPECT_EQ(Field(depot, "haveRev"), Field(depot, "headRev"));
    struct stat after;
    ASSERT_EQ(stat(Path("alice-ws/main/real").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(Qx({"opened"}, alice).err, "File(s) not opened on this client.\n");
}


// A copy opened without its content (-v) writes nothing in the workspace:
// its submit, which gives a stored file the mode of its type, has no file
// to give a writable type's mode, and the commit that stood says so alone.
TEST_F(TypeChangeTest, AVirtualCopyOfAWritableTypeSubmitsWithoutAWord) {
  WriteFile("alice-ws/main/a", "one\n");
  WriteFile("alice-ws/main/b", "one\n");
  Ok({"add", "main/a", "main/b"}, alice);
  Ok({"submit", "-d", "base"}, alice);
  Ok({"copy", "//depot/main/...", "//depot/rel/..."}, alice);
  Ok({"submit", "-d", "branch"}, alice);
  Ok({"edit", "-t", "+w", "main/a", "main/b"}, alice);
  WriteFile("alice-ws/main/b", "two\n");
  Ok({"submit", "-d", "writable"}, alice);
  Ok({"sync", "//depot/rel/...#none"}, alice);
  Ok({"copy", "-v", "//depot/main/...", "//depot/rel/..."}, alice);
  const QxResult r = Qx({"submit", "-d", "copied"}, alice);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Has(r.out, "submitted.")) << r.out;
  EXPECT_FALSE(Exists("alice-ws/rel/a"));
  EXPECT_EQ(Field("//depot/rel/a", "headType"), "text+w");
  EXPECT_EQ(Ok({"print", "-q", "//depot/rel/b"}, alice), "two\n");
}

// A file that became a link on one side, or a link a file, integrated
// into the other side, edited there or not, by each resolve mode: a link
// and a file are never merged into one another, so the workspace entry is
// a link exactly when the type opened and then submitted is a symlink's,
// and it holds the side the resolve took.
TEST_F(TypeChangeTest, ALinkAndAFileIntegratedOverEachOtherStayWhatTheirTypeSays) {
  struct Cell {
    bool toLink;       // main's file became a link, else its link a file
    bool edited;       // rel changed its own copy meanwhile
    const char* mode;  // the resolve
  };
  std::vector<Cell> cells;
  for (bool toLink : {false, true})
    for (bool edited : {false, true})
      for (const char* mode : {"-am", "-at", "-ay", "-as", "-af"}) cells.push_back({toLink, edited, mode});
  auto name = [](size_t i) { return "k" + std::to_string(i); };
  auto link = [&](const std::string& rel, const char* to) {
    unlink(Path(rel).c_str());
    ASSERT_EQ(symlink(to, Path(rel).c_str()), 0) << rel;
  };
  // Each side: the text a file holds or the target a link names.
  const std::string file = "one\ntwo\n", link0 = "target", fileMain = "now a file\n", linkMain = "newtarget",
                    fileRel = "one\ntwo\nher\n", linkRel = "hertarget";
  WriteFile("alice-ws/main/.keep", "");
  std::vector<std::string> files;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].toLink) WriteFile("alice-ws/main/" + name(i), file);
    else ASSERT_NO_FATAL_FAILURE(link("alice-ws/main/" + name(i), link0.c_str()));
    files.push_back("main/" + name(i));
  }
  std::vector<std::string> add = {"add"}, del = {"delete"};
  add.insert(add.end(), files.begin(), files.end());
  del.insert(del.end(), files.begin(), files.end());
  Ok(add, alice);
  Ok({"submit", "-d", "base"}, alice);
  Ok({"integrate", "//depot/main/...", "//depot/rel/..."}, alice);
  Ok({"submit", "-d", "branch"}, alice);
  // The other kind on main: deleted and added again.
  Ok(del, alice);
  Ok({"submit", "-d", "gone"}, alice);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].toLink) ASSERT_NO_FATAL_FAILURE(link("alice-ws/main/" + name(i), linkMain.c_str()));
    else WriteFile("alice-ws/main/" + name(i), fileMain);
  }
  Ok(add, alice);
  Ok({"submit", "-d", "the other kind"}, alice);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i].edited) continue;
    const std::string rel = "rel/" + name(i);
    Ok({"edit", rel}, alice);
    if (cells[i].toLink) WriteFile("alice-ws/" + rel, fileRel);
    else ASSERT_NO_FATAL_FAILURE(link("alice-ws/" + rel, linkRel.c_str()));
  }
  Ok({"submit", "-d", "hers"}, alice);

  auto isLink = [&](const std::string& rel) {
    struct stat st;
    return lstat(Path(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  auto held = [&](const std::string& rel) {
    if (!isLink(rel)) return ReadFile(rel);
    char buf[256];
    const ssize_t n = readlink(Path(rel).c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    const std::string target = "//depot/rel/" + name(i), rel = "alice-ws/rel/" + name(i);
    SCOPED_TRACE(name(i) + (c.toLink ? " file to link" : " link to file") + (c.edited ? ", edited, " : ", ") + c.mode);
    const std::string theirs = c.toLink ? linkMain : fileMain;
    const std::string yours = c.edited ? (c.toLink ? fileRel : linkRel) : (c.toLink ? file : link0);
    Ok({"integrate", "-i", "-t", "//depot/main/" + name(i), target}, alice);
    const std::string resolved = Ok({"resolve", c.mode, target}, alice);
    // Edited, both sides changed it since the branch: a link and a file
    // cannot be merged, so only taking a side settles it.
    const std::string m = c.mode;
    const bool both = c.edited && m != "-at" && m != "-ay";
    EXPECT_EQ(Has(resolved, "resolve skipped"), both) << resolved;
    if (both) {
      EXPECT_EQ(held(rel), yours);
      Ok({"revert", target}, alice);
      continue;
    }
    EXPECT_EQ(isLink(rel), Field(target, "type").rfind("symlink", 0) == 0);
    const std::string out = Ok({"submit", "-d", "merge " + name(i)}, alice);
    EXPECT_TRUE(Has(out, "submitted.")) << out;
    const std::string head = Field(target, "headType");
    EXPECT_EQ(isLink(rel), head.rfind("symlink", 0) == 0) << head;
    EXPECT_EQ(Field(target, "haveRev"), Field(target, "headRev"));
    // What is on disk is what was stored; links are printed as their
    // target and a newline.
    std::string printed = Ok({"print", "-q", target}, alice);
    if (isLink(rel) && !printed.empty() && printed.back() == '\n') printed.pop_back();
    EXPECT_EQ(held(rel), printed);
    if (std::string(c.mode) == "-at") EXPECT_EQ(held(rel), theirs);
    else if (std::string(c.mode) == "-ay") EXPECT_EQ(held(rel), yours);
    else EXPECT_TRUE(held(rel) == theirs || held(rel) == yours) << held(rel);
  }
}

}  // namespace
