// The workspace commands checked against a small model: seeded random
// sequences of add, edit, delete, move, revert, submit, sync and resolve by
// two users in two workspaces, over names that differ only by case, on a
// server that folds case and on one that does not. After every step the
// workspace files (bytes and writable bit), have, opened and fstat must be
// what the model says. A failing sequence is shrunk to the shortest one
// that still fails, which the failure shows.
//
// QX_MODEL_SEQUENCES and QX_MODEL_STEPS run more (a few short ones by
// default), QX_MODEL_SEED the first seed.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

namespace fs = std::filesystem;

// Two spellings of two names, one in a folder spelled two ways.
const char* const kNames[] = {"a.txt", "A.txt", "b.txt", "d/c.txt", "D/c.txt"};
constexpr int kNameCount = 5;
constexpr int kWorkspaces = 2;

enum Kind { kAdd, kEdit, kDelete, kMove, kRevert, kSubmit, kSync, kResolveYours, kResolveTheirs, kKinds };
const char* const kKindNames[] = {"add", "edit", "delete", "move", "revert",
                                  "submit", "sync", "resolve -ay", "resolve -at"};

// One step: which workspace, which names, and the seed of the text written.
struct Op {
  int kind = 0, ws = 0, a = 0, b = 0;
  unsigned seed = 0;
};

enum Action { kOpenAdd, kOpenEdit, kOpenDelete, kOpenMoveAdd, kOpenMoveDelete };
const char* const kActionWords[] = {"add", "edit", "delete", "move/add", "move/delete"};

struct FileState {
  std::string text;
  bool writable = false;
  bool operator==(const FileState& o) const { return text == o.text && writable == o.writable; }
};

struct HaveRow {
  std::string path;  // the workspace file, as spelled there
  int rev = 0;
};

struct OpenRow {
  int action = kOpenEdit;
  std::string path;
  int wrev = 0;
  bool pending = false;  // a content resolve is scheduled
  std::string partner;   // the key of the other half of a move
};

struct DepotFile {
  std::vector<std::optional<std::string>> revs;  // revision n at n-1; none: deleted
  std::vector<std::string> names;                // each revision's spelling
  int Head() const { return static_cast<int>(revs.size()); }
  bool Live() const { return !revs.empty() && revs.back().has_value(); }
};

struct WsState {
  std::map<std::string, FileState> disk;
  std::map<std::string, HaveRow> have;  // by key
  std::map<std::string, OpenRow> opened;
};

// What the model expects of the server and the workspaces.
struct Model {
  bool folds = true;
  std::map<std::string, DepotFile> depot;
  WsState ws[kWorkspaces];

  std::string Key(const std::string& name) const {
    std::string k = name;
    if (folds)
      for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
  }
  const DepotFile* Depot(const std::string& key) const {
    auto at = depot.find(key);
    return at == depot.end() ? nullptr : &at->second;
  }
  std::string Content(const std::string& key, int rev) const {
    const DepotFile* d = Depot(key);
    return d && rev >= 1 && rev <= d->Head() && d->revs[rev - 1] ? *d->revs[rev - 1] : std::string();
  }
};

std::string Text(unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) s += "line " + std::to_string(rng() % 100) + "\n";
  return s;
}

