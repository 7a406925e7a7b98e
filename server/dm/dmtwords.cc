#include "server/dm/dmtwords.h"

#include <cstring>

#include "server/dm/dmtpool.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

const char* const kUserLevels[] = {"standard", "service", "operator", nullptr};
const char* const kTriggers[] = {
    "change-submit", "change-content", "change-commit", "form-in",       "form-out",
    "form-save",     "form-delete",    "form-commit",   "auth-check",    "auth-check-sso",
    "auth-set",      "fix-add",        "fix-delete",    "archive",       "shelve-submit",
    "shelve-commit", "shelve-delete",  "service-check", nullptr};
const char* const kTriggersShort[] = {"submit", "content", "commit", "in",
                                      "out",    "save",    "delete", nullptr};
const char* const kStreamPathTypes[] = {"share",    "isolate", "import", "exclude",
                                        "Remapped", "Ignored", nullptr};
const char* const kStreamTypes[] = {"mainline", "release", "development", "virtual", nullptr};
const char* const kFirmer[] = {"n/a", "true", "false", "n/a", nullptr};
const char* const kTraitKinds[] = {"refCount", "binary", "binary/propagating", nullptr};
const char* const kStatusFull[] = {"pending",    "submitted", "shelved", "invalid",
                                   "restricted", "submitted", "shelved", nullptr};
const char* const kStatusClient[] = {"pending", "submitted", "pending", "invalid",
                                     "pending", "submitted", "pending", nullptr};
const char* const kStatusType[] = {"public",     "public",     "public",     "invalid",
                                   "restricted", "restricted", "restricted", nullptr};
const char* const kChangeTypes[] = {"public", "restricted", nullptr};
const char* const kServerTypes[] = {"server", "proxy", "broker", nullptr};
const char* const kReviewTypes[] = {"review", nullptr};
const char* const kResolveTypes[] = {"content", "filetype",   "branch", "delete",
                                     "move",    "attributes", "none",   nullptr};
const char* const kMapFlags[] = {"", "-", "+", "$", nullptr};
const char* const kJobStatus[] = {"open", "closed", "suspended", nullptr};
const char* const kDepotTypes[] = {"local", "remote", "spec", "stream", "archive", nullptr};
const char* const kActions[] = {"add",   "edit",        "delete",   "branch",  "integrate",
                                "import", "purge",      "move/delete", "move/add", "archive",
                                nullptr};
const char* const kIntegHow[] = {
    "merge from", "merge into", "branch from", "branch into", "copy from",
    "copy into",  "ignored",    "ignored by",  "delete from", "delete into",
    "edit into",  "add into",   "edit from",   "add from",    "moved from",
    "moved into", "ignored",    "ignored by",  "ignored",     "ignored by",
    nullptr};
const char* const kHowWords[] = {"merged", "", "", "", "theirs", "", "yours", "", "", "", "",
                                 "",       "edit", "", "", "", "", "", "", "", nullptr};

// The code's word, or the fallback outside the table.
const StrPtr& Word(const char* const* table, int code, const char* fallback) {
  if (code < 0) return DmtStrRef(fallback);
  for (int i = 0; table[i]; ++i)
    if (i == code) return DmtStrRef(table[i]);
  return DmtStrRef(fallback);
}

int Byte(const char* v) { return static_cast<unsigned char>(*v); }

struct PermWord {
  const char* name;
  int mask;
};

const PermWord kPerms[] = {
    {"none", 0x00},   {"list", 0x01},   {"read", 0x07},    {"write", 0x1F},
    {"admin", 0xBF},  {"super", 0xFF},  {"review", 0x27},  {"open", 0x0F},
    {"=read", 0x02},  {"=branch", 0x04}, {"=write", 0x10}, {"=open", 0x08},
};

const DmtOption kStreamOptions[] = {
    {"ownersubmit", 1, 1}, {"allsubmit", 1, 0},  {"locked", 2, 2},     {"unlocked", 2, 0},
    {"toparent", 4, 4},    {"notoparent", 4, 0}, {"fromparent", 8, 8}, {"nofromparent", 8, 0},
    {nullptr, 0, 0}};
const DmtOption kClientOptions[] = {
    {"allwrite", 0x4, 0x4},   {"noallwrite", 0x4, 0}, {"clobber", 0x2, 0x2},
    {"noclobber", 0x2, 0},    {"compress", 0x20, 0x20}, {"nocompress", 0x20, 0},
    {"locked", 0x8, 0x8},     {"unlocked", 0x8, 0},   {"modtime", 0x1, 0x1},
    {"nomodtime", 0x1, 0},    {"rmdir", 0x40, 0x40},  {"normdir", 0x40, 0},
    {"crlf", 0x710, 0},       {"nocrlf", 0x710, 0x10}, {nullptr, 0, 0}};
