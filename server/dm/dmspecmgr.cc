/*
 * Builds the state the spec managers share and gives neutral answers for the operations a type
 * need not override. The constructor goes from type row to comment to template and stops at the
 * first failure; the accessors then cope with a missing type, spec or caller by answering with
 * null, an empty string or 0.
 */
#include "server/dm/dmspecmgr.h"

#include "server/dm/dmcaller.h"
#include "server/dm/dmspectemplate.h"
#include "support/error.h"

void DmFormatSpecComment(DmSpecMsg* msg, const SpecType& type, StrBuf& out, Error* e) {
  out.Clear();
  out.Terminate();
  if (msg) msg->Format(*type.comment, out, e);
}

DmSpecMgr::DmSpecMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int index, Error* e)
    : dm(dm), caller(caller), type(nullptr) {
  type = LookupSpecType(index, e);
  if (!type) return;
  DmFormatSpecComment(msg, *type, comment, e);
  if (e->Test()) return;
  std::unique_ptr<DmSpecTemplate> t(
      new DmSpecTemplate(dm, StrRef(type->name), StrRef(type->specDef), comment, e));
  if (e->Test()) return;
  t->Decode(e);
  if (e->Test()) return;
  // Handed over only once decoded, so a failed construction leaves GetSpec null instead of a
  // half-built definition.
  spec = std::move(t);
}

DmSpecMgr::~DmSpecMgr() = default;

int DmSpecMgr::Exists(const StrPtr&, Error*) { return 1; }

int DmSpecMgr::Delete(const StrPtr&, int, Error*) { return 0; }

void DmSpecMgr::ExtraTags(StrDict*) {}

int DmSpecMgr::IsReadOnly() { return 0; }

int DmSpecMgr::IsEmpty() { return 0; }

int DmSpecMgr::FixedJobs(SpecData*, int&, StrBuf&, StrBuf&) { return 0; }

const StrPtr& DmSpecMgr::SpecDef() {
  static const StrRef none("");
  return spec ? spec->Definition() : none;
}

StrRef DmSpecMgr::SpecKind() const { return StrRef(type ? type->kind : ""); }

int DmSpecMgr::IsCustomSpec() const { return spec && spec->Customised(); }

Spec* DmSpecMgr::GetSpec() { return spec.get(); }

const StrPtr& DmSpecMgr::CommandUser() const {
  static const StrRef none("");
  if (!caller) return none;
  return caller->User().USuser;
}
