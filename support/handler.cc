/*
 * Keeps a named slot and its clean-up object linked from both ends: the slot points at the object
 * and the object points back. Install sets both pointers; the destructor, Release and DestroyAll
 * undo the link, so neither side is left holding the other after a parting. Error marks live in
 * the slot, outlast the object and gather there until AnyErrors or ClearErrors resets them.
 */
#include "support/handler.h"

#include "support/debug.h"
#include "support/error.h"
#include "support/msgos.h"

static bool Tracing() { return qxdebug.Level(DT_HANDLE) > 0; }

LastChance::~LastChance() {
  // A slot reused for a newer object under the same name is not ours.
  if (handle && handle->lastChance == this) {
    if (Tracing()) qxdebug.printf("finish handle %s\n", handle->name.Text());
    handle->lastChance = nullptr;
    handle->anyErrors |= isError;
  }
}

void LastChance::SetError(Error* e) {
  if (e && e->Test()) isError = 1;
}

Handlers::~Handlers() { DestroyAll(); }

void Handlers::DestroyAll(bool (*spare)(const LastChance*)) {
  for (int i = 0; i < numHandlers; ++i) {
    LastChance* lc = table[i].lastChance;
    if (lc && !(spare && spare(lc))) {
      table[i].lastChance = nullptr;
      // With the back link cut first, the destructor leaves the slot alone, so the object's own
      // error mark is dropped rather than handed on.
      lc->handle = nullptr;
      delete lc;
    }
  }
}

void Handlers::Install(const StrPtr* name, LastChance* lastChance, Error* e) {
  Handler* h = nullptr;
  for (int i = 0; i < numHandlers && !h; ++i) {
    Handler& t = table[i];
    if (t.name == *name || (!t.lastChance && !t.anyErrors)) h = &t;
  }
  if (!h) {
    if (numHandlers == maxHandlers) {
      if (e) e->Set(MsgOs::TooMany) << *name;
      return;
    }
    h = &table[numHandlers++];
    h->anyErrors = 0;
  }
  // A displaced object is only detached, not destroyed; its destructor will then find no slot to
  // touch.
  if (h->lastChance && h->lastChance != lastChance) h->lastChance->handle = nullptr;
  h->name.Set(name);
  if (Tracing()) qxdebug.printf("set handle %s\n", h->name.Text());
  h->lastChance = lastChance;
  lastChance->handle = h;
}

Handler* Handlers::Find(const StrPtr* name, Error* e) {
  for (int i = 0; i < numHandlers; ++i)
    if (table[i].name == *name) return &table[i];
  if (e) e->Set(MsgOs::NoSuch) << *name;
  return nullptr;
}

LastChance* Handlers::Get(const StrPtr* name, Error* e) {
  if (Tracing()) qxdebug.printf("get handle %s\n", name->Text());
  Handler* h = Find(name, e);
  if (!h) return nullptr;
  if (!h->lastChance) {
    if (e) e->Set(MsgOs::Deleted) << *name;
    ++h->anyErrors;
    return nullptr;
  }
  return h->lastChance;
}

void Handlers::SetError(const StrPtr* name, Error* e) {
  Handler* h = Find(name);
  if (!h) {
    LastChance temporary;
    Install(name, &temporary, e);
    // Install treats a slot with neither object nor mark as free, so this mark is what keeps the
    // name once the temporary is gone.
    if (temporary.handle) temporary.handle->anyErrors = 1;
    return;  // the temporary uninstalls itself here
  }
  h->anyErrors = 1;
}

void Handlers::Release(LastChance* lastChance) {
  Handler* h = lastChance->handle;
  if (h && h->lastChance == lastChance) h->lastChance = nullptr;
  lastChance->handle = nullptr;
}

int Handlers::AnyErrors(const StrPtr* name) {
  Handler* h = Find(name);
  if (!h) return 0;
  int any = h->anyErrors;
  if (Tracing()) qxdebug.printf("anyError handle %s = %d\n", h->name.Text(), any);
  h->anyErrors = 0;
  return any;
}

void Handlers::ClearErrors() {
  for (int i = 0; i < numHandlers; ++i) table[i].anyErrors = 0;
}
