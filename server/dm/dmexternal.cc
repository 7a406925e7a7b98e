#include "server/dm/dmexternal.h"

namespace {
DmExternal* installed = nullptr;
}

void DmSetExternal(DmExternal* x) { installed = x; }

DmExternal* DmGetExternal() { return installed; }
