#include "server/rh/rhmain.h"

#include <openssl/crypto.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "net/netsslendpoint.h"
#include "net/netstdioendpoint.h"
#include "rpc/rpcutility.h"
#include "server/db/dbckpfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmmaint.h"
#include "server/dm/dmrowconvert.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtconfig.h"
#include "server/dm/dmtservices.h"
#include "server/dm/dmvtype.h"
#include "server/dm/proc/dmpconfig.h"
#include "server/lbr/rcsimport.h"
#include "server/rh/rhexternal.h"
#include "server/rh/rhstart.h"
#include "server/rh/rpljournal.h"
#include "support/debug.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/iofault.h"
#include "support/msgserver.h"
#include "support/msgsupp.h"
#include "support/options.h"
#include "support/readfile.h"
#include "support/strbuf.h"
#include "support/tunable.h"
#include "support/version.h"

namespace {

const char kOptions[] = "?a:b:c:C:dD:fFg:G:hij:A:J:L:mM:p:qt:v:u:r:sVx:zZ0I+";
const char kServerTag[] = "Vostrell server";

const char kUsage[] =
    "Usage:\n"
    "\n"
    "    qxd [ options ]\n"
    "    qxd [ options ] -j? [ -z | -Z ] [ args ... ]\n"
    "\n"
    "\tThe first form starts the Vostrell server.\n"
    "\tThe second form performs checkpoint/journaling operations.\n"
    "\n"
    "\tWhen executed without any options or Vostrell environmental variables\n"
    "\tset, the server creates its database files in the current directory\n"
    "\tand listens for client connections on port 1666 on all available network\n"
    "\tinterfaces.  The Vostrell command-line client 'qx' can display settings\n"
    "\tvia the 'qx set' command.  See 'qx -h' for client options.\n"
    "\n"
    "\tThe server administrator's guide describes every option in detail.\n"
    "\n"
    "    Server options:\n"
    "\t-0\t\tregister the server as a zero-configuration service\n"
    "\t-d\t\trun as a daemon (fork first, then run)\n"
    "\t-f\t\trun as single-threaded server\n"
    "\t-i\t\trun for inetd (socket on stdin/stdout)\n"
    "\t-q\t\tsuppress startup messages\n"
    "\n"
    "    General Options:\n"
    "\t-h -?\t\tprint this message\n"
    "\t-V\t\tprint server version\n"
    "\n"
    "\t-A auditlog\tset audit log (default $QXAUDIT)\n"
    "\t-Id Description\ta description (enclose in quotes if spaces included)\n"
    "\t-In Name\ta unique name (enclose in quotes if spaces included)\n"
    "\t-J journal\tset journal file (default $QXJOURNAL, 'journal')\n"
    "\t-J off\t\tturn off journalling\n"
    "\t-L log\t\tset error log (default $QXLOG, stderr)\n"
    "\t-p port\t\tset listen port (default $QXPORT, 1666)\n"
    "\t-r root\t\tset server root directory (default $QXROOT)\n"
    "\t-v level\tdebug modes (default $QXDEBUG)\n"
    "\t-C1\t\tForce server to be case insensitive\n"
    "\n"
    "    Multi-Server and Replication Options:\n"
    "\t-a host:port\tset authentication server address (default $QXAUTH)\n"
    "\t-g host:port\tset change number server address (default $QXCHANGE)\n"
    "\t-t host:port\tset target address for replica (default $QXTARGET)\n"
    "\t-u serviceuser\tidentity for remote system access (default 'remote')\n"
    "\t-M readonly\tindicate readonly replication of metadata\n"
    "\t-D readonly\tindicate readonly replication of depot contents\n"
    "\n"
    "    Checkpointing options:\n"
    "\t-c cmd\t\tlock tables, run command, and exit\n"
    "\t-jc [ prefix ]\tcheckpoint, then save and truncate journal\n"
    "\t-jd file\tcheckpoint without saving/truncating journal\n"
    "\t-jd file table  checkpoint just one table without processing journal\n"
    "\t-jj [ prefix ]\tsave and truncate journal\n"
    "\t-jr file\trestore incrementally from file\n"
    "\t\t\t(file and prefix names not starting with / are under the root)\n"
    "\t-z\t\tgzip checkpoints and journals\n"
    "\t-Z\t\tgzip checkpoints but not journals\n"
    "\n"
    "    Journal restore sub-options:\n"
    "\t-jrc \t\trestore journal records as complete transactions\n"
    "\t-b N \t\tjournal restoration batch size (default 5000)\n"
    "\t-f   \t\tignore failures to delete records\n"
    "\t-F   \t\trestore a checkpoint that fails its digest or end check\n"
    "\t-m\t\tschedule new revisions for replica network transfer\n"
    "\t-s\t\trecord restored journal records into regular journal\n"
    "\n"
    "    Server database processing options:\n"
    "\t-xi\t\tswitch server database to Unicode mode and quit\n"
    "\t-xu\t\trun database upgrades and quit\n"
    "\t-xv\t\trun low-level database validation and quit\n"
    "\t-xvU\t\trun table-not-unlocked database check and quit\n"
    "\t-xD [ svrID ]\tdisplay or set this server's serverid and quit\n"
    "\n"
    "    Server certificate handling options:\n"
    "\t-Gc\t\tgenerate private key and certificate and quit\n"
    "\t-Gf\t\tdisplay the fingerprint of the public key and quit\n"
    "\n";

// Ends the process with the error written to the log.
void Abort(Error& e) {
  AssertLog.Abort(&e);
}

void AbortWithUsage(Error& e) {
  e.Set(MsgServer::Usage);
  Abort(e);
}

// "set ...", "unset ..." and "show" of -c.
void EditConfigurables(const StrPtr& journal, const char* cmd, Error* e) {
  if (DbRestoreUnfinished(e)) return;
  DmContext dm(DmtTableList());
  if (journal.Length()) dm.OpenJournal(&journal, e);
  if (e->Test()) return;
  DbQuery q(dm.Tables());
  if (!q.LockAllTables(2, e)) return;
  q.UnlockAll();

  StrBuf server, var, value;
  if (!strncmp(cmd, "set ", 4) || !strncmp(cmd, "unset ", 6)) {
    int set = cmd[0] == 's';
    DmtScanConfigCommand(StrRef(cmd + (set ? 4 : 6)), server, var, value, set, e);
    if (e->Test()) return;
    if (var == "unicode" || (set && var == "QXROOT")) {
      e->Set(MsgServer::ConfigReadOnly) << var;
      return;
    }
    if (!set) {
      dm.UnsetConfig(server, var, e);
    } else {
      if (var == "minClient") {
        StrBuf level;
        DmtScanMinClient(level, value, 0, e);
        if (e->Test()) return;
        value = level;
      }
      dm.SetConfig(server, var, value, e);
    }
  } else {
    DmpConfig listing(&dm, e);
    if (e->Test()) return;
    while (DmrConfig* r = listing.Next()) {
      if (r->CFname == "configurationVersion") continue;
      Error line;
      DmpConfig::FormatRow(*r, &line);
      StrBuf text;
      line.Fmt(text);
      printf("%s\n", text.Text());
    }
  }
  dm.Flush(e);
}

// One-time process set-up: the server's tunables, value kinds, row
// converters, transports and mapped file reading.
void InstallServerParts() {
  QXTunable::SelectVariant(QXTunable::VariantServer);
  ReadFile::MapFiles(true);
  DmvInstallTypes();
  DmtInstallConverters();
  NetSslEndPoint::Install();
  NetStdioEndPoint::Install();
  Error::marshallAllArgs = true;
  RhInstallExternal();
}

}  // namespace

