// Handlers: a small table of named handles, each able to hold a LastChance,
// a clean-up object (an open file, a temporary, a progress indicator) that
// outlives a single call and is destroyed by its owner or, at the latest,
// with the table. The table owns the installed objects' lifetime only at its
// own destruction. One thread at a time.

#ifndef QX_SUPPORT_HANDLER_H
#define QX_SUPPORT_HANDLER_H

#include "support/strbuf.h"

class Error;
class LastChance;

struct Handler {
  StrBuf name;
  int anyErrors = 0;
  LastChance* lastChance = nullptr;
};

class LastChance {
 public:
  LastChance() : handle(nullptr), isError(0) {}
  // Uninstalls itself and hands its error mark to the handle.
  virtual ~LastChance();
  LastChance(const LastChance&) = delete;
  LastChance& operator=(const LastChance&) = delete;

  void SetError() { isError = 1; }
  void SetError(Error* e);
  int IsError() const { return isError; }

 private:
  friend class Handlers;

  Handler* handle;  // the slot this object is installed in, or null
  int isError;
};

class Handlers {
 public:
  static const int maxHandlers = 10;

  Handlers() : numHandlers(0) {}
  // Destroys every installed LastChance, which runs its clean-up.
  ~Handlers();
  Handlers(const Handlers&) = delete;
  Handlers& operator=(const Handlers&) = delete;

  // Reuses a slot of the same name or a free one, else takes a new slot;
  // MsgOs::TooMany when all are taken.
  void Install(const StrPtr* name, LastChance* lastChance, Error* e);
  // MsgOs::NoSuch (when e is given) for an unknown name.
  Handler* Find(const StrPtr* name, Error* e = nullptr);
  // The installed object; MsgOs::Deleted and a counted error when the
  // handle exists but its object is gone.
  LastChance* Get(const StrPtr* name, Error* e);
  // Marks the handle as having seen an error, creating it if need be.
  void SetError(const StrPtr* name, Error* e);
  // Takes the object out of its slot without destroying it: its error
  // mark is not handed to the handle.
  void Release(LastChance* lastChance);
  // The handle's error mark, reset to 0; 0 for an unknown name.
  int AnyErrors(const StrPtr* name);
  // Resets every handle's error mark (the objects' own marks stay).
  void ClearErrors();
  // Destroys every installed LastChance (those spare picks aside), which
  // runs its clean-up; the handles and their error marks stay.
  void DestroyAll(bool (*spare)(const LastChance*) = nullptr);

 private:
  int numHandlers;
  Handler table[maxHandlers];
};

#endif
