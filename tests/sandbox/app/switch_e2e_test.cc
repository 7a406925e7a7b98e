// The switch command as a sandbox's user meets it: a real broker and its
// local server beside a central one, everything sent with qxrun through the
// broker port, the child stream included.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

// The number that follows the first word at or after from; 0 when none.
int NumberAfter(const std::string& text, const std::string& word, size_t from) {
  const size_t at = text.find(word, from);
  if (at == std::string::npos) return 0;
  return std::atoi(text.c_str() + at + word.size());
}

class SwitchEndToEnd : public SandboxTest {
 protected:
  QxResult Ok(const std::vector<std::string>& command, const QxOptions& o = QxOptions()) {
    QxResult r = ViaSandbox(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  // A numbered pending change with the description.
  int NewChange(const std::string& description) {
    QxOptions o;
    o.input = "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\t" + description + "\n";
    const QxResult r = Ok({"change", "-i"}, o);
    return NumberAfter(r.out, "Change ", 0);
  }
  // The workspace's pending changes, newest first.
  std::vector<int> Pending() {
    std::vector<int> out;
    const std::string text = Ok({"changes", "-s", "pending", "-c", "alice-ws"}).out;
    // One line a change: "Change N on <date> by <user>@<client> ..."
    for (size_t at = 0; (at = text.find("Change ", at)) != std::string::npos; at = text.find('\n', at))
      out.push_back(NumberAfter(text, "Change ", at));
    return out;
  }
  std::string Opened() { return ViaSandbox({"opened"}).out; }
  bool Exists(const std::string& rel) const { return access(Path(rel).c_str(), F_OK) == 0; }
  // A sandbox whose //streams/local holds a.c at "one", with //streams/dev
  // its child made through the broker and populated from it; the
  // workspace on //streams/local.
  void SandboxWithChildStream() {
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    QxOptions form;
    form.input = "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/local\n"
                 "Type: development\nPaths:\n\tshare ...\n";
    Ok({"stream", "-i"}, form);
    WriteFile("ws/a.c", "one\n");
    Ok({"add", "a.c"});
    Ok({"submit", "-d", "first"});
    Ok({"populate", "-r", "-S", "//streams/dev"});
    // The broker leaves the workspace where the populate put files.
    Ok({"switch", "local"});
  }
  // The seam broker (tests/sandbox/app/qxsandbox_seam.cc) in place of the
  // sandbox's, so that a command can be stopped at a named workspace file;
  // the scheduler held off, so that no settle of its comes between a cut
  // and the start that stands for the user's next contact.
  void UseSeamBroker() {
    ASSERT_FALSE(SeamProgram().empty());
    ASSERT_EQ(Sandbox({"stop", "-r", sbRoot}).status, 0);
    ASSERT_TRUE(WaitRefuses(brokerPort));
    ASSERT_NO_FATAL_FAILURE(HoldScheduler());
    mkdir(Path("cuts").c_str(), 0700);
    environment.push_back("QXSANDBOX_CUTS=" + Path("cuts"));
    const QxResult started = StartSeam();
    ASSERT_EQ(started.status, 0) << started.out << started.err;
  }
  // "start" by the seam broker; its result once the broker accepts.
  QxResult StartSeam() {
    const QxResult started = RunIn({SeamProgram(), "start", "-r", sbRoot}, "ws", 180);
    EXPECT_TRUE(WaitAccepts(brokerPort)) << started.out << started.err;
    return started;
  }
  // Runs the command through the seam broker until the process that sent
  // the first request named `request` ("sand_u:revert") has changed its
  // file-th workspace file after it and stopped; then cut runs while it is
  // stopped, the process goes on if it still lives, and the command's end
  // is waited for. The stopped pid, 0 when the command never got there.
  pid_t CutAfterFile(const std::vector<std::string>& command, const std::string& request, int file,
                     const std::function<void(pid_t)>& cut, QxResult* said) {
    unlink(Path("cuts/stopped").c_str());
    WriteFile("cuts/arm", "1 filedone 0 0 " + request + " 0 " + std::to_string(file) + "\n");
    std::atomic<bool> ended(false);
    std::thread run([&] {
      *said = ViaSandbox(command);
      ended = true;
    });
    pid_t stopped = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
         !ended && std::chrono::steady_clock::now() < deadline; usleep(2000)) {
      stopped = static_cast<pid_t>(atoi(ReadFile("cuts/stopped").c_str()));
      // It writes its pid, then stops itself.
      if (stopped > 0 && ProcessState(stopped) == 'T') break;
      stopped = 0;
    }
    unlink(Path("cuts/arm").c_str());
    if (stopped > 0) {
      cut(stopped);
      if (kill(stopped, 0) == 0) kill(stopped, SIGCONT);
    }
    run.join();
    return stopped;
  }
  // How many of the first n files "<dir>/<prefix>NNN.c" hold text(i).
  int Holding(const std::string& dir, const char* prefix, int n, const std::function<std::string(int)>& text) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
      char buf[32];
      snprintf(buf, sizeof buf, "%s%03d.c", prefix, i);
      count += ReadFile(dir + "/" + buf) == text(i);
    }
    return count;
  }
};

