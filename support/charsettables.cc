// The constant tables of the code-page, Japanese and single-byte
// converters. The data files were generated once from the C library's
// converters and then adjusted; where the data knowingly differs from that
// source, the difference is listed here and nowhere else:
//
// cp950     0x80 has no character (source: U+0080). The user-defined codes
//           0xC6A1-0xC8FE have none (source: private use). The ten
//           characters with two codes write the higher one; the source
//           writes the box-drawing ones (U+2550, U+255E, U+2561, U+256A,
//           U+256D-U+2570) with their 0xA2xx code.
// shiftjis  Single bytes 0xA0, 0xFD-0xFF carry U+F8F0-U+F8F3 (reached only
//           when writing, as these bytes lead two-byte codes when reading).
//           U+2014 has no code (source: 0x815C, which reads as U+2015).
// eucjp     0xF9A1-0xFCFE are the NEC-selected IBM extensions, the same
//           characters as Shift-JIS 0xED40-0xEEFC (source: private use).
//           U+007F-U+009F have no code (source: single bytes). U+F8F0 writes
//           0xA0 and U+F8F1-U+F8F3 write 8F 81 7D-7F. U+2014 has no code.
// macosroman 0xF0 is U+F8FF (source: U+E01E).
// iso8859-15, iso8859-5  0x80-0x9F have no character (source: C1 controls).
// cp936, cp949, winoem, koi8-r, cp1251, winansi: no difference.

#include "support/charsetcp.h"
#include "support/charsetjp.h"
#include "support/charsetsimple.h"

#define QX_TABLE_SIZE(t) static_cast<int>(sizeof(t) / sizeof((t)[0]))

const CharSetCvt::MapEnt CharSetCvtCp936toUTF8::Cp936toUCS2[] = {
#include "support/cpmap_cp936_to.inc"
};
const int CharSetCvtCp936toUTF8::MapCount = QX_TABLE_SIZE(Cp936toUCS2);

const CharSetCvt::MapEnt CharSetCvtUTF8toCp936::UCS2toCp936[] = {
#include "support/cpmap_cp936_from.inc"
};
const int CharSetCvtUTF8toCp936::MapCount = QX_TABLE_SIZE(UCS2toCp936);

const CharSetCvt::MapEnt CharSetCvtCp949toUTF8::Cp949toUCS2[] = {
#include "support/cpmap_cp949_to.inc"
};
const int CharSetCvtCp949toUTF8::MapCount = QX_TABLE_SIZE(Cp949toUCS2);

const CharSetCvt::MapEnt CharSetCvtUTF8toCp949::UCS2toCp949[] = {
#include "support/cpmap_cp949_from.inc"
};
const int CharSetCvtUTF8toCp949::MapCount = QX_TABLE_SIZE(UCS2toCp949);

const CharSetCvt::MapEnt CharSetCvtCp950toUTF8::Cp950toUCS2[] = {
#include "support/cpmap_cp950_to.inc"
};
const int CharSetCvtCp950toUTF8::MapCount = QX_TABLE_SIZE(Cp950toUCS2);

const CharSetCvt::MapEnt CharSetCvtUTF8toCp950::UCS2toCp950[] = {
#include "support/cpmap_cp950_from.inc"
};
const int CharSetCvtUTF8toCp950::MapCount = QX_TABLE_SIZE(UCS2toCp950);

const CharSetCvt::MapEnt CharSetCvtShiftJistoUTF8::ShiftJistoUCS2[] = {
#include "support/cpmap_shiftjis_to.inc"
};
const int CharSetCvtShiftJistoUTF8::MapCount = QX_TABLE_SIZE(ShiftJistoUCS2);

const CharSetCvt::MapEnt CharSetCvtUTF8toShiftJis::UCS2toShiftJis[] = {
#include "support/cpmap_shiftjis_from.inc"
};
const int CharSetCvtUTF8toShiftJis::MapCount = QX_TABLE_SIZE(UCS2toShiftJis);

const CharSetCvt::MapEnt CharSetCvtEUCJPtoUTF8::EUCJPtoUCS2[] = {
#include "support/cpmap_eucjp_to.inc"
};
const int CharSetCvtEUCJPtoUTF8::MapCount = QX_TABLE_SIZE(EUCJPtoUCS2);

const CharSetCvt::MapEnt CharSetCvtUTF8toEUCJP::UCS2toEUCJP[] = {
#include "support/cpmap_eucjp_from.inc"
};
const int CharSetCvtUTF8toEUCJP::MapCount = QX_TABLE_SIZE(UCS2toEUCJP);

namespace {
#include "support/cpmap_simple.inc"
}  // namespace

// Each array runs from the set's first byte up to 0xFF.
#define QX_SIMPLE_MAP(name)                                                                  \
  {                                                                                          \
    k##name##FromUnicode, QX_TABLE_SIZE(k##name##FromUnicode), k##name##ToUnicode,           \
        0x100 - QX_TABLE_SIZE(k##name##ToUnicode)                                            \
  }

const SimpleCharSetMap simpleCharSetMaps[7] = {
    QX_SIMPLE_MAP(WinOem), QX_SIMPLE_MAP(MacRoman), QX_SIMPLE_MAP(Iso8859_15),
    QX_SIMPLE_MAP(Iso8859_5), QX_SIMPLE_MAP(Koi8R), QX_SIMPLE_MAP(Cp1251),
    QX_SIMPLE_MAP(WinAnsi),
};
