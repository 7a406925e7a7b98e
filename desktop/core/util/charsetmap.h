// The character sets the desktop program knows: for each, the support
// library's number, the text codec's MIB and name, the server's name and
// the labels shown to users. The table is built once, on first use (its
// labels translated then), and only read afterwards; every operation
// returns copies and may be called from any thread.

#ifndef QX_DESKTOP_CORE_UTIL_CHARSETMAP_H
#define QX_DESKTOP_CORE_UTIL_CHARSETMAP_H

#include <QList>
#include <QString>

// Who asks for the offered character sets; 1 also offers the system
// default on Windows.
enum CMUsedBy { CMUsedByDefault = 0, CMUsedBySystemDefault = 1 };

class CharSetMap {
 public:
  struct CharSetInfo {
    int id = 0;  // CharSetApi::CharSet
    int mib = -1;
    QString name;  // as the server names it
    QString codecName;
    QString displayName;
    QString category;
    QString shortCategory;
    bool bom = false;
  };

  static QList<CharSetInfo> List();
  // The first row with the number, or row 0.
  static CharSetInfo Lookup(int id);
  // The first row whose name or codec name is name, ignoring case and "-";
  // row 0 when none is.
  static CharSetInfo Lookup(const QString& name);
  // The rows to offer, in the order a user picks from.
  static QList<CharSetInfo> SupportedQXCharsets(CMUsedBy use);
};

#endif