const DmtOption kLockOptions[] = {{"locked", 8, 8}, {"unlocked", 8, 0}, {nullptr, 0, 0}};
const DmtOption kSubmitOptions[] = {
    {"submitunchanged", 0x7000, 0},       {"submitunchanged+reopen", 0x7000, 0x4000},
    {"revertunchanged", 0x7000, 0x1000},  {"revertunchanged+reopen", 0x7000, 0x5000},
    {"leaveunchanged", 0x7000, 0x2000},   {"leaveunchanged+reopen", 0x7000, 0x6000},
    {nullptr, 0, 0}};
const DmtOption kLineEnds[] = {{"local", 0x710, 0},    {"unix", 0x710, 0x10},
                               {"mac", 0x710, 0x200},  {"win", 0x710, 0x300},
                               {"share", 0x710, 0x400}, {nullptr, 0, 0}};
const DmtOption kPartitions[] = {{"private", 1, 1}, {nullptr, 0, 0}};

// Line-end and submit bits of the client options word; the line-end bits
// are forced on when printing so the legacy crlf words never show.
const unsigned kLineEndBits = 0x710;
const unsigned kSubmitBits = 0x7000;

const StrPtr& Options(const DmtOption* table, unsigned w) {
  char* out = DmtCharBuf();
  DmtFmtOptions(out, table, w);
  return DmtStrRef(out);
}

struct Letter {
  char letter;
  const char* lower;
  const char* title;
};

const Letter kDomainLetters[] = {{'b', "branch", "Branch"}, {'c', "client", "Client"},
                                 {'d', "depot", "Depot"},   {'l', "label", "Label"},
                                 {'s', "stream", "Stream"}, {'t', "typemap", "Typemap"}};
const Letter kSpecLetters[] = {
    {'C', "change", "Change"},   {'S', "server", "Server"}, {'T', "triggers", "Triggers"},
    {'b', "branch", "Branch"},   {'c', "client", "Client"}, {'d', "depot", "Depot"},
    {'e', "jobspec", "Jobspec"}, {'g', "group", "Group"},   {'j', "job", "Job"},
    {'l', "label", "Label"},     {'p', "protect", "Protect"}, {'s', "stream", "Stream"},
    {'t', "typemap", "Typemap"}, {'u', "user", "User"}};

template <int N>
const StrPtr& LetterWord(const Letter (&table)[N], char c, bool title) {
  for (const Letter& l : table)
    if (l.letter == c) return DmtStrRef(title ? l.title : l.lower);
  return DmtStrRef("");
}

// 0 and 3 are "n/a", 2 is "false" (-1), 1 is "true".
int Reduce(int firmer) {
  switch (firmer) {
    case 0:
    case 3: return 0;
    case 2: return -1;
    default: return firmer;
  }
}

}  // namespace

int DmtScanWord(const StrPtr& text, const char* const* table, const char* typeName, Error* e) {
  for (int i = 0; table[i]; ++i)
    if (text.Same(table[i])) return i;
  e->Set(MsgDm::InvalidType) << typeName << text;
  return 0;
}

const StrPtr& DmtFmtUserLevel(const int* v) { return Word(kUserLevels, *v, "invalid"); }
const StrPtr& DmtFmtTrigger(const int* v) { return Word(kTriggers, *v, "invalid"); }
const StrPtr& DmtFmtStreamPathType(const int* v) { return Word(kStreamPathTypes, *v, "?"); }
const StrPtr& DmtFmtStreamType(const int* v) { return Word(kStreamTypes, *v, "invalid"); }
const StrPtr& DmtFmtFirmerThanParent(const int* v) { return Word(kFirmer, *v, "UNKNOWN"); }
const StrPtr& DmtFmtTraitKind(const int* v) { return Word(kTraitKinds, *v, "invalid"); }
const StrPtr& DmtFmtChangeType(const int* v) { return Word(kChangeTypes, *v, "invalid"); }
const StrPtr& DmtFmtServerType(const int* v) { return Word(kServerTypes, *v, "invalid"); }

const StrPtr& DmtFmtRunState(const int* v) {
  return DmtStrRef(*v == 0 ? "R" : *v == 2 ? "P" : "T");
}

