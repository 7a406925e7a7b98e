// A stream depot: a mainline and a development stream below it, each
// with a workspace of its own. Work done on dev is copied up to main,
// main moves on, and its change is merged down into dev, where it meets
// dev's own edit; the files on disk and the history tell the story. A
// workspace outside the streams cannot submit into them.

#include <string>

#include "tests/e2e/scenario.h"

namespace {

class StreamStory : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("streams", "stream");
    Ok({"stream", "-i"}, At("alice", "admin",
                            "Stream:\t//streams/main\nOwner:\talice\nName:\tmain\nParent:\tnone\n"
                            "Type:\tmainline\nDescription:\n\tThe main line.\nPaths:\n\tshare ...\n"));
    Ok({"stream", "-i"}, At("alice", "admin",
                            "Stream:\t//streams/dev\nOwner:\talice\nName:\tdev\n"
                            "Parent:\t//streams/main\nType:\tdevelopment\nDescription:\n\tWork.\n"
                            "Options:\tallsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n"));
    StreamClient("alice-main", "alice", "//streams/main");
    StreamClient("bob-dev", "bob", "//streams/dev");
  }
  // Users whose client knows streams.
  static QxOptions As(const std::string& user, const std::string& client,
                      const std::string& input = "") {
    QxOptions o = At(user, client, input);
    o.streams = true;
    return o;
  }
  // A workspace of the stream, its view made from the stream.
  void StreamClient(const std::string& name, const std::string& owner, const std::string& stream) {
    Ok({"client", "-i"}, As(owner, name,
                            "Client:\t" + name + "\nOwner:\t" + owner + "\nRoot:\t" + Path(name) +
                                "\nStream:\t" + stream + "\n"));
  }
  QxOptions alice = As("alice", "alice-main");
  QxOptions bob = As("bob", "bob-dev");
};

