// copyup and mergedown as a sandbox's user meets them: a real broker, whose
// own port takes the copy or merge they send back, with its local server,
// everything sent with qxrun through the broker port.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CopyUpEndToEnd : public SandboxTest {
 protected:
  QxResult Ok(const std::vector<std::string>& command, const QxOptions& o = QxOptions()) {
    QxResult r = ViaSandbox(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  void Edit(const std::string& file, const std::string& text, const std::string& description) {
    Ok({"edit", file});
    WriteFile("ws/" + file, text);
    Ok({"submit", "-d", description});
  }
  // The newest submitted change of the path with its whole description.
  std::string Newest(const std::string& path) { return Ok({"changes", "-m1", "-l", path}).out; }
};

TEST_F(CopyUpEndToEnd, ChangesGoUpAndComeDownThroughTheBrokersOwnPort) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  QxOptions form;
  form.input = "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/local\n"
               "Type: development\nOptions: allsubmit unlocked toparent fromparent\n"
               "Paths:\n\tshare ...\n";
  Ok({"stream", "-i"}, form);
  WriteFile("ws/a.c", "one\n");
  Ok({"add", "a.c"});
  Ok({"submit", "-d", "first"});
  Ok({"populate", "-r", "-S", "//streams/dev"});
  Ok({"switch", "local"});

  const std::string noFlags = "No flags permitted with 'qx mergedown' or 'qx copyup'.";
  const std::string child = "'qx mergedown' and 'qx copyup' only work from a child stream.";
  const std::string opened = "Cannot 'qx mergedown' or 'qx copyup' with files open in default pending changelist.";
  // A workspace on no stream has no parent either.
  QxOptions plain;
  plain.client = "alice-plain";
  plain.input = "Client: alice-plain\nOwner: alice\nRoot: " + Path("ws") +
                "\nView:\n\t//streams/local/... //alice-plain/...\n";
  Ok({"client", "-i"}, plain);
  plain.input.clear();
  const struct {
    std::vector<std::string> command;
    std::string said;
    QxOptions o;
  } refusedOnMainline[] = {
      {{"copyup"}, child, QxOptions()},          {{"mergedown"}, child, QxOptions()},
      {{"copyup", "-x"}, noFlags, QxOptions()},  {{"mergedown", "dev"}, noFlags, QxOptions()},
      {{"copyup"}, child, plain},                {{"mergedown"}, child, plain},
  };
  for (const auto& c : refusedOnMainline) {
    const QxResult r = ViaSandbox(c.command, c.o);
    EXPECT_NE(r.status, 0) << c.command[0] << " " << c.o.client;
    EXPECT_EQ(r.err, c.said + "\n") << c.command[0] << " " << c.o.client;
  }

  Ok({"switch", "dev"});
  Ok({"edit", "a.c"});
  for (const char* command : {"copyup", "mergedown"}) {
    const QxResult r = ViaSandbox({command});
    EXPECT_EQ(r.err, opened + "\n") << command << r.out;
  }
  Ok({"revert", "a.c"});

  // Up: dev's a.c opened for integrate in its parent, not submitted.
  Edit("a.c", "one\ndev\n", "dev work");
  QxResult r = Ok({"copyup"});
  EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/local\n");
  r = Ok({"opened"});
  EXPECT_TRUE(Has(r.out, "//streams/local/a.c#1 - integrate default change")) << r.out;
  EXPECT_EQ(ReadFile("ws/a.c"), "one\ndev\n");
  EXPECT_TRUE(Has(Newest("//streams/local/..."), "\tfirst\n")) << Newest("//streams/local/...");
  Ok({"submit", "-d", "copied up"});

  // Down: local's change merged, resolved, submitted with its description.
  Edit("a.c", "one\ndev\nlocal\n", "local work");
  Ok({"switch", "dev"});
  // A tagged client reads the merge and the submit as rows.
  QxOptions tagged;
  tagged.tagged = true;
  r = Ok({"mergedown"}, tagged);
  EXPECT_TRUE(Has(r.out, "... fromFile //streams/local/a.c\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "... submittedChange ")) << r.out;
  EXPECT_TRUE(Has(Newest("//streams/dev/..."), "Merge down //streams/dev")) << Newest("//streams/dev/...");
  EXPECT_EQ(Ok({"print", "-q", "//streams/dev/a.c"}).out, "one\ndev\nlocal\n");
  EXPECT_EQ(ReadFile("ws/a.c"), "one\ndev\nlocal\n");

  // Nothing new above: the merge says so and nothing is submitted; a file
  // open in a numbered change does not stop it.
  const std::string before = Newest("//...");
  QxOptions change;
  change.input = "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\tkept\n";
  const std::string created = Ok({"change", "-i"}, change).out;
  const std::string number = created.substr(7, created.find(' ', 7) - 7);
  WriteFile("ws/b.c", "bee\n");
  Ok({"add", "-c", number, "b.c"});
  r = ViaSandbox({"mergedown"});
  EXPECT_TRUE(Has(r.out + r.err, "already integrated")) << r.out << r.err;
  EXPECT_EQ(Newest("//..."), before);
  Ok({"revert", "b.c"});

  // Both sides changed the same line: one automatic resolve, then a stop.
  Ok({"switch", "local"});
  Edit("a.c", "local again\n", "local again");
  Ok({"switch", "dev"});
  Edit("a.c", "dev again\n", "dev again");
  const std::string lastDev = Newest("//streams/dev/...");
  r = ViaSandbox({"mergedown"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(r.err, "Cannot auto-resolve one or more files in default pending changelist. Stopping."))
      << r.out << r.err;
  EXPECT_EQ(Newest("//streams/dev/..."), lastDev);
  EXPECT_TRUE(Has(Ok({"opened"}).out, "//streams/dev/a.c#")) << Ok({"opened"}).out;
  const std::string unresolved = Ok({"resolve", "-n"}).out;
  EXPECT_TRUE(Has(unresolved, " - merging //streams/local/a.c#")) << unresolved;
}

// A merge down cut short (the broker's process group killed once its
// record is in the sandbox root) is put back at the next contacts: only
// what the merge opened goes. The user's own pending change, whatever its
// description (one the merge's own begins with, too), keeps its open file
// and the text she gave it.
TEST_F(CopyUpEndToEnd, ACutMergeDownPutsBackOnlyWhatItOpened) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  QxOptions form;
  form.input = "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/local\n"
               "Type: development\nOptions: allsubmit unlocked toparent fromparent\n"
               "Paths:\n\tshare ...\n";
  Ok({"stream", "-i"}, form);
  const int kFiles = 200;
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < kFiles; ++i) {
    WriteFile("ws/m/f" + std::to_string(i) + ".c", "one " + std::to_string(i) + "\n");
    add.push_back("m/f" + std::to_string(i) + ".c");
  }
  WriteFile("ws/mine.txt", "depot mine\n");
  add.push_back("mine.txt");
  Ok(add);
  Ok({"submit", "-d", "first"});
  Ok({"populate", "-r", "-S", "//streams/dev"});
  WriteBrokerGroupKiller("kill.sh");

  const struct {
    const char* description;
    const char* sign;  // what the record holds when the kill comes
    int delayMs;       // after that
  } cuts[] = {
      {"Merge", "", 150},
      {"M", "", 150},
      {"Merge down //streams/dev", "state submitting", 30},
  };
  int round = 0;
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.description);
    const std::string n = std::to_string(++round);
    // Something for the merge to bring down.
    Ok({"switch", "local"});
    Ok({"edit", "m/..."});
    for (int i = 0; i < kFiles; ++i) WriteFile("ws/m/f" + std::to_string(i) + ".c", "local " + n + "\n");
    Ok({"submit", "-d", "local " + n});
    Ok({"switch", "dev"});

    QxOptions change;
    change.input = std::string("Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\t") +
                   cut.description + "\n";
    const std::string created = Ok({"change", "-i"}, change).out;
    const std::string mine = created.substr(7, created.find(' ', 7) - 7);
    Ok({"edit", "-c", mine, "mine.txt"});
    WriteFile("ws/mine.txt", "my own " + n + "\n");

    std::thread killer([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> files;
        ListFiles(sbRoot, &files);
        bool noted = false;
        for (const std::string& f : files)
          if (f.find("qxsandbox.mergedown.") != std::string::npos && f.size() > 5 &&
              f.compare(f.size() - 5, 5, ".note") == 0)
            noted = noted || Has(ReadFile(f.substr(home.size() + 1)), cut.sign);
        if (noted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(cut.delayMs));
      if (system(("/bin/sh " + Path("kill.sh")).c_str()) != 0) ADD_FAILURE() << "the killer failed";
    });
    ViaSandbox({"mergedown"});
    killer.join();
    ASSERT_TRUE(WaitBrokerGroupKilled("kill.sh"));
    const QxResult started = Sandbox({"start", "-r", sbRoot});
    ASSERT_TRUE(WaitAccepts(brokerPort)) << started.out << started.err;
    // The start itself settled it: no record is left, and the local
    // server holds nothing of the merge.
    std::vector<std::string> files;
    ListFiles(sbRoot, &files);
    for (const std::string& f : files)
      EXPECT_FALSE(Has(f, "qxsandbox.mergedown.") && Has(f, ".note")) << f << " outlived the start";
    ASSERT_TRUE(AliceTicketForLocalPort());
    for (const char* contact : {"info", "opened", "changes"}) ViaSandbox({contact});

    EXPECT_EQ(ReadFile("ws/mine.txt"), "my own " + n + "\n");
    const std::string opened = ViaSandbox({"opened"}).out;
    EXPECT_TRUE(Has(opened, "//streams/dev/mine.txt#1 - edit change " + mine)) << opened;
    EXPECT_TRUE(Has(Ok({"describe", "-s", mine}).out, cut.description)) << mine;
    // The merge's own files went, whatever it had reached, but for one the
    // kill caught as the merge placed it, before its record could say so:
    // that one is kept open and named, holding the merge's text or the one
    // before it, and she reverts it as the start advises.
    for (int i = 0; i < kFiles; ++i) {
      const std::string file = "m/f" + std::to_string(i) + ".c";
      if (!Has(opened, "//streams/dev/" + file + "#")) continue;
      EXPECT_TRUE(Has(started.out + started.err, Path("ws/" + file) + " - may hold what the cut merge down was writing"))
          << file << " is left open unnamed\n" << started.out << started.err;
      const std::string held = ReadFile("ws/" + file);
      const std::string before = round == 1 ? "one " + std::to_string(i) + "\n" : "local " + std::to_string(round - 1) + "\n";
      EXPECT_TRUE(held == "local " + n + "\n" || held == before) << file << " holds " << held;
      Ok({"revert", file});
    }
    // Merged down again, it ends as an uncut one does.
    Ok({"mergedown"});
    EXPECT_EQ(ReadFile("ws/m/f0.c"), "local " + n + "\n");
    EXPECT_EQ(ReadFile("ws/mine.txt"), "my own " + n + "\n");
    Ok({"revert", "mine.txt"});
    Ok({"change", "-d", mine});
  }
}

