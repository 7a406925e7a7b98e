// The broker's commands over a table of cells: a file of each type, what
// she does to it in her development stream (nothing, an edit, a delete, a
// move, a move with an edit, a change of type alone) and what happens to
// it on central meanwhile (nothing, an edit, a change of type alone, a
// delete, a move), carried by pull, mergedown, copyup and the submit to
// central. After each step the workspace, the development stream, the
// mirror and central must be what a model of the cell says. Every cell is
// one file, all in one sandbox, so the steps run once for the whole table;
// only pairs that merge by themselves are crossed (a delete or a move on
// one side against an edit on the other stops the merge, as it should),
// and her edit of a file central moved, where the merge down stops and
// names the new name, and she carries her edit there as it says.
//
// CI crosses every type with every thing she does and every central event
// once; QX_SANDBOX_TABLE=full adds more types.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

enum Hers { kNone, kEdit, kDelete, kMove, kMoveEdit, kRetype, kRetypeWritable };
enum CentralEvent { kCNone, kCEdit, kCRetype, kCRetypeWritable, kCDelete, kCMove };
const char* const kHersWords[] = {"none", "edit", "delete", "move", "move+edit", "retype", "retype +w"};
const char* const kCentralWords[] = {"none", "edit", "retype", "retype +w", "delete", "move"};

constexpr char kBase[] = "one\ntwo\n";
constexpr char kHerLine[] = "hers\n";        // her edit: a last line
constexpr char kCentralLine[] = "central\n";  // central's: a first line, so both merge

struct Cell {
  std::string type;
  Hers hers;
  CentralEvent central;
  std::string name;      // the file, in every stream
  std::string herName;   // where her move takes it
  std::string theirName; // where central's takes it

  // The names the cell ends with, and what each holds; a name gone has no entry.
  std::map<std::string, std::string> Live() const {
    std::string text = kBase;
    if (hers == kEdit || hers == kMoveEdit) text += kHerLine;
    if (central == kCEdit) text = kCentralLine + text;
    if (hers == kDelete || central == kCDelete) return {};
    if (hers == kMove || hers == kMoveEdit) return {{herName, text}};
    if (central == kCMove) return {{theirName, text}};
    return {{name, text}};
  }
  std::vector<std::string> Names() const { return {name, herName, theirName}; }
  std::string What() const {
    return name + " (" + type + ", hers " + kHersWords[hers] + ", central " + kCentralWords[central] + ")";
  }
};

// The modifier a change of type alone adds: one that keeps the file
// read-only, or +w, which leaves it writable on disk where the workspace
// holds it (so a later write into it must not be judged a clobber).
std::string Retyped(const std::string& type, bool writable) {
  if (writable) return "+w";
  return type.find('x') == std::string::npos ? "+x" : "+m";
}
bool IsRetype(Hers h) { return h == kRetype || h == kRetypeWritable; }
bool IsRetype(CentralEvent c) { return c == kCRetype || c == kCRetypeWritable; }

// Central moved the file she edited: the pull brings the move as a delete
// and an add, so the merge stops on the delete and names the new name; she
// carries her edit there and takes the delete.
bool MovedUnderHerEdit(Hers h, CentralEvent c) { return h == kEdit && c == kCMove; }

// Whether the two sides' changes merge without her.
bool MergesAlone(const std::string& type, Hers h, CentralEvent c) {
  if (h == kNone || c == kCNone) return true;
  if (h == kEdit && c == kCEdit) return type.rfind("binary", 0) != 0;  // a binary file is chosen, not merged
  return (h == kEdit && IsRetype(c)) || (IsRetype(h) && c == kCEdit);
}