TEST_F(SwitchEndToEnd, WorkGoesAsideOnTheWayOutAndBackIntoItsChangesOnTheWayBack) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());

  const int five = NewChange("five");
  const int six = NewChange("six");
  ASSERT_GT(five, 0);
  ASSERT_GT(six, 0);
  Ok({"edit", "-c", std::to_string(five), "a.c"});
  chmod(Path("ws/a.c").c_str(), 0644);
  WriteFile("ws/a.c", "one\nedited\n");
  WriteFile("ws/b.c", "bee\n");
  Ok({"add", "-c", std::to_string(six), "b.c"});

  QxResult r = Ok({"switch", "dev"});
  EXPECT_NE(r.out.find("Client alice-ws switched to //streams/dev."), std::string::npos) << r.out << r.err;
  EXPECT_EQ(ReadFile("ws/a.c"), "one\n");
  EXPECT_FALSE(Exists("ws/b.c"));
  EXPECT_NE(ViaSandbox({"opened"}).err.find("not opened"), std::string::npos);
  const std::vector<int> pending = Pending();
  ASSERT_EQ(pending.size(), 3u) << Ok({"changes", "-s", "pending"}).out;
  const std::string shelf = std::to_string(pending.front());
  const std::string described = Ok({"describe", "-S", "-s", shelf}).out;
  EXPECT_NE(described.find("Shelved files from stream //streams/local."), std::string::npos) << described;
  EXPECT_NE(described.find("//streams/local/a.c#1 edit"), std::string::npos) << described;
  EXPECT_NE(described.find("//streams/local/b.c#none add"), std::string::npos) << described;
  r = Ok({"switch"});
  EXPECT_EQ(r.out, "On stream //streams/dev\n");

  r = Ok({"switch", "//streams/local"});
  EXPECT_NE(r.out.find("Client alice-ws switched"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(ReadFile("ws/a.c"), "one\nedited\n");
  EXPECT_EQ(ReadFile("ws/b.c"), "bee\n");
  const std::string opened = Opened();
  EXPECT_NE(opened.find("//streams/local/a.c#1 - edit change " + std::to_string(five)), std::string::npos)
      << opened;
  EXPECT_NE(opened.find("//streams/local/b.c#1 - add change " + std::to_string(six)), std::string::npos)
      << opened;
  // The auto-shelve change is gone; the user's own two are left.
  EXPECT_EQ(Pending(), (std::vector<int>{six, five}));
}

TEST_F(SwitchEndToEnd, AFileThatCannotBeShelvedStaysOpenAndOnDiskWithAWarning) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());
  const int edits = NewChange("edits");
  ASSERT_GT(edits, 0);
  Ok({"edit", "-c", std::to_string(edits), "a.c"});
  // A workspace folder that comes to lead out of the workspace once its
  // file is opened: nothing is sent from it.
  WriteFile("ws/out/linked.c", "inside\n");
  Ok({"add", "-c", std::to_string(edits), "out/linked.c"});
  WriteFile("outside/linked.c", "secret\n");
  ASSERT_EQ(0, unlink(Path("ws/out/linked.c").c_str()));
  ASSERT_EQ(0, rmdir(Path("ws/out").c_str()));
  ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("ws/out").c_str()));

  const QxResult r = ViaSandbox({"switch", "dev"});
  const std::string said = r.out + r.err;
  EXPECT_NE(said.find("//streams/local/out/linked.c - could not be shelved, left open in change "),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFile("outside/linked.c"), "secret\n");
  EXPECT_TRUE(Exists("ws/out/linked.c"));
  const std::string opened = Opened();
  EXPECT_NE(opened.find("//streams/local/out/linked.c"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("//streams/local/a.c"), std::string::npos) << opened;
}