// A populate of a child that takes the client onto it leaves the
// workspace holding the child's files, not the empty stream it was on
// before the populate: the user can work there at once, and a switch
// away and back finds the files too.
TEST_F(CopyUpEndToEnd, APopulateThatMovesTheClientGivesItTheChildsFiles) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  WriteFile("ws/a.c", "one\n");
  Ok({"add", "a.c"});
  Ok({"submit", "-d", "first"});
  QxOptions form;
  form.input = "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/local\n"
               "Type: development\nOptions: allsubmit unlocked toparent fromparent\n"
               "Paths:\n\tshare ...\n";
  Ok({"stream", "-i"}, form);
  EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/local\n");
  Ok({"populate", "-r", "-S", "//streams/dev"});
  EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/dev\n");
  EXPECT_EQ(Ok({"have"}).out.rfind("//streams/dev/a.c#1 - ", 0), 0u) << Ok({"have"}).out;
  EXPECT_EQ(ReadFile("ws/a.c"), "one\n");
  Ok({"edit", "a.c"});
  Ok({"revert", "a.c"});
  Ok({"switch", "local"});
  const QxResult back = Ok({"switch", "dev"});
  EXPECT_FALSE(Has(back.out + back.err, "not changed")) << back.out << back.err;
  EXPECT_EQ(Ok({"have"}).out.rfind("//streams/dev/a.c#1 - ", 0), 0u) << Ok({"have"}).out;
}

