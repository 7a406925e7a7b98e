// Central's identity as the sandbox knows it, kept in a counter of the
// local server per remote depot (so that it follows the depot's Address
// when central moves, and no contact at a new address makes it anew): the
// server id central answers with (none when it has none), the oldest of
// its first changes, and the newest change the sandbox took from it or
// sent there, with that change's description. A server at the address
// that differs in either of the first two is another server; one that no
// longer holds the third as it was (a pending change at its number is not
// it) lost history the sandbox saw. Either way the command stops before
// anything is copied, since a copy would take the other history for the
// one the mirror holds (deleting what it lacks, keeping what it numbers
// alike).

#include <algorithm>
#include <cctype>
#include <exception>
#include <ostream>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/records.h"
#include "sandbox/msgbroker.h"
#include "sandbox/strops.h"
#include "support/strops.h"

namespace Cmd {

namespace {

const char* const kCounterPrefix = "qxsandbox_central_identity_";
// The first changes looked at for the oldest one central holds.
const int kFirstChanges = 20;
const char* const kNone = "-";

// The record of a remote depot; an older broker kept it per address.
std::string CounterName(const std::string& depot) {
  return kCounterPrefix + std::string("depot_") + API::StrOps::Md5Hex(depot).substr(0, 16);
}
std::string AddressCounterName(const std::string& port) {
  return kCounterPrefix + API::StrOps::Md5Hex(port).substr(0, 16);
}

// A description in one word of the record: its first line, in hex.
const size_t kSaidBytes = 64;
std::string SaidOf(const API::PDict& row) {
  std::string text = row ? row.Get("desc") : std::string();
  text = text.substr(0, std::min(text.find('\n'), kSaidBytes));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  StrBuf hex;
  ::StrOps::OtoX(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), hex, 0, true);
  return API::StrOps::FromStrBuf(hex);
}
// False for a word that is no description written above.
bool TextOfSaid(const std::string& hex, std::string* text) {
  if (hex.size() % 2 != 0 || hex.size() > 2 * kSaidBytes) return false;
  for (const char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  StrBuf octets;
  ::StrOps::XtoO(StrRef(hex.data(), static_cast<int>(hex.size())), octets);
  *text = std::string(octets.Text(), octets.Length());
  return true;
}

// A change as the record keeps it: number@time@digest of user, client and
// description, so that a change made in the same second by another does
// not pass for it.
std::string MarkerOf(const API::PDict& row) {
  if (!row || row.Get("change").empty()) return std::string();
  const std::string who = row.Get("user") + "\n" + row.Get("client") + "\n" + row.Get("desc");
  return row.Get("change") + "@" + row.Get("time") + "@" + API::StrOps::Md5Hex(who).substr(0, 12);
}

std::string NumberOf(const std::string& marker) { return marker.substr(0, marker.find('@')); }

struct Identity {
  std::string id, first, seen, said;
  std::string Text() const {
    const auto word = [](const std::string& w) { return w.empty() ? std::string(kNone) : w; };
    return word(first) + " " + word(seen) + " " + word(id) + (said.empty() ? std::string() : " " + said);
  }
  // False for a text that is no record written above (a counter never set
  // reads "0").
  static bool Parse(const std::string& text, Identity* out) {
    *out = Identity();
    const std::vector<std::string> words = API::StrOps::Words(text);
    if (words.size() != 3 && words.size() != 4) return false;
    const auto value = [&](size_t i) { return i >= words.size() || words[i] == kNone ? std::string() : words[i]; };
    out->first = value(0);
    out->seen = value(1);
    out->id = value(2);
    out->said = value(3);
    std::string described;
    if (!out->said.empty() && !TextOfSaid(out->said, &described)) {
      *out = Identity();
      return false;
    }
    return true;
  }
  static Identity Parse(const std::string& text) {
    Identity out;
    Parse(text, &out);
    return out;
  }
  // None yet: a depot's own record written before central answered.
  bool Empty() const { return id.empty() && first.empty() && seen.empty(); }
  // How the refusal names the seen change: " (its description)".
  std::string Described() const {
    std::string text;
    return TextOfSaid(said, &text) && !text.empty() ? " (" + text + ")" : std::string();
  }
};

// Central refused a command (a login asked for, a right missing): it
// tells nothing of its identity, and the contact's own command meets and
// names the refusal.
struct Unanswered {
  std::string refusal;
};

// What central answers of itself. Changes are asked for by number alone,
// with no path, which protections do not narrow.
struct Answer {
  std::string id;
  Conn::PConnection conn;

  void Run(const std::string& command, const std::string& arg = std::string()) const {
    if (arg.empty())
      conn->Run(1, command.c_str());
    else
      conn->Run(1, command.c_str(), arg);
    const API::PDict failed = API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts());
    if (failed) throw Unanswered{"'" + command + "': " + API::StrOps::TrimEol(API::Util::MessageText(failed))};
  }
  // Of any status: a pending change at the number is not the one seen.
  std::string Marker(const std::string& change, API::PDict* row = nullptr) const {
    Run("changes -m1", "@" + change + ",@" + change);
    if (row) *row = conn->Tagged();
    return MarkerOf(conn->Tagged());
  }
  std::string First() const {
    Run("changes -s submitted", "@1,@" + std::to_string(kFirstChanges));
    std::string oldest;
    long best = 0;
    for (const API::PDict& d : conn->AllTagged()) {
      const long n = API::StrOps::ToInt(d.Get("change"));
      if (n > 0 && (best == 0 || n < best)) {
        best = n;
        oldest = MarkerOf(d);
      }
    }
    return oldest;
  }
  long Newest() const {
    Run("changes -m1");
    return API::StrOps::ToInt(conn->Tagged().Get("change"));
  }
};

// What the sandbox holds of a remote depot's central, read once for
// whatever a check asks of it: the depot's record (none yet, when central
// did not answer as it was made); else an older broker's, kept per
// address (this one, the depot's, or the one its mirrors last pulled
// from, before its Address was moved), taken over as it is (taken says
// so). A record that cannot be read is kept and named, never taken for
// none: a record made anew would take whatever answers.
class Held {
 public:
  Held(Base& base, const std::string& depot, const std::string& port) : base(base), depot(depot), port(port) {
    const std::string name = CounterName(depot);
    const std::string own = base.GetCounter(name);
    if (Identity::Parse(own, &record)) return;
    if (!own.empty() && own != "0") Err::Throw(MsgBroker::CentralRecordUnread, depot, name, own, port);
    std::vector<std::string> addresses = {port};
    const std::string address = base.LocalDepotAddress(depot);
    if (!address.empty() && address != port) addresses.push_back(address);
    for (const PullMark& mark : Pulled())
      if (!API::Util::Contains(addresses, mark.address)) addresses.push_back(mark.address);
    for (size_t i = 0; i < addresses.size() && record.Empty(); ++i) {
      const std::string older = AddressCounterName(addresses[i]);
      const std::string text = base.GetCounter(older);
      if (!Identity::Parse(text, &record) && !text.empty() && text != "0")
        Err::Throw(MsgBroker::CentralRecordUnread, depot, older, text, port);
    }
    taken = !record.Empty();
  }

