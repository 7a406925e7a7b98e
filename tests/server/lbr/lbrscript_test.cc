/*
 * Drives script archives with small shell programs written into the scratch root, and with the
 * command words pass and fail. Archive binds a command line to an archive object under the trigger
 * name "arch"; opening, deleting or asking for the time then fills in words such as %op% and
 * %file%. A program takes written content on its standard input and gives read content, a time or
 * an error text as output, while its exit status tells success from failure.
 */
#include "server/lbr/lbrscript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>

#include "support/error.h"
#include "support/msglbr.h"
#include "support/strdict.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

// A program keeping revisions as files of a "store" folder, one per
// archive file and revision: "store.sh op file rev [time]".
const char kStore[] =
    "key=$(printf '%s#%s' \"$2\" \"$3\" | od -An -tx1 | tr -d ' \\n')\n"
    "mkdir -p store\n"
    "case \"$1\" in\n"
    "  read) cat \"store/$key\" ;;\n"
    "  write) cat > \"store/$key\" ;;\n"
    "  delete) rm \"store/$key\" ;;\n"
    "  modtime) if [ -n \"$4\" ]; then echo \"$4\" > \"store/$key.t\";\n"
    "    else cat \"store/$key.t\"; fi ;;\n"
    "esac\n";

class LbrScriptTest : public LbrRoot {
 protected:
  // A trigger program in the root, by its full path.
  std::string Program(const std::string& name, const std::string& body) {
    std::string path = root.path() + "/" + name;
    Spit(path, "#!/bin/sh\n" + body + "\n");
    // A file made by ofstream has no execute permission, and without it the program could not be
    // started by its path.
    chmod(path.c_str(), 0755);
    return path;
  }
  // An archive of kind 8 with the trigger "arch" of that command line.
  std::unique_ptr<Lbr> Archive(const std::string& command, const char* file = "depot/x",
                               int seconds = 10) {
    std::unique_ptr<Lbr> a = Make(LbrKindScript, file, "1.3");
    StrBufDict given;
    given.SetVar("user", "alice");
    a->SetTrigger(StrRef("arch"), StrRef(command.c_str()), &given);
    static_cast<LbrScript*>(a.get())->SetTimeLimit(seconds);
    return a;
  }
};

