#include "sandbox/conn/login.h"

#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/records.h"
#include "support/msgclient.h"
#include "support/msgserver.h"

namespace Conn {

std::string LoginTicket(const PConnection& conn) {
  std::string ticket;
  // From the server, or from the client library once it unmasked it.
  for (const API::PDict& d : conn->Dicts())
    if (API::Util::HasCode(d, MsgServer::LoginPrintTicket) ||
        API::Util::HasCode(d, MsgClient::LoginPrintTicket))
      ticket = d.Get("ticket");
  return ticket;
}

std::string LoginWithPassword(const PConnection& conn, const std::string& password,
                              const std::string& user) {
  Log::AuditLogSuspend quiet(conn->AuditLog());
  Log::DebugLevelCap capped(4);
  // Where the login is refused, the commands that follow say why.
  SeverityGuard guard(conn, 4, true);
  if (!password.empty()) {
    conn->Client().SetPassword(password.c_str());
    conn->User().SetPromptAnswer(password);
  }
  if (user.empty()) conn->Run("login -p");
  else conn->Run("login -p", user);
  conn->User().SetPromptAnswer("");
  const std::string ticket = LoginTicket(conn);
  if (!ticket.empty() && user.empty()) conn->Client().SetPassword(ticket.c_str());
  conn->User().ClearDicts();
  return ticket;
}

std::string TheHumanUser(const PConnection& service) {
  service->Run(1, "users -m3");
  const VDict rows = service->AllTagged();
  if (rows.empty() || rows.size() == 3) return std::string();
  std::string human;
  for (const API::PDict& row : rows) {
    const std::string user = row.Get("User");
    if (user == Const::ServiceUser) continue;
    if (!human.empty()) return std::string();
    human = user;
  }
  return human;
}

bool TicketHolds(const PConnection& conn) {
  Log::AuditLogSuspend quiet(conn->AuditLog());
  SeverityGuard guard(conn, 4, true);
  conn->Run(1, "login -s");
  return !API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts());
}

}  // namespace Conn
