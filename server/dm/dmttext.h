// Text helpers of stored values: depot path forms, the short form of a
// description, positional escapes, and the stored form of passwords. The
// short description lives in a fixed buffer of its own and the references
// in the pools of dmtpool.h: single-threaded.

#ifndef QX_SERVER_DM_DMTTEXT_H
#define QX_SERVER_DM_DMTTEXT_H

#include "support/strbuf.h"

class Error;

// out = "//" name, and "//" name "/...".
void DmtMakeDepotPath(StrBuf& out, const StrPtr& name);
void DmtMakeDepotWildPath(StrBuf& out, const StrPtr& name);
// Whether the first component of a "//" path is empty or all digits.
bool DmtIsNumericDepotPath(const StrBuf& path);
// Both paths name the same, non-empty depot.
bool DmtSameDepot(const StrPtr& a, const StrPtr& b);
// s without its first three characters when it is longer than three.
const StrPtr& DmtSkipThree(const StrPtr& s);
// Every "%" before a digit doubled, so the text can pass through a message.
void DmtEscapePositionals(StrBuf& s);

// At most min(n, 128) - 1 characters of desc, each white-space character as
// one blank.
const StrPtr& DmtFmtDescShort(const StrPtr& desc, int n);
// Whether text has more than n characters.
int DmtExceedsCharLimit(const StrPtr& text, int n);

// Longest new password, in bytes; from kDmtStrongPasswordBytes on a new
// password is strong whatever its letters.
constexpr int kDmtMaxPasswordBytes = 1024;
constexpr int kDmtStrongPasswordBytes = 17;

// The stored form of a new password: the form mask stays as it is, other
// values are hashed unless already a digest, then scrambled with the user.
void DmtSetPassword(StrBuf& stored, const StrPtr& value, const StrPtr& user);
// The same under the server's scrambling key: its first 8 bytes, each a
// 4-bit value, key the scrambler (DmServer::ServerKey); missing bytes keep
// the built-in values, so an empty key scrambles as above.
void DmtSetPassword(StrBuf& stored, const StrPtr& value, const StrPtr& user,
                    const StrPtr& serverKey);
// The digest (or ticket) a stored value was made from, under the same key.
void DmtRecoverPassword(const StrPtr& stored, const StrPtr& user, const StrPtr& serverKey,
                        StrBuf& out, Error* e);
// "******" for a non-empty password, else the empty password.
const StrPtr& DmtMaskPassword(const StrBuf& pw);
void DmtSetPasswordMask(StrBuf& out);

#endif
