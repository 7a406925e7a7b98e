// A sandbox whose workspace holds a folder on a disk that folds names the
// servers keep apart (é precomposed and decomposed, two ASCII spellings): the broker's commands
// that move the workspace or merge into it meet a file the disk cannot
// hold beside its twin, write the rest, name the twin, and leave the
// user's open work where she can find it.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

// Two names the servers keep apart and a disk folds into one: the
// central server's options, the names, how the disk folds them.
struct TwinKind {
  const char* what;
  std::vector<std::string> server;
  std::string first, second;
  const char* fold;
  // The sandbox sets the second aside at the first mirror, naming it then:
  // no command of the workspace meets it.
  bool setAside;
};

void PrintTo(const TwinKind& kind, std::ostream* os) { *os << kind.what; }

class TwinSandbox : public SandboxTest, public ::testing::WithParamInterface<TwinKind> {
 protected:
  TwinSandbox() {
    if (!GetParam().server.empty()) serverOptions = GetParam().server;
  }
  const std::string kNfc = GetParam().first;
  const std::string kNfd = GetParam().second;
  std::string TextOf(const std::string& name, int n = 1) const {
    // Each n its own text, so that a round that kept an older one is seen.
    return std::string(name == kNfc ? "first" : "second") + (n > 1 ? " " + std::to_string(n) : "") + "\n";
  }
  void TearDown() override {
    if (folder > 0) {
      // The broker and the local server let go of a root on the disk first.
      if (mountedAt == "ws") StopSandboxes();
      const std::string at = Path(mountedAt);
      if (umount2(at.c_str(), 0) != 0) umount2(at.c_str(), MNT_DETACH);
      int status = 0;
      if (waitpid(folder, &status, 0) != folder) kill(-folder, SIGKILL);
    }
    SandboxTest::TearDown();
  }

  QxResult Ok(const std::vector<std::string>& command) {
    const QxResult r = Sandboxed(command);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }

  // The folding disk over the folder of the scratch folder (ws-disk behind
  // it); skipped where none can be mounted.
  void Mount(const std::string& at) {
#ifndef CIFOLD_PROGRAM
    GTEST_SKIP() << "built without libfuse3 or ICU: no folding folder";
#else
    struct stat fuse;
    if (stat("/dev/fuse", &fuse) != 0) GTEST_SKIP() << "no /dev/fuse here";
    mkdir(Path("ws-disk").c_str(), 0700);
    mkdir(Path(at).c_str(), 0700);
    struct stat outside;
    const size_t cut = at.rfind('/');
    ASSERT_EQ(stat(Path(cut == std::string::npos ? "" : at.substr(0, cut)).c_str(), &outside), 0);
    folder = StartIn({CIFOLD_PROGRAM, "-f", GetParam().fold, Path("ws-disk"), Path(at)}, "", "cifold.log");
    ASSERT_GT(folder, 0);
    mountedAt = at;
    // Mounted once the folder is on another device; bounded.
    struct stat st;
    const auto mounted = [&] { return stat(Path(at).c_str(), &st) == 0 && st.st_dev != outside.st_dev; };
    for (int i = 0; i < 200 && !mounted(); ++i) usleep(25000);
    if (!mounted()) GTEST_SKIP() << "cannot mount: " << ReadFile("cifold.log");
#endif
  }

