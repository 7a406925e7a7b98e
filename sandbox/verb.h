// API::Verb: the client commands the broker treats specially, named by the
// command word or by its RPC function ("user-integ"); both "integ" and
// "integrate" name VerbInteg, whose word is "integrate". One process-wide
// table, filled at its first use.

#ifndef QX_SANDBOX_VERB_H
#define QX_SANDBOX_VERB_H

#include <string>

#include "sandbox/stringtable.h"

namespace API {

enum Verb {
  VerbNone = 0,
  VerbAdd = 1,
  VerbCopy = 2,
  VerbDelete = 3,
  VerbEdit = 4,
  VerbFlush = 5,
  VerbInteg = 6,
  VerbMerge = 7,
  VerbMove = 8,
  VerbOpen = 9,
  VerbPopulate = 10,
  VerbRefresh = 11,
  VerbRename = 12,
  VerbRevert = 13,
  VerbShelve = 14,
  VerbSubmit = 15,
  VerbSync = 16,
  // The local server's change and shelve triggers calling back.
  VerbTriggerChangeSubmit = 17,
  VerbTriggerChangeContent = 18,
  VerbTriggerChangeCommit = 19,
  VerbTriggerShelveSubmit = 20,
  VerbTriggerShelveCommit = 21,
  VerbTriggerShelveDelete = 22,
  VerbUpdate = 23
};

class VerbStringTable : public StringTableT<Verb> {
 public:
  void init() override;
};

// "" for VerbNone and for values outside the table.
std::string VerbToString(Verb verb);
// The word after a "user-" prefix (exact case), else the whole name.
Verb VerbFromCommand(const std::string& command);
bool IsTriggerVerb(Verb verb);

}  // namespace API

#endif
