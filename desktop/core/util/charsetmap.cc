#include "desktop/core/util/charsetmap.h"

#include <QCoreApplication>

#include "desktop/core/util/platform.h"
#include "support/charset.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CharSetMap", text); }

enum Flags { NoFlags = 0, WithBom = 1, LittleEndian = 2, Labelled = 4 };

struct Row {
  int id;
  int mib;
  const char* name;
  const char* codecName;
  const char* displayName;
  const char* category;
  const char* shortCategory;
  int flags;
};

// Rows built with the mark and endian flags (Labelled) get the suffixes
// that tell their forms apart.
const Row kRows[] = {
    {CharSetApi::NOCONV, -1, "none", "none", "System Default", "System Default", "System",
     Labelled},
    {CharSetApi::UTF_8, 106, "utf8", "utf8", "UTF-8", "Unicode", "Unicode", Labelled},
    {CharSetApi::UTF_8_BOM, 106, "utf8-bom", "utf8", "UTF-8", "Unicode", "Unicode",
     Labelled | WithBom},
    {CharSetApi::UTF_16_BOM, 1015, "utf16", "utf16", "UTF-16", "Unicode", "Unicode", NoFlags},
    {CharSetApi::UTF_16_LE, 1014, "utf16le", "utf16", "UTF-16", "Unicode", "Unicode",
     Labelled | LittleEndian},
    {CharSetApi::UTF_16_BE, 1013, "utf16be", "utf16", "UTF-16", "Unicode", "Unicode", Labelled},
    {CharSetApi::UTF_16_LE_BOM, 1014, "utf16le-bom", "utf16", "UTF-16", "Unicode", "Unicode",
     Labelled | WithBom | LittleEndian},
    {CharSetApi::UTF_16_BE_BOM, 1013, "utf16be-bom", "utf16", "UTF-16", "Unicode", "Unicode",
     Labelled | WithBom},
    {CharSetApi::UTF_16, 1015, "utf16-nobom", "utf16", "UTF-16, no BOM", "Unicode", "Unicode",
     NoFlags},
    {CharSetApi::UTF_32_BOM, 1017, "utf32", "utf32", "UTF-32", "Unicode", "Unicode", NoFlags},
    {CharSetApi::UTF_32_LE, 1019, "utf32le", "utf32le", "UTF-32", "Unicode", "Unicode",
     Labelled | LittleEndian},
    {CharSetApi::UTF_32_BE, 1018, "utf32be", "utf32be", "UTF-32", "Unicode", "Unicode",
     Labelled},
    {CharSetApi::UTF_32_LE_BOM, 1019, "utf32le-bom", "utf32le", "UTF-32", "Unicode", "Unicode",
     Labelled | WithBom | LittleEndian},
    {CharSetApi::UTF_32_BE_BOM, 1018, "utf32be-bom", "utf32be", "UTF-32", "Unicode", "Unicode",
     Labelled | WithBom},
    {CharSetApi::UTF_32, 1017, "utf32-nobom", "utf32", "UTF-32, no BOM", "Unicode", "Unicode",
     NoFlags},
    {CharSetApi::ISO8859_1, 4, "iso8859-1", "ISO8859-1", "ISO 8859-1", "Western European",
     "Western European", NoFlags},
    // Both Windows sets carry MIB 3, as the codecs were registered.
    {CharSetApi::WIN_US_ANSI, 3, "winansi", "CP1252", "WinAnsi 1252", "Western European",
     "Western European", NoFlags},
    {CharSetApi::WIN_US_OEM, 3, "winoem", "none", "Windows-OEM 437", "Western European",
     "Western European", NoFlags},
    {CharSetApi::MACOS_ROMAN, 0, "macosroman", "Apple Roman", "Mac OS Roman", "Western European",
     "Western European", NoFlags},
    {CharSetApi::ISO8859_15, 111, "iso8859-15", "ISO8859-15", "ISO 8859-15", "Western European",
     "Western European", NoFlags},
    {CharSetApi::SHIFTJIS, 17, "shiftjis", "Shift-JIS", "Shift-JIS", "Japanese", "Japanese",
     NoFlags},
    {CharSetApi::EUCJP, 18, "eucjp", "EUC-JP", "EUC-JP", "Japanese", "Japanese", NoFlags},
    {CharSetApi::ISO8859_5, 8, "iso8859-5", "ISO8859-5", "ISO 8859-5", "Cyrillic", "Cyrillic",
     NoFlags},
    {CharSetApi::KOI8_R, 2084, "koi8-r", "KOI8-R", "KOI8-R", "Cyrillic", "Cyrillic", NoFlags},
    {CharSetApi::WIN_CP_1251, 2251, "cp1251", "CP1251", "WinAnsi 1251", "Cyrillic", "Cyrillic",
     NoFlags},
    {CharSetApi::CP949, 36, "cp949", "CP949", "CP949", "Korean", "Korean", NoFlags},
    {CharSetApi::CP936, 113, "cp936", "GBK", "CP936 GBK", "Chinese", "Chinese", NoFlags},
    {CharSetApi::CP950, 2026, "cp950", "Big5", "CP950 Big5", "Chinese", "Chinese", NoFlags},
};

