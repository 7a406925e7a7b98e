#include "client/clientresolvea.h"

#include "client/clientuser.h"

namespace {

bool Present(const Error& m) { return m.GetId(0) != nullptr; }

// Shows prompt with the text of what as its next argument.
void Show(ClientUser* ui, const Error& prompt, const Error& what) {
  StrBuf text;
  what.Fmt(text);
  Error m(prompt);
  m << text;
  ui->Message(&m);
}

}  // namespace

ClientResolveA::ClientResolveA(ClientUser* u) : ui(u), suggest(CMS_SKIP) {}

MergeStatus ClientResolveA::AutoResolve(MergeForce force) const {
  switch (force) {
    case CMF_SAFE:
      return suggest == CMS_THEIRS || suggest == CMS_YOURS ? suggest : CMS_SKIP;
    case CMF_FORCE:
      return suggest == CMS_SKIP ? CMS_MERGED : suggest;
    case CMF_AUTO:
      return suggest;
  }
  return CMS_SKIP;
}

MergeStatus ClientResolveA::Resolve(int preview, Error* e) {
  StrBuf oAuto, oSkip, oHelp, oTheirs, oYours, oMerge;
  autoO.Fmt(oAuto);
  skipO.Fmt(oSkip);
  helpO.Fmt(oHelp);
  theirO.Fmt(oTheirs);
  yoursO.Fmt(oYours);
  mergeO.Fmt(oMerge);

  MergeStatus s = AutoResolve(CMF_AUTO);
  const StrBuf& def = s == CMS_THEIRS ? oTheirs
                      : s == CMS_YOURS ? oYours
                      : s == CMS_MERGED ? oMerge
                                        : oSkip;

  for (;;) {
    if (Present(typeP)) Show(ui, typeP, type);
    if (Present(theirA)) Show(ui, theirP, theirA);
    if (Present(yoursA)) Show(ui, yoursP, yoursA);
    if (Present(mergeA)) Show(ui, mergeP, mergeA);

    if (preview) return CMS_SKIP;

    Error p(prompt);
    p << def;
    StrBuf ptext, reply;
    p.Fmt(ptext);
    ui->Prompt(ptext, reply, 0, e);
    if (e->Test()) return CMS_QUIT;
    if (!reply.Length()) reply.Set(def);

    if (reply == oSkip) return CMS_SKIP;
    if (reply == oAuto && s != CMS_SKIP) return s;
    if (reply == oTheirs && Present(theirA)) return CMS_THEIRS;
    if (reply == oYours && Present(yoursA)) return CMS_YOURS;
    if (reply == oMerge && Present(mergeA)) return CMS_MERGED;

    if (reply == oHelp || reply == "h") {
      Show(ui, help, type);
    } else {
      Error m(error);
      m << reply;
      ui->Message(&m);
    }
  }
}
