// Local files through the library's file objects (line ends, character
// sets, digests, comparisons) and the private temporary folder with its
// registry.

#include "desktop/op/filesystem.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/core/util/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

// The ASSERT leaves only this helper, so a caller goes on after a failed open. The bytes are on
// disk once it returns, because the QFile closes in its destructor.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The marker keeps a file that can't be opened apart from an empty one, which gives no bytes.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Upper case matters: digest() gives its hex digits that way, and a comparison of plain texts
// would fail otherwise.
QString Md5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission bits, so a private folder gives 0700; -1 means there is nothing at the path.
int ModeOf(const QString& path) {
  struct stat st;
  return lstat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(FileSystemTest, LineEndsOfTheWorkspaceDecideWhatIsDigested) {
  struct Name {
    const char* name;
    FileSystem::FSLineType type;
  } names[] = {{"unix", FileSystem::LineUnix}, {"", FileSystem::LineUnix},
               {"Mac", FileSystem::LineUnix},  {"mac", FileSystem::LineMac},
               {"win", FileSystem::LineWin},   {"share", FileSystem::LineShare},
               {"local", FileSystem::LineLocal}};
  // Names are matched with their case, and whatever is not known falls back to Unix: "mac" is
  // LineMac, but "Mac" and the empty name are LineUnix.
  for (const Name& n : names) EXPECT_EQ(FileSystem::StringToLineType(n.name), n.type) << n.name;

  QTemporaryDir dir;
  const QString path = dir.filePath("a.txt");
  Write(path, "a\r\nb\r\n");
  // The same six bytes are read in three ways. Only LineWin turns each CR LF into LF, so its
  // digest is taken over "a\nb\n"; LineUnix and LineShare leave the carriage returns in both the
  // text and the digest.
  struct Case {
    FileSystem::FSLineType type;
    QByteArray seen;
  } cases[] = {
      {FileSystem::LineUnix, "a\r\nb\r\n"},
      {FileSystem::LineShare, "a\r\nb\r\n"},
      {FileSystem::LineWin, "a\nb\n"},
  };
  for (const Case& c : cases) {
    const FileSystem f = FileSystem::CreateNewFile(path, c.type, VostrellFiletype::Text, "");
    EXPECT_EQ(f.digest(), Md5(c.seen)) << c.type;
    EXPECT_TRUE(f.sameAsDepotFile(Md5(c.seen).toLatin1().constData())) << c.type;
    // The digest is compared as text with its case, so the right value in lower case does not
    // match.
    EXPECT_FALSE(f.sameAsDepotFile(Md5(c.seen).toLower().toLatin1().constData())) << c.type;
    EXPECT_EQ(f.read(), QString::fromLatin1(c.seen)) << c.type;
  }

  // A copy is written with the same line ends it was read with.
  const FileSystem win = FileSystem::CreateNewFile(path, FileSystem::LineWin, VostrellFiletype::Text, "");
  // Reading drops the carriage returns and writing puts them back, so the bytes on disk come out
  // equal. A copy that translated on one side only would give "a\nb\n" or doubled returns.
  win.copyContentsInto(dir.filePath("copy.txt"));
  EXPECT_EQ(ReadBytes(dir.filePath("copy.txt")), "a\r\nb\r\n");
  Write(dir.filePath("from.txt"), "x\r\n");
  const FileSystem unix = FileSystem::CreateNewFile(dir.filePath("into.txt"), FileSystem::LineUnix,
                                                    VostrellFiletype::Text, "");
  // A LineUnix handle changes nothing in either direction, so the carriage return of the source
  // arrives in the target.
  unix.copyContentsFrom(dir.filePath("from.txt"));
  EXPECT_EQ(ReadBytes(dir.filePath("into.txt")), "x\r\n");
}

TEST(FileSystemTest, TypesOfTheHandles) {
  // Each case gives the type asked for, the line ends, and the type the handle reports. Symlink
  // and None come back as Binary, so a caller can't count on getting the type it passed in.
  struct Case {
    VostrellFiletype::Type server;
    FileSystem::FSLineType line;
    VostrellFiletype::Type back;
  } cases[] = {
      // The line-end bits make a text handle's whole type differ from text.
      {VostrellFiletype::Text, FileSystem::LineUnix, VostrellFiletype::None},
      {VostrellFiletype::Text, FileSystem::LineLocal, VostrellFiletype::Text},
      {VostrellFiletype::Binary, FileSystem::LineUnix, VostrellFiletype::Binary},
      {VostrellFiletype::Symlink, FileSystem::LineUnix, VostrellFiletype::Binary},
      {VostrellFiletype::None, FileSystem::LineUnix, VostrellFiletype::Binary},
      {VostrellFiletype::Apple, FileSystem::LineUnix, VostrellFiletype::Apple},
      // No file class keeps a resource fork here: the handle has no file.
      {VostrellFiletype::Resource, FileSystem::LineUnix, VostrellFiletype::None},
      {VostrellFiletype::Unicode, FileSystem::LineUnix, VostrellFiletype::Unicode},
      {VostrellFiletype::Utf16, FileSystem::LineUnix, VostrellFiletype::Utf16},
  };
  // The path does not exist, which shows that the type is known from the request alone, without
  // opening the file.
  for (const Case& c : cases)
    EXPECT_EQ(FileSystem::CreateNewFile("/nowhere/f", c.line, c.server, "").vostrellType(), c.back)
        << c.server << " " << c.line;

  // A handle made without a file must answer every call: null for texts, false for yes-or-no
  // questions, None for the type. Callers can then use one without testing it first.
  const FileSystem none;
  EXPECT_TRUE(none.path().isNull());
  EXPECT_TRUE(none.digest().isNull());
  EXPECT_TRUE(none.read().isNull());
  EXPECT_FALSE(none.close());
  EXPECT_FALSE(none.sameAsDepotFile(""));
  EXPECT_EQ(none.vostrellType(), VostrellFiletype::None);
  // Failures of the library are results, not messages.
  const FileSystem missing =
      FileSystem::CreateNewFile("/nowhere/f", FileSystem::LineUnix, VostrellFiletype::Binary, "");
  // A null digest is what tells a file that could not be read from an empty one, whose MD5 is an
  // ordinary value.
  EXPECT_TRUE(missing.digest().isNull());
  EXPECT_TRUE(missing.read().isNull());
}

TEST(FileSystemTest, UnicodeFilesAreReadThroughTheirCharacterSetEveryTime) {
  QTemporaryDir dir;
  const QString path = dir.filePath("u.txt");
  // In ISO 8859-1 the byte e9 is the letter é. Read through that character set it becomes c3 a9 in
  // UTF-8, and the digest is taken over those UTF-8 bytes, not over the bytes on disk.
  Write(path, "caf\xe9\n");
  const FileSystem f =
      FileSystem::CreateNewFile(path, FileSystem::LineUnix, VostrellFiletype::Unicode, "iso8859-1");
  // The second round uses the same handle: a translation set up for the first read only, or left
  // in mid-state by it, would show here.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(f.read(), QString::fromUtf8("caf\xc3\xa9\n")) << i;
    EXPECT_EQ(f.digest(), Md5("caf\xc3\xa9\n")) << i;
  }
  Write(dir.filePath("empty"), "");
  // An empty file also reads as a null text, just as a missing one does, so read() alone can't
  // tell the two apart.
  EXPECT_TRUE(FileSystem::CreateNewFile(dir.filePath("empty"), FileSystem::LineUnix,
                                        VostrellFiletype::Binary, "").read().isNull());
}

