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

// The two Unicode base types, sent as text the client does not translate.
int RhUnicodeType(int type);
// Whether two revisions diff as text: forced, or both types diff as text
// and both or neither are Unicode.
int RhDiffsAsText(const DmrRev& a, const DmrRev& b, int forced);
// The difference of the two opened archives under the diff engine's flags
// when textual, else "(... files differ ...)".
void RhDiffArchives(Rh* rh, const DmrRev& a, Lbr* aArchive, const DmrRev& b, Lbr* bArchive,
                    const StrPtr& flags, int textual, Error* e);

#endif
