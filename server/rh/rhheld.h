// The output of a file the client must act on first (write, delete or
// make writable), held back until it has: the messages and tagged rows
// travel with the acknowledgement and the callback that records the file
// reports them, so a file the client refuses is neither recorded nor
// announced. Plain values owned by the command that fills them; one
// connection's thread.

#ifndef QX_SERVER_RH_RHHELD_H
#define QX_SERVER_RH_RHHELD_H

#include <utility>
#include <vector>

#include "support/strbuf.h"

class Error;
class Rh;

// A tagged row's variables in order, sent now or held.
class RhRow {
 public:
  void Set(const char* name, const StrPtr& value);
  void Set(const char* name, const char* value);
  // The variables, then "client-FstatInfo".
  void Send(Rh* rh) const;

 private:
  friend class RhHeld;
  StrBuf packed;  // name and value after name and value
};

class RhHeld {
 public:
  // msg, when set, is taken and cleared.
  void Message(Error& msg);
  void Row(const RhRow& row);
  bool Empty() const { return items.empty(); }
  // Sets what is held as variables of the next message the command
  // invokes: the acknowledgement that carries them.
  void SetVars(Rh* rh) const;

 private:
  std::vector<std::pair<bool, StrBuf>> items;  // (a row, its packed form)
};

// In the callback of an acknowledgement: reports what it carries, in order.
void RhReportHeld(Rh* rh);

// Before output said at once: the acknowledgements still out (heldOut)
// are answered first, so that what they report keeps its place.
void RhSettleHeld(Rh* rh, bool& heldOut);

#endif
