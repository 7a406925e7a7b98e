// ClientResolveA: the dialog of a resolve of something other than content
// (a type or a location). Every text it shows or matches comes from the
// server as an Error; it owns those messages, not the ClientUser it talks
// through. One thread at a time.

#ifndef QX_CLIENT_CLIENTRESOLVEA_H
#define QX_CLIENT_CLIENTRESOLVEA_H

#include "client/clientmerge.h"
#include "support/error.h"

class ClientUser;

class ClientResolveA {
 public:
  explicit ClientResolveA(ClientUser* ui);
  ClientResolveA(const ClientResolveA&) = delete;
  ClientResolveA& operator=(const ClientResolveA&) = delete;

  MergeStatus AutoResolve(MergeForce force) const;
  // preview: show the action once and return CMS_SKIP without asking.
  MergeStatus Resolve(int preview, Error* e);

  Error& GetMergeAction() { return mergeA; }
  Error& GetYoursAction() { return yoursA; }
  Error& GetTheirAction() { return theirA; }
  Error& GetMergePrompt() { return mergeP; }
  Error& GetYoursPrompt() { return yoursP; }
  Error& GetTheirPrompt() { return theirP; }
  Error& GetMergeOpt() { return mergeO; }
  Error& GetYoursOpt() { return yoursO; }
  Error& GetTheirOpt() { return theirO; }
  Error& GetHelpOpt() { return helpO; }
  Error& GetSkipOpt() { return skipO; }
  Error& GetAutoOpt() { return autoO; }
  Error& GetType() { return type; }
  Error& GetTypePrompt() { return typeP; }
  Error& GetUsageError() { return error; }
  Error& GetHelp() { return help; }
  Error& GetPrompt() { return prompt; }

  void SetSuggest(MergeStatus s) { suggest = s; }

 private:
  ClientUser* ui;

  Error mergeA, yoursA, theirA;
  Error mergeP, yoursP, theirP;
  Error mergeO, yoursO, theirO, helpO, skipO, autoO;
  Error type, typeP;
  Error help, prompt, error;

  MergeStatus suggest;
};

#endif
