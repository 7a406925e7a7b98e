// The sync, resolve and submit tasks against the built qxd, with
// workspaces made and changed through qxrun as their users would.

#include <gtest/gtest.h>

#include "desktop/op/context.h"
#include "desktop/op/taskwaiter.h"
#include "tests/desktop/op/testutil_op.h"
#include "tests/e2e/scenario.h"

namespace {

using namespace Op;

class TasksAgainstQxdTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("depot");
    Client("ws", "alice", "//depot/... //ws/...");
    Client("ws2", "alice", "//depot/... //ws2/...");
    Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser("alice");
    c.setClient("ws");
    context.setConfiguration(c);
    folder = PrivateTmpFolder();
    ASSERT_FALSE(folder.isEmpty());
  }
  void TearDown() override {
    context.shutdown(20000);
    ScenarioTest::TearDown();
  }
  // Runs the operation to its end; its signals as lines.
  QStringList Run(Operation* op) {
    SignalLog log(op);
    TaskWaiter waiter(op, &context);
    return log.lines;
  }
  Operation* Resolve(const char* pass) {
    Operation* op = Operation::Create(OP_RESOLVE);
    op->setInput(pass, "yes");
    op->setInput("localPath", QString::fromStdString(Path("ws/f")));
    op->setInput("serverFromFile", "//depot/f");
    op->setInput("startFromRev", "2");
    op->setInput("endFromRev", "-1");
    return op;
  }

  QxOptions ws = At("alice", "ws");
  QxOptions ws2 = At("alice", "ws2");
  Context context;
  QString folder;
};

TEST_F(TasksAgainstQxdTest, ASyncReportsItsPercentage) {
  for (const char* name : {"a", "b", "c"}) WriteFile(std::string("ws2/") + name, "x\n");
  Ok({"add", "a", "b", "c"}, ws2);
  Ok({"submit", "-d", "three"}, ws2);

  Operation* op = Operation::Create(OP_SYNC);
  op->setIsTagged(true);
  const QStringList lines = Run(op);
  EXPECT_EQ(lines.filter("progress:"), QStringList({"progress:1/3", "progress:2/3", "progress:3/3"}))
      << Str(lines.join("\n"));
  EXPECT_EQ(lines.filter("tagged:").size(), 3);
  EXPECT_EQ(ReadFile("ws/c"), "x\n");
}

TEST_F(TasksAgainstQxdTest, AConflictIsPreviewedThenResolvedAsChosen) {
  WriteFile("ws2/f", "a\nb\nc\n");
  Ok({"add", "f"}, ws2);
  Ok({"submit", "-d", "base"}, ws2);
  Ok({"sync"}, ws);
  Ok({"edit", "f"}, ws);
  WriteFile("ws/f", "a\nY\nc\n");
  Ok({"edit", "f"}, ws2);
  WriteFile("ws2/f", "a\nT\nc\n");
  Ok({"submit", "-d", "theirs"}, ws2);
  Ok({"sync"}, ws);

  const QString base = folder + "/e2e-base", theirs = folder + "/e2e-theirs",
                result = folder + "/e2e-result";
  for (const QString& p : {base, theirs, result}) QFile::remove(p);
  Operation* preview = Resolve("startResolve");
  preview->setInput("baseFile", base);
  preview->setInput("theirFile", theirs);
  preview->setInput("resultFile", result);
  const QStringList shown = Run(preview);
  const QStringList counts = shown.filter("tagged:");
  ASSERT_EQ(counts.size(), 1) << Str(shown.join("\n"));
  EXPECT_TRUE(counts[0].contains("conflictChunks=1")) << Str(counts[0]);
  auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  };
  EXPECT_EQ(read(base), "a\nb\nc\n");
  EXPECT_EQ(read(theirs), "a\nT\nc\n");
  EXPECT_TRUE(read(result).contains("a\n")) << read(result).constData();
  EXPECT_EQ(ReadFile("ws/f"), "a\nY\nc\n");

  Operation* commit = Resolve("acceptResolve");
  commit->setInput("resolveStatus", "AcceptTheirs");
  const QStringList done = Run(commit);
  EXPECT_EQ(done.filter("tagged:"), QStringList({"tagged:resolveStatus=AcceptTheirs"}))
      << Str(done.join("\n"));
  EXPECT_EQ(ReadFile("ws/f"), Ok({"print", "-q", "//depot/f"}, ws));
  EXPECT_EQ(ReadFile("ws/f"), "a\nT\nc\n");
  for (const QString& p : {base, theirs, result}) QFile::remove(p);
}

TEST_F(TasksAgainstQxdTest, ASubmitReportsEachFilesTransfer) {
  // Over a kilobyte each, so that each transfer has a position to report.
  WriteFile("ws/big1", std::string(3000, 'a'));
  WriteFile("ws/big2", std::string(5000, 'b'));
  Ok({"add", "big1", "big2"}, ws);

  Operation* op = Operation::Create(OP_SUBMIT);
  op->addArgs({"-d", "two files"});
  const QStringList lines = Run(op);
  for (const char* name : {"big1", "big2"}) {
    const QString path = QString::fromStdString(Path(std::string("ws/") + name));
    EXPECT_EQ(lines.filter("func=total,name=" + path + ",").size(), 1) << name << Str(lines.join("\n"));
    EXPECT_EQ(lines.filter("func=update,name=" + path + ",").size(), 1) << name;
  }
  EXPECT_EQ(Ok({"print", "-q", "//depot/big2"}, ws), std::string(5000, 'b'));
}

}  // namespace
