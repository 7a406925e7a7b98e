#include "sandbox/worknote.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "sandbox/file.h"
#include "sandbox/submitfiles.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A record keeps its fields in order, a name with several values a line
// each; a value with a line end or a "%" comes back as it was.
TEST(WorkNoteTest, ARecordKeepsItsFieldsWholeAndInOrder) {
  API::File::TempDir dir;
  Sand::WorkNote note(dir.Path(), "mergedown", "alice", "alice ws");
  Sand::WorkFields fields;
  fields.Set("command", "mergedown").Set("user", "alice").Set("client", "alice ws");
  fields.Add("local", "12").Add("local", "14").Add("local", "12");
  fields.Set("kept", "shelf 12\nand 100% more");
  ASSERT_TRUE(note.Save(fields));

  const Sand::WorkFields read = note.Load();
  EXPECT_EQ(read.Items(), fields.Items());
  EXPECT_EQ(read.All("local"), (std::vector<std::string>{"12", "14"}));
  EXPECT_EQ(read.Get("kept"), "shelf 12\nand 100% more");
  EXPECT_EQ(Slurp(note.Path()).find('\r'), std::string::npos);

  fields.Set("local", "15");
  EXPECT_EQ(fields.All("local"), std::vector<std::string>{"15"});
  fields.Remove("local");
  EXPECT_FALSE(fields.Has("local"));

  // Owner-only, and no temporary left beside it.
  struct stat st;
  ASSERT_EQ(stat(note.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(API::File::ListDir(dir.Path().c_str()).size(), 1u);
}

// A line that Text could not have written is named: a "%" that starts
// no pair, a name with no value; a value made empty, or holding a line end
// encoded, is read as it is (the settle judges those by their kind).
TEST(WorkNoteTest, ALineItsWriterCouldNotHaveWrittenIsNamed) {
  const struct {
    const char* line;
    const char* undecodable;
  } cases[] = {
      {"from //str%G1eams/dev", "from"}, {"from //streams/dev%", "from"}, {"local", "local"},
      {"local ", ""},                    {"from //a%0Ab", ""},            {"kept 100%25", ""},
  };
  for (const auto& c : cases) {
    Sand::WorkFields fields;
    std::string undecodable = "?";
    ASSERT_TRUE(Sand::WorkFields::Parse({"command switch", "user alice", c.line, "end 3"}, &fields, &undecodable));
    EXPECT_EQ(undecodable, c.undecodable) << c.line;
  }
}

// A record written whole is told from one that is not: cut short in a
// line or at one, with lines taken out, empty, or not to be read (a link
// in its place, a folder); none of them gives fields to settle by. One
// without the count line, as the broker before wrote it, is read whole,
// and one whose lines name no command is of an older shape.
TEST(WorkNoteTest, ARecordNotWrittenWholeIsToldDamaged) {
  API::File::TempDir dir;
  Sand::WorkNote note(dir.Path(), "switch", "alice", "ws");
  Sand::WorkFields fields;
  fields.Set("command", "switch").Set("user", "alice").Set("client", "ws").Set("from", "//s/a").Set("to", "//s/b");
  fields.Set("local", "7").Set("kept", "shelf 7");
  ASSERT_TRUE(note.Save(fields));
  const std::string whole = Slurp(note.Path());
  EXPECT_EQ(Sand::ReadRecord(note.Path()).state, Sand::RecordState::Whole);
  EXPECT_EQ(note.Load().Items(), fields.Items());
  std::vector<std::string> lines;
  for (size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1) lines.push_back(whole.substr(at, whole.find('\n', at) - at));
  ASSERT_EQ(lines.size(), 8u);
  const auto join = [](const std::vector<std::string>& some) {
    std::string text;
    for (const std::string& l : some) text += l + "\n";
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    Sand::RecordState state;
  } cases[] = {
      {"its first three lines", join({lines[0], lines[1], lines[2]}), Sand::RecordState::Whole},
      {"half its bytes", whole.substr(0, whole.size() / 2), Sand::RecordState::CutShort},
      {"without its local and kept lines", join({lines[0], lines[1], lines[2], lines[3], lines[4], lines[7]}),
       Sand::RecordState::LinesMissing},
      {"empty", "", Sand::RecordState::Empty},
      {"the broker before's, no count", join({lines[0], lines[1], lines[2], lines[3], lines[4]}),
       Sand::RecordState::Whole},
      {"an older shape", "//s/a\n//s/b\n7\n", Sand::RecordState::Older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(note.Path(), std::ios::trunc) << c.text;
    const Sand::RecordRead read = Sand::ReadRecord(note.Path());
    EXPECT_EQ(read.state, c.state);
    if (c.state != Sand::RecordState::Whole) {
      EXPECT_TRUE(note.Load().Empty());
    }
  }
  // Cut to its first three lines it holds no positions: its kind tells
  // that (the settle), not the file.
  std::ofstream(note.Path(), std::ios::trunc) << join({lines[0], lines[1], lines[2]});
  EXPECT_FALSE(note.Load().Has("from"));
  // Not to be read: a link in its place, a folder.
  const std::string copy = dir.Path() + "/copy";
  std::ofstream(copy) << whole;
  ASSERT_EQ(unlink(note.Path().c_str()), 0);
  ASSERT_EQ(symlink(copy.c_str(), note.Path().c_str()), 0);
  EXPECT_EQ(Sand::ReadRecord(note.Path()).state, Sand::RecordState::Unreadable);
  EXPECT_TRUE(note.Load().Empty());
  ASSERT_EQ(unlink(note.Path().c_str()), 0);
  ASSERT_EQ(mkdir(note.Path().c_str(), 0700), 0);
  EXPECT_EQ(Sand::ReadRecord(note.Path()).state, Sand::RecordState::Unreadable);
  EXPECT_EQ(Sand::ListRecords(dir.Path(), {"switch"}).at(0).read.state, Sand::RecordState::Unreadable);
  EXPECT_EQ(Sand::ListRecords(dir.Path(), {"switch"}).at(0).user, "alice");
  ASSERT_EQ(rmdir(note.Path().c_str()), 0);
  EXPECT_EQ(Sand::ReadRecord(note.Path()).state, Sand::RecordState::Missing);
}

// What a settle said goes into a record's field and comes back whole,
// its values holding the characters that part its pairs.
TEST(WorkNoteTest, WhatASettleSaidComesBackWhole) {
  API::PDict said(API::PDict::NewDict);
  said.SetVar("code0", "1234");
  said.SetVar("fmt0", "A & B = 100% %what%\nnext");
  said.SetVar("what", "x=y&z");
  const API::PDict back = Sand::SaidRecord(Sand::SaidText(said));
  EXPECT_EQ(back.Get("code0"), "1234");
  EXPECT_EQ(back.Get("fmt0"), "A & B = 100% %what%\nnext");
  EXPECT_EQ(back.Get("what"), "x=y&z");
  EXPECT_EQ(back.Count(), 3);
  // What the broker says reads as its own; only text SaidText never
  // writes of a message does not.
  const std::string text = Sand::SaidText(said);
  EXPECT_TRUE(Sand::SaidWritten(text));
  API::PDict tabbed(API::PDict::NewDict);
  tabbed.SetVar("code0", "1");
  tabbed.SetVar("fmt0", "\tindented %file%");
  tabbed.SetVar("file", "a\tb");
  EXPECT_TRUE(Sand::SaidWritten(Sand::SaidText(tabbed)));
  const struct {
    const char* name;
    std::string text;
  } damaged[] = {
      {"empty", ""},
      {"a \"%\" that starts no pair", text + "%G1"},
      {"a pair without \"=\"", text + "&forged"},
      {"the same name twice", text + "&code0=1"},
      {"an escape", text + "\x1b[2J"},
      {"a carriage return in the format", "code0=1&fmt0=a\rb"},
      {"a line end in an argument", text + "\nforged"},
      {"over-long", "code0=1&fmt0=" + std::string(70000, 'x')},
  };
  for (const auto& d : damaged) EXPECT_FALSE(Sand::SaidWritten(d.text)) << d.name;
}

// The records of a root are found by their names, whoever they belong to:
// one of today's shape by its fields, one of an older broker (lines with
// no command) with the user and client its name spells; other files and
// kinds not asked for are passed over.
TEST(WorkNoteTest, TheRecordsOfARootAreFoundWhoeverTheyBelongTo) {
  API::File::TempDir dir;
  const std::string root = dir.Path();
  Sand::WorkNote bobs(root, "switch", "bob", "bob@box");
  ASSERT_TRUE(bobs.Save(Sand::WorkFields().Set("command", "switch").Set("user", "bob").Set("client", "bob@box")));
  Sand::WorkNote old(root, "mergedown", "al ice", "al-ws");
  ASSERT_TRUE(old.Write({"//streams/dev"}));
  Sand::WorkNote other(root, "pull", "carol", "c-ws");
  ASSERT_TRUE(other.Write({"x"}));
  std::ofstream(root + "/qxsandbox.submit.dave@d.lock") << "";
  std::ofstream(root + "/qxsandbox.switch.x.note.123.new") << "command switch\n";

  EXPECT_TRUE(Sand::AnyRecord(root, {"switch"}));
  EXPECT_FALSE(Sand::AnyRecord(root, {"copy"}));
  const std::vector<Sand::LeftRecord> found = Sand::ListRecords(root, {"switch", "mergedown"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, "mergedown");
  EXPECT_EQ(found[0].read.state, Sand::RecordState::Older);
  EXPECT_EQ(found[0].read.lines, std::vector<std::string>{"//streams/dev"});
  EXPECT_EQ(found[0].user, "al ice");
  EXPECT_EQ(found[0].client, "al-ws");
  EXPECT_EQ(found[1].kind, "switch");
  EXPECT_EQ(found[1].user, "bob");
  EXPECT_EQ(found[1].client, "bob@box");
  EXPECT_EQ(found[1].path, bobs.Path());

  // A name too long to spell out ends in a hash: who made it is not known
  // from the name alone.
  const std::string longName(300, 'u');
  Sand::WorkNote hashed(root, "switch", longName, "c");
  ASSERT_TRUE(hashed.Write({"a", "b", "0"}));
  bool seen = false;
  for (const Sand::LeftRecord& r : Sand::ListRecords(root, {"switch"})) {
    if (r.path != hashed.Path()) continue;
    seen = true;
    EXPECT_TRUE(r.user.empty());
  }
  EXPECT_TRUE(seen);
}

// A writer killed between writing its temporary and renaming it leaves
// the temporary: it is found, and taken away once its writer is gone; a
// living writer's stays.
TEST(WorkNoteTest, TheTemporaryOfAWriterThatDiedIsTakenAway) {
  API::File::TempDir dir;
  const std::string root = dir.Path();
  EXPECT_FALSE(Sand::AnyTemporary(root));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string dead = root + "/qxsandbox.switch.a@b.note." + std::to_string(child) + ".new";
  const std::string alive = root + "/qxsandbox.central.left." + std::to_string(getpid()) + ".new";
  std::ofstream(dead) << "command switch\n";
  std::ofstream(alive) << "x 1\n";
  EXPECT_TRUE(Sand::AnyTemporary(root));
  Sand::RemoveStaleTemporaries(root);
  EXPECT_FALSE(API::File::Exists(dead));
  EXPECT_TRUE(API::File::Exists(alive));
}

// The lock of a record found by its path is the one its command takes.
TEST(WorkNoteTest, ARecordFoundByItsPathSharesItsCommandsLock) {
  API::File::TempDir dir;
  const std::string root = dir.Path();
  int locked[2], done[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    Sand::WorkNote running(root, "copy", "alice", "ws");
    const char ok = running.Lock(false) && running.Save(Sand::WorkFields().Set("command", "copy")) ? 'y' : 'n';
    char wait = 0;
    const bool told = write(locked[1], &ok, 1) == 1 && read(done[0], &wait, 1) == 1;
    _exit(told ? 0 : 1);
  }
  char ok = 0;
  ASSERT_EQ(read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  const std::vector<Sand::LeftRecord> found = Sand::ListRecords(root, {"copy"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(Sand::WorkNote(found[0].path).Lock(false)) << "the record's lock was had while its command ran";
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(Sand::WorkNote(found[0].path).Lock(false));
  for (int fd : {locked[0], locked[1], done[0], done[1]}) close(fd);
}

}  // namespace