  // A Unicode central holding both spellings and a.txt beside them, and
  // b.txt outside the folding folder; a Unicode sandbox whose folder "t"
  // of the workspace folds names (the whole workspace, and the sandbox's
  // root in it, when whole); the mirror //streams/main and, populated
  // from it, //streams/dev, where the workspace is.
  void Made(bool whole = false) {
    KillServer();
    const QxResult mode = QxdMode({"-xi"});
    ASSERT_EQ(mode.status, 0) << mode.out << mode.err;
    RestartServer();
    environment.push_back("QXCHARSET=utf8");
    CentralStream();
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(
        {{kNfc, TextOf(kNfc)}, {kNfd, TextOf(kNfd)}, {"t/a.txt", "a\n"}, {"b.txt", "b\n"}}, true));
    if (whole) {
      ASSERT_NO_FATAL_FAILURE(Mount("ws"));
      if (IsSkipped()) return;
    }
    ASSERT_TRUE(InitSandbox({"-C", "utf8"})) << last.out << last.err;
    if (!whole) {
      ASSERT_NO_FATAL_FAILURE(Mount("ws/t"));
      if (IsSkipped()) return;
    }
    ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
    const QxResult mirrored = Ok({"integ", "//remote/depot/main/...", "//streams/main/..."});
    EXPECT_EQ(Contains(mirrored.out + mirrored.err, "Case conflict: file skipped - //depot/main/" + kNfd),
              GetParam().setAside)
        << mirrored.out << mirrored.err;
    // Moving onto the new stream meets the twin: named once, with a
    // warning, the populate done.
    const QxResult populated = Sandboxed({"populate", "//streams/main/...", "//streams/dev/..."});
    EXPECT_EQ(populated.status, 0) << populated.out << populated.err;
    ExpectTwinLine(populated);
    EXPECT_LE(CountOf(populated.out + populated.err, " - not written: the folder ignores case"), 1u)
        << populated.out << populated.err;
    EXPECT_EQ(ReadFile("ws/t/a.txt"), "a\n");
    ASSERT_EQ(TaggedField(Sandboxed({"switch"}, "", true).out, "Stream"), "//streams/dev");
  }

  // A command that wrote the workspace names the twin it could not write,
  // unless the sandbox set the twin aside.
  void ExpectTwinLine(const QxResult& r) {
    EXPECT_EQ(Contains(r.err, " - not written: the folder ignores case"), !GetParam().setAside) << r.out << r.err;
  }

  // Made, the twin a file of the sandbox's, and a workspace of hers on
  // //streams/dev on a disk that keeps the two apart: how to run commands
  // in it.
  void MadeWithOtherWorkspace(QxOptions& other) {
    ASSERT_NO_FATAL_FAILURE(Made());
    if (IsSkipped()) return;
    if (GetParam().setAside) GTEST_SKIP() << "the twin is no file of the sandbox";
    mkdir(Path("ws2").c_str(), 0700);
    other.client = "alice-ws2";
    other.dir = "ws2";
    other.input = "Client: alice-ws2\nOwner: alice\nRoot: " + Path("ws2") + "\nStream: //streams/dev\n";
    const QxResult made = ViaSandbox({"client", "-i"}, other);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    other.input.clear();
  }

  // Which of the two spellings the disk holds.
  std::string Held() { return access(Path(DiskPath(kNfc)).c_str(), F_OK) == 0 ? kNfc : kNfd; }
  // The file of the workspace as the disk behind it holds it, in the
  // scratch folder.
  std::string DiskPath(const std::string& rel) const {
    return "ws-disk/" + (mountedAt == "ws" ? rel : rel.substr(2));
  }

  pid_t folder = -1;
  std::string mountedAt;
};

