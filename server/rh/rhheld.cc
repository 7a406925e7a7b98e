/*
 * Packs messages and tagged rows into buffers, attaches them to an outgoing message as numbered
 * variables, and unpacks and reports them when they come back. RhHeld keeps both kinds in one
 * list, SetVars names each item by its place there, and RhReportHeld counts through the same
 * numbers in the callback. A row is a run of packed names and values, which SendPacked turns back
 * into variables both for a row sent at once and for one that was held.
 */
#include "server/rh/rhheld.h"

#include "net/qxtag.h"
#include "server/rh/rh.h"
#include "support/error.h"
#include "support/strops.h"

namespace {

// Numbered from 0 in one sequence: "heldMessage0", "heldRow1", ...
const char kHeldMessage[] = "heldMessage";
const char kHeldRow[] = "heldRow";

StrBuf Numbered(const char* prefix, int i) {
  StrBuf name;
  name << prefix << i;
  return name;
}

void SendPacked(Rh* rh, const StrPtr& packed) {
  StrRef in(packed.Text(), packed.Length());
  while (in.Length()) {
    StrRef name, value;
    StrOps::UnpackString(in, name);
    StrOps::UnpackString(in, value);
    if (!name.Length()) return;
    rh->SetVar(StrBuf(name), value);
  }
  rh->Invoke(QXTag::c_FstatInfo);
}

}  // namespace

void RhRow::Set(const char* name, const StrPtr& value) {
  StrOps::PackString(packed, StrRef(name));
  StrOps::PackString(packed, value);
}

void RhRow::Set(const char* name, const char* value) { Set(name, StrRef(value)); }

void RhRow::Send(Rh* rh) const { SendPacked(rh, packed); }

void RhHeld::Message(Error& msg) {
  if (msg.IsEmpty()) return;
  items.emplace_back(false, StrBuf());
  msg.Marshall2(items.back().second);
  msg.Clear();
}

void RhHeld::Row(const RhRow& row) { items.emplace_back(true, row.packed); }

void RhHeld::SetVars(Rh* rh) const {
  for (size_t i = 0; i < items.size(); ++i)
    rh->SetVar(Numbered(items[i].first ? kHeldRow : kHeldMessage, static_cast<int>(i)),
               items[i].second);
}

void RhReportHeld(Rh* rh) {
  for (int i = 0;; ++i) {
    // A number belongs to either kind, so both names are tried: a message, a row and a message
    // travel as heldMessage0, heldRow1 and heldMessage2.
    if (StrPtr* held = rh->GetVar(Numbered(kHeldMessage, i))) {
      Error msg;
      if (!msg.UnMarshall2(*held)) continue;
      msg.Snap();
      rh->ReportError(&msg);
    } else if (StrPtr* row = rh->GetVar(Numbered(kHeldRow, i))) {
      // The value is read from the message being handled: copy it first.
      StrBuf packed(*row);
      SendPacked(rh, packed);
    } else {
      // SetVars leaves no gaps, so the first number found under neither name ends the list.
      return;
    }
  }
}

void RhSettleHeld(Rh* rh, bool& heldOut) {
  if (!heldOut) return;
  rh->FlushDuplex();
  heldOut = false;
}
