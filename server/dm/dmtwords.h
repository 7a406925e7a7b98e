// Words of the enumerated values the tables keep as small codes (user and
// trigger types, stream and depot types, change states, actions, integration
// kinds, protection levels ...) and of the option words of clients,
// branches, labels and streams. Formatters give a fallback word for a code
// outside their table; scanners add one message to the Error they get.
// Results live in the pools of dmtpool.h: single-threaded.

#ifndef QX_SERVER_DM_DMTWORDS_H
#define QX_SERVER_DM_DMTWORDS_H

#include "support/strbuf.h"

class Error;

// Trigger types: each is the position of its name among the trigger words.
enum TriggerType : int {
  kTriggerChangeSubmit = 0,
  kTriggerChangeContent = 1,
  kTriggerChangeCommit = 2,
  kTriggerFormIn = 3,
  kTriggerFormOut = 4,
  kTriggerFormSave = 5,
  kTriggerFormDelete = 6,
  kTriggerFormCommit = 7,
  kTriggerAuthCheck = 8,
  kTriggerAuthCheckSso = 9,
  kTriggerAuthSet = 10,
  kTriggerFixAdd = 11,
  kTriggerFixDelete = 12,
  kTriggerArchive = 13,
  kTriggerShelveSubmit = 14,
  kTriggerShelveCommit = 15,
  kTriggerShelveDelete = 16,
  kTriggerServiceCheck = 17,
};

// The index of the first word of a null-ended table equal to text; 0 and
// "Invalid %type% '%arg%'." when none is.
int DmtScanWord(const StrPtr& text, const char* const* table, const char* typeName, Error* e);

// Codes kept in 32-bit columns.
const StrPtr& DmtFmtUserLevel(const int* v);
const StrPtr& DmtFmtTrigger(const int* v);
const StrPtr& DmtFmtStreamPathType(const int* v);
const StrPtr& DmtFmtStreamType(const int* v);
const StrPtr& DmtFmtFirmerThanParent(const int* v);
const StrPtr& DmtFmtTraitKind(const int* v);
const StrPtr& DmtFmtChangeType(const int* v);
const StrPtr& DmtFmtServerType(const int* v);
const StrPtr& DmtFmtRunState(const int* v);
const StrPtr& DmtFmtResolveType(const int* v);
const StrPtr& DmtFmtMapFlag(const int* v);
const StrPtr& DmtFmtDepotType(const int* v);

// Codes kept in byte columns.
const StrPtr& DmtFmtStatusFull(const char* v);
const StrPtr& DmtFmtStatus(const char* v);
const StrPtr& DmtFmtStatusType(const char* v);
const StrPtr& DmtFmtReviewType(const char* v);
const StrPtr& DmtFmtJobStatus(const char* v);
// Below level 1 the move actions show as "delete" and "add", below level 2
// "archive" shows as "purge"; level 9 shows every word.
const StrPtr& DmtFmtAction(const char* action, int level);
const StrPtr& DmtFmtAction(int action, int level);
// Without showMoves the move kinds show as "add from" and "add into".
const StrPtr& DmtFmtIntegHow(const char* how, int showMoves);
const StrPtr& DmtFmtIntegHow(int how, int showMoves);

void DmtScanUserLevel(int& out, const StrPtr& text, Error* e);
// Full words, then the short ones ("submit", "in" ...).
void DmtScanTrigger(int& out, const StrPtr& text, Error* e);
void DmtScanStreamPathType(int& out, const StrPtr& text, Error* e);
void DmtScanStreamType(int& out, const StrPtr& text, Error* e);
// The change state into the status byte's low bits, or or-ed into it.
void DmtScanStatusLow(int& status, const StrPtr& text, Error* e);
void DmtScanStatus(int& status, const StrPtr& text, Error* e);
void DmtScanChangeType(int& out, const StrPtr& text, Error* e);
void DmtScanServerType(int& out, const StrPtr& text, Error* e);
void DmtScanReviewType(int& out, const StrPtr& text, Error* e);
void DmtScanMapFlagWord(int& out, const StrPtr& text, Error* e);
void DmtScanDepotType(int& out, const StrPtr& text, Error* e);
void DmtScanAction(int& out, const StrPtr& text, Error* e);
// Resolve words, indexed like the integration kinds.
void DmtScanHow(int& out, const StrPtr& text, Error* e);

// A view line's "+" or "-" prefix: the flag, and the line without it.
void DmtScanMapFlag(int& flag, StrPtr& line);

// Protection levels: byte masks.
const StrPtr& DmtFmtPerm(const char* perm);
void DmtScanPerm(int& out, const StrPtr& text, Error* e);

// An option word w has an entry when (w & mask) == value.
struct DmtOption {
  const char* name;  // null ends a table
  unsigned short mask;
  unsigned short value;
};

// The names of every entry w has, blank-separated, into out (a character
// buffer of the pool).
void DmtFmtOptions(char* out, const DmtOption* table, unsigned w);
// Words applied from the last to the first, so an earlier word wins.
unsigned DmtScanOptions(const StrPtr& text, const DmtOption* table, const char* field, Error* e);

const StrPtr& DmtFmtStreamOptions(const unsigned* w);
void DmtScanStreamOptions(unsigned& w, const StrPtr& text, Error* e);
// Types 'c' (client), 'b' (branch) and 'l' (label).
const StrPtr& DmtFmtDomainOpts(const unsigned* w, char type);
void DmtScanDomainOpts(unsigned& w, const StrPtr& text, char type, Error* e);
const StrPtr& DmtFmtSubmitOptions(const unsigned* w);
void DmtScanSubmitOptions(unsigned& w, const StrPtr& text, Error* e);
const StrPtr& DmtFmtLineEnd(const unsigned* w);
void DmtScanLineEnd(unsigned& w, const StrPtr& text, Error* e);
const StrPtr& DmtFmtPartition(const int* w);
void DmtScanPartition(int& w, const StrPtr& text, Error* e);
const StrPtr& DmtFmtFlowsToParent(const unsigned* w);
const StrPtr& DmtFmtFlowsFromParent(const unsigned* w);

// Domain letters: b branch, c client, d depot, l label, s stream, t typemap.
const StrPtr& DmtFmtDomainType(const char* type);
const StrPtr& DmtFmtDomainTypeTitle(const char* type);
char DmtNormDomainType(char type);
// Spec-depot letters, a wider set.
const StrPtr& DmtFmtSpecType(char type);
const StrPtr& DmtFmtSpecTypeTitle(char type);

// Stream flow options and the firmer-than-parent rule.
void DmtSetStreamFlowLevel(unsigned& options, int level);
int DmtStreamFlowAllowed(const int* firmer, int other, int direction);
int DmtStreamFlowDenied(const int* firmer, int other, int direction);

#endif