// The broker's process group killed (kill -9) at a step of a switch from
// //streams/local to dev, by a trigger of the local server: the work open
// in two numbered changes and the default one, edits and adds, never sits
// only in a shelf nothing names. The first command after a start puts it
// back in its changes when the workspace had not moved yet, or finishes
// the switch when it had; the way back then brings it all, and the next
// switch away makes the one shelf the way back finds.
TEST_F(SwitchEndToEnd, ASwitchKilledMidwayPutsTheWorkBackOrFinishes) {
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program";
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());
  // dev holds files of its own, for a sync that takes a while.
  Ok({"switch", "dev"});
  const int kMany = 1000;
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < kMany; ++i) {
    WriteFile("ws/many/f" + std::to_string(i) + ".c", "many " + std::to_string(i) + "\n");
    add.push_back("many/f" + std::to_string(i) + ".c");
  }
  Ok(add);
  Ok({"submit", "-d", "many"});
  Ok({"switch", "local"});
  ASSERT_FALSE(Exists("ws/many/f0.c"));

  ASSERT_NO_FATAL_FAILURE(UseSeamBroker());
  const std::string triggers = Ok({"triggers", "-o"}).out;
  WriteBrokerGroupKiller("kill.sh");
  WriteFile("refuse.sh", "exit 1\n");
  const struct {
    const char* name;
    const char* trigger;  // empty: killed once the sync has written a file
    const char* script;   // the trigger's
  } cuts[] = {
      // Not cut: the shelve fails, and the switch leaves the work as it was.
      {"shelve refused", "shelve-submit //streams/local/...", "refuse.sh"},
      {"shelve sending its files", "shelve-submit //streams/local/...", "kill.sh"},
      {"shelve committed", "shelve-commit //streams/local/...", "kill.sh"},
      {"workspace moved, syncing", "", ""},
  };
  int round = 0;
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string n = std::to_string(++round);
    const int five = NewChange("five " + n);
    const int six = NewChange("six " + n);
    ASSERT_GT(five, 0);
    ASSERT_GT(six, 0);
    Ok({"edit", "-c", std::to_string(five), "a.c"});
    chmod(Path("ws/a.c").c_str(), 0644);
    WriteFile("ws/a.c", "one\nedited " + n + "\n");
    WriteFile("ws/added" + n + ".c", "added " + n + "\n");
    Ok({"add", "-c", std::to_string(six), "added" + n + ".c"});
    WriteFile("ws/default" + n + ".c", "default " + n + "\n");
    Ok({"add", "default" + n + ".c"});
    const std::string openedBefore = Opened();

    const bool moved = !*cut.trigger;
    if (moved) {
      // Killed once the sync has written half of dev's files.
      const pid_t broker = BrokerGroup();
      ASSERT_GT(broker, 0);
      QxResult cutRun;
      int synced = -1;
      const pid_t stopped = CutAfterFile({"switch", "dev"}, "sand_u:sync", kMany / 2, [&](pid_t) {
        synced = 0;
        for (int i = 0; i < kMany; ++i) synced += Exists("ws/many/f" + std::to_string(i) + ".c");
        kill(-broker, SIGKILL);
        WriteFile("kill.sh.done", "");
      }, &cutRun);
      ASSERT_GT(stopped, 0) << "the cut never landed in the sync: " << cutRun.out << cutRun.err;
      EXPECT_GT(synced, 0);
      EXPECT_LT(synced, kMany);
      ASSERT_NE(cutRun.status, 0) << "the switch ended as if uncut";
    } else {
      QxOptions cutting;
      cutting.input = triggers + "\tcut " + cut.trigger + " \"/bin/sh " + Path(cut.script) + "\"\n";
      Ok({"triggers", "-i"}, cutting);
      EXPECT_NE(ViaSandbox({"switch", "dev"}).status, 0);
    }
    if (std::string(cut.script) != "refuse.sh") {
      ASSERT_TRUE(WaitBrokerGroupKilled("kill.sh"));
      const QxResult started = StartSeam();
      ASSERT_EQ(started.status, 0) << started.out << started.err;
    }
    QxOptions restore;
    restore.input = triggers;
    Ok({"triggers", "-i"}, restore);

    const QxResult contact = Ok({"switch"});
    if (moved) {
      EXPECT_EQ(contact.out, "On stream //streams/dev\n");
      // The switch finished: dev's files whole, the work in its one shelf.
      for (int i = 0; i < kMany; ++i)
        ASSERT_EQ(ReadFile("ws/many/f" + std::to_string(i) + ".c"), "many " + std::to_string(i) + "\n") << i;
      EXPECT_EQ(ReadFile("ws/a.c"), "one\n");
      EXPECT_FALSE(Exists("ws/added" + n + ".c"));
      EXPECT_FALSE(Exists("ws/default" + n + ".c"));
      EXPECT_EQ(Pending().size(), 3u) << Ok({"changes", "-s", "pending"}).out;
      Ok({"switch", "local"});
    } else {
      EXPECT_EQ(contact.out, "On stream //streams/local\n");
    }
    EXPECT_EQ(ReadFile("ws/a.c"), "one\nedited " + n + "\n");
    EXPECT_EQ(ReadFile("ws/added" + n + ".c"), "added " + n + "\n");
    EXPECT_EQ(ReadFile("ws/default" + n + ".c"), "default " + n + "\n");
    EXPECT_EQ(Opened(), openedBefore);
    EXPECT_EQ(Pending(), (std::vector<int>{six, five}));

    // One shelf on the way out, and the way back empties it.
    Ok({"switch", "dev"});
    EXPECT_EQ(Pending().size(), 3u);
    Ok({"switch", "local"});
    EXPECT_EQ(Opened(), openedBefore);
    EXPECT_EQ(ReadFile("ws/a.c"), "one\nedited " + n + "\n");
    EXPECT_EQ(Pending(), (std::vector<int>{six, five}));

    Ok({"revert", "//..."});
    Ok({"change", "-d", std::to_string(five)});
    Ok({"change", "-d", std::to_string(six)});
    unlink(Path("ws/added" + n + ".c").c_str());
    unlink(Path("ws/default" + n + ".c").c_str());
  }
}