TEST(FileSystemTest, ComparingAndTellingText) {
  QTemporaryDir dir;
  Write(dir.filePath("e1"), "");
  Write(dir.filePath("e2"), "");
  Write(dir.filePath("abc"), "abc");
  Write(dir.filePath("abd"), "abd");
  Write(dir.filePath("abc2"), "abc");
  Write(dir.filePath("long"), "abcd");
  // The length is given because the first byte is zero; without it the array would be taken as an
  // empty C string.
  Write(dir.filePath("bin"), QByteArray("\x00\x01\x02\xff", 4));
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"e1", "e2", true},    {"abc", "abc2", true}, {"abc", "abd", false},
               {"abc", "long", false}, {"abc", "gone", false}};
  // The pairs cover equal files, a difference in the last byte, one file being the start of the
  // other, and a name never written. The missing file makes the answer false, not an error.
  for (const Case& c : cases)
    EXPECT_EQ(FileSystem::Compare(dir.filePath(c.a), dir.filePath(c.b)), c.same) << c.a << " " << c.b;

  EXPECT_TRUE(FileSystem::IsTextFile(dir.filePath("abc"), 0));
  EXPECT_TRUE(FileSystem::IsTextFile(dir.filePath("e1"), -1));
  EXPECT_FALSE(FileSystem::IsTextFile(dir.filePath("bin"), 0));

  FileSystem::DeleteFile(dir.filePath("abc"));
  // An empty path has to be accepted quietly.
  FileSystem::DeleteFile("");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("abc")));
}

