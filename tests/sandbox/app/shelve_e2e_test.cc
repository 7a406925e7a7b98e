// Shelving in a mirror as the sandbox's user meets it: a real broker and
// its local server beside the central qxd, whose //depot/main the user
// mirrors as //streams/main and works on in //streams/dev. A shelf of the
// mirror gets a twin on the central server, which follows it through
// shelve -d, change -d and the sweep after a pull. One sandbox for the
// whole story, as each stage builds on the last.

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox/file.h"
#include "tests/sandbox/harness/sandboxtest.h"

namespace {


class ShelveEndToEnd : public SandboxTest {
 protected:
  QxResult Ok(const std::vector<std::string>& command, const std::string& input = "") {
    const QxResult r = Sandboxed(command, input);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  void DevSubmit(const Files& files, const std::string& description) {
    for (const auto& f : files) {
      Ok({"edit", f.first});
      WriteTree("ws/" + f.first, f.second);
    }
    Ok({"submit", "-d", description});
  }
  // The dev files copied up into the mirror: open there, the client on it.
  void CopyUp() {
    Ok({"copyup"});
    ASSERT_EQ(TaggedField(Sandboxed({"client", "-o"}, "", true).out, "Stream"), "//streams/main");
  }
  // The change number of "Change N files shelved." and the like.
  static std::string ChangeOf(const std::string& said) {
    const size_t at = said.find("Change ");
    if (at == std::string::npos) return "";
    const size_t end = said.find(' ', at + 7);
    return said.substr(at + 7, end - at - 7);
  }
  // A new change holding the default change's files; shelving it names it.
  std::string Pending(const std::string& description) {
    const std::string change = ChangeOf(Ok({"change", "-i"}, "Change: new\nClient: alice-ws\nUser: alice\n"
                                                               "Status: new\nDescription:\n\t" +
                                                                   description + "\n")
                                            .out);
    if (!change.empty()) Ok({"reopen", "-c", change, "//..."});
    return change;
  }
  std::string LocalDescription(const std::string& change) { return Sandboxed({"change", "-o", change}).out; }
  std::string LocalDescribe(const std::string& change) { return Sandboxed({"describe", "-S", "-s", change}).out; }
  std::string CentralDescribe(const std::string& change) { return Central({"describe", "-S", "-s", change}).out; }
  // The central server's pending changes, as "change user client" each.
  std::vector<std::string> CentralPending() {
    std::vector<std::string> out;
    QxOptions opts;
    opts.client = "cws";
    opts.dir = "cws";
    opts.streams = true;
    opts.tagged = true;
    const std::string text = Qx({"changes", "-s", "pending"}, opts).out;
    std::string change, user;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t eol = text.find('\n', pos);
      if (eol == std::string::npos) eol = text.size();
      const std::string line = text.substr(pos, eol - pos);
      pos = eol + 1;
      if (line.rfind("... change ", 0) == 0) change = line.substr(11);
      if (line.rfind("... user ", 0) == 0) user = line.substr(9);
      if (line.rfind("... client ", 0) == 0) out.push_back(change + " " + user + " " + line.substr(11));
    }
    return out;
  }
  std::string LocalPending() { return Sandboxed({"changes", "-s", "pending"}).out; }
};

TEST_F(ShelveEndToEnd, AMirrorShelfHasACentralTwinThatFollowsItUntilThePullSweepsBoth) {
  const Files files = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"sub/c.txt", "gamma\n"}};
  CentralStream();
  ASSERT_NO_FATAL_FAILURE(CentralSubmit(files, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  Ok({"remote", "-p", port});
  Ok({"integ", "//remote/depot/main/...", "//streams/main/..."});
  Ok({"populate", "//streams/main/...", "//streams/dev/..."});

  // A shelf holding an integrated file and one opened for edit: the edit
  // is reported, nothing goes up, the shelve is accepted without a link.
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha fixed\n"}}, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  ASSERT_TRUE(AliceTicketForLocalPort());
  QxResult r = ViaLocal({"edit", "b.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string mixed = Pending("mixed");
  ASSERT_FALSE(mixed.empty());
  r = Sandboxed({"shelve", "-c", mixed});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "//streams/main/b.txt - shelved for edit, not copied to the central server."))
      << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "//streams/main/a.txt - shelved")) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Change " + mixed + " files shelved.")) << r.out;
  EXPECT_TRUE(CentralPending().empty());
  EXPECT_FALSE(Contains(LocalDescription(mixed), "CentralChangelist")) << LocalDescription(mixed);
  Ok({"revert", "//..."});
  Ok({"shelve", "-d", "-c", mixed});
  Ok({"change", "-d", mixed});
  Ok({"switch", "//streams/dev"});

  // The shelf of a copy up goes up: a pending change of the service user
  // in the mirror's central client holds the same files, and each change
  // names the other.
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"b.txt", "beta fixed\n"}, {"sub/c.txt", "gamma fixed\n"}}, "edit b and c"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string change = Pending("copied up");
  ASSERT_FALSE(change.empty());
  Ok({"shelve", "-c", change});
  std::vector<std::string> pending = CentralPending();
  ASSERT_EQ(pending.size(), 1u);
  const std::string twin = pending[0].substr(0, pending[0].find(' '));
  EXPECT_TRUE(Contains(pending[0], " alice qxsandbox-")) << pending[0];
  const std::string described = LocalDescription(change);
  EXPECT_TRUE(Contains(described, "MirrorStream://streams/main")) << described;
  EXPECT_TRUE(Contains(described, "CentralChangelist:" + twin)) << described;
  std::string centralShelf = CentralDescribe(twin);
  EXPECT_TRUE(Contains(centralShelf, "SandboxChangelist:" + change)) << centralShelf;
  for (const char* f : {"a.txt", "b.txt", "sub/c.txt"}) {
    EXPECT_TRUE(Contains(centralShelf, std::string("\n//depot/main/") + f + "#1 edit\n")) << f << centralShelf;
    EXPECT_EQ(Central({"print", "-q", std::string("//depot/main/") + f + "@=" + twin}).out,
              Sandboxed({"print", "-q", std::string("//streams/main/") + f + "@=" + change}).out)
        << f;
  }
  EXPECT_EQ(Central({"print", "-q", "//depot/main/b.txt@=" + twin}).out, "beta fixed\n");
  // The twin keeps only shelved files.
  EXPECT_EQ(Central({"opened", "-a"}).out, "");

  // Shelved again: the same twin, its description rewritten.
  Ok({"change", "-i"}, "Change: " + change + "\nClient: alice-ws\nUser: alice\nStatus: pending\nDescription:\n\t"
                       "Parser work\n\n\t[qxsandbox]\n\tMirrorStream://streams/main\n\tCentralChangelist:" + twin +
                       "\nFiles:\n\t//streams/main/a.txt\n\t//streams/main/b.txt\n\t//streams/main/sub/c.txt\n");
  Ok({"shelve", "-f", "-c", change});
  pending = CentralPending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].substr(0, pending[0].find(' ')), twin);
  EXPECT_TRUE(Contains(CentralDescribe(twin), "\tParser work\n")) << CentralDescribe(twin);

  // One file removed from the shelf goes from the twin too.
  Ok({"shelve", "-d", "-c", change, "//streams/main/sub/c.txt"});
  centralShelf = CentralDescribe(twin);
  EXPECT_FALSE(Contains(centralShelf, "//depot/main/sub/c.txt")) << centralShelf;
  EXPECT_TRUE(Contains(centralShelf, "//depot/main/b.txt#1 ")) << centralShelf;
  EXPECT_FALSE(Contains(LocalDescribe(change), "//streams/main/sub/c.txt#")) << LocalDescribe(change);
  // A pull wants nothing open in the mirror; the shelf stays.
  Ok({"revert", "//..."});

  // A linked change whose shelf still holds files: the local server
  // refuses to delete it, and the twin stays.
  r = Sandboxed({"change", "-d", change});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_EQ(CentralPending().size(), 1u);

  // A forged link names a central change of alice's own workspace: a
  // delete of the local change leaves it alone.
  const std::string other = ChangeOf(Central({"change", "-i"}, "Change: new\nClient: cws\nUser: alice\nStatus: new\n"
                                                                 "Description:\n\tmine\n").out);
  ASSERT_FALSE(other.empty());
  const std::string forged = ChangeOf(Ok({"change", "-i"}, "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\n"
                                                             "Description:\n\tforged\n\n\t[qxsandbox]\n\t"
                                                             "MirrorStream://streams/main\n\tCentralChangelist:" +
                                                                 other + "\n")
                                            .out);
  ASSERT_FALSE(forged.empty());
  Ok({"change", "-d", forged});
  EXPECT_TRUE(Contains(Central({"changes", "-s", "pending"}).out, "Change " + other + " ")) << other;
  CentralOk({"change", "-d", other});

  // A file gone from the twin goes from the mirror shelf at the next pull;
  // the rest stays on both.
  CentralOk({"shelve", "-d", "-f", "-c", twin, "//depot/main/a.txt"});
  r = Sandboxed({"pull"});
  EXPECT_TRUE(Contains(r.out + r.err, "Removing shelved files from mirror changelist " + change +
                                          " that are\nno longer in central server changelist " + twin + "..."))
      << r.out << r.err;
  EXPECT_FALSE(Contains(LocalDescribe(change), "//streams/main/a.txt#")) << LocalDescribe(change);
  EXPECT_TRUE(Contains(LocalDescribe(change), "//streams/main/b.txt#")) << LocalDescribe(change);
  EXPECT_TRUE(Contains(CentralDescribe(twin), "//depot/main/b.txt#")) << CentralDescribe(twin);

  // The twin's files submitted on the central server: the pull takes them
  // into the mirror, and the sweep empties and deletes both changes.
  CentralOk({"unshelve", "-s", twin});
  CentralOk({"submit", "-d", "the twin's work"});
  EXPECT_EQ(Central({"print", "-q", "//depot/main/b.txt"}).out, "beta fixed\n");
  r = Ok({"pull"});
  const std::string said = r.out + r.err;
  for (const std::string& message :
       {"Removing shelved files from mirror changelist " + change + " that match head revision...",
        "Removing shelved files from central server changelist " + twin + " that match head revision...",
        "Shelved mirror changelist " + change + " deleted.", "Shelved central server changelist " + twin + " deleted.",
        std::string("Deleted because: central server changelist contains no shelved files.")})
    EXPECT_TRUE(Contains(said, message)) << message << "\n" << said;
  EXPECT_TRUE(CentralPending().empty());
  EXPECT_EQ(LocalPending(), "");

  // A pull whose sweep the central server fails still copies; the shelf
  // and its twin stay as they were.
  Ok({"switch", "//streams/dev"});
  Ok({"mergedown"});
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha again\n"}, {"b.txt", "beta again\n"}}, "edit a and b again"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string kept = Pending("kept");
  ASSERT_FALSE(kept.empty());
  Ok({"shelve", "-c", kept});
  pending = CentralPending();
  ASSERT_EQ(pending.size(), 1u);
  const std::string keptTwin = pending[0].substr(0, pending[0].find(' '));
  Ok({"revert", "//..."});
  CentralOk({"shelve", "-d", "-f", "-c", keptTwin, "//depot/main/a.txt"});
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"sub/c.txt", "gamma central\n"}}, false));
  const std::string triggers = Central({"triggers", "-o"}).out;
  CentralOk({"triggers", "-i"}, triggers + "\trefuse form-in change false\n");
  r = Sandboxed({"pull"});
  CentralOk({"triggers", "-i"}, triggers);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/main/sub/c.txt"}).out, "gamma central\n") << r.out << r.err;
  EXPECT_TRUE(Contains(LocalDescribe(kept), "//streams/main/a.txt#")) << r.out << r.err << LocalDescribe(kept);
  EXPECT_EQ(CentralPending().size(), 1u);

  // The twin deleted on the central server: the next pull deletes the
  // local change.
  CentralOk({"shelve", "-d", "-f", "-c", keptTwin});
  CentralOk({"change", "-d", "-f", keptTwin});
  r = Sandboxed({"pull"});
  for (const std::string& message : {"Shelved mirror changelist " + kept + " deleted.",
                                     "Deleted because: associated central server changelist " + keptTwin + " not found."})
    EXPECT_TRUE(Contains(r.out + r.err, message)) << message << "\n" << r.out << r.err;
  EXPECT_EQ(LocalPending(), "");
}