  // The pull mark of each of the depot's mirrors, the streams scanned once.
  const std::vector<PullMark>& Pulled() {
    if (scanned) return pulled;
    scanned = true;
    for (const API::PDict& spec : base.LocalStreams()->All("Scan all streams for the mirrors of a remote depot.")) {
      const std::string stream = spec.Get("Stream");
      PullMark mark;
      if (!base.DomainBranchName(stream).empty() && base.RemoteDepotOfMirror(stream) == depot &&
          PullMark::Parse(base.FetchExtraInfoValue(stream, Const::Extra::PulledCentral), mark))
        pulled.push_back(mark);
    }
    return pulled;
  }

  // A sandbox whose remote depot was made before the record: the newest
  // change the depot's mirrors pulled, by number and time, as central
  // holds it now; a change central no longer holds so is central behind
  // them.
  std::string PulledBefore(const Answer& now) {
    PullMark newest;
    for (const PullMark& mark : Pulled())
      if (API::StrOps::ToInt(mark.change) > API::StrOps::ToInt(newest.change)) newest = mark;
    if (API::StrOps::ToInt(newest.change) <= 0) return std::string();
    const std::string marker = now.Marker(newest.change);
    if (marker.empty()) {
      const long latest = now.Newest();
      // Deleted since, its number not given again: nothing to hold to.
      if (latest > API::StrOps::ToInt(newest.change)) return std::string();
      Err::Throw(MsgBroker::CentralBehind, port, newest.change, std::string(), std::to_string(latest));
    }
    if (marker.compare(0, newest.change.size() + 1 + newest.time.size() + 1,
                       newest.change + "@" + newest.time + "@") != 0)
      Err::Throw(MsgBroker::CentralBehind, port, newest.change, std::string(), std::to_string(now.Newest()));
    return marker;
  }