TEST(FileSystemTest, ExtensionsNamesAndShortPaths) {
  struct Ext {
    const char* path;
    const char* want;  // null: a null text
  } exts[] = {{"//depot/a/b.txt#3", "txt"},
              {"//depot/a/b.tar.gz", "gz"},
              {"//depot/a.b/c", nullptr},
              {".profile", nullptr},
              {"//depot/a/b.c#head", "c"}};
  // The extension is what follows the last dot of the last path part, after a revision such as #3
  // or #head is cut off. The dot in the folder "a.b" does not count, nor does one that starts the
  // name, as in ".profile".
  for (const Ext& e : exts) {
    const QString got = FileSystem::extractExtensionFromDepotPath(e.path);
    if (e.want)
      EXPECT_EQ(got, e.want) << e.path;
    else
      EXPECT_TRUE(got.isNull()) << e.path;
  }

  // Blank and colon turn into underscores and the two leading slashes into one. Below, "." and
  // ".." parts are dropped, not resolved, so "depot" survives the two ".." after it and the result
  // can't climb out of its prefix.
  EXPECT_EQ(FileSystem::CreateTemporaryFileName("p-", "//depot/a b:c/d"), "p-/depot/a_b_c/d");
  EXPECT_EQ(FileSystem::CreateTemporaryFileName("p", "//depot/../../etc/./passwd"), "p/depot/etc/passwd");

  // The hash has eight lower-case hex digits for any input, the empty one included; the shortening
  // below relies on that fixed size.
  for (const char* s : {"", "a", "//depot/some/long/path.txt"}) {
    const QString h = hashPath(s);
    EXPECT_EQ(h.size(), 8) << s;
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(h).hasMatch()) << Str(h);
  }

  const QString head = "C:/tmp/x/";  // kept: 9 characters
  // The parts add up to 9 + 60 + 1 + 200 + 1 + 25 + 4 = 300 characters, 44 over the limit of 256.
  const QString cut = head + QString(60, 'm') + "/" + QString(200, 'n') + "/" + QString(25, 'z') + ".txt";
  ASSERT_EQ(cut.size(), 300);
  const QString exact = head + QString(243, 'n') + ".txt";
  ASSERT_EQ(exact.size(), 256);
  const QString noSlash = head + QString(287, 'n') + ".txt";
  EXPECT_EQ(limitPathLength(cut, head.size()), cut);  // not on Windows
  QxTest::ScopedPlatformID windows(Platform::WindowsID);
  // The first slash beyond the 44 excess characters ends the run of 60 "m". Those 60 become 8
  // digits, which leaves 300 - 52 = 248 characters.
  const QString shortened = limitPathLength(cut, head.size());
  EXPECT_LE(shortened.size(), 256);
  // The part before the first "/" past the excess is hashed.
  EXPECT_EQ(shortened, head + hashPath(QString(60, 'm')) + "/" + QString(200, 'n') + "/" +
                           QString(25, 'z') + ".txt");
  // Exactly 256 characters still fit, so nothing is hashed. The path after it is 300 long but has
  // no slash behind the kept head, so there is no folder part to replace and it comes back whole,
  // over the limit.
  EXPECT_EQ(limitPathLength(exact, head.size()), exact);
  EXPECT_EQ(limitPathLength(noSlash, head.size()), noSlash);
}

