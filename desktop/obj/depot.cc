/*
 * Finds depots by name, kind or path and sets the context's streams flag from the depot list. Path
 * questions go through depotOfPath(), which compares the first path component with the forms the
 * manager holds now and makes no new ones. The flag is updated at the end of a complete list
 * update, before the base class handles that end.
 */
#include "desktop/obj/depot.h"

#include "desktop/core/util/path.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace Obj {

Depot::Depot(Stash* stash, const QString& name) : Form(DEPOT, stash) { setName(name); }

// The position of a word gives its bit: "spec" has index 2, and 1 << 2 is 4, DEPOT_TYPE_SPEC. The
// order of the words must therefore follow the enum.
DepotType Depot::DepotTypeFromString(const QString& word) {
  static const char* const words[] = {"local", "remote", "spec", "stream", "archive", "unload"};
  const QString lower = word.toLower();
  for (int i = 0; i < 6; ++i)
    if (lower == QLatin1String(words[i])) return static_cast<DepotType>(1 << i);
  return DEPOT_TYPE_NONE;
}

DepotFormList::DepotFormList(Stash* stash) : FormList(DEPOT, new FormListMgr(nullptr, QStringLiteral("Depot")), stash) {}

Op::Operation* DepotFormList::buildOperation() const { return Op::Operation::Create(Op::OP_DEPOTS); }

Ptr<Form> DepotFormList::buildForm(const QString& name) const { return Ptr<Form>(new Depot(stash(), name)); }

void DepotFormList::onFormListMgrUpdateDone(bool ok, bool final) {
  // A failed or unfinished update leaves the flag alone, since a list that is not complete may
  // still lack the stream depot.
  if (ok && final) {
    if (Op::Context* c = context()) c->setStreamsEnabled(anyDepotsOfType(DEPOT_TYPE_STREAM));
  }
  FormList::onFormListMgrUpdateDone(ok, final);
}

Ptr<Depot> DepotFormList::depotForID(const QString& name) const {
  if (name.isEmpty()) return Ptr<Depot>();
  Ptr<Form> f = formForID(name);
  return Ptr<Depot>(qobject_cast<Depot*>(f.get()));
}

QSet<QString> DepotFormList::depotsOfType(DepotType type) const {
  QSet<QString> out;
  ProcessEventsTimer timer;
  const FormHash& forms = manager()->currentForms();
  for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
    FormListMgr::LetEventsRun(timer);
    auto* d = qobject_cast<Depot*>(it.value().get());
    if (d && d->type() == type) out.insert(d->name());
  }
  return out;
}

bool DepotFormList::anyDepotsOfType(DepotType type) const {
  const FormHash& forms = manager()->currentForms();
  for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
    auto* d = qobject_cast<Depot*>(it.value().get());
    if (d && d->type() == type) return true;
  }
  return false;
}

Depot* DepotFormList::depotOfPath(const QString& path) const {
  const QString& root = Core::Path::DepotRootPath();
  if (!path.startsWith(root)) return nullptr;
  const int end = path.indexOf(QLatin1Char('/'), root.size());
  // With a root of "//", "//depot/main" has its next slash at 7, so mid(2, 5) gives "depot".
  // "//depot" has no further slash, and the length -1 takes the rest. The bare root leaves an
  // empty component, which names no depot.
  const QString first = path.mid(root.size(), end < 0 ? -1 : end - root.size());
  if (first.isEmpty()) return nullptr;
  // The server's case rule decides which depot the name stands for.
  Stash* s = stash();
  const Qt::CaseSensitivity cs = s ? s->serverCS() : Qt::CaseSensitive;
  const FormHash& forms = manager()->currentForms();
  for (auto it = forms.cbegin(); it != forms.cend(); ++it)
    if (it.value()->name().compare(first, cs) == 0) return qobject_cast<Depot*>(it.value().get());
  return nullptr;
}

DepotType DepotFormList::depotTypeFromPath(const QString& path) const {
  Depot* d = depotOfPath(path);
  return d ? d->type() : DEPOT_TYPE_NONE;
}

bool DepotFormList::isPathInDepotOfType(const QString& path, const QString& typeWord) const {
  Depot* d = depotOfPath(path);
  // An unknown word gives DEPOT_TYPE_NONE, which would equal the kind of a depot whose own type
  // word is unknown; the last test keeps that from counting as a match.
  return d && d->type() == Depot::DepotTypeFromString(typeWord) && d->type() != DEPOT_TYPE_NONE;
}

}  // namespace Obj