// A populate that moves the workspace onto a new child leaves the work
// open on the stream it left in a shelf: it says so, as a switch does,
// and names the switch that brings it back, which does.
TEST_F(CopyUpEndToEnd, APopulateThatMovesTheClientSaysWhereHerOpenWorkWent) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  for (const char* f : {"e.c", "d.c", "m.c"}) WriteFile(std::string("ws/") + f, std::string(f) + " base\n");
  Ok({"add", "e.c", "d.c", "m.c"});
  Ok({"submit", "-d", "first"});
  for (const char* child : {"dev", "dev3"}) {
    QxOptions form;
    form.input = std::string("Stream: //streams/") + child + "\nOwner: alice\nName: " + child +
                 "\nParent: " + (std::string(child) == "dev" ? "//streams/local" : "//streams/dev") +
                 "\nType: development\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n";
    Ok({"stream", "-i"}, form);
  }
  Ok({"populate", "-r", "-S", "//streams/dev"});
  Ok({"edit", "e.c"});
  WriteFile("ws/e.c", "e.c mine\n");
  WriteFile("ws/n.c", "n.c mine\n");
  Ok({"add", "n.c"});
  Ok({"delete", "d.c"});
  Ok({"edit", "m.c"});
  Ok({"move", "m.c", "moved.c"});

  const QxResult r = Ok({"populate", "-r", "-S", "//streams/dev3"});
  const std::string said = r.out + r.err;
  const std::string opened = ViaSandbox({"changes", "-s", "pending"}).out;
  // "Change N on ..." of the one pending change: the shelf.
  ASSERT_EQ(opened.rfind("Change ", 0), 0u) << opened;
  const std::string shelf = opened.substr(7, opened.find(' ', 7) - 7);
  EXPECT_TRUE(Has(said, "Shelving files for change " + shelf + ".")) << said;
  EXPECT_TRUE(Has(said, "The files open on //streams/dev are shelved in pending change " + shelf +
                            ", and the workspace is no longer there: 'qx switch //streams/dev' brings them back."))
      << said;
  EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/dev3\n");
  EXPECT_EQ(ReadFile("ws/e.c"), "e.c base\n");

  // What it names brings every file back.
  Ok({"switch", "//streams/dev"});
  const std::string back = Ok({"opened"}).out;
  for (const char* line : {"//streams/dev/e.c#1 - edit", "//streams/dev/n.c#1 - add", "//streams/dev/d.c#1 - delete",
                           "//streams/dev/moved.c#1 - move/add", "//streams/dev/m.c#1 - move/delete"})
    EXPECT_TRUE(Has(back, line)) << line << "\n" << back;
  EXPECT_EQ(ReadFile("ws/e.c"), "e.c mine\n");
  EXPECT_EQ(ReadFile("ws/n.c"), "n.c mine\n");
}