// A populate into a stream that exists, empty, from the mirror: the
// workspace moves there and syncs what the populate submitted, naming the
// twin once, and the populate is done.
TEST_P(TwinSandbox, APopulateIntoAnEmptyStreamNamesTheTwinOnce) {
  ASSERT_NO_FATAL_FAILURE(Made());
  if (IsSkipped()) return;
  QxOptions form;
  form.input = "Stream: //streams/dev2\nOwner: alice\nName: dev2\nParent: //streams/main\n"
               "Type: development\nOptions: allsubmit unlocked toparent fromparent\nPaths:\n\tshare ...\n";
  const QxResult made = ViaSandbox({"stream", "-i"}, form);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const QxResult r = Sandboxed({"populate", "-r", "-S", "//streams/dev2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(CountOf(r.err, " - not written: the folder ignores case"), GetParam().setAside ? 0u : 1u)
      << r.out << r.err;
  EXPECT_EQ(TaggedField(Sandboxed({"switch"}, "", true).out, "Stream"), "//streams/dev2");
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev2/t/a.txt"}).out, "a\n");
  EXPECT_EQ(ReadFile("ws/t/a.txt"), "a\n");
  EXPECT_EQ(Sandboxed({"opened"}).out, "");
}

// Away to the mirror and back, her open work of each kind: none, an edit
// of a file outside the folder, an edit of the twin's sibling. Each way
// the twin is named, the rest is written, and on the way back her edits
// are open again with her text and no shelf is left holding them.
TEST_P(TwinSandbox, ASwitchPastATwinBringsHerWorkBack) {
  ASSERT_NO_FATAL_FAILURE(Made());
  if (IsSkipped()) return;
  const struct {
    const char* what;
    std::vector<std::string> edits;
  } works[] = {{"none", {}}, {"another file", {"b.txt"}}, {"the twin's sibling", {"t/a.txt", "b.txt"}}};
  int n = 0;
  for (const auto& work : works) {
    SCOPED_TRACE(work.what);
    const std::string text = "hers " + std::to_string(++n) + "\n";
    for (const std::string& file : work.edits) {
      ASSERT_NO_FATAL_FAILURE(Ok({"edit", file}));
      WriteTree("ws/" + file, text);
    }
    for (const char* to : {"//streams/main", "//streams/dev"}) {
      SCOPED_TRACE(to);
      const QxResult r = Sandboxed({"switch", to});
      ExpectTwinLine(r);
      EXPECT_EQ(TaggedField(Sandboxed({"switch"}, "", true).out, "Stream"), to);
      EXPECT_EQ(ReadFile("ws/t/a.txt"), std::string(to) == "//streams/dev" && work.edits.size() == 2 ? text : "a\n");
    }
    const std::string opened = Sandboxed({"opened"}).out;
    for (const std::string& file : work.edits) {
      EXPECT_EQ(ReadFile("ws/" + file), text) << file;
      EXPECT_TRUE(Contains(opened, "//streams/dev/" + file)) << opened;
    }
    EXPECT_EQ(CountOf(opened, "\n"), work.edits.size()) << opened;
    EXPECT_FALSE(Contains(Sandboxed({"changes", "-s", "pending"}).out, "Shelved files")) << last.out;
    if (!work.edits.empty()) Ok({"revert", "//..."});
  }
}

// Central edits all three after the first mirror: the pull takes them,
// and the merge down merges and submits a.txt and the spelling the disk
// holds, names the twin it cannot write and takes it from the mirror on
// the server alone (the stream holds nothing of its own in it), and
// leaves nothing of its own open.
TEST_P(TwinSandbox, AMergeDownPastATwinMergesTheRestAndNamesIt) {
  ASSERT_NO_FATAL_FAILURE(Made());
  if (IsSkipped()) return;
  const std::string held = Held();
  const std::string twin = held == kNfc ? kNfd : kNfc;
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{kNfc, TextOf(kNfc, 2)}, {kNfd, TextOf(kNfd, 2)}, {"t/a.txt", "a 2\n"}}, false));
  ASSERT_NO_FATAL_FAILURE(Ok({"pull"}));
  const std::string before = ReadFile(DiskPath(held));
  const QxResult r = Sandboxed({"mergedown"});
  const bool aside = GetParam().setAside;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The workspace is not said to have what it does not hold.
  if (!aside) {
    EXPECT_EQ(TaggedField(Sandboxed({"fstat", "-T", "haveRev", "//streams/dev/" + twin}, "", true).out, "haveRev"), "");
  }
  ExpectTwinLine(r);
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/t/a.txt"}).out, "a 2\n");
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/" + held}).out, TextOf(held, 2));
  EXPECT_EQ(ReadFile("ws/t/a.txt"), "a 2\n");
  EXPECT_EQ(Sandboxed({"opened"}).out, "");
  EXPECT_FALSE(Contains(r.err, " - not merged down")) << r.out << r.err;
  // Set aside, the twin is no file of the sandbox's (whose server folds
  // case, so that the name is the held one's).
  if (!aside) {
    EXPECT_TRUE(Contains(r.err, "//streams/dev/" + twin + " was merged down on the server alone")) << r.out << r.err;
    EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/" + twin}).out, TextOf(twin, 2));
    // The disk's one entry holds the held spelling's merged text, not the
    // twin's: nothing wrote the twin there.
    EXPECT_EQ(ReadFile(DiskPath(held)), TextOf(held, 2)) << "before: " << before;
  }
}