// A switch cut inside the revert that follows its shelve (by then some
// workspace files hold the depot's text again while the server may still
// show them open), or on the way back inside its unshelve (files open
// whose content never came). Whichever process dies (the broker's group,
// or the local server), the next contact after a start gives every one of
// the user's 300 edits and 20 adds back its own text, or finishes the
// switch so that the way back does; the shelf goes only once every file
// is back.
TEST_F(SwitchEndToEnd, ASwitchCutInsideItsRevertOrUnshelvePutsEveryEditBack) {
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program";
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());
  const int kEdits = 300;
  const int kAdds = 20;
  const auto name = [](const char* kind, int i) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s%03d.c", kind, i);
    return std::string(buf);
  };
  {
    std::vector<std::string> add = {"add"};
    for (int i = 0; i < kEdits; ++i) {
      WriteFile("ws/e/" + name("f", i), "depot " + std::to_string(i) + "\n");
      add.push_back("e/" + name("f", i));
    }
    Ok(add);
    Ok({"submit", "-d", "many"});
  }
  ASSERT_NO_FATAL_FAILURE(UseSeamBroker());
  const struct {
    const char* name;
    bool broker;   // else the local server is killed
    bool wayBack;  // else the way out
  } cuts[] = {
      {"the broker's process group killed in the revert", true, false},
      {"the local server killed in the revert", false, false},
      {"the broker's process group killed in the unshelve", true, true},
      {"the local server killed in the unshelve", false, true},
  };
  int round = 0;
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string n = std::to_string(++round);
    Ok({"edit", "e/..."});
    for (int i = 0; i < kEdits; ++i) {
      chmod(Path("ws/e/" + name("f", i)).c_str(), 0644);
      WriteFile("ws/e/" + name("f", i), "edit " + n + " of " + std::to_string(i) + "\n");
    }
    std::vector<std::string> add = {"add"};
    for (int i = 0; i < kAdds; ++i) {
      WriteFile("ws/a/" + name("n", i), "added " + n + " " + std::to_string(i) + "\n");
      add.push_back("a/" + name("n", i));
    }
    Ok(add);
    const std::string openedBefore = Opened();

    // Cut once the revert has given half the edited files the depot's
    // text back, or the unshelve half the files the user's: the broker's
    // process stops just after that file changes, and the victim dies
    // while it is stopped.
    if (cut.wayBack) Ok({"switch", "dev"});
    const pid_t broker = BrokerGroup();
    ASSERT_GT(broker, 0);
    int back = -1;
    QxResult cutRun;
    const pid_t stopped = CutAfterFile(
        {"switch", cut.wayBack ? "local" : "dev"}, cut.wayBack ? "sand_u:unshelve" : "sand_u:revert", kEdits / 2,
        [&](pid_t) {
          back = cut.wayBack ? Holding("ws/e", "f", kEdits,
                                       [&](int i) { return "edit " + n + " of " + std::to_string(i) + "\n"; })
                             : Holding("ws/e", "f", kEdits, [](int i) { return "depot " + std::to_string(i) + "\n"; });
          if (cut.broker)
            kill(-broker, SIGKILL);
          else
            KillLocalServerProcesses();
        },
        &cutRun);
    ASSERT_GT(stopped, 0) << "the cut never landed in the step: " << cutRun.out << cutRun.err;
    // Some of the files the step changes were changed, others not yet.
    EXPECT_GT(back, 0);
    EXPECT_LT(back, kEdits);
    ASSERT_NE(cutRun.status, 0) << "the switch ended as if uncut";
    if (cut.broker) {
      ASSERT_TRUE(WaitRefuses(brokerPort));
    }
    const QxResult started = StartSeam();

    const QxResult contact = Ok({"switch"});
    // The start settled it, and said what it did: on the way back, also
    // that the shelf's files are back and the shelf gone.
    EXPECT_TRUE(started.out.find("The switch of workspace alice-ws to //streams/") != std::string::npos &&
                started.out.find(" was cut short; ") != std::string::npos)
        << started.out;
    if (cut.wayBack) {
      EXPECT_NE(started.out.find(" kept on the way back are back in their changes, "), std::string::npos)
          << started.out;
    }
    if (contact.out == "On stream //streams/dev\n") Ok({"switch", "local"});
    EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/local\n");
    int lost = 0;
    for (int i = 0; i < kEdits; ++i)
      if (ReadFile("ws/e/" + name("f", i)) != "edit " + n + " of " + std::to_string(i) + "\n") ++lost;
    for (int i = 0; i < kAdds; ++i)
      if (ReadFile("ws/a/" + name("n", i)) != "added " + n + " " + std::to_string(i) + "\n") ++lost;
    EXPECT_EQ(lost, 0) << "files whose user's text was lost; the contact said: " << contact.out << contact.err;
    EXPECT_EQ(Opened(), openedBefore);
    // The shelf went once every file was back: nothing else is pending.
    EXPECT_EQ(Pending(), std::vector<int>{});

    Ok({"revert", "//..."});
    for (int i = 0; i < kAdds; ++i) unlink(Path("ws/a/" + name("n", i)).c_str());
  }
}

