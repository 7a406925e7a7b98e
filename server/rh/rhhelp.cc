// "user-help": the help texts of the message catalogue, one per topic word.

#include <string.h>

#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/version.h"

namespace {

// Answers each word of a help request with one text of the message catalogue. userHelp tries three
// sources in a fixed order: the general text for an empty word, the environment text for the name
// of a known variable, then the table of topics, whose entries pair a word with the message to
// send. A word found in none of them gets a message that names it, and the loop moves on to the
// next.
struct HelpTopic {
  // Null only in the closing entry, which is what ends the search. New topics go above that entry,
  // or they are never found.
  const char* word;
  // A pointer to the catalogue's entry, so words can share a text without copying it: "sync",
  // "flush" and "update" all lead to HelpSync.
  const ErrorId* text;
};

// Searched in order, by exact word; several words share a text.
const HelpTopic kTopics[] = {
    {"add", &MsgServer::HelpAdd},
    {"admin", &MsgServer::HelpAdmin},
    {"administration", &MsgServer::HelpAdministration},
    {"annotate", &MsgServer::HelpAnnotate},
    {"archive", &MsgServer::HelpArchive},
    {"attribute", &MsgServer::HelpAttribute},
    {"branch", &MsgServer::HelpBranch},
    {"branches", &MsgServer::HelpBranches},
    {"broker", &MsgServer::HelpBroker},
    {"browse", &MsgServer::HelpBrowse},
    {"change", &MsgServer::HelpChange},
    {"changes", &MsgServer::HelpChanges},
    {"changelist", &MsgServer::HelpChange},
    {"changelists", &MsgServer::HelpChanges},
    {"charset", &MsgServer::HelpCharset},
    {"client", &MsgServer::HelpClient},
    {"clients", &MsgServer::HelpClients},
    {"commands", &MsgServer::HelpCommands},
    {"configurables", &MsgServer::HelpConfigurables},
    {"configure", &MsgServer::HelpConfigure},
    {"copy", &MsgServer::HelpCopy},
    {"counter", &MsgServer::HelpCounter},
    {"counters", &MsgServer::HelpCounters},
    {"commandments", &MsgServer::HelpCommandments},
    {"credits", &MsgServer::HelpCredits},
    {"cstat", &MsgServer::HelpCstat},
    {"dbpack", &MsgServer::HelpDbpack},
    {"dbschema", &MsgServer::HelpDbschema},
    {"dbstat", &MsgServer::HelpDbstat},
    {"dbverify", &MsgServer::HelpDbverify},
    {"delete", &MsgServer::HelpDelete},
    {"depot", &MsgServer::HelpDepot},
    {"depots", &MsgServer::HelpDepots},
    {"describe", &MsgServer::HelpDescribe},
    {"diff", &MsgServer::HelpDiff},
    {"diff2", &MsgServer::HelpDiff2},
    {"dirs", &MsgServer::HelpDirs},
    {"diskspace", &MsgServer::HelpDiskspace},
    {"duplicate", &MsgServer::HelpDuplicate},
    {"edit", &MsgServer::HelpEdit},
    {"env", &MsgServer::HelpEnvironment},
    {"environment", &MsgServer::HelpEnvironment},
    {"export", &MsgServer::HelpExport},
    {"filelog", &MsgServer::HelpFilelog},
    {"files", &MsgServer::HelpFiles},
    {"filetypes", &MsgServer::HelpFiletypes},
    {"fix", &MsgServer::HelpFix},
    {"fixes", &MsgServer::HelpFixes},
    {"flags", &MsgServer::HelpUsage},
    {"flush", &MsgServer::HelpSync},
    {"fstat", &MsgServer::HelpFstat},
    {"grep", &MsgServer::HelpGrep},
    {"group", &MsgServer::HelpGroup},
    {"groups", &MsgServer::HelpGroups},
    {"have", &MsgServer::HelpHave},
    {"help", &MsgServer::HelpHelp},
    {"index", &MsgServer::HelpIndex},
    {"info", &MsgServer::HelpInfo},
    {"istat", &MsgServer::HelpIstat},
    {"integ", &MsgServer::HelpIntegrate},
    {"integed", &MsgServer::HelpIntegrated},
    {"integrate", &MsgServer::HelpIntegrate},
    {"integrated", &MsgServer::HelpIntegrated},
    {"interchanges", &MsgServer::HelpInterchanges},
    {"job", &MsgServer::HelpJob},
    {"jobs", &MsgServer::HelpJobs},
    {"jobspec", &MsgServer::HelpJobspec},
    {"jobview", &MsgServer::HelpJobview},
    {"journaldbchecksums", &MsgServer::HelpJournaldbchecksums},
    {"label", &MsgServer::HelpLabel},
    {"labels", &MsgServer::HelpLabels},
    {"labelsync", &MsgServer::HelpLabelsync},
    {"legal", &MsgServer::HelpLegal},
    {"list", &MsgServer::HelpList},
    {"lock", &MsgServer::HelpLock},
    {"lockstat", &MsgServer::HelpLockstat},
    {"logappend", &MsgServer::HelpLogappend},
    {"logger", &MsgServer::HelpLogger},
    {"login", &MsgServer::HelpLogin},
    {"logout", &MsgServer::HelpLogout},
    {"logparse", &MsgServer::HelpLogparse},
    {"logrotate", &MsgServer::HelpLogrotate},
    {"logschema", &MsgServer::HelpLogschema},
    {"logstat", &MsgServer::HelpLogstat},
    {"logtail", &MsgServer::HelpLogtail},
    {"merge", &MsgServer::HelpMerge},
    {"merge3", &MsgServer::HelpMerge3},
    {"monitor", &MsgServer::HelpMonitor},
    {"move", &MsgServer::HelpMove},
    {"maxlocktime", &MsgServer::HelpMaxresults},
    {"maxresults", &MsgServer::HelpMaxresults},
    {"maxscanrows", &MsgServer::HelpMaxresults},
    {"obliterate", &MsgServer::HelpObliterate},
    {"opened", &MsgServer::HelpOpened},
    {"qx", &MsgServer::HelpGeneral},
    {"passwd", &MsgServer::HelpPasswd},
    {"ping", &MsgServer::HelpPing},
    {"populate", &MsgServer::HelpPopulate},
    {"print", &MsgServer::HelpPrint},
    {"protect", &MsgServer::HelpProtect},
    {"protects", &MsgServer::HelpProtects},
    {"proxy", &MsgServer::HelpProxy},
    {"pull", &MsgServer::HelpPull},
    {"reconcile", &MsgServer::HelpReconcile},
    {"registry", &MsgServer::HelpEnvironment},
    {"rename", &MsgServer::HelpMove},
    {"reopen", &MsgServer::HelpReopen},
    {"replicate", &MsgServer::HelpReplicate},
    {"resolve", &MsgServer::HelpResolve},
    {"resolved", &MsgServer::HelpResolved},
    {"restore", &MsgServer::HelpRestore},
    {"retype", &MsgServer::HelpRetype},
    {"revert", &MsgServer::HelpRevert},
    {"review", &MsgServer::HelpReview},
    {"reviews", &MsgServer::HelpReviews},
    {"revisions", &MsgServer::HelpRevisions},
    {"search", &MsgServer::HelpSearch},
    {"serverid", &MsgServer::HelpServerid},
    {"server", &MsgServer::HelpServer},
    {"servers", &MsgServer::HelpServers},
    {"set", &MsgServer::HelpSet},
    {"shelve", &MsgServer::HelpShelve},
    {"simple", &MsgServer::HelpSimple},
    {"sizes", &MsgServer::HelpSizes},
    {"snap", &MsgServer::HelpSnap},
    {"spec", &MsgServer::HelpSpec},
    {"status", &MsgServer::HelpReconcile},
    {"stream", &MsgServer::HelpStream},
    {"streamintro", &MsgServer::HelpStreamintro},
    {"streams", &MsgServer::HelpStreams},
    {"submit", &MsgServer::HelpSubmit},
    {"sync", &MsgServer::HelpSync},
    {"tag", &MsgServer::HelpTag},
    {"tickets", &MsgServer::HelpTickets},
    {"trigger", &MsgServer::HelpTrigger},
    {"triggers", &MsgServer::HelpTriggers},
    {"trust", &MsgServer::HelpTrust},
    {"tunables", &MsgServer::HelpTunables},
    {"typemap", &MsgServer::HelpTypemap},
    {"unlock", &MsgServer::HelpUnlock},
    {"unshelve", &MsgServer::HelpUnshelve},
    {"undoc", &MsgServer::HelpUndoc},
    {"update", &MsgServer::HelpSync},
    {"usage", &MsgServer::HelpUsage},
    {"user", &MsgServer::HelpUser},
    {"users", &MsgServer::HelpUsers},
    {"verify", &MsgServer::HelpVerify},
    {"views", &MsgServer::HelpViews},
    {"where", &MsgServer::HelpWhere},
    {"workspace", &MsgServer::HelpClient},
    {"workspaces", &MsgServer::HelpClients},
    {"zeroconf", &MsgServer::HelpZeroconf},
    {nullptr, nullptr},
};

// Returns null for an unknown word, which userHelp uses as the condition of its last lookup. The
// comparison is strcmp, so case counts whatever the server's case handling is: "sync" is found and
// "Sync" is not.
const ErrorId* FindTopic(const StrPtr& word) {
  // The loop has no count to check against and relies on the null word at the end of the table.
  for (const HelpTopic* t = kTopics; t->word; ++t)
    if (!strcmp(t->word, word.Text())) return t->text;
  return nullptr;
}

// A known environment variable under the server's case handling.
bool IsEnvironmentName(const StrPtr& word) {
  // A plain walk over the known variables, building each name in turn; help is asked for rarely
  // and by few words at a time.
  for (int i = 0; i < Enviro::NumKnown; ++i) {
    // Made anew for each variable, so no name can be joined to the one before it.
    StrBuf name;
    Enviro::GetVarName(i, name);
    // SCompare gives zero for equal strings, hence the negation.
    if (!name.SCompare(word)) return true;
  }
  return false;
}

}  // namespace

