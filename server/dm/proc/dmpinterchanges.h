// DmpInterchanges: the changes whose revisions are not yet integrated from
// a source into a target. The same mapping and history stages as integrate
// leave the ranges of source revisions still to integrate; their
// revisions, ordered by change, give one row per change with the
// revisions still outstanding in it. Reads only, under one lock set that
// is gone before the constructor returns. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPINTERCHANGES_H
#define QX_SERVER_DM_PROC_DMPINTERCHANGES_H

#include <vector>

#include "server/dm/dmrows.h"

class DmContext;
class DmFileMapper;
class Error;

struct DmpInterchangesArgs {
  const StrPtr* branch = nullptr;
  const StrPtr* stream = nullptr;
  const StrPtr* parent = nullptr;
  int forward = 1;
  int reverse = 0;
  int listFiles = 0;
  int showTime = 0;
  int changeLimit = 0;
  int engine3 = 0;
  int copyDirection = 0;
};

struct DmpInterchangesRow {
  DmrChange change;
  int first = 0;  // the change's revisions in the revision list
  int end = 0;
};

class DmpInterchanges {
 public:
  DmpInterchanges(const DmpInterchangesArgs& args, DmFileMapper* argsMapper,
                  DmFileMapper* sourceMapper, DmFileMapper* targetMapper, Error* e);

  const DmpInterchangesRow* Next();
  const DmrRev& Revision(int index) const { return revisions[static_cast<size_t>(index)]; }
  // The change's description, in full from db.desc with longDesc.
  StrBuf Description(const DmpInterchangesRow& row, int longDesc);
  void FormatRow(const DmpInterchangesRow& row, int longDesc, Error* e);
  void FormatRevision(int index, int actionLevel, Error* e) const;
  void EmptyResult(const StrPtr* from, const StrPtr* to, Error* e);
  int Count() const { return static_cast<int>(changes.size()); }

 private:
  DmpInterchangesArgs a;
  DmContext* dm;
  std::vector<DmrRev> revisions;
  std::vector<DmpInterchangesRow> changes;
  size_t cursor;
  const struct ErrorId* emptyReason;
};

#endif
