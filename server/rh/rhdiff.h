// The difference of two depot revisions as text output, shared by the
// commands that show how revisions differ (diff2, describe), and the type
// test it rests on. One thread.

#ifndef QX_SERVER_RH_RHDIFF_H
#define QX_SERVER_RH_RHDIFF_H

class Error;
class Lbr;
class Rh;
class StrPtr;
struct DmrRev;

// The two Unicode base types, sent as text the client translates into
// its character set.
int RhUnicodeType(int type);
// The "trans" of content of a revision of the type sent as text output:
// the bytes of every other type go to the client as stored, as a sync
// writes them.
const char* RhContentTrans(int type);
// Before a call whose variables (names, comma-separated) hold content of
// a revision of the type: names them to a translating client, as bytes
// that go as stored or, for a Unicode type, as content it shows only
// whole in its set.
void RhUntranslatedVars(Rh* rh, int type, const char* vars);
// Whether two revisions diff as text: forced, or both types diff as text
// and both or neither are Unicode.
int RhDiffsAsText(const DmrRev& a, const DmrRev& b, int forced);
// The difference of the two opened archives under the diff engine's flags
// when textual, else "(... files differ ...)".
void RhDiffArchives(Rh* rh, const DmrRev& a, Lbr* aArchive, const DmrRev& b, Lbr* bArchive,
                    const StrPtr& flags, int textual, Error* e);

#endif
