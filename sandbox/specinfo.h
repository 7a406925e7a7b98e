// Small value types that the broker's components share: how a spec type of
// a server is read and listed (API::SpecInfo), the port, user and client of
// a connection (API::PUC), and the lines of a protections table that limit a
// user's listing rights in a remote depot to one path. Plain values; the
// table behind SpecInfoOf is constant, so any thread may read it.

#ifndef QX_SANDBOX_SPECINFO_H
#define QX_SANDBOX_SPECINFO_H

#include <ostream>
#include <string>
#include <vector>

namespace API {

struct SpecInfo {
  SpecInfo() : kind(0) {}
  SpecInfo(std::string spec, std::string list, std::string specKey, std::string listKey, int kind)
      : specCommand(std::move(spec)), listCommand(std::move(list)), specKey(std::move(specKey)),
        listKey(std::move(listKey)), kind(kind) {}

  std::string specCommand;  // "branch": reads or writes one spec
  std::string listCommand;  // "branches": lists them all
  std::string specKey;      // form field of the spec's name
  std::string listKey;      // tagged variable of each name in the list
  int kind;                 // 0 not described; 1 to 4 how existence is tested
};

// The description of a spec type word (exact case); the default value for
// any other word.
SpecInfo SpecInfoOf(const std::string& specType);

struct PUC {
  PUC() = default;
  static PUC FromPortUserClient(std::string port, std::string user, std::string client);

  std::string port;
  std::string user;
  std::string client;
};

// "p=port u=user c=client", no line end.
std::ostream& operator<<(std::ostream& out, const PUC& puc);

// Throws a PError when the user name could add or change entries of a whole
// protections table: white space, control characters, quotes, a leading
// "-", or no name at all.
void CheckProtectionUser(const std::string& user);

// "mode user <user> * <path>", the path with "-" in front for an exclusion
// and quoted when it holds a blank. Throws as CheckProtectionUser.
std::string ProtectionLine(const std::string& mode, const std::string& user,
                           const std::string& path, bool exclusion);

// The list with the depot exclusion line for user and path, then the line
// that lists path, appended as needed so that they come last; a second call
// adds nothing. Throws as CheckProtectionUser, before anything is built.
std::vector<std::string> RestrictListing(const std::vector<std::string>& lines,
                                         const std::string& user, const std::string& path);
// The list without the first depot exclusion line for user and path.
std::vector<std::string> UnrestrictListing(const std::vector<std::string>& lines,
                                           const std::string& user, const std::string& path);

}  // namespace API

#endif
