/*
 * Turns the revision suffix of a file argument into a list of DmLimit entries. Reset must come
 * first, as it stores the context, environment and argument kind; Parse then splits the text with
 * a small state machine, and Finish applies the rules of the argument kind to the result. ParseOne
 * settles the operator and kind of each value, leaving names to ParseName and exact changes to
 * ParseChange. A label that carries its own revision is parsed by a nested DmLimitRev, so parsing
 * can recurse.
 */
#include "server/dm/dmlimitrev.h"

#include <cstring>

#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// Name checks of a label named in a revision: slashes allowed, no path
// checks, numbers and a leading dash allowed, blanks kept.
constexpr int kLabelNameBits = 0x4d;

enum { kDefaultOp = -1 };

}  // namespace

// Deleting nested frees a whole chain of labels. The rows pointer is left alone because it is
// borrowed.
DmLimit::~DmLimit() {
  delete map;
  delete nested;
}

DmLimitRev::DmLimitRev()
    : depth(0), hasRange(0), limitToHead(0), hasShelve(0), dm(nullptr), env(nullptr),
      argKind(0) {}

DmLimitRev::~DmLimitRev() { Clear(); }

void DmLimitRev::Clear() {
  for (DmLimit* l : limits) delete l;
  limits.clear();
}

void DmLimitRev::Reset(DmContext* d, DmCommandEnv* en, int kind) {
  Clear();
  // depth is not reset here, and ParseName sets it on a nested parser only after calling Reset.
  hasRange = limitToHead = hasShelve = 0;
  dm = d;
  env = en;
  argKind = kind;
}

void DmLimitRev::AddDefaultChange(int change) {
  if (!limits.empty()) return;
  DmLimit* l = new DmLimit;
  l->kind = kDmLimitChange;
  l->op = kDmLimitLe;
  l->value.REchange = change;
  limits.push_back(l);
}

void DmLimitRev::AddLazyCopies() {
  DmLimit* l = new DmLimit;
  l->kind = kDmLimitLazyCopies;
  limits.push_back(l);
}

void DmLimitRev::Finish(Error* e) {
  if (!limits.empty() && (argKind == kDmArgNoRev || argKind == kDmArgNoRev1)) {
    e->Set(MsgDm::NoRev);
    return;
  }
  // hasRange is also set by an explicit operator, so "@<=12" alone is refused here just as "#1,#5"
  // is.
  if (hasRange && (argKind == kDmArgNoRange || argKind == kDmArgPendingNoRange)) {
    e->Set(MsgDm::NoRevRange);
    return;
  }
  if (argKind == kDmArgLazy) AddLazyCopies();
}

void DmLimitRev::Trace() const {
  if (qxdebug.Level(DT_DM) < 2) return;
  StrBuf line;
  line << "DmLimitRev hasRange/limitToHead/hasShelve " << hasRange << "/" << limitToHead << "/"
       << hasShelve << ": ";
  for (const DmLimit* l : limits) line << l->kind << "," << l->op << " ";
  qxdebug.printf("%s\n", line.Text());
}

// The operator a single specification gets without one of its own.
int DmLimitRev::SingleOp(int kind) const {
  // For a plain argument "@12" means changes up to 12 while "#3" means exactly revision 3. The
  // at-or-before kinds turn "#3" into <=3, and the exact kind turns "@12" into =12.
  switch (argKind) {
    case kDmArgAtOrBefore:
    case kDmArgPendingAtOrBefore:
      return kDmLimitLe;
    case kDmArgExact:
      return kDmLimitEq;
    default:
      return kind == kDmLimitChange || kind == kDmLimitDate ? kDmLimitLe : kDmLimitEq;
  }
}

