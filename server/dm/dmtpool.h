// Result pools of the value formatters: rotating slots of static storage
// that formatted values live in until their slot comes round again. A caller
// copies a result before making as many further calls of the same pool as it
// has slots. Per process and unguarded: one thread formats at a time.

#ifndef QX_SERVER_DM_DMTPOOL_H
#define QX_SERVER_DM_DMTPOOL_H

#include "support/strbuf.h"

constexpr int kDmtCharBufSlots = 6;
constexpr int kDmtCharBufSize = 80;
constexpr int kDmtStrRefSlots = 6;
constexpr int kDmtStrNumSlots = 4;

// The next character buffer of kDmtCharBufSize bytes.
char* DmtCharBuf();

// The next string reference, over a C string the caller keeps alive.
const StrPtr& DmtStrRef(const char* s);
// The same over len bytes at s.
const StrPtr& DmtStrRef(const char* s, int len);

// The decimal text of n in the next number slot.
const StrPtr& DmtStrNum(long long n);

#endif