// A shelf of the workspace's own position that an earlier switch left
// (its way back cut short, or a file that did not come back) is never
// shelved over: a second one would hide it from the way back. One holding
// files refuses the switch and names itself; an empty one just goes.
TEST_F(SwitchEndToEnd, AShelfLeftAtThePositionIsNeverShelvedOver) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());
  const struct {
    const char* name;
    bool holdsFile;
  } cases[] = {{"a shelf holding a file", true}, {"an empty shelf", false}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(++round);
    QxOptions form;
    form.input = "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n"
                 "\tShelved files from stream //streams/local.\n\t\n\t[default]\n\t//streams/local/a.c\n";
    const int left = NumberAfter(Ok({"change", "-i"}, form).out, "Change ", 0);
    ASSERT_GT(left, 0);
    if (c.holdsFile) {
      Ok({"edit", "-c", std::to_string(left), "a.c"});
      chmod(Path("ws/a.c").c_str(), 0644);
      WriteFile("ws/a.c", "one\nstranded\n");
      Ok({"shelve", "-c", std::to_string(left)});
      Ok({"revert", "a.c"});
    }
    WriteFile("ws/x" + n + ".c", "x " + n + "\n");
    Ok({"add", "x" + n + ".c"});

    const QxResult r = ViaSandbox({"switch", "dev"});
    if (c.holdsFile) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE((r.out + r.err).find("Change " + std::to_string(left) +
                                     " still holds files shelved when this workspace last left //streams/local;"),
                std::string::npos)
          << r.out << r.err;
      EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/local\n");
      EXPECT_EQ(ReadFile("ws/x" + n + ".c"), "x " + n + "\n");
      EXPECT_NE(Opened().find("//streams/local/x" + n + ".c#1 - add default change"), std::string::npos);
      EXPECT_EQ(Pending(), std::vector<int>{left});
      // Once the user has taken her work back, the switch goes.
      Ok({"unshelve", "-s", std::to_string(left), "-c", "default"});
      Ok({"shelve", "-d", "-c", std::to_string(left)});
      Ok({"change", "-d", std::to_string(left)});
      Ok({"switch", "dev"});
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_EQ(Pending().size(), 1u);
    Ok({"switch", "local"});
    EXPECT_EQ(Pending(), std::vector<int>{});
    EXPECT_EQ(ReadFile("ws/x" + n + ".c"), "x " + n + "\n");
    if (c.holdsFile) {
      EXPECT_EQ(ReadFile("ws/a.c"), "one\nstranded\n");
    }
    Ok({"revert", "//..."});
    unlink(Path("ws/x" + n + ".c").c_str());
  }
}

