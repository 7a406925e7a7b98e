/*
 * Exercises the file classes made by MakeFile and FileSys::Create against a real directory, then
 * checks the outcome with plain system calls or raw reads. The usual path is to set perms, modTime
 * or checksum on the object, then Open, Write and Close, with one Error carried through so that a
 * failure at any step shows in its text. Modes depend on the process umask and its cached copy in
 * global_umask, so tests of exact modes fix both first. Tests that close or redirect standard
 * descriptors do so in a child process.
 */
#include "support/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/error.h"
#include "support/md5.h"
#include "support/tunable.h"
#include "tests/support/filetest.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs a test under a given umask, re-read by the next FileIO.
class Umask {
 public:
  // Setting global_umask to -1 marks the cached value as unread; without that, a value cached by
  // an earlier test would still be used for modes. Both values belong to the whole process, so
  // they are saved here and put back by the destructor.
  explicit Umask(mode_t m) : saved_(umask(m)), savedGlobal_(global_umask) { global_umask = -1; }
  ~Umask() {
    umask(saved_);
    global_umask = savedGlobal_;
  }

 private:
  mode_t saved_;
  int savedGlobal_;
};

// Runs one whole write and returns the error text, "" on success. perms and modTime are set before
// Open because Close applies them.
std::string Write(const std::string& path, int type, FilePerm perm, const std::string& text,
                  long long modTime = 0) {
  FilePtr f = MakeFile(static_cast<FileSysType>(type), path);
  f->perms = perm;
  f->modTime = modTime;
  Error e;
  f->Open(OpenWrite, &e);
  f->Write(text.data(), static_cast<int>(text.size()), &e);
  f->Close(&e);
  return Fmt(e);
}

