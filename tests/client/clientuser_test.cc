/*
 * Exercises ClientUser's default terminal behaviour and the ClientResolveA dialog without a
 * terminal. Capture and WithStdin swap the process's own descriptors around a callback, so output
 * of child programs is seen as well. Editors, pagers, diff and merge programs are replaced by
 * small shell scripts, named through environment variables, that write down what they were given.
 * User classes that record calls or answer from a list cover overriding and prompting.
 */
#include "client/clientuser.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientresolvea.h"
#include "support/error.h"
#include "support/msgclient.h"
#include "support/strarray.h"
#include "support/strdict.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The mode is set by chmod after writing, so the umask has no say in it; scripts need 0755 to be
// run.
void WriteAll(const std::string& path, const std::string& text, int mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// What fn writes to descriptor fd (standard output or error).
std::string Capture(int fd, const std::function<void()>& fn) {
  // Anything buffered earlier must leave through the real descriptor first, or it would turn up in
  // the captured text.
  std::fflush(stdout);
  std::fflush(stderr);
  char name[] = "/tmp/qxcapXXXXXX";
  int tmp = mkstemp(name);
  int saved = dup(fd);
  dup2(tmp, fd);
  fn();
  // This second flush comes before the descriptor is put back, so that what fn left in the buffers
  // still reaches the temporary file. A file, unlike a pipe, also cannot fill up and block fn.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved, fd);
  close(saved);
  close(tmp);
  std::string out = ReadAll(name);
  unlink(name);
  return out;
}

// Runs fn with standard input reading the given text.
void WithStdin(const std::string& text, const std::function<void()>& fn) {
  char name[] = "/tmp/qxinXXXXXX";
  int tmp = mkstemp(name);
  ssize_t w = write(tmp, text.data(), text.size());
  ASSERT_EQ(w, static_cast<ssize_t>(text.size()));
  // Writing left the offset at the end, and the duplicate shares that offset, so without the
  // rewind fn would read nothing.
  lseek(tmp, 0, SEEK_SET);
  int saved = dup(0);
  dup2(tmp, 0);
  // Swapping the descriptor does not touch the stdio buffer. Input left from before is dropped
  // here, and clearerr forgets an earlier end of file.
  __fpurge(stdin);
  clearerr(stdin);
  fn();
  // Text that fn buffered but did not use must not be read by whoever uses standard input next.
  __fpurge(stdin);
  dup2(saved, 0);
  close(saved);
  close(tmp);
  unlink(name);
  clearerr(stdin);
}

// A program that writes each of its arguments on a line of its own to out.
std::string ArgsScript(const ScratchDir& dir, const std::string& out) {
  // The output file comes into being only when the script runs, so its absence proves that the
  // program was never started.
  std::string path = dir / "args.sh";
  WriteAll(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n",
           0755);
  return path;
}

// The caller owns the result and must delete it. Only the path is set, so the file need not exist.
FileSys* MakeFile(FileSysType t, const std::string& path) {
  FileSys* f = FileSys::Create(t);
  f->Set(StrRef(path.c_str()));
  return f;
}

// The otherOpen0 field gets a second "... " because it is one level deeper, func and specFormatted
// are dropped, and a blank line ends the record.
TEST(ClientUserTest, OutputStatIndentsOtherFieldsAndSkipsFunc) {
  StrBufDict d;
  d.SetVar("func", "client-FstatInfo");
  d.SetVar("depotFile", "x");
  d.SetVar("otherOpen0", "y");
  d.SetVar("specFormatted", "");
  d.SetVar("headRev", "3");
  ClientUser ui;
  std::string out = Capture(1, [&] { ui.OutputStat(&d); });
  EXPECT_EQ(out, "... depotFile x\n... ... otherOpen0 y\n... headRev 3\n\n");
}

// Only levels 1 and 2 indent; '3' comes out flush left, just like '0'.
TEST(ClientUserTest, OutputInfoLevels) {
  struct Case {
    char level;
    const char* want;
  } cases[] = {{'0', "t\n"}, {'1', "... t\n"}, {'2', "... ... t\n"}, {'3', "t\n"}};
  ClientUser ui;
  for (const Case& c : cases) {
    // A writable array selects the char* overload, which a string literal would not.
    char text[] = "t";
    EXPECT_EQ(Capture(1, [&] { ui.OutputInfo(c.level, text); }), c.want) << c.level;
  }
}

// Overrides only the older non-constant forms: the base must reach them.
class OldStyleUser : public ClientUser {
 public:
  using ClientUser::OutputError;
  using ClientUser::OutputInfo;
  // Puts the level character in front of the text, so level and data are checked in one string.
  int OutputInfo(char level, char* data) override {
    infos.push_back(std::string(1, level) + data);
    return 0;
  }
  int OutputError(char* data) override {
    errors.push_back(data);
    return 0;
  }
  std::vector<std::string> infos, errors;
};

TEST(ClientUserTest, BaseCallsReachOlderOverrides) {
  OldStyleUser ui;
  StrBufDict d;
  d.SetVar("depotFile", "//a");
  d.SetVar("otherLock", "u");
  ui.OutputStat(&d);
  EXPECT_EQ(ui.infos, (std::vector<std::string>{"1depotFile //a", "2otherLock u"}));

  Error info;
  info.Set(MsgClient::ResolveManually);
  ui.Message(&info);
  ASSERT_EQ(ui.infos.size(), 3u);
  // For a plain message the level is the generic code turned into a digit, and the text has no
  // newline. The failure below goes to OutputError instead, with a newline at its end.
  EXPECT_EQ(ui.infos[2], std::string(1, static_cast<char>('0' + info.GetGeneric())) +
                             "Must resolve manually.");

  Error failed;
  failed.Set(MsgClient::NoMerger);
  ui.Message(&failed);
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"No merge program specified with $QXMERGE or $MERGE.\n"}));
}