// Two clients of one sandbox each keep a shelf in the mirror whose files
// the central server then takes: a pull sweeps the pulling client's shelf
// only, and the other client's goes at its own pull.
// A shelve of an older broker killed between making its mark and writing
// it left the mark empty: the next contact settles it as it does a whole
// one (there is no twin to take back here), and it goes, so later
// commands no longer take the settle's lock and a credential check for it.
// The shelf of a copy up that holds a move goes up whole, and the shelve
// says nothing of its half as not copied.
TEST_F(ShelveEndToEnd, AShelvedCopyUpOfAMoveGoesUpWholeAndIsNotSaidLeftBehind) {
  CentralStream();
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}, {"m.txt", "em\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  Ok({"remote", "-p", port});
  Ok({"integ", "//remote/depot/main/...", "//streams/main/..."});
  Ok({"populate", "//streams/main/...", "//streams/dev/..."});
  Ok({"switch", "//streams/dev"});
  Ok({"edit", "m.txt"});
  Ok({"move", "m.txt", "moved.txt"});
  Ok({"submit", "-d", "move m"});
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const QxResult r = Ok({"shelve", "-i"}, "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\t"
                                          "moved up\nFiles:\n\t//streams/main/m.txt\n\t//streams/main/moved.txt\n");
  EXPECT_FALSE(Contains(r.out + r.err, "not copied to the central server")) << r.out << r.err;
  const std::vector<std::string> pending = CentralPending();
  ASSERT_EQ(pending.size(), 1u);
  const std::string shelf = CentralDescribe(pending[0].substr(0, pending[0].find(' ')));
  EXPECT_TRUE(Contains(shelf, "\n//depot/main/m.txt#1 move/delete\n")) << shelf;
  EXPECT_TRUE(Contains(shelf, "\n//depot/main/moved.txt#1 move/add\n")) << shelf;
}