const StrPtr& DmtFmtResolveType(const int* v) { return Word(kResolveTypes, *v, "invalid"); }
const StrPtr& DmtFmtMapFlag(const int* v) { return Word(kMapFlags, *v, "?"); }
const StrPtr& DmtFmtDepotType(const int* v) { return Word(kDepotTypes, *v, "invalid"); }

const StrPtr& DmtFmtStatusFull(const char* v) { return Word(kStatusFull, Byte(v), "invalid"); }
const StrPtr& DmtFmtStatus(const char* v) { return Word(kStatusClient, Byte(v), "invalid"); }
const StrPtr& DmtFmtStatusType(const char* v) { return Word(kStatusType, Byte(v), "invalid"); }
const StrPtr& DmtFmtReviewType(const char* v) { return Word(kReviewTypes, Byte(v), "invalid"); }
const StrPtr& DmtFmtJobStatus(const char* v) { return Word(kJobStatus, Byte(v), "invalid"); }

const StrPtr& DmtFmtAction(int action, int level) {
  if (level <= 0 && action == 7) return DmtStrRef("delete");
  if (level <= 0 && action == 8) return DmtStrRef("add");
  if (level < 2 && action == 9) return DmtStrRef("purge");
  return Word(kActions, action, "invalid");
}

const StrPtr& DmtFmtAction(const char* action, int level) {
  return DmtFmtAction(Byte(action), level);
}

const StrPtr& DmtFmtIntegHow(int how, int showMoves) {
  if (!showMoves && how == 14) return DmtStrRef("add from");
  if (!showMoves && how == 15) return DmtStrRef("add into");
  return Word(kIntegHow, how, "invalid");
}

const StrPtr& DmtFmtIntegHow(const char* how, int showMoves) {
  return DmtFmtIntegHow(Byte(how), showMoves);
}

void DmtScanUserLevel(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kUserLevels, "user type", e);
}

void DmtScanTrigger(int& out, const StrPtr& text, Error* e) {
  Error full;
  out = DmtScanWord(text, kTriggers, "trigger", &full);
  if (full.Test()) out = DmtScanWord(text, kTriggersShort, "trigger", e);
}

void DmtScanStreamPathType(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kStreamPathTypes, "stream path", e);
}

void DmtScanStreamType(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kStreamTypes, "stream type", e);
}

void DmtScanStatusLow(int& status, const StrPtr& text, Error* e) {
  status = (status & 0xfc) | DmtScanWord(text, kStatusFull, "status", e);
}

void DmtScanStatus(int& status, const StrPtr& text, Error* e) {
  status |= DmtScanWord(text, kStatusFull, "status", e);
}

void DmtScanChangeType(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kChangeTypes, "change type", e);
}

void DmtScanServerType(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kServerTypes, "server type", e);
}

void DmtScanReviewType(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kReviewTypes, "review type", e);
}

void DmtScanMapFlagWord(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kMapFlags, "flag", e);
}

void DmtScanDepotType(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kDepotTypes, "depot type", e);
}

void DmtScanAction(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kActions, "action", e);
}

void DmtScanHow(int& out, const StrPtr& text, Error* e) {
  out = DmtScanWord(text, kHowWords, "how", e);
}

void DmtScanMapFlag(int& flag, StrPtr& line) {
  flag = 0;
  if (line.Length() > 0 && line[0] == '+')
    flag = 2;
  else if (line.Length() > 0 && line[0] == '-')
    flag = 1;
  if (flag) line.Set(line.Text() + 1, line.Length() - 1);
}

const StrPtr& DmtFmtPerm(const char* perm) {
  int mask = Byte(perm);
  if (mask)
    for (const PermWord& p : kPerms)
      if (p.mask == mask && p.mask) return DmtStrRef(p.name);
  return DmtStrRef("none");
}

void DmtScanPerm(int& out, const StrPtr& text, Error* e) {
  for (const PermWord& p : kPerms) {
    if (text.Same(p.name)) {
      out = p.mask;
      return;
    }
  }
  out = 0;
  e->Set(MsgDm::InvalidType) << "permission" << text;
}

void DmtFmtOptions(char* out, const DmtOption* table, unsigned w) {
  char* p = out;
  char* end = out + kDmtCharBufSize - 1;
  for (const DmtOption* o = table; o->name; ++o) {
    if ((w & o->mask) != o->value) continue;
    int n = static_cast<int>(std::strlen(o->name));
    if ((p != out) + n > end - p) break;
    if (p != out) *p++ = ' ';
    std::memcpy(p, o->name, n);
    p += n;
  }
  *p = 0;
}

