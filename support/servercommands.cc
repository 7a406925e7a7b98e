/*
 * Maps a command name, as typed or under an alias, to a canonical name and a string of flag
 * letters. Both lookups rest on one constant table that ends in a row of null pointers: the first
 * scans it for an exact name and returns the row, and the second calls the first and reduces the
 * row to its flag string. Nothing here parses the flag strings or changes the table, so the
 * lookups keep no state between calls.
 */
#include "support/servercommands.h"

#include <string.h>

namespace {

// The strings several names share: one handler parses them all alike.
const char kOpen[] = "c:dfIknt:v";
// Used by five rows: flush, get, refresh, sync and update. Only get is an alias of sync; the
// others keep their own second name, so a letter added here reaches four distinct commands.
const char kSync[] = "fLkm#npqs";
const char kFiles[] = "aAem#qo:";
const char kSizes[] = "ab#m#sSz";
const char kClients[] = "m#u:e:E:S:t";
// Differs from kClients only in lacking "S:", so the two can't be merged without changing what
// branches or labels list.
const char kBranchesLabels[] = "m#u:e:E:t";
const char kResolve[] = "A:a.bc:d:efNnotv";
// Shared by labelsync and tag, which remain separate commands in the table although their flags
// are the same.
const char kLabelsync[] = "adl:nsq";
const char kAttribute[] = "efin:pv:";
const char kChange[] = "diofsut:O";
const char kChanges[] = "c:itlLfm#s:u:";
const char kClient[] = "c:dfiosS:t:";
const char kIntegrate[] = "123b:dc:C:D:fhiIm#noP:rR:s:S:tvZ#";
const char kIntegrated[] = "b:r";
const char kInterchanges[] = "b:C:Fnl23ftP:s:rS:";
const char kMove[] = "c:fknt:";
const char kPasswd[] = "O:P:";
// Serves both as the flags of rows that list none and as the fallback ServerCommandFlags returns,
// so an empty result does not tell which of the two applied.
const char kNone[] = "";

}  // namespace

