// The integration engine's shared definitions: the candidate rows that its
// pipe stages pass along, the how codes of integration records with their
// mirrors and classes, the overlap of two revision ranges, the how code of a
// chain of integrations, the bridge over a vanishing middle file, the extra
// resolves of a pending resolve, and DmIntegHistory, the probes and layout
// checks both history stages share. The engine lives below the procedures
// (server/dm/proc) that put its stages into their chains: it reads tables
// through their lock sets and writes none. One thread per chain.

#ifndef QX_SERVER_DM_PROC_INTEG_DMINTEG_H
#define QX_SERVER_DM_PROC_INTEG_DMINTEG_H

#include "server/db/dbkeymatch.h"
#include "server/db/dbpipe.h"
#include "server/dm/dmrows.h"

class MapTable;
struct ErrorId;

// The candidate row of the source stages ("DmpBranchOut"): the pending
// resolve it may become, the source revision it starts from, and where a
// merge without a base would start (0 when the source and target share
// history).
struct DmpBranchOut {
  DmrResolve res;
  DmrRev rev;
  int baselessRev = 0;
  unsigned char baselessAction = 0;
};

// The candidate of integrate after its mapping and access stages
// ("DmpIntegDebit"): the target's client path and the path the target was
// moved from.
struct DmpIntegDebit {
  DmpBranchOut row;
  StrBuf RScfile;
  StrBuf RSmfile;
};

// How codes of integration records run from 0 to 19 (20 marks a resolve
// not yet taken).
constexpr int kDmIntegHows = 20;
// The neutral how code when codes are combined: no credit.
constexpr int kDmIntegNoCredit = 10;

// The code stored on the other file of the same integration.
int DmIntegMirror(int how);
// The class the combination table is indexed by (1 to 6).
int DmIntegHowClass(int how);
// Whether the file holding the record gave its content to the other one.
bool DmIntegIsInto(int how);

// The overlap class (0 to 7) of an earlier record's range of the other file
// (qs, qe) with a later record's range of its own file (rs, re); 0 when the
// ranges do not meet.
int DmIntegOverlap(int qs, int qe, int rs, int re);

// The how code of a chain: first the chain so far, second the link added
// at its far end, overlap the class of the chain's last record with it.
// Forward applies to codes as stored, reverse to their mirrors.
int DmIntegCombineHow(int first, int second, int overlap);
int DmIntegCombineHowReverse(int first, int second, int overlap);

// r and l are stored on one file X; r links X with T, l links X with S.
// When they meet, forward is a record on T linking it with S directly and
// reverse its mirror.
bool DmIntegBridge(const DmrInteged& r, const DmrInteged& l, DmrInteged& forward,
                   DmrInteged& reverse);

// Marks the attribute and file type resolves a pending resolve needs, or
// gives the opened file the source's type when the two cannot be merged.
void DmIntegExtraResolves(DmrResolve& resolveRow, DmrWorking& workingRow, const DmrRev& sourceRev);

// The layouts of the candidate rows, built once from the table catalogue.
const DbRecord* DmIntegBranchLayout();

// Whether "dmc" tracing is at least the level.
bool DmIntegTrace(int level);

// The probes, restrictions and layout checks of a history stage over its
// candidate input, and the empty reason it reports.
class DmIntegHistory : public DbPipeThru {
 public:
  // Probe kinds.
  enum { IntegedTarget, IntegedPair, Resolves };

  // integedPipe and resolvePipe may be null; both are owned.
  DmIntegHistory(DbPipe* in, DbPipe* integedPipe, DbPipe* resolvePipe, int changeLimit);
  ~DmIntegHistory() override;
  int PreFill(Error* e) override;

  bool Has(int kind) const;
  // Starts reading the rows of one kind stored on tfile (and, for the pair,
  // linking it with ffile); both names are copied. Pairs probed in key
  // order are read in one forward scan: no descent of the table a pair.
  void Probe(int kind, const StrPtr& tfile, const StrPtr& ffile);
  // The next row, a pending resolve read as an integration record: files,
  // ranges and how (its change is not set).
  int Next(int kind, DmrInteged& out, Error* e);

  // The candidate layout's parts: the source revision (null for a bare
  // resolve row) and the client and moved-from paths (null unless both
  // history inputs are given).
  DmpBranchOut* Branch(char* row) const;
  DmpIntegDebit* Debit(char* row) const;
  static DmrResolve* Res(char* row) { return reinterpret_cast<DmrResolve*>(row); }

  // Pending resolves were found for a target: the empty result now says so.
  void FoundPending();
  int FetchInput(char* row, Error* e) { return input->Fetch(row, e); }

 protected:
  // Rows below the next pair's key the scan reads past before it
  // positions instead.
  static constexpr int kPairSkip = 4;
  int NextPair(DmrInteged& out, Error* e);

  DbPipe* probes[3];
  DbPipe* share;
  int changeLimit;
  // The pair's scan: pairKey the pair last probed; ahead the row the scan
  // read past it (pairState 1), the scan to read on (2) or at its end (3),
  // or the cursor moved elsewhere (0); pairSkip the rows below the key the
  // scan may still pass before it positions instead.
  DbKeyMatch pairMatch;
  DmrInteged pairKey;
  DmrInteged ahead;
  int pairState;
  int pairSkip;
  int pairPositioned;
  int hasIntegs;
  int hasResolves;
  int layoutKind;  // 0 resolve, 1 branch, 2 debit
  DmrInteged integProbe;
  DmrInteged changeProbe;
  DmrResolve resolveProbe;
  DmrResolve resolveRow;
};

#endif