std::vector<Cell> Cells(bool full) {
  std::vector<std::string> types = {"text", "text+x", "binary"};
  if (full) types.insert(types.end(), {"binary+x", "text+C", "text+k", "text+l"});
  std::vector<Cell> cells;
  for (const std::string& t : types)
    for (int h = kNone; h <= kRetypeWritable; ++h)
      for (int c = kCNone; c <= kCMove; ++c) {
        const Hers hh = static_cast<Hers>(h);
        const CentralEvent cc = static_cast<CentralEvent>(c);
        if (!MergesAlone(t, hh, cc) && !MovedUnderHerEdit(hh, cc)) continue;
        // CI: each type with each thing she does alone, each central event
        // alone, the type-change pairs and her edit of a file central
        // moved; the full form every pair.
        if (!full && h != kNone && c != kCNone && !(h == kEdit && IsRetype(cc)) && !(IsRetype(hh) && c == kCEdit) &&
            !MovedUnderHerEdit(hh, cc))
          continue;
        Cell cell{t, hh, cc, "", "", ""};
        const std::string stem = "c" + std::to_string(cells.size());
        cell.name = stem + ".txt";
        cell.herName = "moved/" + stem + ".txt";
        cell.theirName = stem + "-central.txt";
        cells.push_back(cell);
      }
  return cells;
}

class WorkflowTable : public SandboxTest {
 protected:
  void Ok(const std::vector<std::string>& command) {
    const QxResult r = Sandboxed(command);
    ASSERT_EQ(r.status, 0) << Line(command) << ": " << r.out << r.err;
  }
  static std::string Line(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
  }
  // A field of fstat of the depot file through the broker ("" when none).
  std::string Field(const std::string& file, const std::string& field, bool central = false) {
    const QxResult r = central ? [&] {
      QxOptions o;
      o.client = o.dir = "cws";
      o.streams = true;
      o.tagged = true;
      return Qx({"fstat", "-T", field, file}, o);
    }()
                               : Sandboxed({"fstat", "-T", field, file}, "", true);
    return TaggedField(r.out, field);
  }
  // What a stream holds of a cell's names: the text of each live one.
  std::map<std::string, std::string> Held(const Cell& c, const std::string& stream, bool central = false) {
    std::map<std::string, std::string> held;
    for (const std::string& n : c.Names()) {
      const std::string file = stream + "/" + n;
      const std::string action = Field(file, "headAction", central);
      if (action.empty() || action.find("delete") != std::string::npos) continue;
      held[n] = central ? Central({"print", "-q", file}).out : Sandboxed({"print", "-q", file}).out;
    }
    return held;
  }
  std::map<std::string, std::string> OnDisk(const Cell& c) {
    std::map<std::string, std::string> disk;
    for (const std::string& n : c.Names()) {
      struct stat st;
      if (lstat((ws + "/" + n).c_str(), &st) == 0) disk[n] = ReadFile("ws/" + n);
    }
    return disk;
  }
  // Every cell's names as the model says, in the stream and on her disk.
  void ExpectModel(const std::vector<Cell>& cells, const std::string& step, bool disk = true) {
    for (const Cell& c : cells) {
      SCOPED_TRACE(step + ": " + c.What());
      const auto live = c.Live();
      EXPECT_EQ(Held(c, "//streams/dev"), live);
      if (disk) {
        EXPECT_EQ(OnDisk(c), live);
      }
      for (const auto& f : live) EXPECT_EQ(Field("//streams/dev/" + f.first, "headType"), types[c.name]) << f.first;
    }
  }
  std::map<std::string, std::string> types;  // by cell: the type the model expects in the end
};