TEST_F(LbrScriptTest, RevisionsGoThroughTheProgramAndBack) {
  // The script names its files by the hex bytes of file#rev, so slashes, blanks and semicolons in
  // an archive path still give one flat name in store/.
  std::string store = Program("store.sh", kStore);
  Spit("x", "still here");
  // With the 4 bytes added below this makes 70004, more than the 65536 a Linux pipe holds by
  // default, so the content cannot all sit in a pipe at once.
  std::string content(70000, 'c');
  content += "end\n";
  // A name with a blank and shell syntax is one argument, and nothing runs
  // from it.
  for (const char* file : {"depot/plain.c", "depot/a b;rm -rf x"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<Lbr> a = Archive(store + " %op% %file% %rev% %time%", file);
    Error e;
    Store(a.get(), content, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(Fetch(a.get(), &e), content);
    EXPECT_FALSE(e.Test()) << Text(e);

    // The time given fills %time%, so the script saves 42 in a ".t" file; the reading call leaves
    // the fourth argument empty and the script prints that file.
    a->ModTime(42);
    EXPECT_EQ(a->ModTime(&e), 42);
    EXPECT_FALSE(e.Test()) << Text(e);

    a->Delete(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    Fetch(a.get(), &e);
    EXPECT_NE(Text(e).find("arch read: cat: "), std::string::npos) << Text(e);
  }
  // The second name contains "rm -rf x"; had a shell parsed it, this file in the current directory
  // would be gone.
  EXPECT_EQ(Slurp("x"), "still here");
}

TEST_F(LbrScriptTest, PassAndFailRunNothing) {
  std::unique_ptr<Lbr> a = Archive("pass %op% of %file% by %user%");
  Error e;
  EXPECT_EQ(Fetch(a.get(), &e), "pass read of depot/x by alice\n");
  // The text is given whole or not at all.
  a->Open(LbrRead, &e);
  // The answer is 30 bytes long, so a buffer of 8 gets 0 and no error rather than a first part.
  char small[8];
  EXPECT_EQ(a->Read(small, sizeof small, &e), 0);
  Store(a.get(), "anything", &e);
  a->Delete(&e);
  EXPECT_EQ(a->ModTime(&e), 0);
  EXPECT_FALSE(e.Test()) << Text(e);

  a = Archive("fail %op% of %file%");
  struct Case {
    const char* op;
    std::string want;
  } cases[] = {{"read", "arch read: fail read of depot/x"},
               {"write", "arch write: fail write of depot/x"},
               {"delete", "arch delete: fail delete of depot/x"},
               {"modtime", "arch modtime: fail modtime of depot/x"}};
  for (const Case& c : cases) {
    Error f;
    std::string op = c.op;
    if (op == "read") a->Open(LbrRead, &f);
    if (op == "write") a->Open(LbrWrite, &f);
    if (op == "delete") a->Delete(&f);
    if (op == "modtime") {
      EXPECT_EQ(a->ModTime(&f), 0);
    }
    EXPECT_TRUE(f.CheckId(MsgLbr::TriggerFailed)) << c.op;
    EXPECT_EQ(Text(f), c.want) << c.op;
  }
}

TEST_F(LbrScriptTest, AReadFailsWhenTheProgramFails) {
  struct Case {
    int bytes;
    int status;
    std::string error;  // empty: the content is delivered
  } cases[] = {
      {10, 1, "arch read: " + std::string(10, 'r')},
      {5000, 0, ""},
      // Past the read-ahead the failure shows only when the output ends.
      {5000, 1, "arch read: no error message"},
      {0, 3, "arch read: no error message"},
  };
  // With 10 bytes and status 1 the output itself becomes the error text. With 5000 bytes and
  // status 1 the output counts as content, so the error has no message of its own.
  for (const Case& c : cases) {
    std::string body = "head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' r; exit " +
                       std::to_string(c.status);
    std::unique_ptr<Lbr> a = Archive(Program("read.sh", body) + " %op%");
    Error e;
    std::string got = Fetch(a.get(), &e, 1000);
    EXPECT_EQ(Text(e), c.error) << c.bytes << " " << c.status;
    if (c.error.empty()) {
      EXPECT_EQ(got, std::string(c.bytes, 'r')) << c.bytes;
    }
  }
}

TEST_F(LbrScriptTest, ACheckinFailsWhenTheWritingProgramFails) {
  // 200000 bytes overfill a default pipe, so a program that exits without reading breaks it during
  // the write. With "exit 1" the program's own failure is reported instead of the broken pipe.
  std::string big(200000, 'w');
  struct Case {
    const char* body;
    const char* error;  // null: the checkin succeeds
  } cases[] = {
      {"cat > stored", nullptr},
      {"cat > /dev/null; echo disk full; exit 1", "arch write: disk full"},
      // It stops reading at once: the content never reached it.
      {"exit 0", "write: command: Broken pipe"},
      {"exit 1", "arch write: no error message"},
      {"cat > /dev/null; head -c 5000 /dev/zero | tr '\\0' m; exit 1", "arch write: mmmm"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Lbr> a = Archive(Program("write.sh", c.body) + " %op%");
    Error e;
    Store(a.get(), big, &e);
    if (!c.error) {
      EXPECT_FALSE(e.Test()) << c.body << ": " << Text(e);
      EXPECT_EQ(Slurp("stored"), big);
    } else {
      EXPECT_NE(Text(e).find(c.error), std::string::npos) << c.body << ": " << Text(e);
    }
  }
}

TEST_F(LbrScriptTest, TheModificationTimeIsTheNumberTheProgramPrints) {
  struct Case {
    const char* body;
    long long want;
    const char* error;
  } cases[] = {
      {"echo 42", 42, ""},
      {"echo 1700000000 seconds", 1700000000, ""},
      {"true", 0, ""},
      {"echo no such file >&2; exit 1", 0, "arch modtime: no such file"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Lbr> a = Archive(Program("modtime.sh", c.body) + " %op%");
    Error e;
    // Text after the number is ignored, so "1700000000 seconds" gives 1700000000, and a program
    // that succeeds without output gives 0 and no error.
    EXPECT_EQ(a->ModTime(&e), c.want) << c.body;
    EXPECT_EQ(Text(e), c.error) << c.body;
  }
}

TEST_F(LbrScriptTest, AProgramThatHangsOrCannotStartFails) {
  std::unique_ptr<Lbr> a = Archive(Program("hang.sh", "sleep 30") + " %op%", "depot/x", 1);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  Error e;
  a->Open(LbrRead, &e);
  clock_gettime(CLOCK_MONOTONIC, &end);
  // The bound of 15 lies between the limit of 1 second and the 30 the program sleeps, so an Open
  // that waited for its end would fail here.
  EXPECT_LT(end.tv_sec - start.tv_sec, 15);
  EXPECT_NE(Text(e).find("took longer than 1 seconds and was stopped."), std::string::npos)
      << Text(e);

  a = Archive("qx-no-such-archive-program %op%");
  Error e2;
  a->Open(LbrRead, &e2);
  EXPECT_NE(Text(e2).find("Execution Failed"), std::string::npos) << Text(e2);
}

}  // namespace
