#include "client/clienttrust.h"

#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgclient.h"
#include "support/msgrpc.h"
#include "support/msgsupp.h"
#include "net/nettransport.h"
#include "support/options.h"
#include "support/strarray.h"
#include "support/ticket.h"

namespace {

// Trust file users: the trusted fingerprint of an address, and a
// replacement accepted ahead of a key change.
const char kTrusted[] = "**++**";
const char kReplacement[] = "++++++";

const char kQuestion[] = "Are you sure you want to establish trust (yes/no)? ";
const char kMismatchNeedsForce[] =
    "Can't trust mismatched QXPORT key without the '-f' force option.\n";

class TrustOutput {
 public:
  explicit TrustOutput(ClientUser* ui) : ui(ui) {}
  void Text(const StrPtr& s) {
    if (ui) ui->OutputText(s.Text(), s.Length());
  }
  void Text(const char* s) { Text(StrRef(s)); }
  void Message(Error* e) {
    if (ui) ui->Message(e);
  }
  void Message(const ErrorId& id) {
    Error m;
    m.Set(id);
    Message(&m);
  }

 private:
  ClientUser* ui;
};

}  // namespace

void clientTrust(Client* client, Error* e) {
  AssertLog.SetTag("trust");
  TrustOutput out(client->GetUi());

  std::vector<std::string> args;
  if (const StrPtrArray* argv = client->GetArgv())
    for (int i = 0; i < argv->Count(); ++i) args.emplace_back(argv->Get(i)->Text());
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(&a[0]);
  ptrs.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** av = ptrs.data();

  Options opts;
  opts.Parse(argc, av, "hyndflri:", Options::OPT_NONE, MsgClient::TrustUsage, e);
  if (e->Test()) return;

  bool yes = opts['y'], no = opts['n'], del = opts['d'], list = opts['l'], help = opts['h'];
  bool force = opts['f'], replacement = opts['r'];
  StrPtr* install = opts['i'];
  int exclusive = yes + no + del + list + help;
  if (install ? exclusive != 0 : exclusive > 1) {
    e->Set(MsgSupp::TooMany);
    e->Set(MsgClient::TrustUsage);
    return;
  }
  if (help) {
    out.Message(MsgClient::TrustHelp);
    return;
  }

  StrBuf address;
  if (StrPtr* a = client->GetPeerAddress(NetTransport::AF_PORT)) address.Set(*a);
  StrBuf label;
  label << "'" << client->GetPort() << "' (" << address << ")";
  StrBuf fingerprint;
  client->GetPeerFingerprint(fingerprint);
  if (!fingerprint.Length()) {
    out.Message(MsgClient::TrustNotSsl);
    return;
  }

  StrBuf marker(replacement ? kReplacement : kTrusted);
  StrBuf trustFile(client->GetTrustFile());

  if (list) {
    StrBuf listing;
    Ticket(&trustFile).ListUser(marker, listing);
    out.Text(listing);
    return;
  }

  Error check;
  client->CheckKnownHost(&check, StrRef(trustFile));
  bool mismatch = check.CheckId(MsgRpc::HostKeyMismatch);
  bool unknown = check.CheckId(MsgRpc::HostKeyUnknown);

  auto notice = [&]() {
    StrBuf n;
    n << "The fingerprint of the server of your QXPORT setting\n"
      << label << " is not known.\n"
      << "That fingerprint is " << fingerprint << "\n";
    out.Text(n);
  };
  auto write = [&](StrPtr& value, int remove, const char* done) {
    Ticket(&trustFile).UpdateTicket(address, marker, value, remove, e);
    if (e->Test()) return false;
    StrBuf line;
    line << done << label << "\n";
    out.Text(line);
    return true;
  };

  if (install) {
    if (unknown)
      notice();
    else if (check.Test())
      out.Message(&check);
    StrBuf value(*install);
    write(value, 0, "Added trust for QXPORT ");
    return;
  }

  if (check.Test()) {
    // A removal goes on past a changed key: its warning is then told as
    // text, not as the failure of a command that did what it was asked.
    if (unknown) {
      notice();
    } else if (del) {
      StrBuf warning;
      check.Fmt(warning);
      out.Text(warning);
    } else {
      out.Message(&check);
    }
    if (del) {
      write(fingerprint, 1, "Removed trust for QXPORT ");
      return;
    }
    if (no) {
      client->AddErrors();
      return;
    }
    if (mismatch && !force) {
      out.Text(kMismatchNeedsForce);
      client->AddErrors();
      return;
    }
    if (!yes) {
      StrBuf answer;
      Error pe;
      if (ClientUser* ui = client->GetUi()) ui->Prompt(StrRef(kQuestion), answer, 0, &pe);
      if (pe.Test() || (answer != "y" && answer != "yes")) {
        client->AddErrors();
        return;
      }
    }
    if (!write(fingerprint, 0, "Added trust for QXPORT ")) client->AddErrors();
    return;
  }

  if (del) {
    write(fingerprint, 1, "Removed trust for QXPORT ");
    return;
  }
  out.Text("Trust already established.\n");
}
