// What the login and password exchanges share: the challenges the server
// sends (kept here until their one answer, never taken back from the
// client), the external authentication triggers, the decoding of a
// scrambled answer, the strength rules of a new password, and a password
// kept between two steps of an exchange. The kept state lives in the
// connection's handle table and is freed with it; one thread.

#ifndef QX_SERVER_RH_RHAUTH_H
#define QX_SERVER_RH_RHAUTH_H

#include "support/handler.h"
#include "support/strbuf.h"

class Error;
class Rh;
struct DmrUser;

// The exchange state of the connection: the challenge waiting for its
// answer and, once the client proved the old password in a prompt of this
// exchange, that password's digest (which the client mixes into the key of
// a new one). Wiped when freed.
class RhAuthExchange : public LastChance {
 public:
  ~RhAuthExchange() override;
  StrBuf token;
  StrBuf provenDigest;
};

// A password kept for the "auth-set" trigger that follows its check.
class RhPasswdHandle : public LastChance {
 public:
  ~RhPasswdHandle() override;
  StrBuf password;
};

// The bits of the external authentication triggers (kDmAuthCheck ...).
unsigned RhAuthKinds(Rh* rh);
// Whether the user's password is a trigger's to check.
bool RhPasswordToTrigger(Rh* rh, const DmrUser& user);
// A stored password that is not the "none" placeholder.
bool RhHasPassword(const DmrUser& user);

// A fresh challenge, kept as the one the next answer is checked with.
void RhNewChallenge(Rh* rh, StrBuf& token, Error* e);
// Whether a challenge waits for its answer.
bool RhChallengeWaits(Rh* rh);
// Keeps token as the challenge of the next answer too.
void RhKeepChallenge(Rh* rh, const StrPtr& token);
// The kept challenge, given once; false when none waits.
bool RhTakeChallenge(Rh* rh, StrBuf& token);
// The digest of an old password proven in this exchange; empty when none.
void RhSetProvenDigest(Rh* rh, const StrPtr& digest);
const StrPtr& RhProvenDigest(Rh* rh);
// Drops the exchange state and any kept password.
void RhEndExchange(Rh* rh);

// The answer to a password prompt against the stored password's digest,
// mixed with the prompt's challenge (taken here) and the address the
// client saw. A mismatch counts a failed authentication and fails with
// "Password invalid."; challenged (may be null) tells whether a challenge
// was waiting.
bool RhCheckPromptAnswer(Rh* rh, const StrPtr& digest, const StrPtr* answer, bool* challenged,
                         Error* e);

// Secrets leave memory as soon as they are done with.
void RhWipe(StrBuf& s);
void RhDigest(const StrPtr& a, const StrPtr& b, StrBuf& out);
// Equal and not empty, compared in constant time.
bool RhSameSecret(const StrPtr& a, const StrPtr& b);

// "Command unavailable: ..." unless an "auth" trigger of the type exists.
void RhCheckAuthTrigger(Rh* rh, int type, Error* e);
// Runs the "auth" triggers of the type for user. For every type but the
// single sign-on one the answer is scrambled under token and is decoded
// first; keep saves the decoded password for a following "auth-set", whose
// input is that kept password and the new one.
void RhRunAuthTrigger(Rh* rh, const StrPtr& user, const StrPtr& answer, const StrPtr* token,
                      int type, int keep, Error* e);
// A password the client scrambled under the key of token, the user and,
// when given, the digest of the old password it proved.
void RhDecodePassword(const StrPtr& user, const StrPtr& scrambled, const StrPtr& token,
                      const StrPtr& provenDigest, StrBuf& out, Error* e);
void RhCheckPasswordStrength(const StrPtr& password, Error* e);

#endif
