#include "sandbox/conn/login.h"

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

}  // namespace Conn