int Knob(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

class WorkspaceModelTest : public DepotTest, public ::testing::WithParamInterface<bool> {
 protected:
  WorkspaceModelTest() : savedCase(StrPtr::caseUse), savedSet(StrPtr::foldingSet) {
    // The server's case mode, and this process's for the tables it writes.
    if (!GetParam()) {
      serverOptions = {"-C0"};
      StrPtr::caseUse = 0;
    }
  }
  ~WorkspaceModelTest() override {
    StrPtr::caseUse = savedCase;
    StrPtr::foldingSet = savedSet;
  }

  QxOptions As(int w) const {
    QxOptions o;
    o.user = "u" + std::to_string(w);
    o.client = o.dir = "w" + std::to_string(w);
    return o;
  }
  std::string Dir(int w) const { return Path("w" + std::to_string(w)); }

  // A fresh server root and empty workspaces.
  void Reset() {
    KillServer();
    for (const fs::directory_entry& e : fs::directory_iterator(root)) fs::remove_all(e.path());
    for (int w = 0; w < kWorkspaces; ++w) {
      fs::remove_all(Dir(w));
      fs::create_directories(Dir(w));
    }
    InRoot([&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "depot";
      d.DPmap = "depot/...";
      dm.PutDepot(d, &e);
      for (int w = 0; w < kWorkspaces && !e.Test(); ++w) {
        const std::string name = "w" + std::to_string(w);
        DmrDomain c;
        c.DOname = name.c_str();
        c.DOtype = 'c';
        c.DOowner = ("u" + std::to_string(w)).c_str();
        c.DOmount = Dir(w).c_str();
        dm.PutDomain(c, 1, &e);
        if (!e.Test()) PutViewLines(dm, name.c_str(), {{"//depot/...", ("//" + name + "/...").c_str()}}, &e);
      }
    });
    RestartServer();
    model = Model();
    model.folds = GetParam();
  }

  // Whether the step can run against the model as it stands.
  bool Valid(const Op& op) const {
    const WsState& w = model.ws[op.ws];
    const std::string name = kNames[op.a], key = model.Key(name);
    const OpenRow* o = w.opened.count(key) ? &w.opened.at(key) : nullptr;
    bool moving = false, staleDelete = false, pending = false;
    for (const auto& [k, x] : w.opened) {
      moving = moving || x.action == kOpenMoveAdd;
      pending = pending || x.pending;
      const DepotFile* d = model.Depot(k);
      if (x.action == kOpenDelete && (!d || !d->Live() || d->Head() != x.wrev)) staleDelete = true;
    }
    switch (op.kind) {
      case kAdd:
        // The name's own file, not one a folding server files under it.
        return !o && !w.have.count(key) && !(w.disk.count(name) && !w.disk.at(name).writable);
      case kEdit:
        return !o && w.have.count(key);
      case kDelete:
        return !o && w.have.count(key) && w.disk.count(w.have.at(key).path);
      case kMove: {
        const std::string to = kNames[op.b], toKey = model.Key(to);
        return o && o->action == kOpenEdit && !o->pending && toKey != key && !w.opened.count(toKey) &&
               !w.have.count(toKey) && !w.disk.count(to);
      }
      case kRevert:
        return o != nullptr;
      case kSubmit: {
        // A move goes in whole or waits for a resolve the model leaves out.
        for (const auto& [k, x] : w.opened) {
          if (x.action != kOpenMoveDelete) continue;
          const DepotFile* d = model.Depot(k);
          if (!d || !d->Live() || d->Head() != x.wrev) return false;
        }
        return !w.opened.empty() && !staleDelete;
      }
      case kSync:
        return !moving && !staleDelete;
      case kResolveYours:
      case kResolveTheirs:
        return pending;
      default:
        return false;
    }
  }

  // Runs the step and brings the model along; what went wrong, or empty.
  std::string Apply(const Op& op) {
    WsState& w = model.ws[op.ws];
    const QxOptions as = As(op.ws);
    const std::string name = kNames[op.a], key = model.Key(name);
    QxResult r;
    switch (op.kind) {
      case kAdd: {
        if (!w.disk.count(name)) Write(op.ws, name, Text(op.seed));
        r = Qx({"add", name}, as);
        const DepotFile* d = model.Depot(key);
        if (!(d && d->Live())) w.opened[key] = OpenRow{kOpenAdd, name, d ? d->Head() : 1, false, ""};
        break;
      }
      case kEdit: {
        r = Qx({"edit", name}, as);
        const HaveRow& h = w.have.at(key);
        w.opened[key] = OpenRow{kOpenEdit, h.path, h.rev, false, ""};
        w.disk[h.path].writable = true;
        Write(op.ws, h.path, Text(op.seed));
        break;
      }
      case kDelete: {
        r = Qx({"delete", name}, as);
        const HaveRow& h = w.have.at(key);
        w.opened[key] = OpenRow{kOpenDelete, h.path, h.rev, false, ""};
        w.disk.erase(h.path);
        break;
      }
      case kMove: {
        const std::string to = kNames[op.b], toKey = model.Key(to);
        r = Qx({"move", name, to}, as);
        const DepotFile* d = model.Depot(toKey);
        if (d && d->Live()) break;  // can't move to an existing file
        OpenRow& from = w.opened.at(key);
        from.action = kOpenMoveDelete;
        from.partner = toKey;
        w.opened[toKey] = OpenRow{kOpenMoveAdd, to, 1, false, key};
        w.disk[to] = w.disk[from.path];
        w.disk.erase(from.path);
        break;
      }
      case kRevert: {
        std::vector<std::string> keys = {key};
        if (!w.opened.at(key).partner.empty()) keys.push_back(w.opened.at(key).partner);
        std::vector<std::string> command = {"revert"};
        for (const std::string& k : keys) command.push_back(w.opened.at(k).path);
        r = Qx(command, as);
        for (const std::string& k : keys) {
          const OpenRow o = w.opened.at(k);
          w.opened.erase(k);
          if (o.action == kOpenAdd) continue;
          if (o.action == kOpenMoveAdd) {
            w.disk.erase(o.path);
            continue;
          }
          const HaveRow& h = w.have.at(k);
          w.disk[h.path] = FileState{model.Content(k, h.rev), false};
        }
        break;
      }
      case kSubmit: {
        r = Qx({"submit", "-d", "step"}, as);
        if (Submit(op.ws)) break;
        // A refused submit leaves its files in a numbered change: back to
        // the default one, so that every submit here is of that.
        size_t at = r.out.find("Submitting change ");
        if (at == std::string::npos) return "a refused submit named no change: " + r.out + r.err;
        std::string change = r.out.substr(at + 18, r.out.find('.', at) - at - 18);
        QxResult back = Qx({"reopen", "-c", "default", "//..."}, as);
        QxResult gone = Qx({"change", "-d", change}, as);
        if (back.status != 0 || gone.status != 0) return "could not undo change " + change + ": " + back.err + gone.err;
        break;
      }
      case kSync:
        r = Qx({"sync"}, as);
        Sync(op.ws);
        break;
      case kResolveYours:
      case kResolveTheirs: {
        r = Qx({"resolve", op.kind == kResolveYours ? "-ay" : "-at"}, as);
        for (auto& [k, o] : w.opened) {
          if (!o.pending) continue;
          o.pending = false;
          if (op.kind == kResolveTheirs) w.disk[o.path] = FileState{model.Content(k, o.wrev), true};
        }
        break;
      }
    }
    if (r.status < 0) return "the command did not end";
    return Check();
  }

  void Write(int ws, const std::string& rel, const std::string& text) {
    const std::string path = Dir(ws) + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    chmod(path.c_str(), 0644);
    WriteFile(fs::relative(path, scratch).string(), text);
    FileState& f = model.ws[ws].disk[rel];
    f.text = text;
    f.writable = true;
  }

  // The model's side of a submit: whether it goes in.
  bool Submit(int ws) {
    WsState& w = model.ws[ws];
    bool refused = false;
    for (auto& [k, o] : w.opened) {
      const DepotFile* d = model.Depot(k);
      if (o.pending) refused = true;
      if (o.action == kOpenMoveAdd && d && d->Live()) refused = true;
      // An add of a file that came to exist since, even deleted again, is
      // refused until it is reverted and added anew.
      if (o.action == kOpenAdd && d && (d->Live() || d->Head() != o.wrev)) refused = true;
      if (o.action == kOpenEdit && d && !d->Live()) refused = true;
      if (o.action == kOpenEdit && d && d->Live() && d->Head() != o.wrev) {
        // Out of date: the submit schedules its resolve.
        o.pending = true;
        o.wrev = d->Head();
        refused = true;
      }
    }
    if (refused) return false;
    for (auto& [k, o] : w.opened) {
      DepotFile& d = model.depot[k];
      const bool adds = o.action == kOpenAdd || o.action == kOpenMoveAdd;
      d.names.push_back(adds || d.names.empty() ? o.path : d.names.back());
      if (o.action == kOpenDelete || o.action == kOpenMoveDelete) {
        d.revs.push_back(std::nullopt);
        w.have.erase(k);
        continue;
      }
      d.revs.push_back(w.disk[o.path].text);
      w.disk[o.path].writable = false;
      w.have[k] = HaveRow{o.path, d.Head()};
    }
    w.opened.clear();
    return true;
  }

  void Sync(int ws) {
    WsState& w = model.ws[ws];
    for (auto& [k, d] : model.depot) {
      auto o = w.opened.find(k);
      auto h = w.have.find(k);
      if (o != w.opened.end()) {
        // An edit is synced underneath to the head it had not, its resolve
        // scheduled for the revisions after its own.
        OpenRow& x = o->second;
        if (x.action == kOpenEdit && d.Live() && h != w.have.end() && h->second.rev != d.Head() &&
            x.wrev <= d.Head()) {
          if (x.wrev < d.Head()) x.pending = true;
          x.wrev = d.Head();
          h->second.rev = d.Head();
        }
        continue;
      }
      if (!d.Live()) {
        if (h == w.have.end()) continue;
        w.disk.erase(h->second.path);
        w.have.erase(h);
        continue;
      }
      if (h != w.have.end() && h->second.rev == d.Head()) continue;
      // A file new here takes the spelling of the depot's head.
      const std::string path = h != w.have.end() ? h->second.path : d.names.back();
      if (h == w.have.end() && w.disk.count(path) && w.disk[path].writable) continue;  // can't clobber
      w.disk[path] = FileState{*d.revs.back(), false};
      w.have[k] = HaveRow{path, d.Head()};
    }
  }

  // What the workspaces hold and the server says, against the model.
  std::string Check() {
    std::ostringstream bad;
    for (int i = 0; i < kWorkspaces; ++i) {
      const WsState& w = model.ws[i];
      const std::string tag = "w" + std::to_string(i) + ": ";
      std::map<std::string, FileState> disk;
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(Dir(i))) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        stat(e.path().c_str(), &st);
        disk[fs::relative(e.path(), Dir(i)).string()] =
            FileState{ReadFile(fs::relative(e.path(), scratch).string()), (st.st_mode & S_IWUSR) != 0};
      }
      for (const auto& [p, f] : w.disk)
        if (!disk.count(p) || !(disk[p] == f))
          bad << tag << p << ": want " << (f.writable ? "writable " : "read-only ") << Quote(f.text) << ", have "
              << (disk.count(p) ? (disk[p].writable ? "writable " : "read-only ") + Quote(disk[p].text) : "none")
              << "\n";
      for (const auto& [p, f] : disk)
        if (!w.disk.count(p)) bad << tag << p << ": not wanted, there " << Quote(f.text) << "\n";

      std::map<std::string, std::string> haveWant, haveGot;
      for (const auto& [k, h] : w.have) haveWant[k] = "#" + std::to_string(h.rev) + " " + h.path;
      for (const std::string& line : Lines(Qx({"have"}, As(i)).out)) {
        size_t hash = line.find('#'), dash = line.find(" - ");
        if (hash == std::string::npos || dash == std::string::npos) continue;
        haveGot[model.Key(line.substr(8, hash - 8))] =
            line.substr(hash, dash - hash) + " " + fs::relative(line.substr(dash + 3), Dir(i)).string();
      }
      if (haveGot != haveWant) bad << tag << "have " << Show(haveGot) << ", want " << Show(haveWant) << "\n";

      std::map<std::string, std::string> openWant, openGot;
      for (const auto& [k, o] : w.opened) openWant[k] = kActionWords[o.action];
      for (const std::string& line : Lines(Qx({"opened"}, As(i)).out)) {
        size_t hash = line.find('#'), dash = line.find(" - ");
        if (hash == std::string::npos || dash == std::string::npos) continue;
        std::string rest = line.substr(dash + 3);
        openGot[model.Key(line.substr(8, hash - 8))] =
            rest.substr(0, rest.find(' ')) + (rest.find("*locked*") != std::string::npos ? " *locked*" : "");
      }
      if (openGot != openWant) bad << tag << "opened " << Show(openGot) << ", want " << Show(openWant) << "\n";

      // fstat: head and have revisions, and the open action, of each file.
      std::map<std::string, std::string> statWant, statGot;
      for (const auto& [k, d] : model.depot) {
        std::string s = "head #" + std::to_string(d.Head()) + (d.Live() ? "" : " deleted");
        if (w.have.count(k)) s += " have #" + std::to_string(w.have.at(k).rev);
        statWant[k] = s;
      }
      for (const auto& [k, o] : w.opened) {
        if (o.action == kOpenMoveAdd) continue;
        statWant[k] += std::string(statWant[k].empty() ? "" : " ") + kActionWords[o.action];
      }
      // A move target's have revision is its source's: left out.
      for (const auto& [k, o] : w.opened)
        if (o.action == kOpenMoveAdd) statWant.erase(k);
      std::string record;
      auto take = [&]() {
        std::map<std::string, std::string> f;
        std::istringstream in(record);
        for (std::string l; std::getline(in, l);) {
          if (l.rfind("... ", 0) != 0) continue;
          size_t sp = l.find(' ', 4);
          f[l.substr(4, sp == std::string::npos ? std::string::npos : sp - 4)] =
              sp == std::string::npos ? "" : l.substr(sp + 1);
        }
        record.clear();
        if (!f.count("depotFile") || (f.count("action") && f["action"] == "move/add")) return;
        std::string s;
        if (f.count("headRev")) {
          const std::string& a = f["headAction"];
          const bool gone = a == "delete" || a == "move/delete" || a == "purge" || a == "archive";
          s = "head #" + f["headRev"] + (gone ? " deleted" : "");
        }
        if (f.count("haveRev") && f["haveRev"] != "none" && f.count("headRev")) s += " have #" + f["haveRev"];
        if (f.count("action")) s += std::string(s.empty() ? "" : " ") + f["action"];
        statGot[model.Key(f["depotFile"].substr(8))] = s;
      };
      for (const std::string& line : Lines(Qx({"fstat", "//..."}, As(i)).out)) {
        if (line.empty()) take();
        else record += line + "\n";
      }
      take();
      if (statGot != statWant) bad << tag << "fstat " << Show(statGot) << ", want " << Show(statWant) << "\n";
    }
    return bad.str();
  }

  static std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  static std::string Quote(const std::string& s) {
    std::string q;
    for (char c : s) q += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "\"" + q + "\"";
  }
  static std::string Show(const std::map<std::string, std::string>& m) {
    std::string s = "{";
    for (const auto& [k, v] : m) s += " " + k + ": " + v + ";";
    return s + " }";
  }
  static std::string Describe(const std::vector<Op>& ops) {
    std::string s;
    for (const Op& op : ops) {
      s += "  w" + std::to_string(op.ws) + " " + kKindNames[op.kind];
      if (op.kind <= kRevert) s += std::string(" ") + kNames[op.a];
      if (op.kind == kMove) s += std::string(" ") + kNames[op.b];
      s += "\n";
    }
    return s;
  }

  // Runs the steps from a fresh server, skipping those the model says
  // cannot run; the steps that ran, up to and with the first that failed,
  // and what failed (empty when none did).
  std::string Run(const std::vector<Op>& ops, std::vector<Op>* ran) {
    Reset();
    ran->clear();
    for (const Op& op : ops) {
      if (!Valid(op)) continue;
      ran->push_back(op);
      std::string bad = Apply(op);
      if (!bad.empty()) return bad;
    }
    return "";
  }

  Model model;
  const int savedCase, savedSet;
};

