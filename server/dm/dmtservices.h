// Text forms of a server's services mask and of client releases: the
// release table behind minClient. Results live in the pools of dmtpool.h
// (the services list in a fixed buffer of its own): single-threaded.

#ifndef QX_SERVER_DM_DMTSERVICES_H
#define QX_SERVER_DM_DMTSERVICES_H

#include "support/strbuf.h"

class Error;

// A named combination, or the names of the set bits joined by ",".
const StrPtr& DmtFmtServerServices(const long long* mask);
// A combination name, else every bit whose name occurs in the text.
void DmtScanServerServices(long long& mask, const StrPtr& text, Error* e);

// A release name or a protocol level into out as the level's decimal;
// refuses a level newer than the caller's own (when that is above 0).
void DmtScanMinClient(StrBuf& out, const StrPtr& text, int callerLevel, Error* e);
// Appends "release: level", or "unknown: level".
void DmtFmtRelease(const StrPtr& level, StrBuf& out);

// A counter's text as its number: true only for a decimal integer that fits
// in 64 bits, so that no value wraps into another number.
bool DmtCounterNumber(const StrPtr& text, long long* out);

#endif
