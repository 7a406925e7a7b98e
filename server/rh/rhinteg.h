// What integrate, copy, merge and interchanges share in their handlers:
// the source and target arguments of one round, mapped.

#ifndef QX_SERVER_RH_RHINTEG_H
#define QX_SERVER_RH_RHINTEG_H

class DmFileMapper;
class Error;
class RhArgs;
class StrPtr;

// Round i: by a view (branch or stream) one argument, the target, with
// source (-s; may be null) as the source; else two, from and to. The
// target takes targetKind when a source argument limits the revisions,
// else it does. from and to are what the round names (null for none).
void RhIntegRound(const RhArgs& args, int i, bool byView, const StrPtr* source, int targetKind,
                  DmFileMapper& src, DmFileMapper& tgt, const StrPtr*& from, const StrPtr*& to,
                  Error* e);

#endif