void QxdUsageText(StrBuf& out) { out.Set(kUsage); }

void QxdVersionText(StrBuf& out) {
  out.Clear();
  out << "Vostrell - The versioned-file server\n";
  out << "Copyright of the qx developers.  All rights reserved.\n";
  out << "This product includes software developed by the OpenSSL Project\n";
  out << "for use in the OpenSSL Toolkit (http://www.openssl.org/)\n";
  out << "See 'qx help legal' for full OpenSSL license information\n";
  out << "Version of OpenSSL Libraries: " << OpenSSL_version(OPENSSL_VERSION) << "\n";
  out << "Rev. " << QxdVersionString() << " (" << QX_VERSION_DATE << ").\n";
}

int QxdMain(int argc, char** argv) {
  InstallServerParts();
  for (;;) {
    Error e;
    AssertLog.SetTag(kServerTag);

    std::vector<StrRef> args(argv + 1, argv + argc);
    Enviro env;
    StrRef program(argv[0]);
    env.BeServer(&program);

    const char* jv = env.Get("QXJOURNAL");
    const char* rv = env.Get("QXROOT");
    StrBuf journal(jv ? jv : "journal");
    StrBuf root(rv ? rv : ".");

    Options opts;
    int ac = argc - 1;
    StrPtr* av = args.data();
    opts.Parse(ac, av, kOptions, Options::OPT_ANY, MsgServer::Usage, &e);
    if (e.Test()) AbortWithUsage(e);

    int inetd = opts['i'] != nullptr;
    int quiet = inetd + (opts['q'] != nullptr);
    if (StrPtr* v = opts['J']) journal = *v;
    if (StrPtr* v = opts['r']) root = *v;
    int caseSetting = 0;
    if (StrPtr* v = opts['C']) {
      // Fixed before any table opens: the tables record it and refuse another.
      caseSetting = v->Atoi();
      StrPtr::SetCaseUse(caseSetting);
    }
    if (journal == "off") journal.Clear();

    // The tests' file faults are for the connections and the maintenance
    // modes: a server that listens starts (completing a commit, writing
    // the journal's header) without them, unless they are asked for its
    // start alone, or it serves its connections itself (-f).
    IoFaultEnable();
    if (!opts['c'] && !opts['m'] && !opts['j'] && !opts['x'] && !opts['G'] && !opts['f'] && !IoFaultAtStart())
      IoFaultExempt();

    if (!opts['m'] && !opts['j'] && !opts['x'] && !opts['G'] && ac > 0) {
      Error ue;
      AbortWithUsage(ue);
    }

    if (opts['h'] || opts['?']) {
      fputs(kUsage, stdout);
      fputs("\n", stdout);
      return 0;
    }
    if (opts['V']) {
      StrBuf text;
      QxdVersionText(text);
      fputs(text.Text(), stdout);
      fflush(stdout);
    }
    if (RhRestartCount() == 0 && chdir(root.Text()) < 0) {
      e.Sys("chdir", root);
      e.Set(MsgServer::BadRoot);
      Abort(e);
    }
    if (opts['V']) return 0;

    for (int i = 0; StrPtr* v = opts.GetValue('v', 0, i); ++i) qxdebug.SetLevel(v->Text());

    // Its own start, or a maintenance mode run in the foreground: a wait
    // on a table another process holds is told (the journal modes' and
    // the tables' too).
    RhTellTableWaits(true);
    DmServer* server = new DmServer;
    if (!opts['c']) {
      server->Configure(server, nullptr, DmtTableList(), &env, &opts, &e);
      if (e.Test()) Abort(e);
      if (server->Log().Length() && !opts['x']) AssertLog.SetLog(server->Log().Text());
    }

    const StrPtr* jnl = journal.Length() ? &journal : nullptr;
    std::vector<const char*> rest;
    for (int i = 0; i < ac; ++i) rest.push_back(av[i].Text());
    rest.push_back(nullptr);

    if (StrPtr* c = opts['c']) {
      const char* cmd = c->Text();
      int status = 0;
      if (!strncmp(cmd, "set ", 4) || !strncmp(cmd, "unset ", 6) || !strncmp(cmd, "show", 4))
        EditConfigurables(journal, cmd, &e);
      else
        status = RunLockedCommand(*c, &e);
      delete server;
      if (e.Test()) Abort(e);
      return status;
    }
    if (StrPtr* j = opts['j']) {
      // A replica's journal is numbered as its master's: its pull rotates
      // and checkpoints it at the master's rotations.
      const char mode = j->Text()[0];
      if ((mode == 'c' || mode == 'j') && (server->ReplicaFlags() & DmServer::ReplicaTarget)) {
        e.Set(MsgServer::ReplicaOwnCheckpoint) << server->Target();
        delete server;
        Abort(e);
      }
      JournalMaintenance(jnl, server, *j, opts, root, ac, rest.data(), &e);
      if (mode == 'r' && !e.IsError()) RplPositionAfterRestore(server, quiet, &e);
      delete server;
      // A warning tells what failed beside work that stands (a checkpoint
      // without its digest): it is said, and the mode succeeded.
      if (e.IsError()) Abort(e);
      if (!e.IsEmpty()) AssertLog.Report(&e);
      return 0;
    }
    if (StrPtr* x = opts['x']) {
      DatabaseMaintenance(jnl, *x, server, opts, root, ac, rest.data(), &e);
      delete server;
      if (e.Test()) Abort(e);
      if (!e.IsEmpty()) AssertLog.Report(&e);
      return 0;
    }
    if (opts['m']) {
      delete server;
      // A file that fails is reported and the others are still described;
      // the exit status tells a script that something was left out.
      int failed = 0;
      for (int i = 0; i < ac; ++i) {
        Error ie;
        RcsImportFile(av[i], &ie);
        if (!ie.Test()) continue;
        ie.Set(MsgServer::MetaDumpFailed) << av[i];
        AssertLog.Report(&ie);
        failed = 1;
      }
      return failed;
    }
    if (StrPtr* g = opts['G']) {
      delete server;
      if (g->Text()[0] == 'c') RpcUtility::Generate(RpcUtilityGenerate, &e);
      else if (g->Text()[0] == 'f') RpcUtility::Generate(RpcUtilityFingerprint, &e);
      else e.Set(MsgServer::BadCommand);
      if (e.Test()) Abort(e);
      return 0;
    }

    RhPass pass;
    pass.opts = &opts;
    pass.env = &env;
    pass.server = server;
    pass.inetd = inetd;
    pass.quiet = quiet;
    pass.caseSetting = caseSetting;
    if (!RhServePass(pass)) return 0;
  }
}
