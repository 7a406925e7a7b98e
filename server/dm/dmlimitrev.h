// DmLimitRev: the revision limits of one file argument, parsed from the text
// after its first '#' or '@' ("#3", "@12", "#head", "@label", "@>=2024/01/01",
// "#1,#5" ...). The pipe stages of the procedures apply them to the revisions
// they scan. Owns its entries, their maps and nested limits; the rows of a
// named revision list stay the command environment's. One thread.

#ifndef QX_SERVER_DM_DMLIMITREV_H
#define QX_SERVER_DM_DMLIMITREV_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbArray;
class DmCommandEnv;
class DmContext;
class DmLimitRev;
class Error;
class MapTable;

// Kinds of limit entry.
enum : int {
  kDmLimitRevision = 1,    // #N, #none (0)
  kDmLimitChange = 2,      // @N
  kDmLimitDate = 3,        // @date
  kDmLimitLabel = 4,       // @label
  kDmLimitAutoLabel = 5,   // @label of a label with a revision of its own
  kDmLimitLazyCopies = 6,  // the mapper's lazy-copy rows
  kDmLimitList = 7,        // @name of a named revision list
  kDmLimitClient = 8,      // @client: its have list
  kDmLimitHave = 9,        // #have
  kDmLimitHead = 10,       // #head
  kDmLimitAction = 11,     // #action word
  kDmLimitPending = 12,    // @=N of a pending change
  kDmLimitShelved = 13,    // the same with shelved files
};

// Operators of a limit entry.
enum : int {
  kDmLimitEq = 0,  // =
  kDmLimitGe = 1,  // >=
  kDmLimitGt = 2,  // >
  kDmLimitLe = 3,  // <=
  kDmLimitLt = 4,  // <
};

// Argument kinds: what a command accepts with each argument (the name check,
// the revision forms allowed, the operator of a single specification).
enum : int {
  kDmArgNoRev = 0,
  kDmArgNoRev1 = 1,
  kDmArgAddFile = 2,
  kDmArgWild = 3,
  kDmArgEscaped = 4,
  kDmArgLazy = 5,
  kDmArgNoRange = 6,
  kDmArgPlain = 7,
  kDmArgAtOrBefore = 8,
  kDmArgExact = 9,
  kDmArgPendingNoRange = 10,
  kDmArgPending = 11,
  kDmArgPendingAtOrBefore = 12,
};

struct DmLimit {
  DmLimit() = default;
  ~DmLimit();
  DmLimit(const DmLimit&) = delete;
  DmLimit& operator=(const DmLimit&) = delete;

  int kind = 0;
  int op = kDmLimitEq;
  // The compared column is set by kind: RErev (1), REchange (2, 12, 13),
  // REdate (3), REaction (11).
  DmrRev value;
  // Kind 13: the shelved files' key row (WOchange).
  DmrWorking shelf;
  // Kinds 4 and 5.
  StrBuf label;
  // Kind 5 the label's view, 8 the client's path pattern on the right side,
  // 13 the shelf "//N/..."; owned.
  MapTable* map = nullptr;
  // Kind 5; owned.
  DmLimitRev* nested = nullptr;
  // Kind 7: the named list's rows (DmrListRow); the environment's.
  DbArray* rows = nullptr;
};

class DmLimitRev {
 public:
  // Most entries one revision text may give.
  static constexpr int kMaxLimits = 6;
  // Deepest nesting of labels with revisions of their own.
  static constexpr int kMaxDepth = 10;

  DmLimitRev();
  ~DmLimitRev();
  DmLimitRev(const DmLimitRev&) = delete;
  DmLimitRev& operator=(const DmLimitRev&) = delete;

  // Frees the entries, clears the flags and records what Parse consults.
  void Reset(DmContext* dm, DmCommandEnv* env, int argKind);
  // Parses the revision part of text (from its first '#' or '@'), cutting
  // it off the path with a NUL. Entries made before a failure stay.
  void Parse(char* text, Error* e);
  // After Parse: the checks and additions of the argument kind.
  void Finish(Error* e);
  // Only when there is no entry: change <= the given one.
  void AddDefaultChange(int change);
  void AddLazyCopies();
  // At dm debug level 2.
  void Trace() const;

  int Count() const { return static_cast<int>(limits.size()); }
  DmLimit* Get(int i) const { return limits[i]; }
  int Depth() const { return depth; }
  void SetDepth(int d) { depth = d; }
  int HasRange() const { return hasRange; }
  int LimitToHead() const { return limitToHead; }
  int HasShelve() const { return hasShelve; }
  int ArgKind() const { return argKind; }

 private:
  void Clear();
  // One value with its prefix ('#' or '@') and range position (0 single,
  // 1 range start, 2 and more range end).
  void ParseOne(char prefix, char* text, int c, Error* e);
  void ParseName(DmLimit* l, const char* text, const StrPtr& written, Error* e);
  void ParseChange(DmLimit* l, int c, int savedRange, Error* e);
  int SingleOp(int kind) const;

  std::vector<DmLimit*> limits;
  int depth;
  int hasRange;
  int limitToHead;
  int hasShelve;
  DmContext* dm;
  DmCommandEnv* env;
  int argKind;
};

#endif