// Each row holds the name looked up, the canonical name and the flags. An alias names its target
// directly and carries the same flags: "du" gives "sizes" with kSizes, just as the "sizes" row
// does, so one lookup is enough. Two-word names such as "admin dump" are rows of their own, with
// exactly one space. Null flags differ from kNone only for callers that read the row itself. The
// all-null last row ends the search, so new rows must go before it.
const ServerCommand kServerCommands[] = {
    {"add", "add", kOpen},
    {"admin", "admin", kNone},
    {"admin checkpoint", "admin checkpoint", "b#zZ"},
    {"admin dbstat", "admin dbstat", nullptr},
    {"admin dump", "admin dump", kNone},
    {"admin import", "admin import", "lb:"},
    {"admin journal", "admin journal", "b#fz"},
    {"admin lockstat", "admin lockstat", nullptr},
    {"admin logstat", "admin logstat", nullptr},
    {"admin restart", "admin restart", nullptr},
    {"admin stop", "admin stop", nullptr},
    {"admin updatespecdepot", "admin updatespecdepot", "as:"},
    {"annotate", "annotate", "acd:iIqt"},
    {"archive", "archive", "D:hnpqt"},
    {"attrib", "attribute", kAttribute},
    {"attribute", "attribute", kAttribute},
    {"branch", "branch", "diofF:P:S:"},
    {"branches", "branches", kBranchesLabels},
    {"change", "change", kChange},
    {"changelist", "change", kChange},
    {"changelists", "changes", kChanges},
    {"changes", "changes", kChanges},
    {"client", "client", kClient},
    {"clients", "clients", kClients},
    {"configure", "configure", kNone},
    {"copy", "copy", "b:c:d:Fm#nP:rs:S:v"},
    {"counter", "counter", "dfiu"},
    {"counters", "counters", "u"},
    {"cstat", "cstat", kNone},
    {"dbpack", "dbpack", "ac#l#"},
    {"dbschema", "dbschema", nullptr},
    {"dbstat", "dbstat", "ahs"},
    {"dbverify", "dbverify", "Ut:"},
    {"delete", "delete", kOpen},
    {"depot", "depot", "diof"},
    {"depots", "depots", kNone},
    {"describe", "describe", "sfd:SO"},
    {"df", "df", kNone},
    {"diff", "diff", "d:fm#s:t"},
    {"diff2", "diff2", "b:d:F:P:qS:tu"},
    {"dirs", "dirs", "CDHS:"},
    {"diskspace", "df", kNone},
    {"du", "sizes", kSizes},
    {"duplicate", "duplicate", "nq"},
    {"edit", "edit", kOpen},
    {"export", "export", "rfc:j:J:l#F:T:"},
    {"filelog", "filelog", "c:hi1lLtm#s"},
    {"files", "files", kFiles},
    {"fix", "fix", "c:ds:"},
    {"fixes", "fixes", "c:ij:m#"},
    {"flush", "flush", kSync},
    {"fstat", "fstat", "A:Cc:D:e:F:lm#HLO:PR:rS:T:sW"},
    {"get", "sync", kSync},
    {"got", "have", kNone},
    {"grep", "grep", "ainvlLtsA#B#C#FEGPe:"},
    {"group", "group", "dioaA"},
    {"groups", "groups", "gim#ouv"},
    {"have", "have", kNone},
    {"help", "help", kNone},
    {"ichanges", "interchanges", kInterchanges},
    {"index", "index", "a:d"},
    {"info", "info", "s"},
    {"integ", "integrate", kIntegrate},
    {"integed", "integrated", kIntegrated},
    {"integrate", "integrate", kIntegrate},
    {"integrated", "integrated", kIntegrated},
    {"interchanges", "interchanges", kInterchanges},
    {"istat", "istat", "acCfrs"},
    {"job", "job", "diof"},
    {"jobs", "jobs", "e:ilm#rRs:"},
    {"jobspec", "jobspec", "io"},
    {"journaldbchecksums", "journaldbchecksums", "t:"},
    {"label", "label", "dfiot:"},
    {"labels", "labels", kBranchesLabels},
    {"labelsync", "labelsync", kLabelsync},
    {"list", "list", "l:"},
    {"lock", "lock", "c:"},
    {"lockstat", "lockstat", nullptr},
    {"logappend", "logappend", "a"},
    {"logger", "logger", "c#t:"},
    {"login", "login", "ah:ps"},
    {"logout", "logout", "a"},
    {"logparse", "logparse", "eF:m#s#t:T:"},
    {"logrotate", "logrotate", "l:"},
    {"logschema", "logschema", "a"},
    {"logstat", "logstat", "l:"},
    {"logtail", "logtail", "b#l:m#s:"},
    {"merge", "merge", "b:c:Fm#nP:rs:S:"},
    {"monitor", "monitor", kNone},
    {"monitor clear", "monitor clear", kNone},
    {"monitor pause", "monitor pause", kNone},
    {"monitor resume", "monitor resume", kNone},
    {"monitor show", "monitor show", "ales:"},
    {"monitor terminate", "monitor terminate", kNone},
    {"move", "move", kMove},
    {"obliterate", "obliterate", "aAbhiIy"},
    {"open", "edit", kOpen},
    {"opened", "opened", "ac:C:m#u:"},
    {"passwd", "passwd", kPasswd},
    {"password", "passwd", kPasswd},
    {"ping", "ping", "c#fi#r#s#p#t#"},
    {"populate", "populate", "b:d:fm#nopP:rs:S:"},
    {"print", "print", kFiles},
    {"protect", "protect", "io"},
    {"protects", "protects", "ag:h:mT:u:"},
    {"pull", "pull", "df:F:i#b#I#jJ:lr:sT:u"},
    {"reconcile", "reconcile", "ac:deflnI"},
    {"refresh", "refresh", kSync},
    {"rename", "move", kMove},
    {"reopen", "reopen", "c:t:"},
    {"reresolve", "reresolve", kResolve},
    {"resolve", "resolve", kResolve},
    {"resolved", "resolved", "o"},
    {"restore", "restore", "D:n"},
    {"retype", "retype", "lnt:"},
    {"revert", "revert", "aknc:"},
    {"review", "review", "c:t:"},
    {"reviews", "reviews", "c:"},
    {"search", "search", kNone},
    {"server", "server", "dgio"},
    {"serverid", "serverid", kNone},
    {"servers", "servers", kNone},
    {"shelve", "shelve", "ic:dfr"},
    {"sizes", "sizes", kSizes},
    {"snap", "snap", "n"},
    {"spec", "spec", "iod"},
    {"status", "status", "Aac:defI"},
    {"stream", "stream", "dfioP:t:v"},
    {"streams", "streams", "F:m#T:"},
    {"submit", "submit", "ic:d:f:rts"},
    {"sync", "sync", kSync},
    {"tag", "tag", kLabelsync},
    {"tickets", "tickets", nullptr},
    {"trait", "attribute", kAttribute},
    {"triggers", "triggers", "io"},
    {"typemap", "typemap", "io"},
    {"unlock", "unlock", "fc:"},
    {"unshelve", "unshelve", "c:fns:"},
    {"update", "update", kSync},
    {"user", "user", "diof"},
    {"users", "users", "acrlm#"},
    {"verify", "verify", "b#m#qtuvXz"},
    {"where", "where", "T:"},
    {"workspace", "client", kClient},
    {"workspaces", "clients", kClients},
    {nullptr, nullptr, nullptr},
};

// Returns a pointer into the constant table, which the caller must not free, or null when nothing
// matches.
const ServerCommand* FindServerCommand(const char* name) {
  // strcmp must not be given a null pointer, so a null name is answered as an unknown one.
  if (!name) return nullptr;
  // Compares whole names with letter case significant: "admin dump" passes over the "admin" row
  // and stops at its own, while "Sync" finds nothing. The scan is linear, so it doesn't depend on
  // the rows being sorted; if a name appeared twice, the earlier row would win.
  for (const ServerCommand* c = kServerCommands; c->name; ++c)
    if (!strcmp(c->name, name)) return c;
  return nullptr;
}

// Never returns null, so the result can be read as a string without a check. The pointer refers to
// static data and stays valid for the life of the program.
const char* ServerCommandFlags(const char* name) {
  const ServerCommand* c = FindServerCommand(name);
  // Three cases give the empty string: an unknown or null name, a row with null flags such as
  // "tickets", and a row with kNone such as "have". A caller that must tell them apart needs
  // FindServerCommand.
  return c && c->flags ? c->flags : kNone;
}