TEST_F(WorkflowTable, EveryStepOfTheBrokerKeepsEveryCellAsTheModelSays) {
  const char* knob = std::getenv("QX_SANDBOX_TABLE");
  const std::vector<Cell> cells = Cells(knob && std::string(knob) == "full");
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  for (const Cell& c : cells) {
    WriteTree("cws/" + c.name, kBase);
    CentralOk({"add", "-t", c.type, c.name});
  }
  CentralOk({"submit", "-d", "cells"});
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
  ASSERT_NO_FATAL_FAILURE(Ok({"integ", "//remote/depot/main/...", "//streams/main/..."}));
  ASSERT_NO_FATAL_FAILURE(Ok({"populate", "//streams/main/...", "//streams/dev/..."}));
  ASSERT_EQ(TaggedField(Sandboxed({"client", "-o"}, "", true).out, "Stream"), "//streams/dev");
  for (const Cell& c : cells) types[c.name] = Field("//depot/main/" + c.name, "headType", true);

  // Her work in dev, one change.
  for (const Cell& c : cells) {
    switch (c.hers) {
      case kEdit:
        ASSERT_NO_FATAL_FAILURE(Ok({"edit", c.name}));
        WriteTree("ws/" + c.name, std::string(kBase) + kHerLine);
        break;
      case kDelete:
        ASSERT_NO_FATAL_FAILURE(Ok({"delete", c.name}));
        break;
      case kMove:
      case kMoveEdit:
        ASSERT_NO_FATAL_FAILURE(Ok({"edit", c.name}));
        ASSERT_NO_FATAL_FAILURE(Ok({"move", c.name, c.herName}));
        if (c.hers == kMoveEdit) WriteTree("ws/" + c.herName, std::string(kBase) + kHerLine);
        break;
      case kRetype:
      case kRetypeWritable:
        ASSERT_NO_FATAL_FAILURE(Ok({"edit", "-t", Retyped(c.type, c.hers == kRetypeWritable), c.name}));
        break;
      case kNone:
        break;
    }
  }
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her work"}));
  for (const Cell& c : cells)
    if (IsRetype(c.hers)) types[c.name] = Field("//streams/dev/" + c.name, "headType");

  // Central meanwhile, one change.
  for (const Cell& c : cells) {
    switch (c.central) {
      case kCEdit:
        CentralOk({"edit", c.name});
        WriteTree("cws/" + c.name, std::string(kCentralLine) + kBase);
        break;
      case kCRetype:
      case kCRetypeWritable:
        CentralOk({"edit", "-t", Retyped(c.type, c.central == kCRetypeWritable), c.name});
        break;
      case kCDelete:
        CentralOk({"delete", c.name});
        break;
      case kCMove:
        CentralOk({"edit", c.name});
        CentralOk({"move", c.name, c.theirName});
        break;
      case kCNone:
        break;
    }
  }
  CentralOk({"submit", "-d", "central work"});
  for (const Cell& c : cells)
    if (IsRetype(c.central)) types[c.name] = Field("//depot/main/" + c.name, "headType", true);

  ASSERT_NO_FATAL_FAILURE(Ok({"pull", "-a"}));
  const QxResult down = Sandboxed({"mergedown"});
  std::vector<const Cell*> moved;
  for (const Cell& c : cells)
    if (MovedUnderHerEdit(c.hers, c.central)) moved.push_back(&c);
  if (moved.empty()) {
    ASSERT_EQ(down.status, 0) << down.out << down.err;
    EXPECT_TRUE(Contains(down.out, "submitted.")) << down.out;
  } else {
    // Stopped before any submit, each move named with her file and the
    // name central gave it; she carries her edit there as told.
    ASSERT_EQ(down.status, 1) << down.out << down.err;
    const std::string said = down.out + down.err;
    EXPECT_TRUE(Contains(said, "Cannot auto-resolve one or more files in default pending changelist. Stopping."))
        << said;
    EXPECT_EQ(CountOf(said, " was moved to "), moved.size()) << said;
    for (const Cell* c : moved) {
      SCOPED_TRACE("mergedown: " + c->What());
      const std::string from = "//streams/dev/" + c->name, to = "//streams/dev/" + c->theirName;
      EXPECT_TRUE(Contains(said, from + " was moved to " + to + " on the central server in change ")) << said;
      EXPECT_TRUE(Contains(said, "Open " + to + " with 'qx edit " + to +
                                     "', put your edit into it, take the move's delete with 'qx resolve -at " + from +
                                     "', then submit")) << said;
      ASSERT_NO_FATAL_FAILURE(Ok({"edit", c->theirName}));
      WriteTree("ws/" + c->theirName, ReadFile("ws/" + c->name));
      ASSERT_NO_FATAL_FAILURE(Ok({"resolve", "-at", c->name}));
    }
    ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "Merge down //streams/dev"}));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectModel(cells, "mergedown"));

  ASSERT_NO_FATAL_FAILURE(Ok({"copyup"}));
  // On the mirror, what the copy opened is on disk as it will be
  // submitted: a file it deletes or moves away is not there.
  for (const Cell& c : cells) {
    SCOPED_TRACE("copyup: " + c.What());
    EXPECT_EQ(OnDisk(c), c.Live());
  }
  const QxResult up = Sandboxed({"submit", "-d", "up"});
  ASSERT_EQ(up.status, 0) << up.out << up.err;
  ASSERT_NO_FATAL_FAILURE(ExpectModel(cells, "submit"));
  for (const Cell& c : cells) {
    SCOPED_TRACE("central and mirror: " + c.What());
    EXPECT_EQ(Held(c, "//depot/main", true), c.Live());
    EXPECT_EQ(Held(c, "//streams/main"), c.Live());
    for (const auto& f : c.Live()) EXPECT_EQ(Field("//depot/main/" + f.first, "headType", true), types[c.name]);
  }
  // Nothing of the cells left that a reconcile would bring back.
  const QxResult status = Sandboxed({"status"});
  for (const Cell& c : cells)
    for (const std::string& n : c.Names()) EXPECT_FALSE(Contains(status.out, n + " - ")) << status.out;
  EXPECT_EQ(Sandboxed({"changes", "-s", "pending"}).out, "");
}