  Base& base;
  const std::string depot;
  const std::string port;
  Identity record;
  bool taken = false;

 private:
  bool scanned = false;
  std::vector<PullMark> pulled;
};

// Central holds the changes of the record as the sandbox saw them.
bool SameHistory(const Identity& record, const Answer& now) {
  return !record.first.empty() && now.Marker(NumberOf(record.first)) == record.first &&
         (record.seen.empty() || now.Marker(NumberOf(record.seen)) == record.seen);
}

Answer Ask(const Conn::PConnection& conn) {
  Answer a;
  a.conn = conn;
  a.Run("info");
  a.id = API::Util::FindWithKey(conn->Dicts(), "ServerID").Get("ServerID");
  return a;
}

// How far a check of the server at an address came: nothing answers
// there, its info was not had otherwise (refused before it was asked), a
// later command was refused or failed (what, in failure), or it was made
// whole.
enum class Checked { NoAnswer, NoInfo, CutShort, Whole };

// Whether what was caught says only that nothing answered at the address.
bool Unreached(std::exception_ptr caught) {
  const std::vector<int>& codes = CentralUnavailableCodes();
  try {
    std::rethrow_exception(caught);
  } catch (const PError& e) {
    return e && ErrorHasAnyCode(*e, codes);
  } catch (const API::PDict& d) {
    return API::Util::HasAnyCode(d, codes);
  } catch (const VDict& list) {
    for (const API::PDict& d : list)
      if (API::Util::HasAnyCode(d, codes)) return true;
  } catch (...) {
  }
  return false;
}

std::string FailureOf(std::exception_ptr caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const Unanswered& u) {
    return u.refusal;
  } catch (const PError& e) {
    return e ? API::StrOps::TrimEol(API::Util::ErrorText(*e)) : std::string();
  } catch (const API::PDict& d) {
    return API::StrOps::TrimEol(API::Util::MessageText(d));
  } catch (const VDict& list) {
    return API::StrOps::TrimEol(API::Util::MessageText(API::Util::FirstAtLeastSeverity(E_FAILED, list)));
  } catch (...) {
    return std::string();
  }
}