// A merge down past the twin cut at each of its steps that touch the
// twin on the server (its worker stopped there, then killed): once the
// copy is in and before the submit is sent, once the submit is in (the
// workspace then said to have the twin it does not hold), and before the
// have's "sync -k" leaves. The next contact's settle leaves the twin's
// have as the merge down found it, writes nothing at the twin's path, and
// a merge down again levels the stream, the twin holding central's text
// there and on central. A record whose have cannot be read is kept and
// named first, no have touched.
TEST_P(TwinSandbox, AMergeDownCutPastATwinIsSettledToTheHaveItFound) {
  ASSERT_NO_FATAL_FAILURE(Made());
  if (IsSkipped()) return;
  if (GetParam().setAside) GTEST_SKIP() << "the twin is no file of the sandbox";
  if (SeamProgram().empty()) GTEST_SKIP() << "no seam program in this build";
  const std::string held = Held();
  const std::string twin = held == kNfc ? kNfd : kNfc;
  const std::string twinFile = "//streams/dev/" + twin;
  QxOptions direct;
  direct.tagged = true;
  ASSERT_TRUE(AliceTicketForLocalPort());
  // Straight from the local server: no contact, so no settle.
  const auto have = [&] { return TaggedField(ViaLocal({"fstat", "-T", "haveRev", twinFile}, direct).out, "haveRev"); };
  // The broker again, as the seam program that stops at the armed step;
  // no scheduler's settle comes between a cut and the contact.
  const QxResult stopped = Sandbox({"stop", "-r", sbRoot});
  ASSERT_EQ(stopped.status, 0) << stopped.out << stopped.err;
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  std::filesystem::create_directories(Path("cuts"));
  environment.push_back("QXSANDBOX_CUTS=" + Path("cuts"));
  const QxResult started = RunIn({SeamProgram(), "start", "-r", sbRoot}, "ws", 180);
  environment.pop_back();
  ASSERT_EQ(started.status, 0) << started.out << started.err;
  ASSERT_TRUE(WaitAccepts(brokerPort));
  const std::string note = sbRoot + "/qxsandbox.mergedown.alice@alice-ws.note";
  const std::string noteRel = note.substr(scratch.size() + 1);
  const struct {
    const char* step;
    const char* phase;
    bool submitted;  // the merge's change is in once it is cut there
  } cuts[] = {{"sand_u:copy", "after", false}, {"sand_u:submit", "after", true}, {"sand_u:sync", "before", true}};
  int round = 1;
  for (const auto& at : cuts) {
    SCOPED_TRACE(std::string(at.step) + " " + at.phase);
    const std::string n = std::to_string(++round);
    const auto text = [&](const std::string& name) { return TextOf(name) + "round " + n + "\n"; };
    ASSERT_NO_FATAL_FAILURE(CentralSubmit({{kNfc, text(kNfc)}, {kNfd, text(kNfd)}, {"t/a.txt", "a " + n + "\n"}}, false));
    ASSERT_NO_FATAL_FAILURE(Ok({"pull"}));
    const std::string haveBefore = have();
    unlink(Path("cuts/stopped").c_str());
    WriteFile("cuts/arm", std::string("1 ") + at.phase + " 0 0 " + at.step + " 0 0\n");
    std::atomic<bool> ended{false};
    QxResult cut;
    std::thread run([&] {
      cut = Sandboxed({"mergedown"});
      ended = true;
    });
    pid_t worker = 0;
    for (int i = 0; i < 18000 && !worker && !ended; ++i) {
      worker = atoi(ReadFile("cuts/stopped").c_str());
      if (!worker) usleep(10000);
    }
    if (!worker) worker = atoi(ReadFile("cuts/stopped").c_str());
    unlink(Path("cuts/arm").c_str());
    if (worker > 0) kill(worker, SIGKILL);
    run.join();
    ASSERT_GT(worker, 0) << "the cut did not land: " << cut.out << cut.err;
    EXPECT_NE(cut.status, 0) << cut.out << cut.err;
    ASSERT_EQ(access(note.c_str(), F_OK), 0) << cut.out << cut.err;
    ASSERT_EQ(ViaLocal({"print", "-q", twinFile}).out == text(twin), at.submitted);
    // Submitted, the workspace is said to have the twin: the fault.
    if (at.submitted) {
      ASSERT_NE(have(), haveBefore);
    }
    if (std::string(at.step) == "sand_u:sync") {
      const std::string whole = ReadFile(noteRel);
      const size_t line = whole.find("\nserverhave ");
      ASSERT_NE(line, std::string::npos) << whole;
      std::string damaged = whole;
      damaged.insert(damaged.find('\n', line + 1), "x");
      WriteFile(noteRel, damaged);
      chmod(note.c_str(), 0600);
      const QxResult named = Sandboxed({"opened"});
      EXPECT_TRUE(Contains(named.out + named.err, note + " of a ")) << named.out << named.err;
      EXPECT_EQ(ReadFile(noteRel), damaged);
      EXPECT_NE(have(), haveBefore);
      WriteFile(noteRel, whole);
      chmod(note.c_str(), 0600);
    }
    // The next contact settles it.
    const QxResult next = Sandboxed({"opened"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(access(note.c_str(), F_OK), 0) << ReadFile(noteRel);
    EXPECT_EQ(have(), haveBefore);
    EXPECT_EQ(Sandboxed({"opened"}).out, "");
    // Again, or nothing left to merge: the stream level with its parent.
    const QxResult again = Sandboxed({"mergedown"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(have(), haveBefore);
    EXPECT_EQ(Sandboxed({"print", "-q", twinFile}).out, text(twin));
    EXPECT_EQ(Central({"print", "-q", "//depot/main/" + twin}).out, text(twin));
    // The disk's one entry of the pair holds the held spelling's text;
    // nothing else was written in the folder.
    EXPECT_EQ(ReadFile(DiskPath(held)), text(held));
    EXPECT_EQ(ReadFile("ws/t/a.txt"), "a " + n + "\n");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Path("ws-disk"))) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(Sandboxed({"opened"}).out, "");
  }
}

// Round after round of central's edits, the twin's among them or not,
// and her own changes submitted on her stream or none: each merge down
// leaves her stream level with the mirror, so that her copy up goes up
// whole, and the twin's text on central stays central's.
TEST_P(TwinSandbox, AfterAMergeDownPastATwinHerCopyUpGoesUp) {
  ASSERT_NO_FATAL_FAILURE(Made());
  if (IsSkipped()) return;
  const std::string held = Held();
  const std::string twin = held == kNfc ? kNfd : kNfc;
  const bool aside = GetParam().setAside;
  const struct {
    const char* what;
    bool twinEdited;
    const char* hers;  // the file she edits and submits on her stream first
  } rounds[] = {{"the twin edited, hers beside it", true, "t/a.txt"},
                {"the twin edited, none of hers", true, nullptr},
                {"the twin not edited, hers outside the folder", false, "b.txt"},
                {"the twin edited again, hers outside the folder", true, "b.txt"}};
  std::string twinText = TextOf(twin);
  int n = 1;
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.what);
    ++n;
    const std::string mine = round.hers ? std::string("hers ") + std::to_string(n) + "\n" : std::string();
    if (round.hers) {
      ASSERT_NO_FATAL_FAILURE(Ok({"edit", round.hers}));
      WriteTree(std::string("ws/") + round.hers, mine);
      ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her own change"}));
    }
    Files central = {{held, TextOf(held, n)}};
    if (round.twinEdited) {
      twinText = TextOf(twin, n);
      central.push_back({twin, twinText});
    }
    ASSERT_NO_FATAL_FAILURE(CentralSubmit(central, false));
    ASSERT_NO_FATAL_FAILURE(Ok({"pull"}));
    const QxResult down = Sandboxed({"mergedown"});
    EXPECT_EQ(down.status, 0) << down.out << down.err;
    // (After a copy up the stream is in step, and the pull itself merges
    // central's change into it on the server.)
    EXPECT_FALSE(Contains(down.err, " - not merged down")) << down.out << down.err;
    if (!aside) {
      EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/" + twin}).out, twinText);
    }
    const QxResult up = Sandboxed({"copyup"});
    EXPECT_FALSE(Contains(up.out + up.err, "must merge from parent stream")) << up.out << up.err;
    if (round.hers) {
      EXPECT_EQ(up.status, 0) << up.out << up.err;
      ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her change to central"}));
      EXPECT_EQ(Central({"print", "-q", std::string("//depot/main/") + round.hers}).out, mine);
      ASSERT_NO_FATAL_FAILURE(Ok({"switch", "//streams/dev"}));
    }
    EXPECT_EQ(Central({"print", "-q", "//depot/main/" + twin}).out, twinText);
    EXPECT_EQ(Central({"print", "-q", "//depot/main/" + held}).out, TextOf(held, n));
    EXPECT_EQ(Sandboxed({"opened"}).out, "");
  }
}