// A shelf left at the position whose files are partly back in the
// workspace: the refusal's cure names only the files that are not back,
// so unshelving them asks for no resolve; once every file is back, the
// shelf only repeats them and the switch goes.
TEST_F(SwitchEndToEnd, AShelfLeftNamesOnlyTheFilesNotBack) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());
  WriteFile("ws/b.c", "bee\n");
  Ok({"add", "b.c"});
  Ok({"submit", "-d", "bee"});
  QxOptions form;
  form.input = "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n"
               "\tShelved files from stream //streams/local.\n\t\n\t[default]\n\t//streams/local/a.c\n"
               "\t//streams/local/b.c\n";
  const int left = NumberAfter(Ok({"change", "-i"}, form).out, "Change ", 0);
  ASSERT_GT(left, 0);
  const std::string n = std::to_string(left);
  Ok({"edit", "-c", n, "a.c", "b.c"});
  chmod(Path("ws/a.c").c_str(), 0644);
  chmod(Path("ws/b.c").c_str(), 0644);
  WriteFile("ws/a.c", "one\nshelved a\n");
  WriteFile("ws/b.c", "bee\nshelved b\n");
  Ok({"shelve", "-c", n});
  // a.c is back in the default change with what was shelved; b.c is not.
  Ok({"reopen", "-c", "default", "a.c"});
  Ok({"revert", "b.c"});
  WriteFile("ws/x.c", "x\n");
  Ok({"add", "x.c"});

  QxResult r = ViaSandbox({"switch", "dev"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.out + r.err, "Change " + n +
                                          " still holds files shelved when this workspace last left //streams/local; "
                                          "unshelve them (qx unshelve -s " + n + " //streams/local/b.c) or delete"))
      << r.out << r.err;
  r = Ok({"unshelve", "-s", n, "//streams/local/b.c"});
  EXPECT_FALSE(Contains(r.out + r.err, "must resolve")) << r.out << r.err;
  EXPECT_EQ(ReadFile("ws/b.c"), "bee\nshelved b\n");

  // Every file back: the switch goes, and the way back finds one shelf.
  Ok({"switch", "dev"});
  EXPECT_EQ(Pending().size(), 1u) << Ok({"changes", "-s", "pending"}).out;
  Ok({"switch", "local"});
  EXPECT_EQ(Pending(), std::vector<int>{});
  EXPECT_EQ(ReadFile("ws/a.c"), "one\nshelved a\n");
  EXPECT_EQ(ReadFile("ws/b.c"), "bee\nshelved b\n");
  EXPECT_EQ(ReadFile("ws/x.c"), "x\n");
}

}  // namespace