unsigned DmtScanOptions(const StrPtr& text, const DmtOption* table, const char* field, Error* e) {
  const int kMaxWords = 10;
  StrBuf tmp, whole(text);
  char* words[kMaxWords];
  int n = StrOps::Words(tmp, whole.Text(), words, kMaxWords);
  unsigned result = 0;
  for (int i = n - 1; i >= 0; --i) {
    const DmtOption* o = table;
    while (o->name && std::strcmp(o->name, words[i])) ++o;
    if (!o->name) {
      e->Set(MsgDm::BadOption) << words[i] << field;
      return result;
    }
    result = (result & ~static_cast<unsigned>(o->mask)) | o->value;
  }
  return result;
}

const StrPtr& DmtFmtStreamOptions(const unsigned* w) { return Options(kStreamOptions, *w); }

void DmtScanStreamOptions(unsigned& w, const StrPtr& text, Error* e) {
  w = DmtScanOptions(text, kStreamOptions, "stream", e);
}

const StrPtr& DmtFmtDomainOpts(const unsigned* w, char type) {
  switch (type) {
    case 'c': return Options(kClientOptions, *w | kLineEndBits);
    case 'b':
    case 'l': return Options(kLockOptions, *w);
    default: return DmtStrRef("");
  }
}

void DmtScanDomainOpts(unsigned& w, const StrPtr& text, char type, Error* e) {
  switch (type) {
    case 'c':
      w = (w & (kLineEndBits | kSubmitBits)) | DmtScanOptions(text, kClientOptions, "client", e);
      break;
    case 'b': w = DmtScanOptions(text, kLockOptions, "branch", e); break;
    case 'l': w = DmtScanOptions(text, kLockOptions, "label", e); break;
    default: w = 0; break;
  }
}

const StrPtr& DmtFmtSubmitOptions(const unsigned* w) {
  return Options(kSubmitOptions, *w | kLineEndBits);
}

void DmtScanSubmitOptions(unsigned& w, const StrPtr& text, Error* e) {
  unsigned r = DmtScanOptions(text, kSubmitOptions, "client", e);
  w = (w & ~kSubmitBits) | r;
}

const StrPtr& DmtFmtLineEnd(const unsigned* w) { return Options(kLineEnds, *w); }

void DmtScanLineEnd(unsigned& w, const StrPtr& text, Error* e) {
  unsigned r = DmtScanOptions(text, kLineEnds, "lineend", e);
  w = (w & ~kLineEndBits) | r;
}

const StrPtr& DmtFmtPartition(const int* w) {
  return Options(kPartitions, static_cast<unsigned>(*w));
}

void DmtScanPartition(int& w, const StrPtr& text, Error* e) {
  w = static_cast<int>(DmtScanOptions(text, kPartitions, "partition", e));
}

const StrPtr& DmtFmtFlowsToParent(const unsigned* w) { return DmtStrRef(*w & 4 ? "true" : "false"); }

const StrPtr& DmtFmtFlowsFromParent(const unsigned* w) {
  return DmtStrRef(*w & 8 ? "true" : "false");
}

const StrPtr& DmtFmtDomainType(const char* type) { return LetterWord(kDomainLetters, *type, false); }

const StrPtr& DmtFmtDomainTypeTitle(const char* type) {
  return LetterWord(kDomainLetters, *type, true);
}

char DmtNormDomainType(char type) { return std::strchr("bdlst", type) && type ? type : 'c'; }

const StrPtr& DmtFmtSpecType(char type) { return LetterWord(kSpecLetters, type, false); }
const StrPtr& DmtFmtSpecTypeTitle(char type) { return LetterWord(kSpecLetters, type, true); }

void DmtSetStreamFlowLevel(unsigned& options, int level) {
  options &= ~12u;
  if (level == 1) options |= 4;
  if (level == 2) options |= 12;
}

int DmtStreamFlowAllowed(const int* firmer, int other, int direction) {
  int mine = Reduce(*firmer);
  int theirs = Reduce(other);
  bool known = theirs == -1 || theirs == 0 || theirs == 1;
  if (direction == 0) return mine == 1 && known;
  if (direction == 1) return mine == -1 && known;
  return 0;
}

int DmtStreamFlowDenied(const int* firmer, int other, int direction) {
  return !DmtStreamFlowAllowed(firmer, other, direction);
}