TEST_P(WorkspaceModelTest, RandomStepsKeepEveryWorkspaceAsTheModelSays) {
  const int sequences = Knob("QX_MODEL_SEQUENCES", 2);
  const size_t steps = static_cast<size_t>(Knob("QX_MODEL_STEPS", 16));
  const unsigned first = static_cast<unsigned>(Knob("QX_MODEL_SEED", 1));
  for (int n = 0; n < sequences; ++n) {
    const unsigned seed = first + static_cast<unsigned>(n);
    std::mt19937 rng(seed);
    Reset();
    std::vector<Op> ran;
    std::string bad;
    for (size_t tries = 0; ran.size() < steps && tries < steps * 50 && bad.empty(); ++tries) {
      Op op;
      op.kind = static_cast<int>(rng() % kKinds);
      op.ws = static_cast<int>(rng() % kWorkspaces);
      op.a = static_cast<int>(rng() % kNameCount);
      op.b = static_cast<int>(rng() % kNameCount);
      op.seed = static_cast<unsigned>(rng());
      if (!Valid(op)) continue;
      ran.push_back(op);
      bad = Apply(op);
    }
    if (bad.empty()) continue;

    // Shrink: drop runs of steps, halving, while the failure stays.
    std::vector<Op> failing = ran;
    int budget = Knob("QX_MODEL_SHRINK", 60);
    for (bool progress = true; progress && budget > 0;) {
      progress = false;
      for (size_t chunk = std::max<size_t>(failing.size() / 2, 1); chunk >= 1 && !progress && budget > 0;
           chunk /= 2) {
        for (size_t at = 0; at + chunk <= failing.size() && budget > 0; at += chunk) {
          std::vector<Op> trial(failing.begin(), failing.begin() + static_cast<long>(at));
          trial.insert(trial.end(), failing.begin() + static_cast<long>(at + chunk), failing.end());
          --budget;
          std::vector<Op> r;
          std::string why = Run(trial, &r);
          if (why.empty()) continue;
          failing = r;
          bad = why;
          progress = true;
          break;
        }
        if (chunk == 1) break;
      }
    }
    ADD_FAILURE() << (GetParam() ? "folding" : "exact") << " case, seed " << seed << ", " << failing.size()
                  << " steps:\n" << Describe(failing) << bad;
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(CaseModes, WorkspaceModelTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Folding" : "Exact"; });

}  // namespace
