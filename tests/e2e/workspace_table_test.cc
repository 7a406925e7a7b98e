// A generated table of one file's everyday flows on one qxd: each file
// type, in each state a workspace can hold it in before a command, under
// each command, checked against a small model of the workspace (its
// bytes, executable bit and link target, have, opened and whether a
// resolve is pending), and then submitted where it can be, the depot
// then holding what the workspace holds.
//
// CI crosses every type with every state once, the command turning with
// the cell; QX_TABLE_FULL=1 runs every command in every cell.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

// Its own namespace: the model test beside it names its steps alike.
namespace wstable {
namespace {

enum Type { kText, kKeywords, kExec, kExclusive, kUnicode, kUtf16, kBinary, kLink, kTypes };
const char* const kTypeNames[] = {"text", "text+k", "text+x", "text+l", "unicode", "utf16", "binary", "symlink"};

enum State { kNone, kEdit, kAdd, kDelete, kMove, kSyncedOver, kUnshelved, kIntegrated, kResolved, kStates };
const char* const kStateNames[] = {"not opened", "edit",         "add",        "delete",  "move",
                                   "synced over an edit", "unshelved", "integrated", "resolved"};

enum Command {
  kSubmit, kRevert, kResolveAm, kResolveAt, kResolveAy, kResolveAf, kSyncHead, kSyncOld,
  kIntegrate, kCopy, kShelve, kMoveTo, kCommands
};
const char* const kCommandNames[] = {"submit",      "revert", "resolve -am", "resolve -at",
                                     "resolve -ay", "resolve -af", "sync", "sync #1",
                                     "integrate",   "copy",   "shelve",      "move"};
// The commands CI runs in every cell, turning with it; the others run in a
// few cells of their own.
constexpr int kTurning = kIntegrate;

// What a workspace file holds, by where its bytes come from.
// kSubmitted: the revision the workspace submitted, as the depot gives it.
enum Bytes { kAbsent, kRev1, kRev2, kYours, kTheirs, kMerged, kSubmitted };

// The model of the file in ws: the name its bytes are at, have, the open
// action (empty: not opened) and a pending resolve.
struct Expect {
  Bytes bytes = kAbsent;
  std::string at;
  int have = 0;
  std::string action;
  bool pending = false;
  std::string role = "yours";  // the content ws wrote
  // A new file branched (integrate or copy) from the cell's file: opened
  // for branch, holding the file's head.
  std::string target{};
};

bool Merges(Type t) { return t != kBinary && t != kLink; }

// What the server says of a unicode file when it is not in unicode mode.
const char kNoUnicode[] = "cannot submit unicode type file using non-unicode server";

class WorkspaceTableTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    for (const char* ws : {"ws2", "ref"}) WholeDepotWorkspace(ws);
    for (const char* d : {"ws", "ws2", "ref"}) mkdir(Path(d).c_str(), 0755);
  }
  QxOptions In(const std::string& ws) {
    QxOptions o;
    o.client = o.dir = ws;
    // wb is another user's, for the flows where two users meet.
    if (ws == "wb") o.user = "bob";
    return o;
  }