void DmLimitRev::Parse(char* text, Error* e) {
  // States: 0 start, 1 after a prefix, 2 in a value, 3 after a ','.
  char* p = text;
  while (*p && *p != '#' && *p != '@') ++p;
  if (!*p) return;

  // For "#1,#5", the '#' is cut to NUL, "1" goes to ParseOne as position 1 at the comma, and "5"
  // goes as position 2 at the end. A lone value is passed with position 0.
  int state = 0;
  int c = 0;
  char prefix = 0;
  char* value = nullptr;
  // Where the text of an error message starts.
  char* shown = p;

  for (;; ++p) {
    const char ch = *p;
    const bool isPrefix = ch == '@' || ch == '#';
    switch (state) {
      case 0:
        if (!ch) return;
        if (!isPrefix) goto bad;
        prefix = ch;
        *p = 0;  // ends the path
        shown = p;
        state = 1;
        break;
      case 1:
        // A prefix must be followed by a value, so "##" and "#," are refused.
        if (!ch || isPrefix || ch == ',') goto bad;
        value = shown = p;
        state = 2;
        break;
      case 2:
        if (isPrefix) goto bad;
        // The comma is overwritten with NUL, so ParseOne gets a terminated piece of the caller's
        // own buffer, which must therefore be writable.
        if (ch == ',') {
          *p = 0;
          ParseOne(prefix, value, ++c, e);
          if (e->Test()) return;
          c = 2;
          state = 3;
        } else if (!ch) {
          ParseOne(prefix, value, c, e);
          return;
        }
        break;
      case 3:
        if (!ch || ch == ',') goto bad;
        // A new prefix after the comma is optional: "#1,5" reads the 5 with the '#' seen before.
        if (isPrefix) {
          prefix = ch;
          shown = p;
          state = 1;
        } else {
          value = shown = p;
          state = 2;
        }
        break;
    }
  }

bad:
  e->Set(MsgDm::BadRevSpec) << shown;
}

void DmLimitRev::ParseOne(char prefix, char* text, int c, Error* e) {
  if (Count() >= kMaxLimits) {
    e->Set(MsgDm::ManyRevSpec) << kMaxLimits;
    return;
  }

  // Keeps the value with its operator for error messages, since text moves past the operator
  // below.
  const StrRef written(text);
  const int savedRange = hasRange;
  int op = kDefaultOp;
  // The two-character operators are tested first; otherwise "<=5" would be taken as '<' with the
  // value "=5".
  if (!std::strncmp(text, "<=", 2)) {
    op = kDmLimitLe, text += 2;
  } else if (!std::strncmp(text, ">=", 2)) {
    op = kDmLimitGe, text += 2;
  } else if (*text == '>') {
    op = kDmLimitGt, ++text;
  } else if (*text == '<') {
    op = kDmLimitLt, ++text;
  } else if (*text == '=') {
    op = kDmLimitEq, ++text;
  }
  const int explicitOp = op != kDefaultOp;
  // An explicit operator takes precedence over the position. Without one, "#1,#5" becomes >=1 and
  // <=5, and a lone value stays undecided until its kind is known.
  if (explicitOp)
    hasRange = 1;
  else if (c == 1)
    op = kDmLimitGe;
  else if (c >= 2)
    op = kDmLimitLe, hasRange = 1;

  DmLimit* l = new DmLimit;
  const StrRef v(text);
  // Collects the failures of trial readings, so that a text which is merely not an action, change
  // or date does not become the caller's error.
  Error scratch;
  if (prefix == '#') {
    int action = 0;
    if (v == "head") {
      l->kind = kDmLimitHead;
    } else if (v == "have") {
      l->kind = kDmLimitHave;
    } else if (DmtScanAction(action, v, &scratch), !scratch.Test()) {
      l->kind = kDmLimitAction;
      l->value.REaction = static_cast<unsigned char>(action);
    } else {
      l->kind = kDmLimitRevision;
      DmtScanRev(l->value.RErev, v, e);
    }
  } else {
    int n = 0;
    // A change number is tried first, then a date, and only text that both refuse is looked up as
    // a name. scratch is cleared in between because the first failure would make the date look bad
    // too.
    if (DmtScanChange(n, v, &scratch), !scratch.Test()) {
      l->kind = kDmLimitChange;
      l->value.REchange = n;
    } else if (scratch.Clear(), DmtScanDate(n, v, &scratch), !scratch.Test()) {
      l->kind = kDmLimitDate;
      l->value.REdate = n;
    } else {
      ParseName(l, text, written, e);
    }
  }
  // Must follow the kind, which SingleOp consults, and precede ParseChange, which acts only on
  // kDmLimitEq.
  if (op == kDefaultOp) op = SingleOp(l->kind);
  l->op = op;

  if (!e->Test() && l->kind == kDmLimitChange) ParseChange(l, c, savedRange, e);

  if (!e->Test() && l->kind == kDmLimitHead) {
    limitToHead = 1;
    if (op == kDmLimitGt || op == kDmLimitLt) e->Set(MsgDm::BadRevRel) << written;
  }
  // Actions have no order, so "#edit,#5" fails: its first half was given >= by position.
  if (!e->Test() && l->kind == kDmLimitAction && op != kDmLimitEq)
    e->Set(MsgDm::BadRevRel) << written;

  if (e->Test()) {
    delete l;
    return;
  }

  // "@N,@N" is the one change N.
  if (l->kind == kDmLimitChange && l->op == kDmLimitLe && !limits.empty()) {
    DmLimit* prev = limits.back();
    if (prev->kind == kDmLimitChange && prev->op == kDmLimitGe &&
        prev->value.REchange == l->value.REchange) {
      // "@5,@5" arrives as >=5 and <=5 and leaves a single =5. ParseChange has already run by
      // then, so an entry joined this way is not looked up as a pending change.
      prev->op = kDmLimitEq;
      delete l;
      return;
    }
  }
  limits.push_back(l);
}