// Her stream holds its own edit of the twin, submitted from a workspace
// of hers on a disk that keeps the two apart: the merge down never writes
// over it. It names the twin, left out, and merges the rest; her edit
// stays on her stream and on the other disk.
TEST_P(TwinSandbox, AMergeDownLeavesOutATwinHerStreamEdited) {
  QxOptions other;
  ASSERT_NO_FATAL_FAILURE(MadeWithOtherWorkspace(other));
  if (IsSkipped()) return;
  const std::string held = Held();
  const std::string twin = held == kNfc ? kNfd : kNfc;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"sync"}, {"edit", twin}, {"submit", "-d", "her edit of the twin"}}) {
    if (command[0] == "submit") WriteFile("ws2/" + twin, "hers\n");
    const QxResult r = ViaSandbox(command, other);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  }
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{twin, TextOf(twin, 2)}, {"t/a.txt", "a 2\n"}}, false));
  ASSERT_NO_FATAL_FAILURE(Ok({"pull"}));
  const QxResult r = Sandboxed({"mergedown"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  ExpectTwinLine(r);
  EXPECT_TRUE(Contains(r.err, Path("ws/" + twin) + " - not merged down")) << r.out << r.err;
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/" + twin}).out, "hers\n");
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/t/a.txt"}).out, "a 2\n");
  EXPECT_EQ(ReadFile(DiskPath(held)), TextOf(held));
  EXPECT_EQ(Sandboxed({"opened"}).out, "");
  EXPECT_EQ(ReadFile("ws2/" + twin), "hers\n");
}

// A copy up of her own change moves the workspace onto the mirror, which
// holds the twin: the twin is named with a warning there, and her change
// goes up whole; back on her stream, nothing of the copy is open.
TEST_P(TwinSandbox, ACopyUpPastATwinTakesHerChangeUp) {
  ASSERT_NO_FATAL_FAILURE(Made());
  if (IsSkipped()) return;
  const std::string twin = Held() == kNfc ? kNfd : kNfc;
  ASSERT_NO_FATAL_FAILURE(Ok({"edit", "t/a.txt"}));
  WriteTree("ws/t/a.txt", "a up\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her own change"}));
  const QxResult up = Sandboxed({"copyup"});
  EXPECT_EQ(up.status, 0) << up.out << up.err;
  ExpectTwinLine(up);
  EXPECT_EQ(Contains(up.err, "(not written in the workspace on //streams/main;"), !GetParam().setAside)
      << up.out << up.err;
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her change to central"}));
  EXPECT_EQ(Central({"print", "-q", "//depot/main/t/a.txt"}).out, "a up\n");
  EXPECT_EQ(Central({"print", "-q", "//depot/main/" + twin}).out, TextOf(twin));
  ASSERT_NO_FATAL_FAILURE(Ok({"switch", "//streams/dev"}));
  EXPECT_EQ(Sandboxed({"opened"}).out, "");
  EXPECT_EQ(ReadFile("ws/t/a.txt"), "a up\n");
}