  // The content of each role, for a type.
  static std::string Content(Type t, const std::string& role) {
    const std::map<std::string, std::string> lines = {
        {"base", "a\nb\nc\n"},   {"rev2", "a\nb\nC\n"},   {"yours", "A\nb\nc\n"},
        {"theirs", "a\nB\nc\n"}, {"yours2", "A\nb\nC\n"}, {"shelf", "a\nB\nC\n"}};
    switch (t) {
      case kKeywords: return "id $Id$\n" + lines.at(role);
      case kBinary: return std::string("\x01\x02\x00", 3) + role;
      case kLink: return "target/" + role;
      case kUtf16: {
        std::string u = "\xff\xfe";
        for (char c : lines.at(role)) u += std::string(1, c) + std::string(1, '\0');
        return u;
      }
      default: return lines.at(role);
    }
  }
  void Put(const std::string& ws, const std::string& name, Type t, const std::string& role) {
    const std::string path = Path(ws + "/" + name);
    unlink(path.c_str());
    if (t == kLink) {
      ASSERT_EQ(symlink(Content(t, role).c_str(), path.c_str()), 0);
      return;
    }
    WriteFile(ws + "/" + name, Content(t, role));
  }
  // The file as the workspace has it: bytes, or a link's target, and mode.
  std::string Disk(const std::string& ws, const std::string& name) {
    const std::string path = Path(ws + "/" + name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "absent";
    if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t n = readlink(path.c_str(), buf, sizeof buf);
      return "link " + std::string(buf, n < 0 ? 0 : static_cast<size_t>(n));
    }
    return std::string((st.st_mode & S_IXUSR) ? "x " : "- ") + ReadFile(ws + "/" + name);
  }
  // What ws wrote for a role, as the disk holds it.
  std::string Written(Type t, const std::string& role) {
    Put("ref", "written", t, role);
    std::string d = Disk("ref", "written");
    unlink(Path("ref/written").c_str());
    return d;
  }
  // A revision as a fresh workspace receives it.
  std::string Received(const std::string& file) {
    auto at = received.find(file);
    if (at != received.end()) return at->second;
    QxResult r = Qx({"sync", "-f", "//depot/" + file}, In("ref"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string name = file.substr(0, file.find('#'));
    std::string d = Disk("ref", name);
    Qx({"sync", "//depot/" + name + "#0"}, In("ref"));
    // A revision's bytes stay; a head may move on.
    if (file.find('#') != std::string::npos) received[file] = d;
    return d;
  }
  QxResult Run(const std::vector<std::string>& command, const std::string& ws = "ws") {
    QxResult r = Qx(command, In(ws));
    log << ws << "$ qx";
    for (const std::string& a : command) log << " " << a;
    log << " -> " << r.status << "\n" << r.out << r.err;
    return r;
  }
  // The number of "Change N ..." or "Submitting change N.".
  static std::string Change(const std::string& out) {
    size_t at = out.find("hange ");
    if (at == std::string::npos) return "";
    at += 6;
    size_t end = at;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    return out.substr(at, end - at);
  }
  // A new numbered change of a workspace.
  std::string NewChange(const std::string& ws = "ws2") {
    QxOptions o = In(ws);
    o.input = "Change:\tnew\nClient:\t" + ws + "\nUser:\talice\nStatus:\tnew\nDescription:\n\tshelf\n";
    return Change(Qx({"change", "-i"}, o).out);
  }

  // The cell's file in its state; false when the type cannot get there
  // (what the server refuses), with why.
  bool Build(Type t, State s, const std::string& f, Expect& x, std::string& why) {
    const std::string type = kTypeNames[t];
    if (s == kAdd) {
      Put("ws", f, t, "yours");
      if (Run({"add", "-t", type, f}).status) return why = "add refused", false;
      x = Expect{kYours, f, 0, "add", false};
      return true;
    }
    Put("ws2", f, t, "base");
    Run({"add", "-t", type, f}, "ws2");
    QxResult first = Run({"submit", "-d", "base"}, "ws2");
    if (first.status) {
      Run({"revert", f}, "ws2");
      why = first.out + first.err;
      return false;
    }
    if (s == kIntegrated) {
      // A branch of #1, changed there, merged back over #2.
      if (Run({"integ", f, f + "-b"}, "ws2").status || Run({"submit", "-d", "branch"}, "ws2").status)
        return why = "branch refused", false;
    }
    Run({"edit", f}, "ws2");
    Put("ws2", f, t, "rev2");
    Run({"submit", "-d", "rev2"}, "ws2");
    if (s == kIntegrated) {
      Run({"edit", f + "-b"}, "ws2");
      Put("ws2", f + "-b", t, "theirs");
      Run({"submit", "-d", "theirs"}, "ws2");
    }
    Run({"sync", f + (s == kSyncedOver || s == kResolved ? "#1" : "")});
    switch (s) {
      case kNone: x = Expect{kRev2, f, 2, "", false}; break;
      case kEdit:
        Run({"edit", f});
        Put("ws", f, t, "yours");
        x = Expect{kYours, f, 2, "edit", false};
        break;
      case kDelete:
        Run({"delete", f});
        x = Expect{kAbsent, f, 2, "delete", false};
        break;
      case kMove:
        Run({"edit", f});
        Run({"move", f, f + "-m"});
        x = Expect{kRev2, f + "-m", 2, "move/delete", false};
        break;
      case kSyncedOver:
      case kResolved:
        Run({"edit", f});
        Put("ws", f, t, "yours");
        Run({"sync", f});
        x = Expect{kYours, f, 2, "edit", true};
        if (s == kResolved) {
          Run({"resolve", "-ay", f});
          x.pending = false;
        }
        break;
      case kUnshelved: {
        const std::string n = NewChange();
        ws2Shelf = n;
        Run({"edit", "-c", n, f}, "ws2");
        // Both change #2, the shelf's base.
        Put("ws2", f, t, "shelf");
        Run({"shelve", "-c", n}, "ws2");
        Run({"revert", f}, "ws2");
        Run({"edit", f});
        Put("ws", f, t, "yours2");
        QxResult u = Run({"unshelve", "-s", n, f});
        if (u.status) return why = "unshelve refused", false;
        x = Expect{kYours, f, 2, "edit", true, "yours2"};
        break;
      }
      case kIntegrated:
        if (Run({"integ", f + "-b", f}).status) return why = "integrate refused", false;
        x = Expect{kRev2, f, 2, "integrate", true};
        break;
      default: break;
    }
    return true;
  }

  // The model's side of the command.
  void Step(Type t, State s, Command c, const std::string& f, Expect& x) {
    switch (c) {
      case kSubmit:
        if (x.action.empty() || x.pending || t == kUnicode) return;
        if (x.action == "delete") x = Expect{kAbsent, f, 0, "", false};
        else if (x.action == "move/delete") x = Expect{kSubmitted, f + "-m", 1, "", false};
        else x = Expect{kSubmitted, x.at, x.action == "add" ? 1 : 3, "", false};
        return;
      case kRevert:
        if (x.action.empty()) return;
        if (x.action == "add") x = Expect{kYours, f, 0, "", false};
        else x = Expect{kRev2, f, 2, "", false};
        return;
      case kResolveAm:
      case kResolveAf:
        if (!x.pending) return;
        // A merge of both sides' changes; a file that cannot be merged
        // waits for a choice.
        if (!Merges(t)) return;
        x.bytes = kMerged;
        x.pending = false;
        return;
      case kResolveAt:
        if (!x.pending) return;
        x.bytes = s == kSyncedOver ? kRev2 : kTheirs;
        x.pending = false;
        return;
      case kResolveAy:
        if (!x.pending) return;
        x.pending = false;
        return;
      case kSyncHead:
        return;  // every state is at the head already
      case kIntegrate:
      case kCopy:
        // A new target from the head: there is none for a file only added.
        if (x.action != "add") x.target = f + "-i";
        return;
      case kShelve:
        // The shelf is a copy: the workspace keeps its files opened. A
        // resolve pending from another shelf refuses it.
        return;
      case kMoveTo:
        // Only an opened edit or add moves, pending resolve or not.
        if (x.action == "edit") x.at = f + "-m", x.action = "move/delete";
        else if (x.action == "add") x.at = f + "-m";
        return;
      case kSyncOld:
        if (x.action.empty()) x = Expect{kRev1, f, 1, "", false};
        else if (x.action == "add") return;
        else if (x.action == "delete") x.have = 1;
        else {
          // An open file is synced underneath: its resolve is scheduled
          // against the revision it now has.
          x.have = 1;
        }
        return;
      default: return;
    }
    (void)s;
  }

  // What ws holds against the model; empty when they agree.
  std::string Check(Type t, State s, const std::string& f, const Expect& x) {
    std::ostringstream bad;
    std::string want;
    switch (x.bytes) {
      case kAbsent: want = "absent"; break;
      case kRev1: want = Received(f + "#1"); break;
      case kRev2: want = Received(f + "#2"); break;
      case kTheirs:
        if (s == kIntegrated) {
          want = Received(f + "-b#2");
        } else if (t != kKeywords) {
          // The shelf's bytes, which the server sends with its type's mode
          // (and keywords expanded, which the submit checks).
          want = Written(t, "shelf");
          if (t == kExec) want.replace(0, 1, "x");
        }
        break;
      case kYours: want = Written(t, x.role); break;
      case kSubmitted: want = Received(x.at + "#" + std::to_string(x.have)); break;
      default: want = "";
    }
    // The merge of both sides' lines, known for plain text.
    if (x.bytes == kMerged)
      want = t != kText ? "" : s == kIntegrated ? "- a\nB\nC\n" : s == kUnshelved ? "- A\nB\nC\n" : "- A\nb\nC\n";
    const std::string have = Disk("ws", x.at);
    if (!want.empty() && have != want) bad << x.at << ": want " << want << ", have " << have << "\n";
    if (x.bytes != kAbsent && x.at != f && Disk("ws", f) != "absent") bad << f << " is still there\n";

    // An opened move has the have row of its source.
    const std::string haveFile = x.action.empty() ? x.at : f;
    QxResult h = Qx({"have", haveFile}, In("ws"));
    const std::string haveWant = x.have ? "//depot/" + haveFile + "#" + std::to_string(x.have) : "";
    if (h.out.rfind(haveWant, 0) != 0 || (haveWant.empty() && !h.out.empty()))
      bad << "have: " << h.out << h.err << " want " << haveWant << "\n";
    QxResult o = Qx({"opened", x.action == "add" ? x.at : f}, In("ws"));
    if (x.action.empty() ? !o.out.empty() : o.out.find(" - " + x.action + " ") == std::string::npos)
      bad << "opened: " << o.out << o.err << " want " << x.action << "\n";
    // A move takes a pending resolve along to its target.
    QxResult n = Qx({"resolve", "-n", x.at}, In("ws"));
    if (x.pending != !n.out.empty()) bad << "resolve -n: " << n.out << n.err << " want pending " << x.pending << "\n";
    if (!x.target.empty()) {
      const std::string branched = Disk("ws", x.target), head = Received(f + "#2");
      if (branched != head) bad << x.target << ": want " << head << ", have " << branched << "\n";
      QxResult ot = Qx({"opened", x.target}, In("ws"));
      if (ot.out.find(" - branch ") == std::string::npos) bad << "opened: " << ot.out << ot.err << " want branch\n";
    }
    return bad.str();
  }

  // A refused submit leaves its files in a numbered change: back to the
  // default one.
  void Undo(const QxResult& r) {
    const std::string change = Change(r.out);
    if (change.empty()) return;
    Run({"reopen", "-c", "default", "//..."});
    Run({"change", "-d", change});
  }
  // Submits what is left opened; then the depot holds what ws holds.
  std::string SubmitLeft(Type t, const std::string& f, const Expect& x) {
    if (x.action.empty() && x.target.empty()) return "";
    if (x.pending) {
      QxResult r = Run({"submit", "-d", "pending"});
      if (r.status == 0) return "a pending resolve was submitted\n";
      Undo(r);
      Run({"resolve", "-at", x.at});
    }
    QxResult r = Run({"submit", "-d", "left"});
    if (t == kUnicode) {
      Undo(r);
      return r.status && r.out.find(kNoUnicode) != std::string::npos ? "" : "a unicode file was submitted\n";
    }
    if (r.status) return "the submit failed\n";
    std::string bad;
    if (!x.target.empty() && Disk("ws", x.target) != Received(x.target))
      bad = x.target + ": the workspace holds " + Disk("ws", x.target) + ", the depot " + Received(x.target) + "\n";
    if (x.action.empty()) return bad;
    if (x.action == "delete") return bad + (Disk("ws", f) == "absent" ? "" : "a deleted file is on disk\n");
    const std::string mine = Disk("ws", x.at), depot = Received(x.at);
    return bad + (mine == depot ? "" : x.at + ": the workspace holds " + mine + ", the depot " + depot + "\n");
  }

  // A shelve of what ws has opened: a shelf of the cell's file in a new
  // change, or nothing to shelve when it is not opened. Its owner then
  // deletes it, and the file goes back to the default change. Empty when
  // all went so.
  std::string Unshelf(State s, const std::string& f, const Expect& x, const std::string& n, const QxResult& r) {
    std::string bad;
    if (x.action.empty()) {
      if (r.out.find("files shelved") != std::string::npos) bad = "a shelf of nothing: " + r.out + r.err;
      return bad + (Run({"change", "-d", n}).status ? "the change is left\n" : "");
    }
    const bool fromShelf = x.pending && s == kUnshelved;
    if (fromShelf) {
      if (!r.status || (r.out + r.err).find("before shelving") == std::string::npos) bad = "shelved over a resolve from a shelf\n";
    } else if (r.status) {
      return "the shelve failed: " + r.out + r.err;
    }
    QxResult d = Qx({"describe", "-S", "-s", n}, In("ws"));
    const std::string shelved = x.action == "add" ? x.at : f;
    if (!fromShelf && d.out.find("//depot/" + shelved + "#") == std::string::npos)
      bad += "not shelved: " + d.out + d.err + "\n";
    if (!fromShelf && Run({"shelve", "-d", "-c", n}).status) bad += "its owner cannot delete the shelf\n";
    Run({"reopen", "-c", "default", "//..."});
    if (Run({"change", "-d", n}).status) bad += "the change is left\n";
    return bad;
  }

  // The shelf's owner deletes the shelf ws unshelved: refused while ws
  // still has to resolve from it, and only then.
  std::string DeleteUnshelved(const Expect& x) {
    QxResult r = Run({"shelve", "-d", "-c", ws2Shelf}, "ws2");
    if (x.pending) return r.status && (r.out + r.err).find("needs resolve") != std::string::npos ? "" : "a shelf deleted under a pending resolve\n";
    return r.status ? "its owner cannot delete the shelf: " + r.out + r.err : "";
  }

  // Bob's workspace, for the flows where two users meet.
  void BobsWorkspace() {
    WholeDepotWorkspace("wb", "bob");
    mkdir(Path("wb").c_str(), 0755);
  }
  // Empty when ws holds what the depot's head of f is.
  std::string SameAsDepot(const std::string& f) {
    const std::string mine = Disk("ws", f), depot = Received(f);
    return mine == depot ? "" : "the workspace holds " + mine + ", the depot " + depot + "\n";
  }
  // A cell's verdict; what a failed cell left opened goes.
  void Judge(const std::string& bad) {
    EXPECT_EQ(bad, "") << log.str();
    if (!bad.empty())
      for (const char* ws : {"ws", "wb"}) Qx({"revert", "//..."}, In(ws));
  }

  std::ostringstream log;
  std::map<std::string, std::string> received;
  std::string ws2Shelf;
};

// The cells CI runs one of the other commands in.
struct Cell {
  int type, state, command;
};
const Cell kCiCells[] = {
    {kText, kEdit, kIntegrate},     {kBinary, kDelete, kIntegrate}, {kExec, kIntegrated, kIntegrate},
    {kLink, kNone, kCopy},          {kText, kSyncedOver, kCopy},    {kText, kEdit, kShelve},
    {kKeywords, kAdd, kShelve},     {kText, kUnshelved, kShelve},   {kText, kEdit, kMoveTo},
    {kLink, kAdd, kMoveTo},         {kExclusive, kResolved, kMoveTo},
};

TEST_F(WorkspaceTableTest, EveryTypeInEveryStateUnderACommandIsWhatTheModelSays) {
  const bool full = std::getenv("QX_TABLE_FULL") && *std::getenv("QX_TABLE_FULL") == '1';
  int cells = 0, refused = 0, n = 0;
  bool dirty = false;
  std::map<std::string, int> refusals;
  for (int t = 0; t < kTypes; ++t) {
    for (int s = 0; s < kStates; ++s) {
      std::vector<int> commands;
      if (full) {
        for (int c = 0; c < kCommands; ++c) commands.push_back(c);
      } else {
        commands.push_back((t + s) % kTurning);
        for (const Cell& extra : kCiCells)
          if (extra.type == t && extra.state == s) commands.push_back(extra.command);
      }
      for (int c : commands) {
        const std::string f = "c" + std::to_string(++n);
        const std::string cell = std::string(kTypeNames[t]) + " / " + kStateNames[s] + " / " + kCommandNames[c];
        SCOPED_TRACE(cell);
        // Whatever a cell that failed or was refused left opened does not
        // reach this one.
        if (dirty)
          for (const char* ws : {"ws", "ws2"}) Qx({"revert", "//..."}, In(ws));
        dirty = true;
        log.str("");
        ++cells;
        Expect x;
        std::string why;
        if (!Build(static_cast<Type>(t), static_cast<State>(s), f, x, why)) {
          // The server refuses a unicode file when it is not in unicode mode.
          EXPECT_EQ(t, kUnicode) << why << log.str();
          EXPECT_NE(why.find(kNoUnicode), std::string::npos) << why;
          ++refused;
          ++refusals[kTypeNames[t]];
          continue;
        }
        std::string bad = Check(static_cast<Type>(t), static_cast<State>(s), f, x);
        EXPECT_EQ(bad, "") << "before the command\n" << log.str();
        if (!bad.empty()) continue;
        const std::map<int, std::vector<std::string>> argv = {
            {kSubmit, {"submit", "-d", "cell"}}, {kRevert, {"revert", f, f + "-m"}},
            {kResolveAm, {"resolve", "-am", f}},  {kResolveAt, {"resolve", "-at", f}},
            {kResolveAy, {"resolve", "-ay", f}},  {kResolveAf, {"resolve", "-af", f}},
            {kSyncHead, {"sync", f}},             {kSyncOld, {"sync", f + "#1"}},
            {kIntegrate, {"integ", f, f + "-i"}}, {kCopy, {"copy", f, f + "-i"}},
            {kShelve, {"shelve", "-c"}},          {kMoveTo, {"move", f, f + "-m"}}};
        std::vector<std::string> command = argv.at(c);
        std::string shelf;
        if (c == kShelve) {
          // What ws has opened goes to a change of its own, to be shelved.
          shelf = NewChange("ws");
          Run({"reopen", "-c", shelf, "//..."});
          command.push_back(shelf);
        }
        QxResult r = Run(command);
        if (c == kSubmit && r.status) Undo(r);
        if (c == kShelve) bad = Unshelf(static_cast<State>(s), f, x, shelf, r);
        EXPECT_EQ(bad, "") << "the shelf\n" << log.str();
        if (!bad.empty()) continue;
        Step(static_cast<Type>(t), static_cast<State>(s), static_cast<Command>(c), f, x);
        bad = Check(static_cast<Type>(t), static_cast<State>(s), f, x);
        EXPECT_EQ(bad, "") << "after the command\n" << log.str();
        if (!bad.empty()) continue;
        if (s == kUnshelved) {
          bad = DeleteUnshelved(x);
          EXPECT_EQ(bad, "") << "deleting the shelf\n" << log.str();
          if (!bad.empty()) continue;
        }
        bad = SubmitLeft(static_cast<Type>(t), f, x);
        EXPECT_EQ(bad, "") << "submitting what is left\n" << log.str();
        if (t == kUnicode) ++refused;
        dirty = t == kUnicode || !bad.empty();
      }
    }
  }
  std::printf("%d cells, %d of them refused (a unicode file on a server not in unicode mode)\n",
              cells, refused);
}


// Two decisions meet in one file: theirs come by a sync (another user's
// submit) or by an integrate (from a branch, with a second source already
// resolved), each side may change the file's type, the content resolve is
// made in each mode, and she may edit the file afterwards and shelve it.
// Then the judge: a content decision that is still to make refuses the
// submit; what is shelved or submitted is what she holds, or the command
// is refused naming the file.
TEST_F(WorkspaceTableTest, AContentDecisionStandsBesideATypeDecisionAndALaterEdit) {
  BobsWorkspace();
  enum Arrive { kBySync, kByIntegrate, kArrives };
  enum Retype { kNoRetype, kYoursRetyped, kTheirsRetyped, kRetypes };
  const char* const modes[] = {"-am", "-as", "-at", "-ay"};
  const char* const arriveNames[] = {"sync", "integrate"};
  const char* const retypeNames[] = {"no type change", "yours retyped", "theirs retyped"};
  int n = 0;
  for (int a = 0; a < kArrives; ++a) {
    for (int t = 0; t < kRetypes; ++t) {
      for (int m = 0; m < 4; ++m) {
        ++n;
        // The later edit and the shelve turn with the cell.
        const bool lateEdit = m == 2 || (a + t + m) % 2 == 0, shelve = (n + m) % 3 != 0;
        const std::string mode = modes[m];
        const std::string d = "d" + std::to_string(n), f = d + "/f.txt";
        const std::string cell = std::string(arriveNames[a]) + " / " + retypeNames[t] + " / resolve " + mode +
                                 (lateEdit ? " / edited after" : "") + (shelve ? " / shelved" : "");
        SCOPED_TRACE(cell);
        log.str("");
        // Both sides change line b; the two lines conflict.
        const std::string base = "a\nb\nc\n", yours = "a\nB yours\nc\n", theirs = "a\nB theirs\nc\n";
        mkdir(Path("ws/" + d).c_str(), 0755);
        mkdir(Path("wb/" + d).c_str(), 0755);
        WriteFile("ws/" + f, base);
        Run({"add", f});
        Run({"submit", "-d", "base"});
        // Theirs, from bob's workspace or from a branch of hers.
        const std::string from = a == kBySync ? f : d + "/br.txt";
        const std::string theirWs = a == kBySync ? "wb" : "ws";
        // A second source for the integrate, in the cells where a type
        // changes.
        const bool second = a == kByIntegrate && t != kNoRetype;
        if (a == kByIntegrate) Run({"integ", f, from});
        if (second) Run({"integ", f, d + "/bs.txt"});
        if (a == kByIntegrate) Run({"submit", "-d", "branches"});
        if (second) {
          Run({"edit", d + "/bs.txt"});
          WriteFile("ws/" + d + "/bs.txt", "a\nb\nc\nbs\n");
          Run({"submit", "-d", "second source"});
        }
        Run({"sync", from}, theirWs);
        Run(t == kTheirsRetyped ? std::vector<std::string>{"edit", "-t", "text+x", from}
                                : std::vector<std::string>{"edit", from},
            theirWs);
        WriteFile(theirWs + "/" + from, theirs);
        Run({"submit", "-d", "theirs"}, theirWs);
        Run(t == kYoursRetyped ? std::vector<std::string>{"edit", "-t", "text+x", f}
                               : std::vector<std::string>{"edit", f});
        WriteFile("ws/" + f, yours);
        if (a == kBySync) {
          Run({"sync", f});
        } else {
          // Hers submitted, the file is opened by the integrates; a second
          // source, resolved first, has its record after the first's.
          Run({"submit", "-d", "yours"});
          if (second) {
            Run({"integ", d + "/bs.txt", f});
            Run({"resolve", "-ay", f});
          }
          Run({"integ", from, f});
        }
        Run({"resolve", mode, f});
        // A conflict is left to decide under -am and -as.
        const bool pending = m < 2;
        std::string holds = m == 2 ? theirs : yours;
        if (lateEdit) {
          holds += "late\n";
          WriteFile("ws/" + f, holds);
        }
        std::string bad;
        QxResult n2 = Qx({"resolve", "-n", f}, In("ws"));
        if (pending == n2.out.empty()) bad += "resolve -n: " + n2.out + n2.err + "\n";
        if (ReadFile("ws/" + f) != holds) bad += "her file holds " + ReadFile("ws/" + f) + "\n";
        const std::string tampered = "//ws/" + f + " tampered with after resolve - edit or revert.";
        if (shelve) {
          const std::string c = NewChange("ws");
          Run({"reopen", "-c", c, f});
          QxResult r = Run({"shelve", "-c", c});
          if (r.status) {
            if (!lateEdit || (r.out + r.err).find(tampered) == std::string::npos)
              bad += "the shelve failed\n";
          } else {
            QxResult p = Run({"print", "-q", "//depot/" + f + "@=" + c});
            if (p.status || p.out != holds) bad += "the shelf holds " + p.out + p.err + "\n";
            Run({"shelve", "-d", "-c", c});
          }
          Run({"reopen", "-c", "default", f});
          Run({"change", "-d", c});
        }
        QxResult r = Run({"submit", "-d", "hers"});
        if (pending) {
          if (!r.status) bad += "a pending resolve was submitted\n";
          Undo(r);
          Run({"resolve", "-ay", f});
          r = Run({"submit", "-d", "hers"});
        }
        if (r.status && lateEdit && (r.out + r.err).find(tampered) != std::string::npos) {
          // Refused with its name: an edit is what she makes of it.
          Undo(r);
          Run({"edit", f});
          r = Run({"submit", "-d", "hers"});
        }
        if (r.status) bad += "the submit failed\n";
        else bad += SameAsDepot(f);
        Judge(bad);
      }
    }
  }
}


// A file with keywords merges as text does: she edits it as sync wrote it,
// keywords expanded, theirs add a line elsewhere; each type with keywords,
// theirs by a sync from another user or by an integrate from a branch.
TEST_F(WorkspaceTableTest, AKeywordsValueIsNeverAnEditInAMerge) {
  BobsWorkspace();
  const char* const types[] = {"text", "text+k", "text+ko", "text+kx"};
  int n = 0;
  for (const char* type : types) {
    for (bool bySync : {true, false}) {
      const std::string d = "k" + std::to_string(++n), f = d + "/k.txt";
      SCOPED_TRACE(std::string(type) + (bySync ? " / sync" : " / integrate"));
      log.str("");
      mkdir(Path("ws/" + d).c_str(), 0755);
      mkdir(Path("wb/" + d).c_str(), 0755);
      WriteFile("ws/" + f, "one\ntwo\nid $Id$\n");
      Run({"add", "-t", type, f});
      Run({"submit", "-d", "base"});
      const std::string from = bySync ? f : d + "/b.txt", theirWs = bySync ? "wb" : "ws";
      if (!bySync) {
        Run({"integ", f, from});
        Run({"submit", "-d", "branch"});
      }
      Run({"sync", from}, theirWs);
      Run({"edit", from}, theirWs);
      WriteFile(theirWs + "/" + from, "one\ntwo\nthree\nid $Id$\n");
      Run({"submit", "-d", "theirs"}, theirWs);
      // Hers: a top line over the file as the workspace holds it.
      Run({"edit", f});
      WriteFile("ws/" + f, "top\n" + ReadFile("ws/" + f));
      if (bySync) Run({"sync", f});
      else Run({"integ", from, f});
      QxResult r = Run({"resolve", "-am", f});
      std::string bad;
      if (r.out.find("0 conflicting") == std::string::npos) bad += "the merge conflicts\n";
      r = Run({"submit", "-d", "hers"});
      if (r.status) {
        bad += "the submit failed\n";
      } else {
        QxResult p = Qx({"print", "-q", "//depot/" + f}, In("ws"));
        if (p.out.find("top\none\ntwo\nthree\nid $Id") != 0) bad += "the depot holds " + p.out + "\n";
        bad += SameAsDepot(f);
      }
      Judge(bad);
    }
  }
}


// Her delete against each change of the other side (an edit, a retype, a
// move, a move with an edit, a delete) and a re-add after her delete
// reached that side, by integrate and by merge: a delete against a change
// is a decision she makes (integrate refuses it without -d, merge asks);
// a delete against a delete is nothing to do; a re-add over a delete the
// source already has is theirs, without a question.
TEST_F(WorkspaceTableTest, HerDeleteMeetsEachChangeOfTheOtherSide) {
  BobsWorkspace();
  enum Change { kEdited, kRetyped, kMoved, kMovedEdited, kDeleted, kReadded, kChanges };
  const char* const names[] = {"edit", "retype", "move", "move + edit", "delete", "re-add after hers"};
  int n = 0;
  for (int c = 0; c < kChanges; ++c) {
    for (bool merge : {false, true}) {
      const std::string d = "m" + std::to_string(++n), mainF = d + "/main/f.txt", devF = d + "/dev/f.txt";
      const std::string mainDir = "//depot/" + d + "/main/...", devDir = "//depot/" + d + "/dev/...";
      SCOPED_TRACE(std::string(names[c]) + (merge ? " / merge" : " / integrate"));
      log.str("");
      WriteFile("ws/" + mainF, "a\nb\nc\n");
      Run({"add", mainF});
      Run({"submit", "-d", "base"});
      Run({"integ", mainDir, devDir});
      Run({"submit", "-d", "branch"});
      Run({"delete", devF});
      Run({"submit", "-d", "hers"});
      if (c == kReadded) {
        Run({"integ", devDir, mainDir});
        Run({"submit", "-d", "hers up"});
      }
      Run({"sync", "//depot/" + d + "/..."}, "wb");
      const std::string moved = d + "/main/g.txt";
      switch (c) {
        case kEdited: Run({"edit", mainF}, "wb"); break;
        case kRetyped: Run({"edit", "-t", "text+x", mainF}, "wb"); break;
        case kMoved:
        case kMovedEdited:
          Run({"edit", mainF}, "wb");
          Run({"move", mainF, moved}, "wb");
          break;
        case kDeleted: Run({"delete", mainF}, "wb"); break;
        case kReadded:
          Run({"add", mainF}, "wb");
          break;
      }
      if (c == kEdited || c == kReadded) WriteFile("wb/" + mainF, "theirs\n");
      if (c == kMovedEdited) WriteFile("wb/" + moved, "theirs\n");
      Run({"submit", "-d", "theirs"}, "wb");

      QxResult r = Run({merge ? "merge" : "integ", mainDir, devDir});
      const bool asked = c != kDeleted && c != kReadded;
      QxResult pending = Qx({"resolve", "-n", devDir}, In("ws"));
      QxResult opened = Qx({"opened", devDir}, In("ws"));
      std::string bad;
      if (asked && !merge) {
        if ((r.out + r.err).find("without -d or -Dt flag") == std::string::npos) bad += "not refused without -d\n";
        if (!opened.out.empty()) bad += "opened: " + opened.out + "\n";
      } else if (asked) {
        if (pending.out.empty()) bad += "nothing to resolve\n";
      } else if (c == kDeleted) {
        if (!opened.out.empty()) bad += "opened: " + opened.out + "\n";
      } else {
        if (!pending.out.empty()) bad += "asked: " + pending.out + "\n";
        QxResult s = Run({"submit", "-d", "theirs down"});
        if (s.status || ReadFile("ws/" + devF) != "theirs\n" || Received(devF) != "- theirs\n")
          bad += "the re-add is not theirs\n";
      }
      // Nothing of theirs is in her workspace until she decides.
      if (asked)
        for (const std::string& f : {devF, d + "/dev/g.txt"})
          if (Disk("ws", f) != "absent") bad += f + " is on disk\n";
      EXPECT_EQ(bad, "") << log.str();
      Qx({"revert", "//..."}, In("ws"));
    }
  }
}


// A shelf unshelved over her edit is named as the resolve names it, by the
// shelved file and "@=" its change, in the submit's refusal too; and the
// resolve's result says where the bytes came from.
TEST_F(WorkspaceTableTest, AnUnshelvedFileIsNamedByItsShelfAndItsResult) {
  const struct {
    const char* mode;
    const char* how;
  } rows[] = {{"-ay", "ignored"}, {"-at", "copy from"}, {"-am", "merge from"}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    log.str("");
    const std::string f = "u" + std::to_string(++n) + ".txt";
    WriteFile("ws2/" + f, "a\nb\n");
    Run({"add", f}, "ws2");
    Run({"submit", "-d", "base"}, "ws2");
    const std::string c = NewChange();
    Run({"edit", "-c", c, f}, "ws2");
    WriteFile("ws2/" + f, "a\nB\n");
    Run({"shelve", "-c", c}, "ws2");
    Run({"revert", f}, "ws2");
    Run({"sync", f});
    Run({"edit", f});
    WriteFile("ws/" + f, "A\nb\n");
    Run({"unshelve", "-s", c, f});
    const std::string shelf = "//depot/" + f + "@=" + c;
    QxResult r = Run({"submit", "-d", "hers"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("//ws/" + f + " - must resolve " + shelf + "\n"), std::string::npos) << log.str();
    Undo(r);
    r = Run({"resolve", row.mode, f});
    EXPECT_NE(r.out.find(" - " + std::string(row.how) + " " + shelf + "\n"), std::string::npos) << log.str();
    Run({"revert", f});
    Run({"shelve", "-d", "-c", c}, "ws2");
  }
}


// A file removed from disk is not opened by an edit, whatever its type: one
// refusal names it and how to get it back, and nothing stays opened.
TEST_F(WorkspaceTableTest, AnEditOfAFileRemovedFromDiskIsRefusedByName) {
  for (Type t : {kText, kExec, kBinary, kLink}) {
    SCOPED_TRACE(kTypeNames[t]);
    log.str("");
    const std::string f = std::string("gone-") + (t == kExec ? "x" : "") + std::to_string(t);
    Put("ws", f, t, "base");
    Run({"add", "-t", kTypeNames[t], f});
    Run({"submit", "-d", "base"});
    unlink(Path("ws/" + f).c_str());
    QxResult r = Run({"edit", f});
    EXPECT_NE(r.status, 0) << log.str();
    EXPECT_EQ(r.err, Path("ws/" + f) + " - not in the workspace; use 'sync -f' to get it back.\n") << log.str();
    EXPECT_EQ(Qx({"opened", f}, In("ws")).out, "") << log.str();
    Run({"revert", f});
  }
}

}  // namespace
}  // namespace wstable