// The server at the address against the depot's record: another identity
// there is refused (thrown); a record with nothing yet takes the server
// as it is; what the check moved is written.
Checked CheckIdentity(Held& held, std::string* failure) {
  Base& base = held.base;
  const std::string& depot = held.depot;
  const std::string& port = held.port;
  Identity record = held.record;
  const Identity was = held.taken ? Identity() : record;
  const bool made = record.Empty();
  bool answered = false;
  try {
    Conn::PConnection conn = base.CentralAsServiceUser(port)->Conn();
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    const Answer now = Ask(conn);
    answered = true;
    if (!record.id.empty() && now.id != record.id) {
      // The history decides: a new id on the changes the sandbox saw is
      // named, for the user to take; on another history it is another
      // server.
      if (SameHistory(record, now)) Err::Throw(MsgBroker::CentralNewServerId, port, now.id, record.id, depot);
      Err::Throw(MsgBroker::CentralOtherServerId, port, now.id, record.id);
    }
    // The newest change seen, held as it was (number, time, who and why),
    // is of the history the sandbox saw: its first change is then not
    // asked again, one central command less for every contact.
    const std::string seenNow = record.seen.empty() ? std::string() : now.Marker(NumberOf(record.seen));
    if (record.seen.empty() || seenNow != record.seen) {
      if (!record.first.empty()) {
        if (now.Marker(NumberOf(record.first)) != record.first)
          Err::Throw(MsgBroker::CentralOtherHistory, port, NumberOf(record.first));
      } else {
        record.first = now.First();
      }
    }
    if (made) record.seen = held.PulledBefore(now);
    if (!made && !record.seen.empty() && seenNow != record.seen) {
      // A change deleted on central since, its number not given again,
      // is no history lost by a restore.
      const long newest = now.Newest();
      if (newest <= API::StrOps::ToInt(NumberOf(record.seen)) || !seenNow.empty())
        Err::Throw(MsgBroker::CentralBehind, port, NumberOf(record.seen), record.Described(),
                   std::to_string(newest));
    }
    // A server id given to the same server since is taken.
    if (record.id.empty()) record.id = now.id;
  } catch (const PError& e) {
    if (Base::IsCentralIdentityRefusal(e)) throw;
    *failure = FailureOf(std::current_exception());
    if (answered) return Checked::CutShort;
    return Unreached(std::current_exception()) ? Checked::NoAnswer : Checked::NoInfo;
  } catch (...) {
    *failure = FailureOf(std::current_exception());
    if (answered) return Checked::CutShort;
    return Unreached(std::current_exception()) ? Checked::NoAnswer : Checked::NoInfo;
  }
  if (Log::IsDebug(2))
    Log::Debug() << "CheckIdentity() " << depot << " " << port << " " << record.Text() << std::endl;
  if (record.Text() != was.Text() && !record.Empty()) base.SetCounter(CounterName(depot), record.Text());
  return Checked::Whole;
}

}  // namespace

bool Base::IsCentralIdentityRefusal(const PError& e) {
  return e && ErrorHasAnyCode(*e, {MsgBroker::CentralOtherServerId.code, MsgBroker::CentralOtherHistory.code,
                                   MsgBroker::CentralBehind.code, MsgBroker::CentralNewServerId.code,
                                   MsgBroker::CentralRecordUnread.code});
}

bool Base::TakeNewCentralId(const std::string& depot, const std::string& port) {
  Identity record = Held(*this, depot, port).record;
  if (record.Empty()) return false;
  SkipCentralIdentityCheck(port);
  std::string id;
  try {
    Conn::PConnection conn = CentralAsServiceUser(port)->Conn();
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    const Answer now = Ask(conn);
    if (now.id == record.id || !SameHistory(record, now)) return false;
    id = now.id;
  } catch (...) {
    return false;
  }
  Broker()->Report(MsgBroker::CentralIdTaken, id, port, record.id);
  record.id = id;
  SetCounter(CounterName(depot), record.Text());
  return true;
}

bool Base::CentralAtIsTheDepots(const std::string& depot, const std::string& port) {
  Held held(*this, depot, port);
  if (held.record.Empty()) return false;
  SkipCentralIdentityCheck(port);
  std::string failure;
  switch (CheckIdentity(held, &failure)) {
    case Checked::Whole:
      return true;
    case Checked::NoAnswer:
      // Nothing answers there: none to move to, said so (not the depot
      // that exists).
      Err::Throw(MsgBroker::RemoteNoAnswer, depot, LocalDepotAddress(depot), port, failure);
    case Checked::NoInfo:
      // Not asked (no central user to ask as): the depot exists, as
      // before.
      return false;
    case Checked::CutShort:
      break;
  }
  Err::Throw(MsgBroker::RemoteNotMoved, depot, LocalDepotAddress(depot), port, failure);
}