TEST_F(StreamStory, DevWorkIsCopiedUpAndMainsChangeMergedDown) {
  WriteFile("alice-main/a.txt", "one\ntwo\nthree\n");
  WriteFile("alice-main/b.txt", "b1\n");
  Ok({"add", "a.txt", "b.txt"}, alice);
  Ok({"submit", "-d", "first files"}, alice);
  // bob's view is dev's own.
  EXPECT_NE(Ok({"client", "-o"}, bob).find("View:\n\t//streams/dev/... //bob-dev/...\n"),
            std::string::npos);

  // dev starts from main: a merge branches its new files.
  EXPECT_EQ(Ok({"merge", "-S", "//streams/dev", "-r"}, bob),
            "//streams/dev/a.txt#1 - branch/sync from //streams/main/a.txt#1\n"
            "//streams/dev/b.txt#1 - branch/sync from //streams/main/b.txt#1\n");
  std::string out = Ok({"submit", "-d", "dev from main"}, bob);
  EXPECT_NE(out.find("branch //streams/dev/a.txt#1\nbranch //streams/dev/b.txt#1\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile("bob-dev/a.txt"), "one\ntwo\nthree\n");

  // Work on dev, copied up to main.
  Ok({"edit", "a.txt"}, bob);
  WriteFile("bob-dev/a.txt", "one\ntwo\nthree\nfour\n");
  WriteFile("bob-dev/c.txt", "new on dev\n");
  Ok({"add", "c.txt"}, bob);
  Ok({"submit", "-d", "dev work"}, bob);
  EXPECT_EQ(Ok({"copy", "-S", "//streams/dev"}, alice),
            "//streams/main/a.txt#1 - sync/integrate from //streams/dev/a.txt#2\n"
            "//streams/main/c.txt#1 - branch/sync from //streams/dev/c.txt#1\n");
  Ok({"submit", "-d", "dev work up"}, alice);
  EXPECT_EQ(ReadFile("alice-main/a.txt"), "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(ReadFile("alice-main/c.txt"), "new on dev\n");

  // Both sides change a, in different lines. dev may not copy up over
  // main's change before it has merged it.
  Ok({"edit", "a.txt"}, alice);
  WriteFile("alice-main/a.txt", "one\nTWO\nthree\nfour\n");
  Ok({"submit", "-d", "main edit"}, alice);
  Ok({"edit", "a.txt"}, bob);
  WriteFile("bob-dev/a.txt", "one\ntwo\nthree\nFOUR\n");
  Ok({"submit", "-d", "dev edit"}, bob);
  EXPECT_EQ(Refused({"copy", "-S", "//streams/dev"}, alice),
            "Stream //streams/dev cannot 'copy' over outstanding 'merge' changes.\n");

  // Merged down from what was copied up: both lines meet by themselves.
  EXPECT_EQ(Ok({"merge", "-S", "//streams/dev", "-r"}, bob),
            "//streams/dev/a.txt#3 - integrate from //streams/main/a.txt#3\n");
  EXPECT_EQ(Ok({"resolve", "-n", "-o"}, bob),
            Path("bob-dev") + "/a.txt - merging //streams/main/a.txt#3 using base "
            "//streams/main/a.txt#2\n");
  out = Ok({"resolve", "-am"}, bob);
  EXPECT_EQ(out.find("skipped"), std::string::npos) << out;
  EXPECT_EQ(ReadFile("bob-dev/a.txt"), "one\nTWO\nthree\nFOUR\n");
  Ok({"submit", "-d", "main down"}, bob);

  // Now the copy up goes through, and main holds dev's content.
  EXPECT_EQ(Ok({"copy", "-S", "//streams/dev"}, alice),
            "//streams/main/a.txt#3 - sync/integrate from //streams/dev/a.txt#3,#4\n");
  Ok({"submit", "-d", "dev up again"}, alice);
  EXPECT_EQ(ReadFile("alice-main/a.txt"), "one\nTWO\nthree\nFOUR\n");
  EXPECT_EQ(ReadFile("alice-main/b.txt"), "b1\n");

  // The history tells the story from either side.
  std::string log = Ok({"filelog", "//streams/dev/a.txt"}, bob);
  EXPECT_NE(log.find("'main down '\n... ... copy into //streams/main/a.txt#4\n"
                     "... ... merge from //streams/main/a.txt#3\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("'dev work '\n... ... copy into //streams/main/a.txt#2\n"), std::string::npos)
      << log;
  log = Ok({"filelog", "//streams/main/a.txt"}, alice);
  EXPECT_NE(log.find("'dev up again '\n... ... copy from //streams/dev/a.txt#3,#4\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("'main edit '\n... ... merge into //streams/dev/a.txt#4\n"), std::string::npos)
      << log;
  EXPECT_EQ(Ok({"integrated", "//streams/main/..."}, alice),
            "//streams/main/a.txt#1 - branch into //streams/dev/a.txt#1\n"
            "//streams/main/a.txt#2 - copy from //streams/dev/a.txt#2\n"
            "//streams/main/a.txt#4 - copy from //streams/dev/a.txt#3,#4\n"
            "//streams/main/a.txt#3 - merge into //streams/dev/a.txt#4\n"
            "//streams/main/b.txt#1 - branch into //streams/dev/b.txt#1\n"
            "//streams/main/c.txt#1 - branch from //streams/dev/c.txt#1\n");
  // Nothing is left to flow either way.
  std::string istat = Ok({"istat", "-a", "//streams/dev"}, bob);
  EXPECT_NE(istat.find("... integToParent false\n"), std::string::npos) << istat;
  EXPECT_NE(istat.find("... integFromParent false\n"), std::string::npos) << istat;
  EXPECT_EQ(Qx({"merge", "-S", "//streams/dev", "-r"}, bob).err,
            "All revision(s) already integrated.\n");
  EXPECT_EQ(Qx({"copy", "-S", "//streams/dev"}, alice).err, "File(s) up-to-date.\n");

  // A workspace with a plain view of main may open its files but not
  // submit them: stream files go in only through the stream's workspaces.
  Ok({"client", "-i"}, As("carol", "carol-ws",
                          "Client:\tcarol-ws\nOwner:\tcarol\nRoot:\t" + Path("carol-ws") +
                              "\nView:\n\t//streams/main/... //carol-ws/...\n"));
  QxOptions carol = As("carol", "carol-ws");
  Ok({"sync"}, carol);
  Ok({"edit", "a.txt"}, carol);
  WriteFile("carol-ws/a.txt", "carol's\n");
  EXPECT_NE(Refused({"submit", "-d", "from outside"}, carol).find("No files to submit."),
            std::string::npos);
  EXPECT_EQ(Ok({"files", "//streams/main/a.txt"}, carol),
            "//streams/main/a.txt#4 - integrate change 8 (text)\n");
}

}  // namespace