namespace {

// Alice's switch cut with the broker alive (the local server's process
// serving her shelve killed once it committed, so that the switch's own
// putting back fails too), her record left; bob, another user of the
// sandbox, is the next contact. His command runs as if nothing were left:
// it says what it says without her, and exits 0. Her work is put back
// meanwhile, and what was done is said to her at her next contact, once.
TEST_F(SwitchEndToEnd, AnotherUsersContactSettlesACutSwitchAsIfNothingWereLeft) {
  // Bob's contact is the settle: a scheduler's, settling meanwhile, would
  // let it go on without and leave her work not yet back at the check.
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());
  ASSERT_NO_FATAL_FAILURE(AddSecondUser("//streams/local"));
  const QxResult bobBefore = AsBob({"opened"});
  ASSERT_EQ(bobBefore.status, 0) << bobBefore.out << bobBefore.err;
  const int five = NewChange("five");
  ASSERT_GT(five, 0);
  Ok({"edit", "-c", std::to_string(five), "a.c"});
  chmod(Path("ws/a.c").c_str(), 0644);
  WriteFile("ws/a.c", "one\nedited\n");
  WriteFile("ws/added.c", "added\n");
  Ok({"add", "added.c"});
  const std::string openedBefore = Opened();

  const std::string triggers = Ok({"triggers", "-o"}).out;
  WriteFile("cut.sh", "kill -9 $PPID\n");
  QxOptions cutting;
  cutting.input = triggers + "\tcut shelve-commit //streams/local/... \"/bin/sh " + Path("cut.sh") + "\"\n";
  Ok({"triggers", "-i"}, cutting);
  const QxResult cut = ViaSandbox({"switch", "dev"});
  EXPECT_NE(cut.status, 0) << cut.out << cut.err;
  const std::string record = sbRoot + "/qxsandbox.switch.alice@alice-ws.note";
  ASSERT_EQ(access(record.c_str(), F_OK), 0)
      << "the cut switch left no record: " << cut.out << cut.err;
  // Straight to the local server: a contact through the broker as alice
  // would settle her record first.
  ASSERT_TRUE(AliceTicketForLocalPort());
  QxOptions restore;
  restore.input = triggers;
  ASSERT_EQ(ViaLocal({"triggers", "-i"}, restore).status, 0);

  const QxResult bob = AsBob({"opened"});
  EXPECT_EQ(bob.status, 0) << bob.out << bob.err;
  EXPECT_EQ(bob.out, bobBefore.out);
  EXPECT_EQ(bob.err, bobBefore.err);
  // Put back already, and nothing said to bob of it.
  EXPECT_EQ(ReadFile("ws/a.c"), "one\nedited\n");
  EXPECT_EQ(ViaLocal({"opened"}).out, openedBefore);

  const QxResult told = Ok({"opened"});
  EXPECT_TRUE(Contains(told.out + told.err, "The switch of workspace alice-ws to //streams/dev was cut short; its "
                                            "open files are back in their changes"))
      << told.out << told.err;
  EXPECT_TRUE(Contains(told.out, openedBefore)) << told.out;
  const QxResult again = Ok({"opened"});
  EXPECT_EQ(again.out, openedBefore);
  EXPECT_EQ(again.err, "");
  EXPECT_NE(access(record.c_str(), F_OK), 0);
  EXPECT_EQ(Pending(), std::vector<int>{five});
  EXPECT_EQ(Ok({"switch"}).out, "On stream //streams/local\n");
}

}  // namespace
