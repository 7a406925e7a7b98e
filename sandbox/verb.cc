/*
 * Maps command words to Verb values and back through one table, which init fills and both lookups
 * share. A command may come as the plain word or with "user-" before it, while the words of the
 * trigger callbacks begin with the prefix from Const.
 */
#include "sandbox/verb.h"

#include "sandbox/const.h"
#include "sandbox/strops.h"

namespace API {

namespace {

VerbStringTable verbs;

}  // namespace

void VerbStringTable::init() {
  const std::string& trigger = Const::Trigger::CommandPrefix;
  SetDefaultValue(VerbNone);
  const struct {
    Verb verb;
    std::string word;
  } words[] = {
      {VerbAdd, "add"},
      {VerbCopy, "copy"},
      {VerbDelete, "delete"},
      {VerbEdit, "edit"},
      {VerbFlush, "flush"},
      {VerbInteg, "integ"},
      {VerbInteg, "integrate"},
      {VerbMerge, "merge"},
      {VerbMove, "move"},
      {VerbOpen, "open"},
      {VerbPopulate, "populate"},
      {VerbRefresh, "refresh"},
      {VerbRename, "rename"},
      {VerbRevert, "revert"},
      {VerbShelve, "shelve"},
      {VerbSubmit, "submit"},
      {VerbSync, "sync"},
      {VerbTriggerChangeSubmit, trigger + "change-submit"},
      {VerbTriggerChangeContent, trigger + Const::Trigger::ChangeContent},
      {VerbTriggerChangeCommit, trigger + Const::Trigger::ChangeCommit},
      {VerbTriggerShelveSubmit, trigger + Const::Trigger::ShelveSubmit},
      {VerbTriggerShelveCommit, trigger + "shelve-commit"},
      {VerbTriggerShelveDelete, trigger + "shelve-delete"},
      {VerbUpdate, "update"},
  };
  // VerbInteg is put twice, so that "integ" and "integrate" both lead to it.
  for (const auto& w : words) Put(w.verb, w.word);
}

std::string VerbToString(Verb verb) { return verbs.ToString(verb); }

Verb VerbFromCommand(const std::string& command) {
  static const std::string kUserPrefix = "user-";
  // Taken off once and only at the front: "user-sync" is looked up as "sync".
  const std::string word =
      StrOps::StartsWith(command, kUserPrefix) ? command.substr(kUserPrefix.size()) : command;
  return static_cast<Verb>(verbs.FromString(word));
}

// Holds only while the trigger verbs are numbered together, 17 to 22; a new one has to go inside
// that range.
bool IsTriggerVerb(Verb verb) { return verb >= VerbTriggerChangeSubmit && verb <= VerbTriggerShelveDelete; }

}  // namespace API
