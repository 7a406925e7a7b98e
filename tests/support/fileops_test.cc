/*
 * Drives the FileSys operations against real files: temporaries, whole-file reads and writes,
 * copying, modes, comparing, digests, lines, directories and path tests. A temporary has a life
 * cycle that many tests walk through: a Make call picks a name and, for ordinary files, reserves
 * it with an empty file; Open takes that file over; then Rename moves it into place or the
 * object's end removes it. Some tests change the working directory, environment or a tunable,
 * which belong to the whole process, and put them back for the tests that follow.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/error.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/strarray.h"
#include "support/tunable.h"
#include "tests/support/filetest.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  // A null value unsets the variable for the test. The old value is copied into a string because a
  // later setenv or unsetenv may invalidate the pointer from getenv.
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  // Tells a variable that was unset from one set to an empty string, as old_ is empty in both
  // cases.
  bool had_;
};

// The current directory as the library sees it: a shell's PWD where it
// names the folder the test runs in.
std::string Cwd() {
  StrBuf cwd;
  HostEnv::GetCwd(cwd);
  return cwd.Text();
}

// Asks the system directly, giving an empty string on failure. Tests that call chdir use this to
// find their way back.
std::string RealCwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole string is returned.
std::string Leaf(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// "tmp.<pid>.<n>" with n below filesys.maxtmp.
bool IsTempLeaf(const std::string& leaf) {
  std::string prefix = "tmp." + std::to_string(getpid()) + ".";
  // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
  if (leaf.rfind(prefix, 0) != 0) return false;
  std::string n = leaf.substr(prefix.size());
  // The digit check comes before stoll, which throws on text without a number. It also rules out a
  // sign, so the value cannot be negative. For process 41, tmp.41.7 leaves 7 to compare with the
  // limit.
  return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos &&
         std::stoll(n) < qxtunable.Get(TUN_FILESYS_MAXTMP);
}

TEST(FileTemp, NamesAreFreshAndNotASequence) {
  FilePtr f(FileSys::Create(FileBinary));
  std::set<std::string> seen;
  std::set<long long> steps;
  long long prev = -1;
  for (int i = 0; i < 200; ++i) {
    char name[50];
    f->TempName(name);
    ASSERT_TRUE(IsTempLeaf(name)) << name;
    seen.insert(name);
    long long n = std::stoll(std::string(name).substr(std::string(name).rfind('.') + 1));
    // The first draw has no predecessor, so 200 names give up to 199 steps. Equal steps merge in
    // the set: a plain counter would leave the single step 1.
    if (prev >= 0) steps.insert(n - prev);
    prev = n;
  }
  // Two hundred draws from a million: repeats are possible but rare, and a
  // counter with a small step would show up as small gaps only.
  EXPECT_GT(seen.size(), 195u);
  long long big = 0;
  // A step back counts as big too, because a rising counter would not produce one.
  for (long long s : steps) big += (s > 100 || s < 0);
  EXPECT_GT(big, 150);
}

TEST(FileTemp, LocalTempIsCreatedExclusivelyBesideTheFile) {
  FileTestDir d;
  std::string file = d.Path("file.c");
  FilePtr f(FileSys::Create(FileText));
  f->MakeLocalTemp(const_cast<char*>(file.c_str()));
  std::string p = f->Path()->Text();
  EXPECT_EQ(p.substr(0, d.Dir().size() + 1), d.Dir() + "/");
  EXPECT_TRUE(IsTempLeaf(Leaf(p))) << p;

  // lstat looks at the name itself, so a symbolic link there would fail the regular file check
  // instead of being followed.
  struct stat sb;
  ASSERT_EQ(lstat(p.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(sb.st_size, 0);

  // The caller then writes it and renames it into place.
  f->isTemp = 1;
  f->perms = PermReadWrite;
  Error e;
  // Opening for write takes over the file reserved above, so p stays the path until the rename.
  f->Open(OpenWrite, &e);
  f->Write("new\n", 4, &e);
  f->Close(&e);
  FilePtr target = MakeFile(FileText, file);
  f->Rename(target.get(), &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(ReadRaw(file), "new\n");

  // A relative file gives a name in the current directory.
  FilePtr r(FileSys::Create(FileBinary));
  std::string cwd = RealCwd();
  ASSERT_EQ(chdir(d.Dir().c_str()), 0);
  r->MakeLocalTemp(const_cast<char*>("plain.c"));
  std::string rp = r->Path()->Text();
  // The finding is kept in a variable so that the working directory is put back before any
  // expectation on it.
  bool made = Exists(d.Path(rp));
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_TRUE(IsTempLeaf(rp)) << rp;
  EXPECT_TRUE(made);
}

TEST(FileTemp, OpenLocalTempWritesTheFreshFileAndGivesItsMode) {
  FileTestDir d;
  // The mask can be read through umask just by setting it, so it is set to 0 and restored at once.
  const mode_t mask = umask(0);
  umask(mask);
  // Private types keep the owner's bits alone, while the others follow the process mask: with a
  // mask of 022, 0666 becomes 0644 and 0444 stays as it is.
  struct Case {
    FileSysType type;
    FilePerm perm;
    unsigned mode;
  } cases[] = {
      {FileText | FileModPrivate, PermReadWrite, 0600},  // the mode it was created with
      {FileText | FileModPrivate, PermReadOnly, 0400},
      {FileText, PermReadWrite, 0666u & ~mask},
      {FileBinary, PermReadOnly, 0444u & ~mask},
  };
  for (const Case& c : cases) {
    std::string file = d.Path("file.c");
    FilePtr f(FileSys::Create(c.type));
    f->isTemp = 1;
    f->perms = c.perm;
    Error e;
    f->OpenLocalTemp(const_cast<char*>(file.c_str()), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    std::string p = f->Path()->Text();
    EXPECT_TRUE(IsTempLeaf(Leaf(p))) << p;
    f->Write("new\n", 4, &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    struct stat sb;
    ASSERT_EQ(lstat(p.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, c.mode) << std::oct << c.mode;
    EXPECT_EQ(ReadRaw(p), "new\n");
    // Reopened for write by the same object, the mode is set again.
    f->isTemp = 0;
    // No case expects 0700, so finding the wanted mode afterwards proves that the second open and
    // close set it. With isTemp off, the test has to remove the file itself.
    chmod(p.c_str(), 0700);
    f->Open(OpenWrite, &e);
    f->Close(&e);
    ASSERT_EQ(lstat(p.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, c.mode) << std::oct << c.mode;
    unlink(p.c_str());
  }
}

TEST(FileTemp, AForkedChildNamesItsTemporariesAfresh) {
  FilePtr f(FileSys::Create(FileBinary));
  char before[50];
  // Drawing a name before the fork makes sure that the child inherits a generator already in use.
  f->TempName(before);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char name[50];
    f->TempName(name);
    // The child's own id, and a number not drawn from what the parent has
    // left of its randomness.
    bool own = std::string(name).rfind("tmp." + std::to_string(getpid()) + ".", 0) == 0;
    ssize_t n = write(fds[1], name, std::strlen(name) + 1);
    // _exit leaves the child at once, without running the exit handlers or flushing the stdio
    // buffers it copied from the parent.
    _exit(own && n > 0 ? 0 : 1);
  }
  // The parent gives up its write end, or the read below would wait forever if the child died
  // without writing.
  close(fds[1]);
  char got[50] = {0};
  ssize_t n = read(fds[0], got, sizeof got - 1);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  char mine[50];
  f->TempName(mine);
  EXPECT_TRUE(IsTempLeaf(mine)) << mine;
  auto number = [](const std::string& name) { return name.substr(name.rfind('.') + 1); };
  // Both names are the first drawn after the fork. Had the child gone on with the inherited state,
  // the two numbers would be equal. The process id is left out of the comparison, since it differs
  // anyway.
  EXPECT_NE(number(got), number(mine));
}

TEST(FileTemp, NeverReusesAnExistingName) {
  FileTestDir d;
  // With one possible number every name is the same; once it exists, no
  // attempt may take it over.
  qxtunable.Set("filesys.maxtmp=1");
  // The single number left is 0, as the number has to be below the limit.
  FilePtr first(FileSys::Create(FileBinary));
  std::string beside = d.Path("x");
  first->MakeLocalTemp(const_cast<char*>(beside.c_str()));
  std::string taken = first->Path()->Text();
  WriteRaw(taken, "someone else's");

  FilePtr second(FileSys::Create(FileBinary));
  second->isTemp = 1;
  second->MakeLocalTemp(const_cast<char*>(beside.c_str()));
  // The tunable is global, so it is put back before the checks.
  qxtunable.Unset("filesys.maxtmp");
  // MakeLocalTemp takes no Error, so running out of free names is not reported here. The object
  // keeps the taken path, and Open has to fail on it.
  EXPECT_EQ(std::string(second->Path()->Text()), taken);

  Error e;
  second->Open(OpenWrite, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_NE(Fmt(e).find("File exists"), std::string::npos) << Fmt(e);
  // The object is marked for clean-up, so it is destroyed before the check to show that it does
  // not remove a file it did not create.
  second.reset();
  EXPECT_EQ(ReadRaw(taken), "someone else's");
}

TEST(FileTemp, ATemporaryIsNeverWrittenThroughALink) {
  FileTestDir d;
  WriteRaw(d.Path("victim"), "precious", 0644);
  std::string beside = d.Path("x");
  FilePtr f(FileSys::Create(FileBinary));
  f->isTemp = 1;
  f->MakeLocalTemp(const_cast<char*>(beside.c_str()));
  std::string p = f->Path()->Text();
  // Someone swaps the reserved name for a link.
  ASSERT_EQ(unlink(p.c_str()), 0);
  // Opening this path in the ordinary way would follow the link and write into victim.
  ASSERT_EQ(symlink(d.Path("victim").c_str(), p.c_str()), 0);

  Error e;
  f->Open(OpenWrite, &e);
  EXPECT_TRUE(e.Test());
  // A write after the failed open must not reach the victim either, and neither may the clean-up
  // when f is destroyed.
  f->Write("owned", 5, &e);
  f.reset();
  EXPECT_EQ(ReadRaw(d.Path("victim")), "precious");
}

TEST(FileTemp, AReservationNeverOpenedGoesWithItsObjectButNotAFilePutInItsPlace) {
  FileTestDir d;
  std::string beside = d.Path("x");
  std::string p;
  {
    // No clean-up mark: the reservation alone made the file.
    FilePtr f(FileSys::Create(FileBinary));
    f->MakeLocalTemp(const_cast<char*>(beside.c_str()));
    p = f->Path()->Text();
    EXPECT_TRUE(Exists(p));
  }
  EXPECT_FALSE(Exists(p));
  {
    FilePtr f(FileSys::Create(FileBinary));
    f->MakeLocalTemp(const_cast<char*>(beside.c_str()));
    p = f->Path()->Text();
    // Set gives up the reservation at once, without waiting for the object to be destroyed.
    f->Set(StrRef(d.Path("other").c_str()));
    EXPECT_FALSE(Exists(p)) << "a new path drops the unused reservation";
  }
  {
    FilePtr f(FileSys::Create(FileBinary));
    f->MakeLocalTemp(const_cast<char*>(beside.c_str()));
    p = f->Path()->Text();
    ASSERT_EQ(unlink(p.c_str()), 0);
    // The path is the same but the file is a new one, so the name alone must not decide what the
    // destructor removes.
    WriteRaw(p, "someone else's");
  }
  EXPECT_EQ(ReadRaw(p), "someone else's");
}

TEST(FileTemp, LinkKindsOnlyNeedAFreeName) {
  FileTestDir d;
  std::string dest = d.Path("dest");
  FilePtr f(FileSys::Create(FileSymlink));
  f->isTemp = 1;
  // Creating a symbolic link fails on an existing name, so for this type no empty file is put
  // there.
  f->MakeLocalTemp(const_cast<char*>(dest.c_str()));
  std::string p = f->Path()->Text();
  EXPECT_FALSE(Exists(p));

  Error e;
  f->Open(OpenWrite, &e);
  // For a link the content is its target, and the closing newline is not part of it: ten bytes
  // written, nine read back.
  f->Write("elsewhere\n", 10, &e);
  f->Close(&e);
  FilePtr target = MakeFile(FileSymlink, dest);
  f->Rename(target.get(), &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  // readlink adds no terminator, so the buffer starts zeroed and its last byte is kept out of
  // reach.
  char buf[32] = {0};
  EXPECT_EQ(readlink(dest.c_str(), buf, sizeof buf - 1), 9);
  EXPECT_STREQ(buf, "elsewhere");
}

TEST(FileTemp, GlobalTempFollowsTempThenTmp) {
  FileTestDir d1, d2;
  {
    EnvVar temp("TEMP", d1.Dir().c_str());
    EnvVar tmp("TMP", d2.Dir().c_str());
    FilePtr f(FileSys::Create(FileBinary));
    f->isTemp = 1;
    f->MakeGlobalTemp();
    std::string p = f->Path()->Text();
    EXPECT_EQ(p.substr(0, d1.Dir().size() + 1), d1.Dir() + "/");
    EXPECT_TRUE(IsTempLeaf(Leaf(p)));
    EXPECT_TRUE(Exists(p));
  }
  {
    // With TEMP unset the choice falls to TMP; the block after this unsets both and gets /tmp.
    EnvVar temp("TEMP", nullptr);
    EnvVar tmp("TMP", d2.Dir().c_str());
    FilePtr f(FileSys::Create(FileBinary));
    f->isTemp = 1;
    f->MakeGlobalTemp();
    EXPECT_EQ(std::string(f->Path()->Text()).substr(0, d2.Dir().size() + 1), d2.Dir() + "/");
  }
  {
    EnvVar temp("TEMP", nullptr);
    EnvVar tmp("TMP", nullptr);
    FilePtr f(FileSys::Create(FileBinary));
    f->isTemp = 1;
    f->MakeGlobalTemp();
    std::string p = f->Path()->Text();
    EXPECT_EQ(p.substr(0, 5), "/tmp/");
    f.reset();  // clean-up removes the reserved file
    EXPECT_FALSE(Exists(p));
  }
}

TEST(FileWhole, WriteFileReadFileRoundTrip) {
  FileTestDir d;
  std::string content;
  // The length is no whole number of buffers, so the last round is a short one. The content runs
  // through every byte value, including zero, CR and LF, which a binary file must keep.
  for (int i = 0; i < 3 * FileSys::BufferSize() + 17; ++i) content += static_cast<char>(i % 256);
  FilePtr f = MakeFile(FileBinary, d.Path("f"));
  f->perms = PermReadWrite;
  Error e;
  StrRef in(content.data(), static_cast<int>(content.size()));
  f->WriteFile(&in, &e);
  StrBuf out;
  f->ReadFile(&out, &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  // The length is passed because the content holds zero bytes. The terminator checked next lies
  // beyond that length.
  EXPECT_EQ(std::string(out.Text(), out.Length()), content);
  EXPECT_EQ(out.Text()[out.Length()], '\0');

  FilePtr m = MakeFile(FileBinary, d.Path("missing"));
  m->ReadFile(&out, &e);
  EXPECT_TRUE(e.Test());
}

TEST(FileCopy, CopiesWithThePermission) {
  FileTestDir d;
  // Five bytes more than a buffer force a second, partial round of the copy.
  std::string content(FileSys::BufferSize() + 5, 'q');
  WriteRaw(d.Path("src"), content);
  FilePtr src = MakeFile(FileBinary, d.Path("src"));
  FilePtr dst = MakeFile(FileBinary, d.Path("dst"));
  Error e;
  src->Copy(dst.get(), PermReadOnly, &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(ReadRaw(d.Path("dst")), content);
  EXPECT_EQ(ModeOf(d.Path("dst")) & 0222, 0);

  FilePtr bad = MakeFile(FileBinary, d.Path("nodir/dst"));
  // The folder nodir does not exist, so the target cannot be opened. The source must still end up
  // closed, which shows as descriptor -1.
  src->Copy(bad.get(), PermReadWrite, &e);
  EXPECT_EQ(Fmt(e).rfind("open for write: ", 0), 0u);
  EXPECT_EQ(src->GetFd(), -1);
}

// A file of another owner in our directory cannot be chmodded, but it can be
// replaced by a copy of our own.
TEST(FileChmod2, ReplacesAFileWhoseModeCannotBeChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another owner: run as root";
  FileTestDir d;
  // The other user needs write access to the folder, as replacing a file means creating and
  // renaming entries there.
  ASSERT_EQ(chmod(d.Dir().c_str(), 0777), 0);
  std::string p = d.Path("f");
  WriteRaw(p, "abc", 0644);  // owned by root

  const uid_t nobody = 65534;
  // A process that gives up root cannot take it back, so this runs in a child. The result names
  // the step that went wrong: 1 for switching the user, 2 if the plain Chmod worked after all, 3
  // if Chmod2 failed.
  int status = RunInChild([&] {
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (setgid(nobody) < 0 || setuid(nobody) < 0) return 1;
    FileSys* f = FileSys::Create(FileBinary);
    f->Set(StrRef(p.c_str()));
    Error plain;
    f->Chmod(PermReadOnly, &plain);
    if (!plain.Test()) return 2;  // the situation this is about
    Error e;
    f->Chmod2(PermReadOnly, &e);
    delete f;
    return e.Test() ? 3 : 0;
  });
  EXPECT_EQ(status, 0);

  struct stat sb;
  ASSERT_EQ(stat(p.c_str(), &sb), 0);
  // The new owner shows that the file was replaced by a copy and not changed in place.
  EXPECT_EQ(sb.st_uid, nobody);
  EXPECT_EQ(sb.st_mode & 0222, 0u);
  EXPECT_EQ(ReadRaw(p), "abc");
  FilePtr dir = MakeFile(FileBinary, d.Dir());
  Error e;
  std::unique_ptr<StrArray> names(dir->ScanDir(&e));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->Count(), 1);  // no temporary left behind
}

TEST(FileChmod2, PlainChangeWhenAllowed) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "abc", 0644);
  FilePtr f = MakeFile(FileBinary, d.Path("f"));
  Error e;
  f->Chmod2(PermReadOnly, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(ModeOf(d.Path("f")) & 0222, 0);
}

TEST(FileCompare, EqualAndDifferentContents) {
  FileTestDir d;
  const int bs = FileSys::BufferSize();
  // Two full buffers and three bytes, with the change in the very last byte, so that a comparison
  // ending early would call the files equal.
  std::string big(2 * bs + 3, 'a');
  std::string bigChanged = big;
  bigChanged.back() = 'b';
  // The result says whether the contents differ and gives no order: an empty file against x is 1
  // both ways round. The last case has one file as the exact beginning of the other.
  struct {
    std::string a, b;
    int result;
  } cases[] = {
      {"", "", 0},      {"", "x", 1},         {"x", "", 1},
      {"abc", "abc", 0}, {"abc", "abd", 1},   {big, big, 0},
      {big, bigChanged, 1}, {big, big + "x", 1},
  };
  for (auto& c : cases) {
    WriteRaw(d.Path("a"), c.a);
    WriteRaw(d.Path("b"), c.b);
    FilePtr a = MakeFile(FileBinary, d.Path("a"));
    FilePtr b = MakeFile(FileBinary, d.Path("b"));
    Error e;
    EXPECT_EQ(a->Compare(b.get(), &e), c.result) << c.a.size() << " vs " << c.b.size();
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(a->GetFd(), -1);
    EXPECT_EQ(b->GetFd(), -1);
  }
}

TEST(FileDigest, OfTheBytesAsRead) {
  FileTestDir d;
  WriteRaw(d.Path("bin"), "hello");
  WriteRaw(d.Path("crlf"), "a\r\nb\r\n");
  WriteRaw(d.Path("lf"), "a\nb\n");

  Error e;
  StrBuf digest;
  MakeFile(FileBinary, d.Path("bin"))->Digest(&digest, &e);
  // The digest is MD5 in upper-case hex.
  EXPECT_STREQ(digest.Text(), "5D41402ABC4B2A76B9719D911017C592");

  StrBuf crlf, lf;
  // The text type turns CR LF into LF while reading, so the digest matches that of the file that
  // had LF from the start.
  MakeFile(FileText | FileLineWin, d.Path("crlf"))->Digest(&crlf, &e);
  MakeFile(FileText, d.Path("lf"))->Digest(&lf, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_STREQ(crlf.Text(), lf.Text());

  MakeFile(FileBinary, d.Path("missing"))->Digest(&digest, &e);
  EXPECT_TRUE(e.Test());
}

TEST(FileDigest, LineEndsAcrossTheDigestsReadsAndTheLinesAfter) {
  // A CR LF pair split by the end of each read the digest makes, in a file
  // several reads long.
  FileTestDir d;
  std::string crlf, lf;
  while (crlf.size() < 3 * FileSys::kDigestBufferSize) {
    // Fills up to one byte short of a buffer's end, so that the CR is the last byte of one read
    // and the LF the first of the next. With a buffer of K bytes the lines are K - 1, then twice K
    // - 2 long, giving sizes K + 1, 2K + 1 and 3K + 1, where the loop stops.
    const size_t line = FileSys::kDigestBufferSize - 1 - crlf.size() % FileSys::kDigestBufferSize;
    crlf += std::string(line, 'x') + "\r\n";
    lf += std::string(line, 'x') + "\n";
  }
  WriteRaw(d.Path("crlf"), crlf);
  WriteRaw(d.Path("lf"), lf);
  Error e;
  StrBuf a, b;
  FilePtr f = MakeFile(FileText | FileLineWin, d.Path("crlf"));
  f->Digest(&a, &e);
  MakeFile(FileText, d.Path("lf"))->Digest(&b, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_STREQ(a.Text(), b.Text());

  // The same object reads lines no longer than before the digest.
  f->Open(OpenRead, &e);
  StrBuf line;
  // The first line is longer than the ordinary buffer, so it is cut there and reported with -1. A
  // larger buffer left over from the digest would show as a longer line.
  EXPECT_EQ(f->ReadLine(&line, &e), -1);
  EXPECT_EQ(line.Length(), FileSys::BufferSize());
  f->Close(&e);
}

TEST(FileReadLine, BinaryFilesReadByteByByte) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "one\n\nlast");
  FilePtr f = MakeFile(FileBinary, d.Path("f"));
  Error e;
  f->Open(OpenRead, &e);
  StrBuf line;
  // A result of 1 is a line that had its newline, -1 is text without one, and 0 is the end of the
  // file. The result is what tells an empty line from the end, as both leave the text empty.
  struct {
    const char* text;
    int result;
  } want[] = {{"one", 1}, {"", 1}, {"last", -1}, {"", 0}};
  for (auto& w : want) {
    EXPECT_EQ(f->ReadLine(&line, &e), w.result);
    EXPECT_EQ(std::string(line.Text(), line.Length()), w.text);
  }
  f->Close(&e);
}

TEST(FileReadLine, BinaryLineLongerThanTheBufferIsCut) {
  FileTestDir d;
  const int bs = FileSys::BufferSize();
  // Two bytes more than the buffer: the first call returns a full buffer and -1, and the second
  // goes on from there with the remaining zz and the newline.
  WriteRaw(d.Path("f"), std::string(bs + 2, 'z') + "\n");
  FilePtr f = MakeFile(FileBinary, d.Path("f"));
  Error e;
  f->Open(OpenRead, &e);
  StrBuf line;
  EXPECT_EQ(f->ReadLine(&line, &e), -1);
  EXPECT_EQ(line.Length(), bs);
  EXPECT_EQ(f->ReadLine(&line, &e), 1);
  EXPECT_EQ(std::string(line.Text()), "zz");
  f->Close(&e);
}

TEST(FileDirs, ScanDirListsNamesWithoutDots) {
  FileTestDir d;
  WriteRaw(d.Path("a"), "");
  WriteRaw(d.Path(".hidden"), "");
  ASSERT_EQ(mkdir(d.Path("sub").c_str(), 0755), 0);
  FilePtr f = MakeFile(FileBinary, d.Dir());
  Error e;
  // The array returned belongs to the caller. Its order depends on the file system, which is why
  // the names are compared as sets.
  std::unique_ptr<StrArray> names(f->ScanDir(&e));
  ASSERT_TRUE(names);
  std::set<std::string> got;
  for (int i = 0; i < names->Count(); ++i) got.insert(names->Get(i)->Text());
  EXPECT_EQ(got, (std::set<std::string>{"a", ".hidden", "sub"}));

  FilePtr m = MakeFile(FileBinary, d.Path("missing"));
  // A folder that cannot be opened gives null, not an empty list.
  EXPECT_EQ(m->ScanDir(&e), nullptr);
  EXPECT_EQ(Fmt(e), "opendir: " + d.Path("missing") + ": No such file or directory");
}

TEST(FileDirs, ScanDirTellsThePlainFilesApart) {
  FileTestDir d;
  WriteRaw(d.Path("plain"), "x");
  WriteRaw(d.Path(".hidden"), "");
  ASSERT_EQ(mkdir(d.Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("plain", d.Path("tofile").c_str()), 0);
  ASSERT_EQ(symlink("sub", d.Path("todir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", d.Path("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(d.Path("fifo").c_str(), 0600), 0);
  FilePtr f = MakeFile(FileBinary, d.Dir());
  Error e;
  StrArray plain;
  // The second array receives a subset; the returned one still lists every name.
  std::unique_ptr<StrArray> names(f->ScanDir(&e, &plain));
  ASSERT_TRUE(names);
  auto set = [](const StrArray& a) {
    std::set<std::string> out;
    for (int i = 0; i < a.Count(); ++i) out.insert(a.Get(i)->Text());
    return out;
  };
  EXPECT_EQ(set(*names), (std::set<std::string>{"plain", ".hidden", "sub", "tofile", "todir",
                                                 "dangling", "fifo"}));
  // Links, even to plain files, folders and devices are for the caller to stat.
  EXPECT_EQ(set(plain), (std::set<std::string>{"plain", ".hidden"}));
}

TEST(FileDirs, MkDirCreatesTheMissingParents) {
  FileTestDir d;
  ASSERT_EQ(mkdir(d.Path("x").c_str(), 0755), 0);
  FilePtr f(FileSys::Create(FileBinary));
  Error e;
  // The argument is the path of a file to be created later, so the folders x/y and x/y/z are made,
  // but not the last part, f.
  f->MkDir(StrRef(d.Path("x/y/z/f").c_str()), &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  struct stat sb;
  EXPECT_EQ(stat(d.Path("x/y/z").c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  EXPECT_FALSE(Exists(d.Path("x/y/z/f")));

  // Nothing to do.
  f->MkDir(StrRef(d.Path("x/f").c_str()), &e);
  // A name without a folder has no parents to make.
  f->MkDir(StrRef("f"), &e);
  EXPECT_FALSE(e.Test());

  // A plain file in the way.
  WriteRaw(d.Path("p"), "");
  // Since p is no folder, the climb gets as far as trying to create it, and the message names p
  // and not p/q.
  f->MkDir(StrRef(d.Path("p/q/f").c_str()), &e);
  EXPECT_EQ(Fmt(e), "mkdir: " + d.Path("p") + ": File exists");
}

TEST(FileDirs, RmDirClimbsWhileEmpty) {
  FileTestDir d;
  ASSERT_EQ(mkdir(d.Path("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.Path("a/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.Path("a/b/c").c_str(), 0755), 0);
  WriteRaw(d.Path("keep"), "");  // the test directory itself stays

  std::string cwd = RealCwd();
  ASSERT_EQ(chdir(d.Dir().c_str()), 0);
  FilePtr f(FileSys::Create(FileBinary));
  Error e;
  // Again the path of a file, which need not exist. Removal starts at a/b/c and climbs through a/b
  // to a. The path is relative, so there is nothing above a to try.
  f->RmDir(StrRef("a/b/c/f"), &e);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(Exists(d.Path("a")));
  EXPECT_TRUE(Exists(d.Path("keep")));
}

TEST(FileDirs, RmDirTreatsALoneDsStoreAsEmpty) {
  FileTestDir d;
  ASSERT_EQ(mkdir(d.Path("only").c_str(), 0755), 0);
  // The file is read-only, which must not stop its removal, as deleting depends on the folder's
  // permissions.
  WriteRaw(d.Path("only/.DS_Store"), "x", 0444);
  ASSERT_EQ(mkdir(d.Path("more").c_str(), 0755), 0);
  WriteRaw(d.Path("more/.DS_Store"), "x");
  WriteRaw(d.Path("more/file"), "x");
  WriteRaw(d.Path("keep"), "");

  FilePtr f(FileSys::Create(FileBinary));
  Error e;
  f->RmDir(StrRef(d.Path("only/f").c_str()), &e);
  // Another file keeps this folder in use, so its .DS_Store must survive too. A folder that is not
  // empty is no error.
  f->RmDir(StrRef(d.Path("more/f").c_str()), &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_FALSE(Exists(d.Path("only")));
  EXPECT_TRUE(Exists(d.Path("more/.DS_Store")));
  EXPECT_TRUE(Exists(d.Path("more/file")));
}

TEST(FileIsUnderPath, Roots) {
  std::string cwd = Cwd();
  // Roots are separated by semicolons. No roots at all accept any path, while a list of nothing
  // but empty entries accepts none. A root matches whole parts of a path, so /bc/d is not under
  // /b, and dot-dot parts are worked out first: /a/b/../../etc is /etc. Names that merely contain
  // two dots stay ordinary names.
  struct {
    std::string path, roots;
    bool under;
  } cases[] = {
      {"/a/b", "", true},
      {"/b/c", "/a;/b", true},
      {"/b", "/a;/b", true},
      {"/bc/d", "/a;/b", false},
      {"/a/../etc", "/a", false},
      {"/a/b/../../etc", "/a", false},
      {"/a/..", "/a", false},
      {"../x", ".", false},
      {"/a/a..b/x..y.txt", "/a", true},
      {"/a/x../..y", "/a", true},
      {"relative/dot..dot.txt", ".", true},
      {"/a/x", ";;/a", true},
      {"/a/x", ";", false},
      {"/z/x", "/a;", false},
      {cwd + "/x", ".", true},
      {"relative/x", ".", true},
      {"relative/x", "/nowhere", false},
      {cwd + "/sub/x", "./sub", true},
      {cwd + "/other", "./sub", false},
  };
  for (auto& c : cases) {
    FilePtr f = MakeFile(FileBinary, c.path);
    EXPECT_EQ(f->IsUnderPath(StrRef(c.roots.c_str())), c.under) << c.path << " in " << c.roots;
  }
}

TEST(FileLowerCasePath, FoldsByThePathCharacterSet) {
  // Set 0 folds ASCII letters and leaves the bytes C3 80 alone, while set 1 turns them into C3 A0.
  // The literals are split before B, which would otherwise be read as part of the hex escape.
  struct {
    int charSet;
    const char* in;
    const char* out;
  } cases[] = {
      {0, "/Dir/File.TXT", "/dir/file.txt"},
      {0, "/\xC3\x80" "B", "/\xC3\x80" "b"},       // bytes only
      {1, "/Dir/\xC3\x80" "B", "/dir/\xC3\xA0" "b"},  // case fold of UTF-8
      {1, "/AB\xC3", "/ab\xC3"},             // invalid UTF-8: bytes only
  };
  for (auto& c : cases) {
    FilePtr f = MakeFile(FileBinary, c.in);
    f->charSet = c.charSet;
    f->LowerCasePath();
    EXPECT_STREQ(f->Path()->Text(), c.out) << c.in;
  }
}

}  // namespace
