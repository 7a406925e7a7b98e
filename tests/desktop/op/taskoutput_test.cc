// The annotate, diff, dirs and print tasks: how each turns what the library
// hands it into results.

#include "desktop/op/taskoutput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextCodec>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/core/util/platform.h"
#include "desktop/op/taskresolve.h"
#include "desktop/op/taskwaiter.h"
#include "support/charset.h"
#include "support/msgdm.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

class TaskOutputTest : public PeerContextTest {
 protected:
  QStringList Run(Operation* op) {
    SignalLog log(op);
    TaskWaiter waiter(op, &context);
    Finish();
    return log.lines;
  }
};

// The local 8-bit encoding is Latin-1 while it lives, so that UTF-8 bytes
// read as local text show differently.
class Latin1Locale {
 public:
  Latin1Locale() : was(QTextCodec::codecForLocale()) {
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
  }
  ~Latin1Locale() { QTextCodec::setCodecForLocale(was); }

 private:
  QTextCodec* was;
};

TEST_F(TaskOutputTest, AUtf16FilesLinesAreUtf8WhateverTheConnection) {
  struct Case {
    const char* type;
    QString line;
  } cases[] = {
      {"utf16", QString::fromUtf8("\xC3\xA9")},
      {"utf8", QString::fromLatin1("\xC3\xA9")},
      {"text", QString::fromLatin1("\xC3\xA9")},
  };
  Latin1Locale latin1;
  for (const Case& c : cases) {
    ScriptedPeer peer;
    peer.On("annotate")
        .Send("client-FstatInfo", {{"data", "\xC3\xA9"}, {"lower", "1"}})
        .Send("client-FstatInfo", {{"depotFile", "//depot/f"}, {"type", c.type}})
        .Send("client-FstatInfo", {{"data", "\xC3\xA9"}, {"lower", "1"}})
        .Send("client-FstatInfo", {{"data", "\xC3\xA9"}, {"lower", "2"}});
    Connect(peer);
    Operation* op = Operation::Create(OP_ANNOTATE);
    op->addArg("//depot/f");
    const QStringList lines = Run(op);
    const QString before = "tagged:data=" + QString::fromLatin1("\xC3\xA9") + ",lower=1";
    EXPECT_EQ(lines.filter("tagged:"),
              QStringList({before, "tagged:depotFile=//depot/f,type=" + QString(c.type),
                           "tagged:data=" + c.line + ",lower=1", "tagged:data=" + c.line + ",lower=2"}))
        << c.type;
  }
}

TEST_F(TaskOutputTest, DirsOfAnotherWorkspaceShowNoErrorDialog) {
  struct Case {
    const char* what;
    Error error;
    int dialogs;
  } cases[] = {
      {"another workspace", [] {
         Error e;
         e.Set(MsgDm::ReferClient) << "//ws2/*" << "ws1";
         return e;
       }(), 0},
      {"any other failure", MakeError(MsgDm::MaxResults, "10"), 1},
  };
  for (const Case& c : cases) {
    CountingPrompter prompter;
    context.setErrorPrompter(&prompter);
    ScriptedPeer peer;
    peer.On("dirs").Send("client-Message", ErrorVars(c.error));
    Connect(peer, "ws1");
    Operation* op = Operation::Create(OP_DIRS);
    op->addArg("//ws2/*");
    const QStringList lines = Run(op);
    Op::Message sent(&c.error, StringTranslator(true));
    EXPECT_TRUE(lines.contains("message:" + sent.formatted().trimmed())) << c.what;
    EXPECT_EQ(prompter.shown.size(), c.dialogs) << c.what;
    context.setErrorPrompter(nullptr);
  }
}