TEST(ClientUserTest, OutputErrorGoesToStandardError) {
  ClientUser ui;
  std::string err = Capture(2, [&] { ui.OutputError("bad\n"); });
  EXPECT_EQ(err, "bad\n");
}

// One answer holds at most 2047 characters. Of the 3000 sent, the first prompt returns 2047 and
// the second the other 953; the third gets the next line, and the fourth finds the end of input
// and sets the error.
TEST(ClientUserTest, PromptCutsLongLinesAndReportsEnd) {
  ClientUser ui;
  std::string longLine(3000, 'a');
  WithStdin(longLine + "\nnext\n", [&] {
    StrBuf rsp;
    Error e;
    std::string shown = Capture(1, [&] { ui.Prompt(StrRef("Say: "), rsp, 0, &e); });
    EXPECT_EQ(shown, "Say: ");
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(rsp.Length(), 2047);
    // The rest of the long line is the next answer.
    ui.Prompt(StrRef(""), rsp, 0, 1, &e);
    EXPECT_EQ(std::string(rsp.Text()), std::string(953, 'a'));
    ui.Prompt(StrRef(""), rsp, 0, 1, &e);
    EXPECT_STREQ(rsp.Text(), "next");
    ui.Prompt(StrRef(""), rsp, 0, 1, &e);
    EXPECT_TRUE(e.Test());
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_STREQ(msg.Text(), "EOF reading terminal.");
  });
}

// With chaining on, input ends at a line that is just a dot, with either "\n" or "\r\n" after it.
// A dot followed by a space is ordinary text, and without chaining the dot means nothing.
TEST(ClientUserTest, InputDataChainingStopsAtLoneDot) {
  struct Case {
    int chaining;
    const char* in;
    const char* want;
  } cases[] = {
      {0, "a\n.\nb\n", "a\n.\nb\n"},
      {1, "a\n.\nb\n", "a\n"},
      {1, "a\n. \nb\n", "a\n. \nb\n"},
      {1, "a\n.\r\nb\n", "a\n"},
      {1, "x", "x"},
  };
  ClientUser ui;
  for (const Case& c : cases) {
    // This is a global that InputData reads, so it is set for each row and put back to 0 after the
    // loop, or later tests would stop at a dot too.
    commandChaining = c.chaining;
    WithStdin(c.in, [&] {
      // Starts with old text, so the comparison also shows that the input replaces the buffer
      // rather than being added to it.
      StrBuf buf("old");
      Error e;
      ui.InputData(&buf, &e);
      EXPECT_EQ(std::string(buf.Text(), buf.Length()), c.want) << c.in;
    });
  }
  commandChaining = 0;
}

// One binary side is enough to give up a line diff. Files a and b have the same length, so the
// bytes must be compared to tell them apart; a and c are equal and print nothing although their
// types differ.
TEST(ClientUserTest, DiffOfNonTextFilesOnlySaysTheyDiffer) {
  ScratchDir dir;
  WriteAll(dir / "a", "one\n");
  WriteAll(dir / "b", "two\n");
  WriteAll(dir / "c", "one\n");
  ClientUser ui;
  struct Case {
    const char* other;
    const char* want;
  } cases[] = {{"b", "(... files differ ...)\n"}, {"c", ""}};
  for (const Case& c : cases) {
    FileSys* f1 = MakeFile(FileBinary, dir / "a");
    FileSys* f2 = MakeFile(FileText, dir / c.other);
    Error e;
    std::string out = Capture(1, [&] { ui.Diff(f1, f2, 0, nullptr, &e); });
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(out, c.want) << c.other;
    delete f1;
    delete f2;
  }
}