TEST_F(ShelveEndToEnd, AShelveMarkCutShortWhileWrittenGoesAtTheNextContact) {
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  const std::string mark = sbRoot + "/qxsandbox.submit.alice@alice-ws.shelve";
  WriteFile(mark.substr(home.size() + 1), "");
  ASSERT_TRUE(API::File::Exists(mark));
  Sandboxed({"opened"});
  EXPECT_FALSE(API::File::Exists(mark)) << "the empty mark outlived a contact";
  EXPECT_EQ(LocalPending(), "");
}

TEST_F(ShelveEndToEnd, APullSweepsOnlyThePullingClientsShelves) {
  CentralStream();
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  Ok({"remote", "-p", port});
  Ok({"integ", "//remote/depot/main/...", "//streams/main/..."});
  Ok({"populate", "//streams/main/...", "//streams/dev/..."});
  ASSERT_NO_FATAL_FAILURE(DevSubmit({{"a.txt", "alpha mine\n"}}, "edit a"));
  ASSERT_NO_FATAL_FAILURE(CopyUp());
  const std::string mine = Pending("mine");
  ASSERT_FALSE(mine.empty());
  Ok({"shelve", "-c", mine});
  Ok({"revert", "//..."});
  Ok({"switch", "//streams/dev"});

  // The second client, on dev in a folder of its own, shelves later.
  QxOptions other;
  other.client = "alice-other";
  other.dir = "wso";
  auto as = [&](const std::vector<std::string>& command, const std::string& input = "") {
    QxOptions o = other;
    o.input = input;
    const QxResult r = ViaSandbox(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  };
  as({"client", "-i"}, "Client: alice-other\nOwner: alice\nRoot: " + Path("wso") + "\nStream: //streams/dev\n");
  as({"sync"});
  as({"edit", "b.txt"});
  WriteTree("wso/b.txt", "beta other\n");
  as({"submit", "-d", "edit b"});
  as({"copyup"});
  const std::string theirs =
      ChangeOf(as({"change", "-i"}, "Change: new\nClient: alice-other\nUser: alice\nStatus: new\nDescription:\n\ttheirs\n")
                   .out);
  ASSERT_FALSE(theirs.empty());
  as({"reopen", "-c", theirs, "//..."});
  as({"shelve", "-c", theirs});
  as({"revert", "//..."});
  as({"switch", "//streams/dev"});
  ASSERT_EQ(CentralPending().size(), 2u);

  // The central server takes both texts; alice-ws pulls.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha mine\n"}, {"b.txt", "beta other\n"}}, false));
  QxResult r = Ok({"pull"});
  EXPECT_TRUE(Contains(r.out + r.err, "Shelved mirror changelist " + mine + " deleted.")) << r.out << r.err;
  EXPECT_FALSE(Contains(LocalPending(), "Change " + mine + " ")) << LocalPending();
  EXPECT_TRUE(Contains(LocalPending(), "Change " + theirs + " ")) << LocalPending();
  EXPECT_FALSE(Contains(LocalDescribe(theirs), "no such changelist")) << LocalDescribe(theirs);
  EXPECT_EQ(CentralPending().size(), 1u);

  // Nothing new to copy, but the sweep runs.
  r = ViaSandbox({"pull"}, other);
  EXPECT_TRUE(Contains(r.out + r.err, "Shelved mirror changelist " + theirs + " deleted.")) << r.out << r.err;
  EXPECT_EQ(LocalPending(), "");
  EXPECT_TRUE(CentralPending().empty());
}

}  // namespace