// With nothing open, a populate that moves the workspace shelves nothing:
// an older shelf of the stream it leaves, still pending, is not named as
// this one's.
TEST_F(CopyUpEndToEnd, APopulateThatShelvesNothingNamesNoOlderShelf) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  WriteFile("ws/e.c", "e.c base\n");
  Ok({"add", "e.c"});
  Ok({"submit", "-d", "first"});
  for (const char* child : {"dev", "dev3"}) {
    QxOptions form;
    form.input = std::string("Stream: //streams/") + child + "\nOwner: alice\nName: " + child +
                 "\nParent: //streams/local\nType: development\nOptions: allsubmit unlocked toparent fromparent\n"
                 "Paths:\n\tshare ...\n";
    Ok({"stream", "-i"}, form);
  }
  Ok({"populate", "-r", "-S", "//streams/dev"});
  QxOptions change;
  change.input = "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\tShelved files from stream "
                 "//streams/dev.\n";
  const std::string made = Ok({"change", "-i"}, change).out;
  ASSERT_EQ(made.rfind("Change ", 0), 0u) << made;
  const std::string older = made.substr(7, made.find(' ', 7) - 7);
  Ok({"edit", "-c", older, "e.c"});
  WriteFile("ws/e.c", "e.c shelved before\n");
  Ok({"shelve", "-c", older});
  Ok({"revert", "e.c"});
  ASSERT_EQ(ViaSandbox({"opened"}).out, "");

  const QxResult r = Ok({"populate", "-r", "-S", "//streams/dev3"});
  const std::string said = r.out + r.err;
  EXPECT_FALSE(Has(said, "Shelving files for change")) << said;
  EXPECT_FALSE(Has(said, "are shelved in pending change")) << said;
  EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/dev3\n");
}

}  // namespace