bool Base::IsCentralSilence(const PError& e) {
  return e && ErrorHasAnyCode(*e, {MsgBroker::CentralNoAnswer.code});
}

bool Base::IsCentralSilence(const VDict& results) {
  for (const API::PDict& d : results)
    if (API::Util::HasCode(d, MsgBroker::CentralNoAnswer)) return true;
  return false;
}

void Base::ThrowIfCentralNotItself(const std::string& port) {
  if (port.empty() || API::Util::Contains(centralChecked, port)) return;
  centralChecked.push_back(port);
  // No remote depot at the address: nothing here mirrors it, and nothing
  // is taken of it.
  bool answered = true, any = false;
  for (const std::string& depot : RemoteDepotsAt(port)) {
    any = true;
    if (!ThrowIfCentralNotItself(depot, port)) answered = false;
  }
  if (any && answered) centralAnswered.push_back(port);
}

bool Base::ThrowIfCentralNotItself(const std::string& depot, const std::string& port) {
  // Central not answering is the contact's own to say.
  std::string failure;
  Held held(*this, depot, port);
  return CheckIdentity(held, &failure) == Checked::Whole;
}

void Base::SkipCentralIdentityCheck(const std::string& port) {
  if (!API::Util::Contains(centralChecked, port)) centralChecked.push_back(port);
}

std::vector<std::string> Base::RemoteDepotsAt(const std::string& port) {
  // The listing gives each depot's type and, of a remote one, its address:
  // one command, where reading the specs would ask one a depot.
  std::vector<std::string> names;
  Conn::PConnection conn = LocalDepots()->Conn();
  conn->Run(1, "depots");
  for (const API::PDict& d : conn->AllTagged())
    if (d.Get("type") == Const::DepotType::Remote && API::StrOps::Unquote(d.Get("extra")) == port)
      names.push_back(d.Get("name"));
  return names;
}

bool Base::RemoteDepotAt(const std::string& port) { return !RemoteDepotsAt(port).empty(); }

void Base::RecordCentralIdentity(const std::string& depot, const std::string& port, const std::string* id) {
  SkipCentralIdentityCheck(port);
  Conn::PConnection conn = CentralAsServiceUser(port)->Conn();
  Identity record;
  try {
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    Answer now;
    now.conn = conn;
    // Central's info, when the caller has it: not asked again.
    if (id)
      now.id = *id;
    else
      now = Ask(conn);
    record.id = now.id;
    record.first = now.First();
  } catch (const Unanswered&) {
    record = Identity();
    // None yet, of this depot's own: taken at the first contact that is
    // answered. A record left by an earlier depot of the name is none of
    // this one's; one kept for the address may be another depot's.
  }
  SetCounter(CounterName(depot), record.Text());
}

void Base::NoteCentralChangeSeen(const std::string& depot, const std::string& change) {
  if (depot.empty() || API::StrOps::ToInt(change) <= 0) return;
  const std::string port = LocalDepotAddress(depot);
  if (port.empty()) return;
  // From the record the check reads: an older broker's, kept per address,
  // is carried over with its id, never shadowed by one without it.
  Identity record;
  try {
    record = Held(*this, depot, port).record;
  } catch (const PError&) {
    // Kept as it is, for the next contact's check to name.
    return;
  }
  if (!record.seen.empty() && API::StrOps::ToInt(NumberOf(record.seen)) >= API::StrOps::ToInt(change)) return;
  std::string marker;
  API::PDict row;
  try {
    Conn::PConnection conn = CentralAsServiceUser(port)->Conn();
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    Answer now;
    now.conn = conn;
    marker = now.Marker(change, &row);
    if (record.first.empty()) record.first = now.First();
  } catch (...) {
    return;
  }
  if (marker.empty()) return;
  record.seen = marker;
  record.said = SaidOf(row);
  SetCounter(CounterName(depot), record.Text());
}

}  // namespace Cmd