void DmLimitRev::ParseName(DmLimit* l, const char* text, const StrPtr& written, Error* e) {
  const StrRef name(text);
  // Named lists come first, so a list hides a client or label of the same name.
  if (env) {
    if (DbArray* rows = env->Lists().Find(name)) {
      l->kind = kDmLimitList;
      l->rows = rows;
      return;
    }
  }

  DmrDomain row;
  if (!dm || !dm->TouchClientOrLabel(name, row, e)) {
    // An error from the lookup itself is kept; BadAtRev is only for a name that was not found.
    if (!e->Test()) e->Set(MsgDm::BadAtRev) << written;
    return;
  }

  if (row.DOtype == 'c') {
    l->kind = kDmLimitClient;
    StrBuf pattern;
    DmtMakeDepotWildPath(pattern, row.DOname);
    l->map = new MapTable;
    l->map->Insert(pattern, pattern);
    return;
  }

  if (row.DOextra.Length()) {
    // Each nested parser is one level deeper than its parent, so a label whose revision leads back
    // to itself ends here instead of recursing forever.
    if (depth > kMaxDepth) {
      e->Set(MsgDm::LabelLoop) << row.DOname;
      return;
    }
    l->kind = kDmLimitAutoLabel;
    l->label = row.DOname;
    l->map = dm->GetView(row.DOname, e);
    if (e->Test()) return;
    l->nested = new DmLimitRev;
    l->nested->Reset(dm, env, kDmArgPlain);
    l->nested->depth = depth + 1;
    // A copy is needed because Parse writes NULs into its text.
    StrBuf revision(row.DOextra);
    l->nested->Parse(revision.Text(), e);
    return;
  }

  l->kind = kDmLimitLabel;
  l->label = name;
  DmtCheckName(l->label, kLabelNameBits, e);
}

void DmLimitRev::ParseChange(DmLimit* l, int c, int savedRange, Error* e) {
  if (l->op != kDmLimitEq) return;
  // State 0 leaves an ordinary change entry, 2 makes it shelved and any other value pending.
  // Without a context the change counts as ordinary.
  const int state = dm ? dm->ChangeState(l->value.REchange, e) : 0;
  if (e->Test() || !state) return;

  if (argKind != kDmArgPendingNoRange && argKind != kDmArgPending &&
      argKind != kDmArgPendingAtOrBefore) {
    e->Set(MsgDm::BadRevPend);
    return;
  }
  if (state == 2) {
    l->kind = kDmLimitShelved;
    l->shelf.WOchange = l->value.REchange;
    StrBuf shelf("//");
    shelf << l->value.REchange << "/...";
    l->map = new MapTable;
    l->map->Insert(shelf, shelf);
    hasShelve = 1;
  } else {
    l->kind = kDmLimitPending;
  }
  // The '=' in "@=12" had set hasRange, which would make Finish refuse it for
  // kDmArgPendingNoRange. The earlier value is restored unless this entry ends a range.
  hasRange = savedRange || c >= 2;
}
