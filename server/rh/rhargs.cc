/*
 * Copies a command's arguments out of the Rpc for option parsing, and maps single arguments for
 * the handlers. The parser walks refs, which point into copies, so copies must keep its size once
 * refs is filled.
 */
#include "server/rh/rhargs.h"

#include <cstring>

#include "rpc/rpc.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/rh/rh.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/strarray.h"

// Options walks the arguments as an array of StrPtr.
static_assert(sizeof(StrRef) == sizeof(StrPtr), "StrRef adds no members");

RhArgs::RhArgs(Rpc* rpc) : argc(0), argv(nullptr) {
  int n = rpc->GetArgc();
  if (n < 0) n = 0;
  copies.resize(n);
  // Through GetArgv: a handler without a client keeps its arguments itself.
  const StrPtrArray* args = rpc->GetArgv();
  // A missing argument stays an empty string, so later ones keep their positions.
  for (int i = 0; i < n; ++i)
    if (const StrPtr* a = args ? args->Get(i) : rpc->GetArgi(i)) copies[i].Set(a);
  refs.resize(n);
  for (int i = 0; i < n; ++i) refs[i] = copies[i];
  argc = n;
  argv = n ? refs.data() : nullptr;
}

void RhArgs::Parse(Options& opts, const char* flags, int mask, const ErrorId& usage, Error* e) {
  opts.Parse(argc, argv, flags, mask, usage, e);
}

bool RhArgs::Recheck(int mask, const ErrorId& usage, Error* e) const {
  // Parsing works on local copies of the count and pointer, leaving the object's own as they were.
  int n = argc;
  StrPtr* rest = argv;
  Options none;
  none.Parse(n, rest, "", mask, usage, e);
  return !e->Test();
}

bool RhMapArg(Rh* rh, DmFileMapper& fm, const StrPtr* arg, int kind) {
  Error ae;
  StrBuf text;
  if (arg) text = *arg;
  fm.SetArg(arg ? &text : nullptr, kind, &ae);
  return !rh->ReportIfError(&ae);
}

void RhSetDirPath(DmFileMapper& fm, const StrPtr& arg, const char* suffix, Error* e) {
  StrBuf path(arg);
  fm.SetRevSpec(path, kDmArgPlain, e);
  if (e->Test()) return;
  if (std::strstr(path.Text(), "...")) {
    e->Set(MsgServer::DirsWild);
    return;
  }
  // Added after the wildcard test, so a suffix may hold "..." itself: "//depot/a" with "/..."
  // passes, while the argument "//depot/..." is refused.
  path << suffix;
  fm.SetPath(path, e);
}