TEST(ClientUserTest, BuiltInDiffWritesToOutputFile) {
  ScratchDir dir;
  EnvGuard env({"QXDIFF", "DIFF", "QXDIFFUNICODE"});
  // With neither variable set no outside program is chosen and the built-in diff does the work.
  unsetenv("QXDIFF");
  unsetenv("DIFF");
  WriteAll(dir / "a", "one\ntwo\n");
  WriteAll(dir / "b", "one\nthree\n");
  FileSys* f1 = MakeFile(FileText, dir / "a");
  FileSys* f2 = MakeFile(FileText, dir / "b");
  FileSys* out = MakeFile(FileBinary, dir / "out");
  ClientUser ui;
  Error e;
  char flags[] = "";
  ui.Diff(f1, f2, out, 0, flags, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(ReadAll(dir / "out"), "2c2\n< two\n---\n> three\n");
  delete f1;
  delete f2;
  delete out;
}

TEST(ClientUserTest, BuiltInDiffOfUnicodeTextShowsTheOutputSet) {
  ScratchDir dir;
  EnvGuard env({"QXDIFF", "DIFF", "QXDIFFUNICODE", "QXPAGER", "PAGER"});
  for (const char* v : {"QXDIFF", "DIFF", "QXDIFFUNICODE"}) unsetenv(v);
  struct Case {
    // Character set numbers. In these rows 1 goes with UTF-8 and 2 with Latin-1, while an output
    // of 0 means no translation for display.
    int content, output;
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      // Latin-1 files compared as UTF-8, shown in UTF-8 without translation.
      {2, 0, "caf\xe9\n", "cafe\n", "1c1\n< caf\xc3\xa9\n---\n> cafe\n"},
      // UTF-8 files shown to a Latin-1 terminal.
      {1, 2, "caf\xc3\xa9\n", "cafe\n", "1c1\n< caf\xe9\n---\n> cafe\n"},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "a", c.a);
    WriteAll(dir / "b", c.b);
    FileSys* f1 = MakeFile(FileUnicode, dir / "a");
    FileSys* f2 = MakeFile(FileUnicode, dir / "b");
    // Each file object carries its own content set. In the first row it is what turns byte e9 into
    // c3 a9.
    f1->contentCharSet = f2->contentCharSet = c.content;
    ClientUser ui;
    ui.SetOutputCharset(c.output);
    Error e;
    std::string out = Capture(1, [&] { ui.Diff(f1, f2, 0, nullptr, &e); });
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(out, c.want) << c.content << " " << c.output;
    delete f1;
    delete f2;
  }
}

TEST(ClientUserTest, ExternalDiffGetsFlagsAndPathsAsWords) {
  ScratchDir dir;
  EnvGuard env({"QXDIFF", "DIFF"});
  std::string args = dir / "args";
  setenv("QXDIFF", ArgsScript(dir, args).c_str(), 1);
  // Names that a shell would split or expand arrive unchanged.
  std::string n1 = dir / "a b;$(touch qx_marker_not_made)", n2 = dir / "it's";
  WriteAll(n1, "1\n");
  WriteAll(n2, "2\n");
  FileSys* f1 = MakeFile(FileText, n1);
  FileSys* f2 = MakeFile(FileText, n2);
  ClientUser ui;
  Error e;
  // The flag letter is given without a dash; the program receives it as "-u", ahead of the two
  // paths.
  char flags[] = "u";
  ui.Diff(f1, f2, 0, flags, &e);
  EXPECT_EQ(ReadAll(args), "-u\n" + n1 + "\n" + n2 + "\n");
  // Had a shell expanded the first name, its touch command would have made this file in the
  // current directory.
  EXPECT_FALSE(FileSys::FileExists("qx_marker_not_made"));
  delete f1;
  delete f2;
}

