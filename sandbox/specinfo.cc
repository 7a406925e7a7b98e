/*
 * Describes spec types, holds a connection's port, user and client, and edits the protections
 * lines that limit a user's listing. RestrictListing and UnrestrictListing build their lines
 * through ProtectionLine, so a bad user name throws before a table is touched. Both change a copy
 * and return it; nothing here talks to a server.
 */
#include "sandbox/specinfo.h"

#include <algorithm>

#include "sandbox/err.h"
#include "sandbox/msgrefused.h"
#include "sandbox/pathops.h"
#include "sandbox/strops.h"

namespace API {

namespace {

const std::string kListMode = "list";

// Last position of line in lines, or -1.
long LastOf(const std::vector<std::string>& lines, const std::string& line) {
  // The reverse distance counts the elements from the front through the match, so one less is its
  // index: a match at index 2 of 5 gives 3 - 1 = 2.
  auto it = std::find(lines.rbegin(), lines.rend(), line);
  return it == lines.rend() ? -1 : static_cast<long>(lines.rend() - it) - 1;
}

// Restricting and unrestricting share this builder because UnrestrictListing finds the line by its
// exact text.
std::string DepotExclusionLine(const std::string& user, const std::string& path) {
  return ProtectionLine(kListMode, user, PathOps::DepotWildcardOf(PathOps::DepotOf(path)), true);
}

}  // namespace

SpecInfo SpecInfoOf(const std::string& specType) {
  static const SpecInfo table[] = {
      {"branch", "branches", "Branch", "branch", 1}, {"change", "changes", "Change", "change", 2},
      {"client", "clients", "Client", "client", 1},  {"depot", "depots", "Depot", "name", 4},
      {"label", "labels", "Label", "label", 1},      {"stream", "streams", "Stream", "Stream", 3},
      {"user", "users", "User", "User", 4},
  };
  for (const SpecInfo& info : table)
    if (info.specCommand == specType) return info;
  return SpecInfo();
}

PUC PUC::FromPortUserClient(std::string port, std::string user, std::string client) {
  PUC puc;
  puc.port = std::move(port);
  puc.user = std::move(user);
  puc.client = std::move(client);
  return puc;
}

std::ostream& operator<<(std::ostream& out, const PUC& puc) {
  return out << "p=" << puc.port << " u=" << puc.user << " c=" << puc.client;
}

void CheckProtectionUser(const std::string& user) {
  if (user.empty() || user[0] == '-' || HoldsSpaceOrControl(user) ||
      user.find_first_of("\"'") != std::string::npos)
    Err::Throw(MsgRefused::ProtectionUser, user);
}

std::string ProtectionLine(const std::string& mode, const std::string& user,
                           const std::string& path, bool exclusion) {
  CheckProtectionUser(user);
  // A line end would start another line of the table.
  if (path.find_first_of("\r\n") != std::string::npos) Err::Throw(MsgRefused::ProtectionPath, path);
  // The "-" is added before quoting, so it lands inside the quotes.
  return mode + " user " + user + " * " + StrOps::QuoteIfBlank((exclusion ? "-" : "") + path);
}

std::vector<std::string> RestrictListing(const std::vector<std::string>& lines,
                                         const std::string& user, const std::string& path) {
  std::string exclusion = DepotExclusionLine(user, path);
  std::string inclusion = ProtectionLine(kListMode, user, path, false);
  std::vector<std::string> result = lines;
  long lastExclusion = LastOf(result, exclusion);
  long lastInclusion = LastOf(result, inclusion);
  if (lastExclusion < 0) {
    result.push_back(exclusion);
    lastExclusion = static_cast<long>(result.size()) - 1;
  }
  // In a protections table later lines override earlier ones, so the inclusion must follow the
  // exclusion. With the inclusion at 0 and the exclusion at 1, the inclusion is appended again at
  // 2. When path is the whole depot, an inclusion would undo the exclusion, so none is added.
  if (path != PathOps::DepotWildcardOf(PathOps::DepotOf(path)) &&
      (lastInclusion < 0 || lastExclusion > lastInclusion))
    result.push_back(inclusion);
  return result;
}

std::vector<std::string> UnrestrictListing(const std::vector<std::string>& lines,
                                           const std::string& user, const std::string& path) {
  std::vector<std::string> result = lines;
  auto it = std::find(result.begin(), result.end(), DepotExclusionLine(user, path));
  if (it != result.end()) result.erase(it);
  return result;
}

}  // namespace API
