// The handlers of commands and callbacks whose work is not in this server
// yet: each answers exactly as a function no table holds. A command's own
// source replaces its line here.

#include "server/rh/rh.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhhandlers.h"

#define RH_NOT_SERVED(handler) \
  void handler(Rh* rh, Error* e) { rhNotServed(rh, e); }

RH_NOT_SERVED(dmFaultFile)