// The process's temporary folder is made once; every case of it runs here,
// under a runtime folder set up before the first use.
TEST(FileSystemTest, ThePrivateTemporaryFolder) {
  QTemporaryDir runtime;
  const QString base = runtime.path();
  const QString top = base + "/qxv";
  // Run folders are named by process number. This one is larger than any number Linux gives out,
  // so it counts as a finished run, while "notapid" is no number at all.
  ASSERT_TRUE(QDir().mkpath(top + "/999999999/sub"));
  ASSERT_TRUE(QDir().mkpath(top + "/notapid"));
  QTemporaryDir outside;
  Write(outside.filePath("keep.txt"), "mine");
  // If the cleanup of the finished run followed this link, it would delete keep.txt in a folder
  // that isn't the program's.
  ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(),
                    QFile::encodeName(top + "/999999999/sub/link").constData()), 0);
  // This name looks like a finished run too, but it is a link and not a folder, and must be left
  // as it is.
  ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(),
                    QFile::encodeName(top + "/999999998").constData()), 0);
  // The parent folder starts out readable by others, so the 0700 expected below has to come from
  // the first call tightening it.
  ASSERT_EQ(chmod(QFile::encodeName(top).constData(), 0755), 0);
  EnvGuard keep({"XDG_RUNTIME_DIR"});
  setenv("XDG_RUNTIME_DIR", QFile::encodeName(base).constData(), 1);

  const QString folder = FileSystem::TmpDirName();
  ASSERT_EQ(folder, top + "/" + QString::number(getpid()));
  EXPECT_EQ(FileSystem::TmpDirName(), folder);
  EXPECT_EQ(ModeOf(folder), 0700);
  EXPECT_EQ(ModeOf(top), 0700);
  // A finished run's folder goes, links inside it removed, not followed;
  // what is not a run's folder stays.
  EXPECT_FALSE(QFileInfo::exists(top + "/999999999"));
  EXPECT_TRUE(QFileInfo(top + "/999999998").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(top + "/notapid"));
  EXPECT_EQ(ReadBytes(outside.filePath("keep.txt")), "mine");

  // Files with an extension are made at once, ours alone, and go with the registry.
  const QString withExt = FileSystem::CreateTemporaryRegisteredFileWithExt("//depot/a/b.txt#3",
                                                                           FileSystem::LineUnix);
  EXPECT_TRUE(withExt.startsWith(folder + "/"));
  EXPECT_TRUE(withExt.endsWith(".txt"));
  EXPECT_EQ(ModeOf(withExt), 0600);
  // Asking again for the same server path makes a second file, so two viewers of one revision
  // never write to the same place.
  const QString other = FileSystem::CreateTemporaryRegisteredFileWithExt("//depot/a/b.txt#3",
                                                                         FileSystem::LineUnix);
  EXPECT_NE(other, withExt);

  // Server paths stay under the folder, whatever they hold.
  const QString named = FileSystem::CreateTemporaryRegisteredFileWithName("theirs", "//depot/x y/../../../../f.c");
  // The blank becomes an underscore and the four ".." parts vanish. Only the parent folder is
  // checked here; the content is written by the test.
  EXPECT_EQ(named, folder + "/theirs/depot/x_y/f.c");
  EXPECT_TRUE(QFileInfo(named).dir().exists());
  Write(named, "kept");

  // There is one such file per extension. It is created with the text "empty" and reused later:
  // the second call must not write it again, or "changed" would be lost.
  const QString probe = FileSystem::FileNameForExt("png");
  EXPECT_EQ(ReadBytes(probe), "empty");
  Write(probe, "changed");
  EXPECT_EQ(FileSystem::FileNameForExt("png"), probe);
  EXPECT_EQ(ReadBytes(probe), "changed");

  // Threads register files and copy handles at once.
  std::vector<std::thread> threads;
  // The lists exist before the threads start and each thread touches only its own, so the test
  // itself needs no lock.
  std::vector<QStringList> made(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &made] {
      for (int i = 0; i < 50; ++i) {
        made[t] << FileSystem::CreateTemporaryRegisteredFileWithExt("//depot/f.dat", FileSystem::LineUnix);
        const FileSystem h = FileSystem::CreateNewFile(made[t].last(), FileSystem::LineUnix,
                                                       VostrellFiletype::Binary, "");
        // Copying and dropping handles on four threads puts the shared bookkeeping under load, not
        // just the making of names.
        const FileSystem copy = h;
        EXPECT_EQ(copy.path(), made[t].last());
      }
    });
  for (std::thread& th : threads) th.join();
  QSet<QString> distinct;
  for (const QStringList& m : made)
    for (const QString& p : m) distinct.insert(p);
  // 4 threads times 50 files make 200. The set shows that no name was given twice, the folder
  // listing that no file got lost. The earlier files end in .txt and don't disturb the count.
  EXPECT_EQ(distinct.size(), 200);
  EXPECT_EQ(QDir(folder).entryList({"*.dat"}, QDir::Files).size(), 200);

  FileSystem::DeleteAllTemporaryFiles();
  EXPECT_EQ(QDir(folder).entryList({"*.dat"}, QDir::Files).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(withExt));
  EXPECT_FALSE(QFileInfo::exists(other));
  EXPECT_FALSE(QFileInfo::exists(named));
  // That was the last handle: the folders left empty went with it.
  EXPECT_FALSE(QFileInfo::exists(folder + "/theirs"));
  // The file for an extension is not part of the registry and outlives the deletion.
  EXPECT_TRUE(QFileInfo::exists(probe));

  // Files go from every level, folders and linked folders' files stay.
  Write(folder + "/t/a.txt", "a");
  Write(folder + "/t/sub/b.txt", "b");
  Write(folder + "/t/.hidden", "h");
  ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(),
                    QFile::encodeName(folder + "/t/link").constData()), 0);
  FileSystem::rmOldFiles(folder + "/t");
  EXPECT_FALSE(QFileInfo::exists(folder + "/t/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(folder + "/t/sub/b.txt"));
  // Hidden files are passed over by the sweep.
  EXPECT_TRUE(QFileInfo::exists(folder + "/t/.hidden"));
  EXPECT_TRUE(QFileInfo(folder + "/t/sub").isDir());
  EXPECT_EQ(ReadBytes(outside.filePath("keep.txt")), "mine");

  // With the last handle gone, empty folders below go; the folder stays.
  QFile::remove(folder + "/t/.hidden");
  QFile::remove(folder + "/t/link");
  { const FileSystem last = FileSystem::CreateTemporaryTextFile(folder + "/u/v/w"); }
  // The handle above died at its closing brace. Its end clears empty folders everywhere below the
  // temporary folder, so t goes as well, though that handle never pointed there.
  EXPECT_FALSE(QFileInfo::exists(folder + "/t"));
  EXPECT_FALSE(QFileInfo::exists(folder + "/u"));
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

// Each case in a process of its own, where the folder is made for the first time.
TEST(FileSystemDeathTest, AFolderThatIsNotOursAloneIsRefused) {
  // In this style the test program is started again for the death test, so the child runs this
  // body from the top with no temporary folder made yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir base;
  QTemporaryDir elsewhere;
  // The place of the program's own folder is taken by a link. Following it would put private files
  // into a folder somebody else chose.
  ASSERT_EQ(symlink(QFile::encodeName(elsewhere.path()).constData(),
                    QFile::encodeName(base.path() + "/qxv").constData()), 0);
  EnvGuard keep({"XDG_RUNTIME_DIR"});
  setenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()).constData(), 1);
  // Runs in the child. _exit skips destructors, so the child's two temporary folders are removed
  // by hand, after the answer has been taken.
  auto refused = [&] {
    const bool ok = FileSystem::TmpDirName().isNull() && FileSystem::FileNameForExt("png").isNull();
    base.remove();
    elsewhere.remove();
    _exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(refused(), ::testing::ExitedWithCode(0), "");
}

// At exit files with an extension go with the registry; named ones stay
// for the next run.
TEST(FileSystemDeathTest, AtExitOnlyNamedFilesStay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir mine;
  // The process that exits is started anew: it finds the folder here.
  const char* given = std::getenv("QX_TEST_RUNTIME");
  // The parent finds no variable and uses its own folder, then sets the variable below. The child
  // inherits it and so works in the parent's folder, where the parent can look after the child has
  // ended.
  const QString base = given ? QString::fromLocal8Bit(given) : mine.path();
  EnvGuard keep({"XDG_RUNTIME_DIR", "QX_TEST_RUNTIME"});
  setenv("QX_TEST_RUNTIME", QFile::encodeName(base).constData(), 1);
  setenv("XDG_RUNTIME_DIR", QFile::encodeName(base).constData(), 1);
  // This must end with exit, not _exit, because the registry's cleanup runs at a normal exit.
  // Neither call destroys local objects, so the file is closed explicitly to get its byte onto
  // disk, and the spare folder is removed by hand.
  auto makeAndExit = [&mine] {
    const QString ext = FileSystem::CreateTemporaryRegisteredFileWithExt("//depot/a.txt", FileSystem::LineUnix);
    const QString named = FileSystem::CreateTemporaryRegisteredFileWithName("theirs", "//depot/a.txt");
    QFile f(named);
    const bool ok = !ext.isEmpty() && f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    f.close();
    mine.remove();  // this process's own, unused
    exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(makeAndExit(), ::testing::ExitedWithCode(0), "");
  QStringList left;
  // The child's process number isn't known here, so the search covers all run folders. The named
  // file keeps the name a.txt from its server path; a surviving file with an extension would add a
  // second entry.
  for (QDirIterator it(base + "/qxv", QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    left << QFileInfo(it.next()).fileName();
  EXPECT_EQ(left, QStringList({"a.txt"}));
}

}  // namespace
