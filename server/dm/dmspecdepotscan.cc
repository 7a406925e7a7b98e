/*
 * Hands out a list of collected spec names one by one and forms the spec depot path of each from
 * the table, the type letter and the depot row. The fields are filled in from outside; the
 * destructor frees the pipes and the names.
 */
#include "server/dm/dmspecdepotscan.h"

#include "server/db/dbpipe.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/strarray.h"

// The jobspec's type letter: its file is "spec" rather than a type word.
constexpr char kJobspecType = 'e';

DmSpecDepotScan::~DmSpecDepotScan() {
  delete source;
  delete probe;
  delete names;
}

const StrPtr* DmSpecDepotScan::NextName() {
  // next moves on even when null is returned, so a negative start is climbed out of: from -1 the
  // first call gives null and the second gives name 0.
  if (!names || next < 0 || next >= names->Count()) {
    ++next;
    return nullptr;
  }
  return names->Get(next++);
}

void DmSpecDepotScan::SpecPath(StrBuf& out, const StrPtr& key) const {
  static const StrRef none("");
  // Without a depot row the path has an empty depot name and no suffix.
  DmtMakeDepotPath(out, specDepot ? static_cast<const StrPtr&>(specDepot->DPname) : none);
  switch (table) {
    case kDmtTabGroup:
      out << "/group";
      break;
    case kDmtTabUser:
      out << "/user";
      break;
    case kDmtTabJob:
      out << "/job";
      break;
    case kDmtTabDomain:
      out << "/" << DmtFmtSpecType(type);
      break;
    default:
      if (type == kJobspecType)
        out << "/spec";
      else
        out << "/" << DmtFmtSpecType(type);
      break;
  }
  const char* rest = key.Text();
  while (*rest == '/') ++rest;
  if (*rest) out << "/" << rest;
  if (specDepot) out << specDepot->DPextra;
}

void DmSpecDepotScan::ReportCreated(const StrPtr& key, Error* e) const {
  StrBuf path;
  SpecPath(path, key);
  e->Set(MsgDm::AdminSpecData) << path;
}
