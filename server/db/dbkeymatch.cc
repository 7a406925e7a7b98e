/*
 * Turns a text spec into two parallel key lists. SetOrder empties both sides, cuts the spec at
 * commas and hands each item to AddKey, which appends one field here and one to `right`. Index i
 * therefore names the same pair in both layouts and in `kinds`.
 */
#include "server/db/dbkeymatch.h"

#include <cstring>

#include "server/db/dbdebug.h"
#include "server/db/dbfatal.h"
#include "server/db/dbvtype.h"

DbKeyMatch::DbKeyMatch() : pairs(0) {
  for (int& k : kinds) k = DbMatchExact;
}

void DbKeyMatch::AddKey(int direction, int kind, const DbRecord& left, const char* name,
                        const DbRecord* rightLayout, const char* rightName) {
  if (pairs == kDbMaxKeys) DbFatal(StrRef("Too many keys!"));
  // Copies, so that a changed direction leaves the source layouts alone. With direction 0 each
  // field keeps the one its layout gave it.
  DbField l = *left.Field(name);
  DbField r = *(rightLayout ? rightLayout : &left)->Field(rightName ? rightName : name);
  kinds[pairs++] = kind;
  if (direction == -1) l.direction = r.direction = -1;
  AppendField(l);
  right.AppendField(r);
  if (DbDebugLevel() > 2)
    DbDebugPrintf("\t%s %d + %d %s %d + %d\n", l.name, l.offset, l.type->width, r.name, r.offset,
                  r.type->width);
  if (std::strcmp(l.type->Name(), r.type->Name())) {
    StrBuf msg;
    msg << "Keys " << l.name << " " << r.name << " have incompatible base types!";
    DbFatal(msg);
  }
}

void DbKeyMatch::SetOrder(const DbRecord& left, const DbRecord& rightLayout, const char* spec) {
  pairs = 0;
  ClearFields();
  right.ClearFields();
  if (DbDebugLevel() > 2) DbDebugPrintf("SetOrder:\n");
  const char* p = spec;
  for (;;) {
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    if (end == p) break;
    // Both searches are bounded by the item, so a sign in a later item is not found. "a/b=dg,c"
    // gives a with b, descending, DbMatchGE, then c with c, DbMatchExact.
    const char* eq = static_cast<const char*>(std::memchr(p, '=', end - p));
    const char* nameEnd = eq ? eq : end;
    const char* slash = static_cast<const char*>(std::memchr(p, '/', nameEnd - p));
    StrBuf name, rname;
    name.Set(p, static_cast<int>((slash ? slash : nameEnd) - p));
    if (slash) rname.Set(slash + 1, static_cast<int>(nameEnd - slash - 1));
    int direction = 0;
    int kind = DbMatchExact;
    for (const char* f = eq ? eq + 1 : end; f < end; ++f) {
      switch (*f) {
        case 'd': direction = -1; break;
        case 'g': kind = DbMatchGE; break;
        case 'G': kind = DbMatchGT; break;
        case 'l': kind = DbMatchLE; break;
        case 'L': kind = DbMatchLT; break;
        case '!': kind = DbMatchNE; break;
        default: break;
      }
    }
    AddKey(direction, kind, left, name.Text(), &rightLayout, slash ? rname.Text() : nullptr);
    if (!*end) break;
    p = end + 1;
  }
}

// Only the first pair decides, and with no pairs kinds[0] is not looked at. DbPipeProbe asks this
// before it positions its input.
bool DbKeyMatch::CanPosition() const {
  return pairs > 0 && (kinds[0] == DbMatchExact || kinds[0] == DbMatchGE || kinds[0] == DbMatchGT);
}