// Local names and text are UTF-8 on every platform: print's files and the
// resolve task's paths of a Unicode connection.
TEST(TaskPlatformTest, EveryPlatformWritesAndReadsUtf8) {
  class Resolve : public TaskResolve {
   public:
    using TaskResolve::translatePath;
  };
  for (int id : {Platform::OtherID, Platform::MacID, Platform::WindowsID}) {
    Platform::SetIDForTesting(id);
    TaskPrint print;
    std::unique_ptr<FileSys> f(print.File(FileText));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->charSet, CharSetApi::UTF_8) << id;
    // Without a connection the translator is a Unicode one.
    Resolve resolve;
    EXPECT_EQ(resolve.translatePath("/ws/\xC3\xA9"), QString::fromUtf8("/ws/\xC3\xA9")) << id;
  }
  Platform::ResetIDForTesting();
}

class TaskDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = PrivateTmpFolder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QFileInfo(folder).isDir()) << Str(folder);
  }
  QString Write(const char* name, const QByteArray& content) {
    const QString path = files.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  static std::unique_ptr<FileSys> At(const QString& path, FileSysType type) {
    std::unique_ptr<FileSys> f(FileSys::Create(type));
    FileSysSet(f.get(), path);
    return f;
  }
  // Diffs the two files with the task; what it posted, its end included.
  QStringList Diff(const QString& a, FileSysType ta, const QString& b, FileSysType tb) {
    TaskDiff task;
    SignalLog log(&task);
    auto fa = At(a, ta);
    auto fb = At(b, tb);
    Error e;
    char flags[] = "";
    task.Diff(fa.get(), fb.get(), 0, flags, &e);
    EXPECT_FALSE(e.Test()) << "the command itself does not fail";
    task.postResult(ResultItem());
    QCoreApplication::sendPostedEvents(&task);
    QStringList lines = log.lines;
    lines.removeAll("done");
    lines.removeAll("doneSent");
    return lines;
  }

  QTemporaryDir files;
  QString folder;
};

TEST_F(TaskDiffTest, TheOutcomeOfEachPairOfFiles) {
  const QString one = Write("one.txt", "a\nb\n");
  const QString same = Write("same.txt", "a\nb\n");
  const QString other = Write("other.txt", "a\nc\n");
  const QString bin = Write("bin", QByteArray("a\0b\n", 4));
  const QString gone = files.filePath("gone");
  const QString gone2 = files.filePath("gone2");
  struct Case {
    const char* what;
    QString a;
    FileSysType ta;
    QString b;
    FileSysType tb;
    QStringList want;
  } cases[] = {
      {"both missing", gone, FileText, gone2, FileText,
       {"message:Diff error: missing file -- " + gone + "."}},
      {"the second missing", one, FileText, gone2, FileText,
       {"message:Diff error: missing file -- " + gone2 + "."}},
      {"equal texts", one, FileText, same, FileText, {"text:"}},
      {"different texts", one, FileText, other, FileText, {"text:2c2\n< b\n---\n> c\n"}},
      {"text against binary", one, FileText, bin, FileBinary,
       {"message:Binary files differ: " + one + " " + bin + "."}},
      {"equal binaries", one, FileBinary, same, FileBinary,
       {"message:Binary files are equivalent: " + one + " " + same + "."}},
  };
  const QStringList before = TreeOf(folder);
  for (const Case& c : cases) {
    EXPECT_EQ(Diff(c.a, c.ta, c.b, c.tb), c.want) << c.what;
    EXPECT_EQ(TreeOf(folder), before) << c.what;
  }
}

TEST_F(TaskDiffTest, AFailedDiffPostsItsErrorAndLeavesNoFile) {
  const QString one = Write("one.txt", "a\n");
  // A folder exists but cannot be read as lines.
  const QString dir = files.filePath("dir");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QStringList before = TreeOf(folder);
  const QStringList lines = Diff(one, FileText, dir, FileText);
  EXPECT_EQ(TreeOf(folder), before);
  EXPECT_TRUE(lines.filter("text:").isEmpty()) << Str(lines.join("|"));
  ASSERT_EQ(lines.size(), 1) << Str(lines.join("|"));
  EXPECT_TRUE(lines[0].startsWith("message:")) << Str(lines[0]);
  EXPECT_TRUE(lines[0].contains(dir)) << Str(lines[0]);
}

}  // namespace