QString label(const Row& row) {
  QString text = tr(row.displayName);
  if (!(row.flags & Labelled)) return text;
  const bool bom = row.flags & WithBom;
  const QString sep = QStringLiteral(", ");
  if (text.startsWith(QLatin1String("UTF-8"))) {
    // The plain label means the usual form of the platform.
    if (Platform::ID() == Platform::WindowsID) {
      if (!bom) text += sep + tr("no BOM");
    } else if (bom) {
      text += sep + tr("BOM");
    }
  } else if (text.startsWith(QLatin1String("UTF-16")) || text.startsWith(QLatin1String("UTF-32"))) {
    if (!(row.flags & LittleEndian)) text += sep + tr("Big-Endian");
    if (!bom) text += sep + tr("no BOM");
  }
  return text;
}

const QList<CharSetMap::CharSetInfo>& table() {
  static const QList<CharSetMap::CharSetInfo> rows = [] {
    QList<CharSetMap::CharSetInfo> list;
    for (const Row& row : kRows) {
      CharSetMap::CharSetInfo info;
      info.id = row.id;
      info.mib = row.mib;
      info.name = tr(row.name);
      info.codecName = tr(row.codecName);
      info.displayName = label(row);
      info.category = tr(row.category);
      info.shortCategory = tr(row.shortCategory);
      info.bom = row.flags & WithBom;
      list.append(info);
    }
    return list;
  }();
  return rows;
}

QString normalised(const QString& name) {
  QString s = name;
  return s.remove(QChar('-')).toLower();
}

}  // namespace

QList<CharSetMap::CharSetInfo> CharSetMap::List() { return table(); }

CharSetMap::CharSetInfo CharSetMap::Lookup(int id) {
  for (const CharSetInfo& info : table())
    if (info.id == id) return info;
  return table().first();
}

CharSetMap::CharSetInfo CharSetMap::Lookup(const QString& name) {
  const QString wanted = normalised(name);
  for (const CharSetInfo& info : table())
    if (normalised(info.name) == wanted || normalised(info.codecName) == wanted) return info;
  return table().first();
}

QList<CharSetMap::CharSetInfo> CharSetMap::SupportedQXCharsets(CMUsedBy use) {
  QList<CharSetInfo> offered;
  if (Platform::ID() == Platform::WindowsID) {
    if (use == CMUsedBySystemDefault) offered << Lookup(CharSetApi::NOCONV);
    offered << Lookup(CharSetApi::UTF_8_BOM) << Lookup(CharSetApi::UTF_8);
  } else {
    offered << Lookup(CharSetApi::UTF_8) << Lookup(CharSetApi::UTF_8_BOM);
  }
  static const int kRest[] = {
      CharSetApi::UTF_16_LE_BOM, CharSetApi::UTF_16_LE,     CharSetApi::UTF_16_BE_BOM,
      CharSetApi::UTF_16_BE,     CharSetApi::UTF_32_LE_BOM, CharSetApi::UTF_32_LE,
      CharSetApi::UTF_32_BE_BOM, CharSetApi::UTF_32_BE,     CharSetApi::ISO8859_1,
      CharSetApi::WIN_US_ANSI,   CharSetApi::MACOS_ROMAN,   CharSetApi::ISO8859_15,
      CharSetApi::SHIFTJIS,      CharSetApi::EUCJP,         CharSetApi::ISO8859_5,
      CharSetApi::KOI8_R,        CharSetApi::WIN_CP_1251,   CharSetApi::CP949,
      CharSetApi::CP936,         CharSetApi::CP950};
  for (int id : kRest) offered << Lookup(id);
  return offered;
}