// The sandbox's own root on the folding disk, inside the workspace: the
// mirror keeps each twin the sandbox takes in an archive of its own, so
// each reads and verifies as its own at the first mirror and after a
// pull, and her edit of the twin her disk holds goes up to that twin
// alone.
TEST_P(TwinSandbox, ARootOnTheDiskKeepsEachTwinItsOwn) {
  ASSERT_NO_FATAL_FAILURE(Made(true));
  if (IsSkipped()) return;
  const std::vector<std::string> mirrored =
      GetParam().setAside ? std::vector<std::string>{kNfc} : std::vector<std::string>{kNfc, kNfd};
  const auto expectOwn = [&](int n) {
    for (const std::string& f : mirrored) {
      SCOPED_TRACE(f);
      EXPECT_EQ(Sandboxed({"print", "-q", "//streams/main/" + f}).out, TextOf(f, n));
    }
    const QxResult verified = Sandboxed({"verify", "-q", "//streams/main/..."});
    EXPECT_FALSE(Contains(verified.out + verified.err, "BAD!")) << verified.out << verified.err;
  };
  expectOwn(1);
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{kNfc, TextOf(kNfc, 2)}, {kNfd, TextOf(kNfd, 2)}}, false));
  const QxResult pulled = Sandboxed({"pull"});
  EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
  expectOwn(2);
  ASSERT_NO_FATAL_FAILURE(Ok({"mergedown"}));
  const std::string held = Held();
  const std::string twin = held == kNfc ? kNfd : kNfc;
  ASSERT_NO_FATAL_FAILURE(Ok({"edit", held}));
  WriteTree("ws/" + held, TextOf(held, 2) + "her line\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her edit"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"copyup"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her edit to central"}));
  EXPECT_EQ(Central({"print", "-q", "//depot/main/" + held}).out, TextOf(held, 2) + "her line\n");
  EXPECT_EQ(Central({"print", "-q", "//depot/main/" + twin}).out, TextOf(twin, 2));
}