TEST(FileIOStat, Flags) {
  FileTestDir d;
  WriteRaw(d.Path("ten"), "0123456789", 0644);
  WriteRaw(d.Path("exec"), "x", 0755);
  WriteRaw(d.Path("empty"), "", 0644);
  WriteRaw(d.Path("ro"), "x", 0444);
  ASSERT_EQ(symlink("nowhere", d.Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink("ten", d.Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(d.Path("dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(d.Path("fifo").c_str(), 0600), 0);

  struct stat dsb;
  ASSERT_EQ(stat(d.Path("dir").c_str(), &dsb), 0);
  // Some filesystems report size 0 for a directory and others do not, so the empty flag expected
  // here follows what stat says.
  int dirFlags = StatExists | StatDirectory | StatSpecial | StatWritable | StatExecutable |
                 (dsb.st_size == 0 ? StatEmpty : 0);

  // The flags add up bit by bit: "ten" is 0x03, exists and writable, and "exec" adds 0x20 for
  // 0x23. A link adds 0x08 to the flags of its target, giving 0x0B for "link", while a dangling
  // one has 0x08 alone and does not count as existing.
  struct {
    const char* leaf;
    int flags;
  } cases[] = {
      {"ten", 0x03},     {"exec", 0x23}, {"empty", 0x43},   {"ro", 0x01},
      {"dangling", 0x08}, {"link", 0x0B}, {"missing", 0x00}, {"dir", dirFlags},
      {"fifo", StatExists | StatWritable | StatSpecial | StatEmpty},
  };
  for (auto& c : cases) {
    FilePtr f = MakeFile(FileBinary, d.Path(c.leaf));
    EXPECT_EQ(f->Stat(), c.flags) << c.leaf;
  }
}

TEST(FileIOPermissions, CloseAppliesPermsUnderTheUmask) {
  Umask u(022);
  FileTestDir d;
  // With umask 022, read-write is 0666 less 022, so 0644, or 0755 with the exec modifier. The
  // modifier does not change PermOwnerReadWrite, which stays 0600.
  struct {
    FilePerm perm;
    bool exec;
    int mode;
  } cases[] = {
      {PermReadOnly, false, 0444},       {PermReadOnly, true, 0555},
      {PermReadWrite, false, 0644},      {PermReadWrite, true, 0755},
      {PermOwnerRead, false, 0400},      {PermOwnerRead, true, 0511},
      {PermOwnerReadWrite, false, 0600}, {PermOwnerReadWrite, true, 0600},
      {PermOwnerAll, false, 0644},       {PermOwnerAll, true, 0755},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.perm << (c.exec ? " exec" : ""));
    std::string p = d.Path("f");
    // Each round must create the file anew, or the mode left by the round before could be taken
    // for the result of this one. The first round has nothing to remove, so the result is ignored.
    unlink(p.c_str());
    EXPECT_EQ(Write(p, FileBinary | (c.exec ? FileModExec : 0), c.perm, "x"), "");
    EXPECT_EQ(ModeOf(p), c.mode);
  }
}

TEST(FileIOPermissions, UmaskIsReadOnceAndMasks) {
  Umask u(077);
  FileTestDir d;
  EXPECT_EQ(Write(d.Path("f"), FileBinary, PermReadWrite, "x"), "");
  EXPECT_EQ(ModeOf(d.Path("f")), 0600);
  // The write replaced the -1 set by Umask with the real value, which later files then use without
  // asking again. Here 0666 less 077 gave 0600.
  EXPECT_EQ(global_umask, 077);
}

TEST(FileIOPermissions, HasOnlyPerm) {
  FileTestDir d;
  // The mode must match in full, with no allowance for the umask: 0644 is not PermReadWrite,
  // though a file written with it under umask 022 would have that mode. A value outside the enum
  // matches nothing, and neither does a missing file.
  struct {
    int mode;
    FilePerm perm;
    bool has;
  } cases[] = {
      {0666, PermReadWrite, true},      {0644, PermReadWrite, false},
      {0400, PermOwnerRead, true},      {0600, PermOwnerReadWrite, true},
      {0700, PermOwnerAll, true},       {0755, PermOwnerAll, false},
      {0600, static_cast<FilePerm>(9), false},
  };
  for (auto& c : cases) {
    WriteRaw(d.Path("f"), "x", c.mode);
    FilePtr f = MakeFile(FileBinary, d.Path("f"));
    EXPECT_EQ(f->HasOnlyPerm(c.perm), c.has) << std::oct << c.mode << " " << c.perm;
  }
  FilePtr missing = MakeFile(FileBinary, d.Path("missing"));
  EXPECT_FALSE(missing->HasOnlyPerm(PermReadWrite));
}

TEST(FileIOPermissions, ChmodOfALinkKindDoesNothing) {
  FileTestDir d;
  WriteRaw(d.Path("target"), "x", 0644);
  ASSERT_EQ(symlink("target", d.Path("link").c_str()), 0);
  FilePtr f = MakeFile(FileSymlink, d.Path("link"));
  Error e;
  // chmod follows links, so applying the mode here would turn the target read-only. For the link
  // kind the call has to do nothing and report nothing.
  f->Chmod(PermReadOnly, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(ModeOf(d.Path("target")), 0644);
}

TEST(FileIOOpen, MissingFileReportsTheOperation) {
  FileTestDir d;
  FilePtr f = MakeFile(FileBinary, d.Path("missing"));
  Error e;
  f->Open(OpenRead, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(Fmt(e), "open for read: " + d.Path("missing") + ": No such file or directory");
}

TEST(FileIOOpen, ExclusiveCreateNeverDeletesAnotherFile) {
  FileTestDir d;
  std::string p = d.Path("theirs");
  WriteRaw(p, "their data");
  {
    FilePtr f = MakeFile(FileBinary | FileModExclusive, p);
    // The object is marked as owning a temporary file before it fails to open. The failed
    // exclusive open has to clear that mark, since the file at this path belongs to someone else.
    // The block ends before the content is checked so that the destructor has run by then.
    f->isTemp = 1;
    Error e;
    f->Open(OpenWrite, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(Fmt(e).rfind("open for write: ", 0), 0u) << Fmt(e);
    EXPECT_EQ(f->isTemp, 0);
  }
  EXPECT_EQ(ReadRaw(p), "their data");

  // A free name is created.
  EXPECT_EQ(Write(d.Path("new"), FileBinary | FileModExclusive, PermReadWrite, "ok"), "");
  EXPECT_EQ(ReadRaw(d.Path("new")), "ok");
}

// A FIFO opened for write: without a reader the open fails at once, with one
// the writes wait for it as they do on any pipe, more than its buffer holds.
TEST(FileIOOpen, AFifoForWriteNeverWaitsForAReaderAndIsWrittenWholeWhenRead) {
  // One MiB is far more than a pipe holds by default on Linux (64 KiB), so the write can finish
  // only while someone reads.
  const std::string big(1 << 20, 'f');
  for (int type : {FileBinary, FileText}) {
    SCOPED_TRACE(type);
    FileTestDir d;
    const std::string p = d.Path("fifo");
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    {
      FilePtr f = MakeFile(static_cast<FileSysType>(type), p);
      Error e;
      f->Open(OpenWrite, &e);
      // This is the ENXIO text, which the system gives for a non-blocking open for write of a FIFO
      // that has no reader. An open that waited would hang the test here.
      EXPECT_EQ(Fmt(e), "open for write: " + p + ": No such device or address");
    }
    struct stat sb;
    // The failed open must also leave the FIFO itself in place, neither removed nor replaced by a
    // regular file.
    ASSERT_EQ(lstat(p.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISFIFO(sb.st_mode));

    // Opening without blocking lets the reader come first, with no writer there yet. The flag is
    // then cleared so that the reads in the thread wait for data instead of failing when the pipe
    // is empty.
    const int reader = open(p.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    FilePtr f = MakeFile(static_cast<FileSysType>(type), p);
    Error e;
    f->Open(OpenWrite, &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    std::string got;
    // Reading has to go on beside the write, because a single thread would block for good once the
    // pipe was full. The writer is already open at this point; otherwise the first read could see
    // end of file and stop the loop.
    std::thread drain([&] {
      char buf[8192];
      ssize_t n;
      while ((n = read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    f->Write(big.data(), static_cast<int>(big.size()), &e);
    // The thread's loop ends only when the write end is closed, so Close must come before the
    // join.
    f->Close(&e);
    drain.join();
    close(reader);
    EXPECT_EQ(Fmt(e), "");
    // Compared as a plain truth value so that a failure prints the size received, not a megabyte
    // of text.
    EXPECT_TRUE(got == big) << got.size();
  }
}

TEST(FileIOUnlink, RemovesReadOnlyFilesAndNeverLoosensALinkTarget) {
  FileTestDir d;
  WriteRaw(d.Path("ro"), "x", 0444);
  WriteRaw(d.Path("target"), "x", 0444);
  ASSERT_EQ(symlink("target", d.Path("link").c_str()), 0);

  Error e;
  FilePtr ro = MakeFile(FileBinary, d.Path("ro"));
  ro->Unlink(&e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_FALSE(Exists(d.Path("ro")));

  // A binary object on a link path: the link goes, the target keeps its mode.
  FilePtr link = MakeFile(FileBinary, d.Path("link"));
  link->Unlink(&e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_FALSE(Exists(d.Path("link")));
  EXPECT_EQ(ModeOf(d.Path("target")), 0444);

  FilePtr missing = MakeFile(FileBinary, d.Path("missing"));
  // With a null Error the failure passes silently; the same call with an Error then reports it.
  missing->Unlink(nullptr);
  missing->Unlink(&e);
  EXPECT_EQ(Fmt(e), "unlink: " + d.Path("missing") + ": No such file or directory");
}

TEST(FileIORename, MovesAndClearsTheTemporaryMark) {
  FileTestDir d;
  WriteRaw(d.Path("a"), "A");
  WriteRaw(d.Path("b"), "B");
  FilePtr a = MakeFile(FileBinary, d.Path("a"));
  FilePtr b = MakeFile(FileBinary, d.Path("b"));
  a->isTemp = 1;
  Error e;
  a->Rename(b.get(), &e);
  EXPECT_FALSE(e.Test());
  // The file now lives under the name of b, so a must no longer treat it as its own temporary.
  EXPECT_EQ(a->isTemp, 0);
  EXPECT_EQ(ReadRaw(d.Path("b")), "A");
  EXPECT_FALSE(Exists(d.Path("a")));

  FilePtr bad = MakeFile(FileBinary, d.Path("nodir/x"));
  b->isTemp = 1;
  b->Rename(bad.get(), &e);
  // The error names the destination, which is the path at fault, and the mark on b stays because
  // its file has not moved.
  EXPECT_EQ(Fmt(e), "rename: " + d.Path("nodir/x") + ": No such file or directory");
  EXPECT_EQ(b->isTemp, 1);
}

TEST(FileIOUnnamedTemp, IsSeenOnlyWhenLinkedInWholeAndLeavesNothingWhenDropped) {
  Umask m(022);
  FileTestDir d;
  WriteRaw(d.Path("other"), "O");
  struct Case {
    const char* name;
    bool takenMeanwhile;  // another file got the name before the commit
    bool commit;
  } cases[] = {{"new", false, true}, {"taken", true, true}, {"dropped", false, false}};
  // The sorted names the directory should hold, carried from round to round. "new" adds its name
  // at the commit, "taken" adds it when the other file appears and the commit replaces that one,
  // and "dropped" never adds any.
  std::vector<std::string> want = {"other"};
  for (const Case& c : cases) {
    const std::string path = d.Path(c.name);
    FilePtr target = MakeFile(FileText, path);
    FilePtr t = MakeFile(FileText, path);
    ASSERT_TRUE(t->MakeUnnamedTemp(path.c_str())) << c.name;
    t->perms = PermReadOnly;
    Error e;
    t->OpenReservedTemp(&e);
    t->Write("data\n", 5, &e);
    t->Close(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    if (c.takenMeanwhile) {
      WriteRaw(path, "someone else's");
      want.push_back(c.name);
      std::sort(want.begin(), want.end());
    }
    // The data is written and closed by now, yet the listing shows no extra name: the temporary is
    // not visible until Rename.
    EXPECT_EQ(DirNames(d.Dir()), want) << c.name;
    if (c.commit) {
      t->Rename(target.get(), &e);
      EXPECT_FALSE(e.Test()) << Fmt(e);
      EXPECT_EQ(ReadRaw(path), "data\n") << c.name;
      EXPECT_EQ(ModeOf(path) & 0777, 0444) << c.name;
      if (!c.takenMeanwhile) want.push_back(c.name);
      std::sort(want.begin(), want.end());
    }
    // Destroying the object must not disturb a placed file, and for "dropped" it must let the
    // unplaced one vanish without a trace.
    t.reset();
    EXPECT_EQ(DirNames(d.Dir()), want) << c.name;
  }
  EXPECT_EQ(DirNames(d.Dir()), (std::vector<std::string>{"new", "other", "taken"}));
}

// The mode wanted is given before the file is made: it is made with that
// mode and written through its descriptor even when read-only, and what it
// says of the placed file is what a lookup of the name says, also when the
// name was taken meanwhile and the file was renamed over it.
TEST(FileIOUnnamedTemp, IsMadeWithItsModeAndKnowsItsStateAsPlaced) {
  Umask m(027);
  FileTestDir d;
  // With umask 027, read-only 0444 becomes 0440, read-write 0666 becomes 0640, and read-only with
  // exec 0555 becomes 0550.
  struct Case {
    const char* name;
    int type;
    FilePerm perms;
    bool takenMeanwhile;
    int mode;
  } cases[] = {{"ro", FileText, PermReadOnly, false, 0440},
               {"rw", FileText, PermReadWrite, false, 0640},
               {"exec", FileBinary | FileModExec, PermReadOnly, false, 0550},
               {"taken", FileBinary, PermReadWrite, true, 0640},
               {"empty", FileBinary, PermReadOnly, false, 0440}};
  for (const Case& c : cases) {
    const std::string path = d.Path(c.name);
    FilePtr target = MakeFile(static_cast<FileSysType>(c.type), path);
    FilePtr t = MakeFile(static_cast<FileSysType>(c.type), path);
    // Set before MakeUnnamedTemp because the file is created with this mode. For read-only cases
    // the write below works because it goes through the descriptor already open.
    t->perms = c.perms;
    ASSERT_TRUE(t->MakeUnnamedTemp(path.c_str())) << c.name;
    Error e;
    t->OpenReservedTemp(&e);
    const std::string text = std::string(c.name) == "empty" ? "" : "data\n";
    t->Write(text.data(), static_cast<int>(text.size()), &e);
    t->Close(&e);
    struct stat none;
    // Until the file has been given its name there is no placed state to report.
    EXPECT_FALSE(t->PlacedState(&none)) << c.name;
    if (c.takenMeanwhile) WriteRaw(path, "someone else's");
    t->Rename(target.get(), &e);
    ASSERT_FALSE(e.Test()) << c.name << " " << Fmt(e);
    EXPECT_EQ(ReadRaw(path), text) << c.name;
    EXPECT_EQ(ModeOf(path), c.mode) << c.name;
    // Giving a file a name changes its ctime, so a state recorded before the placing could differ
    // from what lstat finds now. Comparing nanoseconds as well catches a stale copy taken within
    // the same second.
    struct stat placed, now;
    ASSERT_TRUE(t->PlacedState(&placed)) << c.name;
    ASSERT_EQ(lstat(path.c_str(), &now), 0);
    EXPECT_EQ(placed.st_ino, now.st_ino) << c.name;
    EXPECT_EQ(placed.st_size, now.st_size) << c.name;
    EXPECT_EQ(placed.st_mode, now.st_mode) << c.name;
    EXPECT_EQ(placed.st_mtim.tv_nsec, now.st_mtim.tv_nsec) << c.name;
    EXPECT_EQ(placed.st_ctim.tv_sec, now.st_ctim.tv_sec) << c.name;
    EXPECT_EQ(placed.st_ctim.tv_nsec, now.st_ctim.tv_nsec) << c.name;
  }
  // A file renamed in the ordinary way says nothing.
  WriteRaw(d.Path("named"), "n");
  FilePtr n = MakeFile(FileBinary, d.Path("named"));
  FilePtr to = MakeFile(FileBinary, d.Path("moved"));
  Error e;
  n->Rename(to.get(), &e);
  struct stat st;
  EXPECT_FALSE(n->PlacedState(&st));
}

TEST(FileIOUnnamedTemp, OnlyForPlainFilesInADirectoryThatExists) {
  FileTestDir d;
  // Plain text and binary files qualify. Links, append files, private or exclusive ones and paths
  // whose directory is missing are refused, and the caller learns that from the result, as no
  // Error is passed.
  struct Case {
    int type;
    std::string path;
    bool made;
  } cases[] = {{FileText, d.Path("t"), true},
               {FileBinary, d.Path("b"), true},
               {FileSymlink, d.Path("l"), false},
               {FileText | FileModPrivate, d.Path("p"), false},
               {FileBinary | FileModExclusive, d.Path("x"), false},
               {FileAppend, d.Path("a"), false},
               {FileText, d.Path("missing/t"), false}};
  for (const Case& c : cases) {
    FilePtr f = MakeFile(static_cast<FileSysType>(c.type), c.path);
    EXPECT_EQ(f->MakeUnnamedTemp(c.path.c_str()), c.made) << c.path << " " << c.type;
  }
  // The two that were made have been dropped unplaced, so the directory is still empty.
  EXPECT_EQ(DirNames(d.Dir()), std::vector<std::string>{});
}

TEST(FileIOTruncate, EmptiesExistingFilesOnly) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "content");
  Error e;
  FilePtr f = MakeFile(FileBinary, d.Path("f"));
  f->Truncate(&e);
  EXPECT_EQ(ReadRaw(d.Path("f")), "");
  FilePtr m = MakeFile(FileBinary, d.Path("missing"));
  m->Truncate(&e);
  // A missing file is neither an error nor a reason to create one. The same Error went through
  // both calls, so this covers the first as well.
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(Exists(d.Path("missing")));
}

TEST(FileIOTimes, CloseAppliesTheModificationTime) {
  FileTestDir d;
  const long long t = 1300000000;
  EXPECT_EQ(Write(d.Path("f"), FileBinary, PermReadWrite, "x", t), "");
  FilePtr f = MakeFile(FileBinary, d.Path("f"));
  EXPECT_EQ(f->StatModTime(), t);

  // Past 2038 as well.
  const long long later = 4102444800LL;
  Error e;
  static_cast<FileIO*>(f.get())->ChmodTime(later, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(f->StatModTime(), later);

  FilePtr m = MakeFile(FileBinary, d.Path("missing"));
  // A missing file reads as time 0 with no error, while setting its time does report one.
  EXPECT_EQ(m->StatModTime(), 0);
  static_cast<FileIO*>(m.get())->ChmodTime(t, &e);
  EXPECT_EQ(Fmt(e).rfind("utime: ", 0), 0u);
}

TEST(FileIOBinaryIo, WriteSeekReadTellAndChecksum) {
  FileTestDir d;
  std::string p = d.Path("f");
  FilePtr f = MakeFile(FileBinary | FileModSync, p);
  MD5 md5;
  // The digest is fed by the writes, so it covers both pieces in order as "hello". md5 has to stay
  // alive while the object points to it.
  f->checksum = &md5;
  f->perms = PermReadWrite;
  Error e;
  f->Open(OpenWrite, &e);
  f->Write("hel", 3, &e);
  f->Write("lo", 2, &e);
  EXPECT_EQ(f->Tell(), 5);
  f->Close(&e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  StrBuf digest;
  md5.Final(digest);
  EXPECT_STREQ(digest.Text(), "5D41402ABC4B2A76B9719D911017C592");
  EXPECT_EQ(f->GetSize(), 5);

  // Detached before the object is used again, since the digest has already been finished.
  f->checksum = nullptr;
  f->Open(OpenRead, &e);
  f->Seek(3, &e);
  EXPECT_EQ(f->Tell(), 3);
  char buf[8];
  // From offset 3 of 5 bytes only 2 are left, so a request for 8 returns 2. The next read returns
  // 0 for end of file and leaves the position at 5.
  EXPECT_EQ(f->Read(buf, sizeof buf, &e), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");
  EXPECT_EQ(f->Read(buf, sizeof buf, &e), 0);
  EXPECT_EQ(f->Tell(), 5);
  f->Close(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(f->GetFd(), -1);

  FilePtr m = MakeFile(FileBinary, d.Path("missing"));
  // A missing file gives -1, which keeps it apart from an empty one of size 0.
  EXPECT_EQ(m->GetSize(), -1);
}

// Open, a file answers for the bytes it reads, whatever its name names now.
TEST(FileIOBinary, AnOpenFilesSizeIsOfTheFileItReads) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "12345");
  WriteRaw(d.Path("g"), "123");
  FilePtr f = MakeFile(FileBinary, d.Path("f"));
  Error e;
  f->Open(OpenRead, &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  // The name now leads to the 3-byte file, while the open descriptor still refers to the 5-byte
  // one, which lives on until it is closed.
  ASSERT_EQ(rename(d.Path("g").c_str(), d.Path("f").c_str()), 0);
  EXPECT_EQ(f->GetSize(), 5);
  f->Close(&e);
  // Closed, the name is asked again.
  EXPECT_EQ(f->GetSize(), 3);
}

// Standard streams are told apart by how they were opened, not by number: a
// daemon with closed standard streams gets descriptors 0 and 1 for files.
TEST(FileIOClose, FileOnDescriptorZeroOrOneIsClosedAndStamped) {
  FileTestDir d;
  std::string p0 = d.Path("zero"), p1 = d.Path("one");
  // Done in a child because closing 0 and 1 would take away the test program's own streams. The
  // status tells what failed: the tens give the check and the units the file, so 21 means the
  // second file was not closed.
  int status = RunInChild([&] {
    // Whatever registering with the signaler sets up must not take 0 and 1.
    delete FileSys::Create(FileBinary);
    // open takes the lowest free number, so with both closed the first file gets descriptor 0.
    close(0);
    close(1);
    const long long t = 1200000000;
    int fds[2];
    const std::string* paths[2] = {&p0, &p1};
    for (int i = 0; i < 2; ++i) {
      FileSys* f = FileSys::Create(FileBinary);
      f->Set(StrRef(paths[i]->c_str()));
      f->perms = PermReadOnly;
      f->modTime = t;
      Error e;
      f->Open(OpenWrite, &e);
      fds[i] = f->GetFd();
      f->Write("data", 4, &e);
      f->Close(&e);
      // fcntl fails on a descriptor that is not open, which shows that Close really closed it and
      // did not spare it as a standard stream.
      bool closed = fcntl(fds[i], F_GETFD) < 0;
      delete f;
      if (e.Test() || fds[i] != i) return 10 + i;
      if (!closed) return 20 + i;
      struct stat sb;
      if (stat(paths[i]->c_str(), &sb) < 0 || sb.st_mtime != t) return 30 + i;
      if ((sb.st_mode & 0777) != (0444 & ~static_cast<unsigned>(global_umask))) return 40 + i;
      // Keep the descriptor number taken for the next file.
      if (i == 0 && open("/dev/null", O_RDONLY) != 0) return 50;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(FileIOClose, DashWritesStandardOutputAndLeavesItOpen) {
  FileTestDir d;
  std::string out = d.Path("out");
  int status = RunInChild([&] {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // From here on descriptor 1 is the scratch file, so the parent can read what the child sent to
    // standard output.
    if (fd < 0 || dup2(fd, 1) < 0) return 1;
    close(fd);
    FileSys* f = FileSys::Create(FileBinary);
    f->Set(StrRef("-"));
    // Asked for on purpose: if Close applied it to standard output, the file would end up 0444
    // instead of the 0644 checked at the end.
    f->perms = PermReadOnly;
    Error e;
    f->Open(OpenWrite, &e);
    if (f->GetFd() != 1) return 2;
    f->Write("to stdout", 9, &e);
    f->Close(&e);
    delete f;
    if (e.Test()) return 3;
    // Close must leave descriptor 1 open, since the rest of the process still writes to it.
    if (fcntl(1, F_GETFD) < 0) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadRaw(out), "to stdout");
  EXPECT_EQ(ModeOf(out), 0644);
}

TEST(FileIOSymlinkTest, WritesTheTargetUpToTheFirstLineEnd) {
  FileTestDir d;
  std::string p = d.Path("link");
  EXPECT_EQ(Write(p, FileSymlink, PermReadOnly, "some/target\nmore text"), "");
  // readlink does not end the text with a null byte, so the buffer starts zeroed and its last byte
  // is held back. The 11 characters are "some/target", without the line end or what followed it.
  char target[64] = {0};
  ASSERT_EQ(readlink(p.c_str(), target, sizeof target - 1), 11);
  EXPECT_STREQ(target, "some/target");

  FilePtr f = MakeFile(FileSymlink, p);
  Error e;
  f->Open(OpenRead, &e);
  char buf[64];
  // Reading in two pieces, 4 bytes and then the rest, shows that the position is kept between
  // calls. The line end is added by the read and is not part of the link, so 11 characters come
  // back as 12 bytes.
  int n = f->Read(buf, 4, &e);
  n += f->Read(buf + n, sizeof buf - n, &e);
  EXPECT_EQ(std::string(buf, n), "some/target\n");
  EXPECT_EQ(f->Read(buf, sizeof buf, &e), 0);
  f->Close(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_TRUE(f->DoIndirectWrites());

  struct stat sb;
  // lstat gives the time of the link itself. Its target does not exist, so a lookup that followed
  // the link would find nothing.
  ASSERT_EQ(lstat(p.c_str(), &sb), 0);
  EXPECT_EQ(f->StatModTime(), sb.st_mtime);
}

TEST(FileIOSymlinkTest, ReadingIsCappedByTheTunable) {
  FileTestDir d;
  std::string p = d.Path("link");
  ASSERT_EQ(symlink("abcdefgh", p.c_str()), 0);
  // With the cap at 4, the 8 characters of the target come back as "abcd" and the added line end,
  // 5 bytes in all. The tunable is global, so it is unset right after the read and does not reach
  // other tests.
  qxtunable.Set("filesys.maxsymlink=4");
  FilePtr f = MakeFile(FileSymlink, p);
  Error e;
  f->Open(OpenRead, &e);
  char buf[16];
  int n = f->Read(buf, sizeof buf, &e);
  qxtunable.Unset("filesys.maxsymlink");
  EXPECT_EQ(std::string(buf, n), "abcd\n");
}

TEST(FileIOSymlinkTest, Failures) {
  FileTestDir d;
  WriteRaw(d.Path("plain"), "x");
  FilePtr f = MakeFile(FileSymlink, d.Path("plain"));
  Error e;
  f->Open(OpenRead, &e);
  EXPECT_EQ(Fmt(e).rfind("readlink: ", 0), 0u) << Fmt(e);

  // The link is created at close, exclusively.
  Error w;
  f->Open(OpenWrite, &w);
  f->Write("t", 1, &w);
  f->Close(&w);
  EXPECT_EQ(Fmt(w), "symlink: " + d.Path("plain") + ": File exists");
  // The failed creation has left the file that holds the name as it was.
  EXPECT_EQ(ReadRaw(d.Path("plain")), "x");
}

}  // namespace