void userHelp(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  // Differs from grep's parse by OPT_MAKEONE. The loop below runs once per argument, so help
  // without a word can show the general text only if the parse leaves one entry to loop over.
  args.Parse(opts, ServerCommandFlags("help"), Options::OPT_SOME | Options::OPT_MAKEONE,
             MsgServer::UseHelp, e);
  // The only early return. After it e is not passed on until EndCommand, so trouble with a single
  // word cannot end the command.
  if (e->Test()) return;
  for (int i = 0; i < args.Count(); ++i) {
    const StrPtr* word = args.Arg(i);
    // A fresh Error for each word, so the text of one topic is not sent again with the next.
    Error text;
    // The null test has to come first, because the other two read through the pointer.
    if (!word || !word->Length() || *word == "vostrell") {
      text.Set(MsgServer::HelpGeneral) << QX_VERSION_RELEASE << QX_VERSION_BUILD;
    } else if (IsEnvironmentName(*word)) {
      // Tested before the table, so a word that is both a variable's name and a topic gets the
      // environment text. The topics "env", "environment" and "registry" reach the same text
      // through the table.
      text.Set(MsgServer::HelpEnvironment);
    } else if (const ErrorId* id = FindTopic(*word)) {
      text.Set(*id);
    } else {
      // The word is passed along so that the message can name it, which matters when several were
      // asked for.
      text.Set(MsgServer::HelpNoTopic) << *word;
      // The result is not needed, since the loop goes on either way. Asked for "sync", an unknown
      // word and "grep", the command sends the sync text, this message and the grep text.
      rh->ReportIfError(&text);
      // Skips the shared ReportError below, which would report the same message a second time.
      continue;
    }
    // Help texts are sent the same way as messages, through the request handler, one for each word
    // that was found.
    rh->ReportError(&text);
  }
  // Reached even when no word was known: those messages have already been reported and e is still
  // empty.
  rh->EndCommand(e);
}
