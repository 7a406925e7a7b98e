#include "desktop/obj/stash.h"

#include "desktop/obj/formdesclist.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

[[maybe_unused]] const int kMetaType =
    qRegisterMetaType<Obj::Stash::SignalStatus>("Obj::Stash::SignalStatus");

}  // namespace

Stash::Stash(const QString& name, Op::Context* context)
    : mContext(context ? context : new Op::Context(this)),
      ownsContext(!context),
      mName(name),
      descriptors(new Op::FormDescList(this)) {}

Stash::~Stash() {
  // Cleared first: agents released in the agency's cleanup may ask.
  if (ownsContext) {
    Op::Context* c = mContext;
    mContext = nullptr;
    delete c;
  }
}

Op::FormDesc Stash::formDesc(ObjectType type) const {
  const int formType = ObjectToFormType(type);
  if (formType < 0 || !mContext) return Op::FormDesc();
  return descriptors->formDesc(mContext, static_cast<Op::FormType>(formType));
}

int Stash::listFetchCount() const {
  switch (mSpecListFetchMode) {
    case 0:
      return 0;
    case 1:
      return 1;
    default:
      return mMaxSpecListFetchCount;
  }
}

StringCache* Stash::SstringCache() {
  static StringCache cache;
  return &cache;
}

void Stash::sendSignal(Object*, SignalStatus, Object* object, const UpdateData&) {
  if (!object) return;
  emit objectUpdated(object);
}

}  // namespace Obj