// She moved a file, edited or not, that central moved too: the merge down
// stops on central's delete and names her move as hers, under her name,
// with central's new name; it claims no edit under the old name.
TEST_F(WorkflowTable, AMoveOfHersThatCentralMovedTooIsNamedAsHerMove) {
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  for (const char* f : {"m.txt", "me.txt"}) {
    WriteTree(std::string("cws/") + f, kBase);
    CentralOk({"add", f});
  }
  CentralOk({"submit", "-d", "cells"});
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
  ASSERT_NO_FATAL_FAILURE(Ok({"integ", "//remote/depot/main/...", "//streams/main/..."}));
  ASSERT_NO_FATAL_FAILURE(Ok({"populate", "//streams/main/...", "//streams/dev/..."}));
  for (const char* f : {"m.txt", "me.txt"}) {
    ASSERT_NO_FATAL_FAILURE(Ok({"edit", f}));
    ASSERT_NO_FATAL_FAILURE(Ok({"move", f, std::string("moved/") + f}));
  }
  WriteTree("ws/moved/me.txt", std::string(kBase) + kHerLine);
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "her moves"}));
  for (const char* f : {"m.txt", "me.txt"}) {
    CentralOk({"edit", f});
    CentralOk({"move", f, std::string("central-") + f});
  }
  CentralOk({"submit", "-d", "central moves"});
  ASSERT_NO_FATAL_FAILURE(Ok({"pull", "-a"}));
  const QxResult down = Sandboxed({"mergedown"});
  const std::string said = down.out + down.err;
  EXPECT_EQ(down.status, 1) << said;
  for (const char* f : {"m.txt", "me.txt"}) {
    const std::string old = std::string("//streams/dev/") + f, hers = std::string("//streams/dev/moved/") + f,
                      theirs = std::string("//streams/dev/central-") + f;
    EXPECT_TRUE(Contains(said, old + ", which you moved to " + hers + ", was moved to " + theirs +
                                   " on the central server in change "))
        << said;
    EXPECT_TRUE(Contains(said, ": your file stays under your name. To take central's name, open " + theirs +
                                   " with 'qx edit " + theirs + "', put into it what " + hers +
                                   " holds, take the move's delete with 'qx resolve -at " + hers + "', then submit"))
        << said;
  }
  EXPECT_FALSE(Contains(said, "your edit stays under the old name")) << said;
}

}  // namespace