// A merge down past the twin that stops at a conflict of another file:
// nothing of the merge is submitted, the rest is left open in the default
// change for her to resolve, and the twin's line says so, with what
// finishes it. Taken on the server alone after her submit when her stream
// holds nothing of its own in it; else left for a workspace that can hold
// it, her edit of it never written over.
TEST_P(TwinSandbox, AMergeDownStoppedAtAConflictNamesTheTwinTruly) {
  QxOptions other;
  ASSERT_NO_FATAL_FAILURE(MadeWithOtherWorkspace(other));
  if (IsSkipped()) return;
  const std::string held = Held();
  const std::string twin = held == kNfc ? kNfd : kNfc;
  const struct {
    const char* what;
    std::vector<std::string> hers;  // edited on her stream from the other workspace
    const char* named;              // the twin's line
    const char* conflicting;        // left for her to resolve
    bool twinTakenAfter;            // a merge down after her submit takes it on the server
  } rounds[] = {
      {"her stream holds nothing of its own in the twin", {"t/a.txt"}, " - not merged down yet: ", "t/a.txt", true},
      {"her stream edited the twin and its sibling", {"twin", "held"}, " - not merged down: ", "held", false},
  };
  int n = 1;
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.what);
    ++n;
    const auto file = [&](const std::string& f) { return f == "twin" ? twin : f == "held" ? held : f; };
    ASSERT_EQ(ViaSandbox({"sync"}, other).status, 0) << last.out << last.err;
    for (const std::string& f : round.hers) {
      const QxResult opened = ViaSandbox({"edit", file(f)}, other);
      ASSERT_EQ(opened.status, 0) << opened.out << opened.err;
      WriteFile("ws2/" + file(f), "hers " + std::to_string(n) + "\n");
    }
    const QxResult submitted = ViaSandbox({"submit", "-d", "hers"}, other);
    ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
    // Her folding workspace takes what it can of them (the twin not).
    Sandboxed({"sync"});
    ASSERT_NO_FATAL_FAILURE(
        CentralSubmit({{twin, TextOf(twin, n)}, {held, TextOf(held, n)}, {"t/a.txt", "a " + std::to_string(n) + "\n"}},
                      false));
    ASSERT_NO_FATAL_FAILURE(Ok({"pull"}));
    const QxResult down = Sandboxed({"mergedown"});
    EXPECT_NE(down.status, 0) << down.out << down.err;
    const size_t line = down.err.find(Path("ws/" + twin) + round.named);
    const size_t stop = down.err.find("Cannot auto-resolve one or more files in default pending changelist. Stopping.");
    EXPECT_NE(line, std::string::npos) << down.out << down.err;
    EXPECT_NE(stop, std::string::npos) << down.out << down.err;
    EXPECT_LT(line, stop) << down.err;
    EXPECT_FALSE(Contains(down.err, "the rest of the merge was")) << down.err;
    // The rest is open in the default change, the twin not.
    const std::string opened = Sandboxed({"opened"}).out;
    EXPECT_TRUE(Contains(opened, "//streams/dev/" + file(round.conflicting))) << opened;
    EXPECT_FALSE(Contains(opened, "//streams/dev/" + twin + "#")) << opened;
    // She settles the conflicts keeping hers; her submit takes the rest.
    ASSERT_NO_FATAL_FAILURE(Ok({"resolve", "-ay"}));
    ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "the merge, resolved"}));
    EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/" + file(round.conflicting)}).out,
              "hers " + std::to_string(n) + "\n");
    if (round.twinTakenAfter) {
      const QxResult again = Sandboxed({"mergedown"});
      EXPECT_EQ(again.status, 0) << again.out << again.err;
      EXPECT_TRUE(Contains(again.err, "//streams/dev/" + twin + " was merged down on the server alone"))
          << again.out << again.err;
      EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/" + twin}).out, TextOf(twin, n));
    } else {
      EXPECT_EQ(Sandboxed({"print", "-q", "//streams/dev/" + twin}).out, "hers " + std::to_string(n) + "\n");
    }
    EXPECT_EQ(Sandboxed({"opened"}).out, "");
  }
}


// é precomposed (NFC) and as e with a combining acute (NFD) on a disk
// that folds by Unicode; two ASCII spellings beside a central server that
// tells case apart on a disk that folds ASCII case.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TwinSandbox,
    ::testing::Values(TwinKind{"NormalForms", {}, "t/\xc3\xa9.txt", "t/e\xcc\x81.txt", "unicode", false},
                      TwinKind{"AsciiCase", {"-C0"}, "t/README.txt", "t/readme.txt", "ascii", true}),
    [](const ::testing::TestParamInfo<TwinKind>& info) { return std::string(info.param.what); });

}  // namespace
