// Cmd::SettleLeftWork: the one settle of what commands cut short left in
// a sandbox. Each command that changes state in more than one step records
// itself in the sandbox root (Sand::WorkNote) while it runs; work is left
// when such a record is there. The settle lists every record, of every
// kind and every user and client, and settles each through its kind, as
// the workspace it names, under the one lock (Cmd::SettleLock): at a
// start, at every contact by any user or client (a routed command once its
// client is checked, a forwarded one while a record is there), and from
// the scheduler. A record that cannot be read, lacks what its kind needs,
// holds a field its command never writes, or names a change its command
// did not make, is kept and named at every contact with its cure; so is
// one of a kind this broker does not know. What a settle
// finds is written into the record before it is told, and told to the
// record's owner: at once when she is the contact (or at a start), else at
// her next contact; then the record goes. What fails is said to the owner
// as a warning and leaves the record for the next settle.

#ifndef QX_SANDBOX_CMD_CUTWORK_H
#define QX_SANDBOX_CMD_CUTWORK_H

#include <functional>
#include <string>
#include <vector>

namespace Sand {
class Broker;
struct RecordRead;
}

namespace Cmd {

// Whether a record is there for the settle (of any kind, whole or
// damaged, an older broker's mark, a record's write cut short), told from
// the sandbox root's names alone.
bool HasLeftWork(Sand::Broker& broker);
// The settle. With wait it waits for the lock; otherwise it waits only
// when the contacting workspace has a record left, and else goes on
// without when another process settles.
void SettleLeftWork(Sand::Broker& broker, bool wait);
// Whether a record of the kind, as read, is whole as its command writes
// it (counted, or in one of the shapes the broker before wrote), holds
// each field its kind needs and no value its command never writes, and is
// not another sandbox's (own: this sandbox's mark). What its settle checks
// against the local server is not judged here.
bool RecordReadsWhole(const std::string& kind, const Sand::RecordRead& read, const std::string& own);
// Whether a whole record names as its writer another sandbox than the one
// of the mark own (copied in from it), or a mark no sandbox writes: the
// settle keeps and names it, and no command settles, writes over or
// removes it.
bool RecordNotOwn(const Sand::RecordRead& read, const std::string& own);
// Words said where no one hears them (the scheduler's), added to the
// record of words kept for the workspace of user and client (the service
// client's: told to whoever contacts next). False when it cannot be
// written.
bool KeepWords(Sand::Broker& broker, const std::string& user, const std::string& client,
               const std::vector<std::string>& said);
// A step of the settle on its records (body) passes the cut points a
// request does, as "root:<step>" ("root:answer", "root:tell",
// "root:remove", "root:taken"), so that a test can cut the settle between
// them.
void RootStep(const char* step, const std::function<void()>& body);

}  // namespace Cmd

#endif
