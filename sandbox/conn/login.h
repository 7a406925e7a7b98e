// Logging a broker connection in with a password it must never show: the
// answer to the server's prompt, kept out of the audit log and the traces,
// and the ticket the server gives back used as the connection's password
// from then on. One caller at a time per connection.

#ifndef QX_SANDBOX_CONN_LOGIN_H
#define QX_SANDBOX_CONN_LOGIN_H

#include <string>

#include "sandbox/conn/connection.h"

namespace Conn {

// The ticket "login -p" showed on the connection's last command, or "".
std::string LoginTicket(const PConnection& conn);

// "login -p [user]" answered with the password (none for another user, as
// a super user asks for it); the ticket, "" when the login was refused.
// For the connection's own user the ticket becomes its password.
std::string LoginWithPassword(const PConnection& conn, const std::string& password,
                              const std::string& user = std::string());

// The one user of the local server besides the service user, as a service
// connection lists them; "" when there is not exactly one.
std::string TheHumanUser(const PConnection& service);

// Whether the server takes the connection's password, a ticket ("login -s").
bool TicketHolds(const PConnection& conn);

}  // namespace Conn

#endif
