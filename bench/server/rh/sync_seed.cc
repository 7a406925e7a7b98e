// sync_seed: fills a server root with one revision per file of a tree, as a
// submit would leave it (full-copy archives, revision rows and indexes),
// and a workspace "ws" mapping //depot/... at the given root, for the sync
// benchmark; with -o, every file of the tree opened for add in pending
// change 1 of ws instead, for the submit benchmark. Run in the server root,
// before qxd starts.
//
//   sync_seed [-o] TREE WORKSPACE-ROOT

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/md5.h"

namespace {

void Walk(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* ent = readdir(d))
    if (ent->d_name[0] != '.') names.push_back(ent->d_name);
  closedir(d);
  for (const std::string& n : names) {
    std::string path = dir + "/" + n;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      Walk(path, rel + n + "/", out);
    else
      out.push_back(rel + n);
  }
}

bool Fail(Error& e) {
  if (!e.Test()) return false;
  StrBuf b;
  e.Fmt(b);
  fprintf(stderr, "sync_seed: %s", b.Text());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool opened = argc == 4 && !strcmp(argv[1], "-o");
  if (opened) ++argv;
  if (argc != (opened ? 4 : 3)) {
    fputs("usage: sync_seed [-o] TREE WORKSPACE-ROOT\n", stderr);
    return 2;
  }
  DmvInstallTypes();
  DmContext dm(DmtTableList());
  Error e;
  DmrDepot depot;
  depot.DPname = "depot";
  depot.DPmap = "depot/...";
  dm.PutDepot(depot, &e);
  DmrDomain ws;
  ws.DOname = "ws";
  ws.DOtype = 'c';
  ws.DOowner = "bench";
  ws.DOmount = argv[2];
  dm.PutDomain(ws, 1, &e);
  DbArray view(DmtTableList()[kDmtTabView].schema);
  DmrView v;
  v.VIdfile = "//depot/...";
  v.VIvfile = "//ws/...";
  view.Add(reinterpret_cast<const char*>(&v));
  dm.PutView(StrRef("ws"), view, &e);
  if (Fail(e)) return 1;

  std::vector<std::string> files;
  Walk(argv[1], "", files);
  int change = 0;
  if (opened) {
    dm.SetCounterInt(StrRef("change"), 1, 1, 0, &e);
    DmrChange c;
    c.CHchange = c.CHkey = 1;
    c.CHclient = "ws";
    c.CHuser = "bench";
    c.CHdesc = "import\n";
    DmrDesc d;
    d.DEkey = 1;
    d.DEdesc = c.CHdesc;
    dm.PutChange(c, d, &e);
    for (const std::string& f : files) {
      DmrWorking w;
      w.WOcfile = ("//ws/" + f).c_str();
      w.WOdfile = ("//depot/" + f).c_str();
      w.WOclient = "ws";
      w.WOuser = "bench";
      w.WOaction = DmtActAdd;
      w.WOchange = 1;
      dm.PutWorking(w, &e);
      if (Fail(e)) return 1;
    }
    printf("%zu files opened\n", files.size());
    return 0;
  }
  for (const std::string& f : files) {
    std::ifstream in(std::string(argv[1]) + "/" + f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::string dfile = "//depot/" + f;
    DmrRev r;
    r.REdfile = dfile.c_str();
    r.RErev = 1;
    r.REaction = DmtActAdd;
    r.REchange = ++change;
    r.REafile = dfile.c_str();
    r.REarev << "1." << change;
    r.REatype = LbrKindBinary;
    r.REsize = static_cast<long long>(text.size());
    MD5 md;
    md.Update(text.data(), static_cast<int>(text.size()));
    md.Final(r.REdigest);
    std::unique_ptr<Lbr> a(
        Lbr::Create(LbrKindBinary, r.REdfile, StrRef(dfile.c_str() + 2), r.REarev, &e));
    if (Fail(e)) return 1;
    a->Open(LbrWrite, &e);
    a->Write(text.data(), static_cast<int>(text.size()), &e);
    a->Close(&e);
    a->Checkin(&e);
    dm.SubmitRev(nullptr, nullptr, r, 0, &e);
    if (Fail(e)) return 1;
  }
  printf("%zu files\n", files.size());
  return 0;
}