TEST(ClientUserTest, PagerReceivesTheDiffOutput) {
  ScratchDir dir;
  EnvGuard env({"QXDIFF", "DIFF", "QXPAGER", "PAGER"});
  unsetenv("QXDIFF");
  unsetenv("DIFF");
  std::string paged = dir / "paged", word = dir / "word";
  std::string pager = dir / "pager.sh";
  // This pager stores its first argument in one file and copies the file named by its second into
  // another, so both can be checked.
  WriteAll(pager, "#!/bin/sh\nprintf '%s' \"$1\" > '" + word + "'\ncat \"$2\" > '" + paged + "'\n",
           0755);
  // The setting holds a program and a quoted word with a space in it, so it has to be split into
  // words with the quotes respected.
  setenv("QXPAGER", (pager + " \"" + (dir / "in file") + "\"").c_str(), 1);
  WriteAll(dir / "a", "x\n");
  WriteAll(dir / "b", "y\n");
  FileSys* f1 = MakeFile(FileText, dir / "a");
  FileSys* f2 = MakeFile(FileText, dir / "b");
  ClientUser ui;
  Error e;
  ui.Diff(f1, f2, 1, nullptr, &e);
  EXPECT_FALSE(e.Test());
  // The pager's quoted word stays one argument; the diff comes as a file.
  EXPECT_EQ(ReadAll(word), dir / "in file");
  EXPECT_EQ(ReadAll(paged), "1c1\n< x\n---\n> y\n");

  // An external diff program's output is piped into the pager.
  std::string echo = dir / "echo.sh";
  // Prints each argument in brackets instead of comparing anything, so the expected text shows
  // exactly which paths were passed and in what order.
  WriteAll(echo, "#!/bin/sh\nprintf '[%s]' \"$@\"\n", 0755);
  std::string sink = dir / "sink.sh";
  // Reads standard input and ignores arguments, unlike the first pager, because here the output
  // comes through a pipe.
  WriteAll(sink, "#!/bin/sh\ncat > '" + paged + "'\n", 0755);
  setenv("QXDIFF", echo.c_str(), 1);
  setenv("QXPAGER", sink.c_str(), 1);
  ui.Diff(f1, f2, 1, nullptr, &e);
  EXPECT_EQ(ReadAll(paged), "[" + dir / "a" + "][" + dir / "b" + "]");
  delete f1;
  delete f2;
}

TEST(ClientUserTest, EditRefusesBinaryAndRunsEditorOnText) {
  ScratchDir dir;
  EnvGuard env({"QXEDITOR", "EDITOR"});
  std::string args = dir / "args";
  setenv("QXEDITOR", ArgsScript(dir, args).c_str(), 1);
  // The name contains a semicolon and spaces. It must reach the editor as a single argument, so
  // the script has to write exactly one line.
  std::string name = dir / "spec; rm -rf x";
  WriteAll(name, "text\n");

  FileSys* bin = MakeFile(FileBinary, name);
  Error e;
  ClientUser::Edit(bin, nullptr, &e);
  StrBuf msg;
  e.Fmt(msg);
  EXPECT_EQ(std::string(msg.Text()), name + " - can't edit this type of file!");
  // The editor script would have made this file, so the refusal came before any program was
  // started.
  EXPECT_FALSE(FileSys::FileExists(args.c_str()));

  FileSys* txt = MakeFile(FileText, name);
  // A new Error is used because the first still holds the refusal, which would make the check
  // after the edit fail.
  Error e2;
  ClientUser ui;
  ui.Edit(txt, &e2);
  EXPECT_FALSE(e2.Test());
  EXPECT_EQ(ReadAll(args), name + "\n");
  delete bin;
  delete txt;
}

TEST(ClientUserTest, MergeNeedsAProgram) {
  ScratchDir dir;
  EnvGuard env({"QXMERGE", "MERGE", "QXMERGEUNICODE"});
  unsetenv("QXMERGE");
  unsetenv("MERGE");
  unsetenv("QXMERGEUNICODE");
  FileSys* f[4];
  const char* names[] = {"base", "leg1", "leg2", "result"};
  // The four files are never written. Merge only hands their paths to the program, in the order
  // base, leg1, leg2, result.
  for (int i = 0; i < 4; i++) f[i] = MakeFile(FileText, dir / names[i]);
  ClientUser ui;
  Error e;
  ui.Merge(f[0], f[1], f[2], f[3], &e);
  StrBuf msg;
  e.Fmt(msg);
  EXPECT_STREQ(msg.Text(), "No merge program specified with $QXMERGE or $MERGE.");

  std::string args = dir / "args";
  // With $QXMERGE unset, $MERGE alone is enough to supply the program.
  setenv("MERGE", ArgsScript(dir, args).c_str(), 1);
  Error e2;
  ui.Merge(f[0], f[1], f[2], f[3], &e2);
  EXPECT_FALSE(e2.Test());
  EXPECT_EQ(ReadAll(args), dir / "base\n" + dir / "leg1\n" + dir / "leg2\n" + dir / "result\n");
  for (FileSys* x : f) delete x;
}

TEST(ClientUserTest, ProgramThatCannotStartIsToldAndIgnored) {
  Error e;
  std::string err = Capture(2, [&] {
    ClientUser::RunCmd("/nonexistent/qx-editor -x", "file", nullptr, nullptr, nullptr, nullptr,
                       nullptr, &e);
  });
  // The failed start is reported on standard error only and leaves the caller's Error unset.
  EXPECT_FALSE(e.Test());
  EXPECT_NE(err.find("/nonexistent/qx-editor"), std::string::npos) << err;
}

// A user interface that answers prompts from a list and records messages.
class ScriptedUser : public ClientUser {
 public:
  using ClientUser::Prompt;
  // Takes answers from the front of the list, one for each prompt. An empty list sets the
  // end-of-file error and leaves the reply untouched, as if the terminal had closed.
  void Prompt(const StrPtr& msg, StrBuf& rsp, int, Error* e) override {
    prompts.push_back(msg.Text());
    if (answers.empty()) {
      e->Set(MsgClient::Eof);
      return;
    }
    rsp.Set(answers.front().c_str());
    answers.erase(answers.begin());
  }
  void Message(Error* err) override {
    StrBuf b;
    err->Fmt(b);
    messages.push_back(b.Text());
  }
  std::vector<std::string> answers, prompts, messages;
};

// Makes an informational message from a bare format. Names such as %action% in it are filled in
// later, when the dialog shows the text.
void SetMsg(Error& e, const char* fmt) { e.Set(ErrorId{ErrorCode(E_INFO, 1, 0, 8, 900), fmt}); }

TEST(ClientResolveATest, DialogMatchesOnlyOfferedWords) {
  ScriptedUser ui;
  ClientResolveA r(&ui);
  SetMsg(r.GetTheirOpt(), "at");
  SetMsg(r.GetYoursOpt(), "ay");
  SetMsg(r.GetMergeOpt(), "am");
  SetMsg(r.GetSkipOpt(), "s");
  SetMsg(r.GetAutoOpt(), "a");
  SetMsg(r.GetHelpOpt(), "?");
  SetMsg(r.GetYoursAction(), "keep type");
  SetMsg(r.GetYoursPrompt(), "yours: %action%");
  // The word for the suggested choice replaces %default%. With CMS_YOURS suggested that is "ay",
  // as the recorded prompts show.
  SetMsg(r.GetPrompt(), "choice (%default%): ");
  SetMsg(r.GetUsageError(), "bad: %reply%");
  r.SetSuggest(CMS_YOURS);

  Error e;
  // With a first argument of 1 the offer is shown and the result is a skip, without any question.
  EXPECT_EQ(r.Resolve(1, &e), CMS_SKIP);
  EXPECT_TRUE(ui.prompts.empty());
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"yours: keep type"}));

  // "at" is not offered (no theirs action); an empty reply takes the default.
  ui.messages.clear();
  // The theirs word is set, but its action is not, so "at" is met with the usage error and asked
  // again. The empty second reply then picks yours.
  ui.answers = {"at", ""};
  EXPECT_EQ(r.Resolve(0, &e), CMS_YOURS);
  EXPECT_EQ(ui.prompts, (std::vector<std::string>{"choice (ay): ", "choice (ay): "}));
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[1], "bad: at");

  // A failing prompt quits.
  ui.answers.clear();
  Error e2;
  EXPECT_EQ(r.Resolve(0, &e2), CMS_QUIT);

  // CMF_FORCE turns a suggested skip into a merge, and CMF_SAFE turns a suggested merge into a
  // skip. Suggestions of theirs under CMF_SAFE and yours under CMF_AUTO stand as they are.
  struct Case {
    MergeStatus suggest;
    MergeForce force;
    MergeStatus want;
  } cases[] = {
      {CMS_SKIP, CMF_FORCE, CMS_MERGED}, {CMS_MERGED, CMF_SAFE, CMS_SKIP},
      {CMS_THEIRS, CMF_SAFE, CMS_THEIRS}, {CMS_YOURS, CMF_AUTO, CMS_YOURS},
  };
  for (const Case& c : cases) {
    r.SetSuggest(c.suggest);
    EXPECT_EQ(r.AutoResolve(c.force), c.want) << c.suggest << " " << c.force;
  }
}

}  // namespace
