// What a workspace's filter combo boxes last offered and chose: per object
// type and filter kind, the list of values, the last one picked and a
// check-box flag, in "filters.xml" of the workspace's settings folder. The
// workspace owns its store and saves it when it closes; nothing reaches the
// disk before save(). A folder that is not one plain name is refused: the
// store then reads nothing and saves nothing. GUI thread only.

#ifndef QX_DESKTOP_DEFINITIONS_QXVFILTERS_H
#define QX_DESKTOP_DEFINITIONS_QXVFILTERS_H

#include <QString>
#include <QStringList>

#include "desktop/obj/objecttype.h"
#include "desktop/settings/qxvsettings.h"

class QXVFilters : public QXVSettings {
 public:
  // The stored numbers never change.
  enum Kind {
    ExpressionList = 0,
    PathList = 1,
    NameContainsList = 2,
    UserList = 3,
    ClientList = 4,
    DepotList = 5,
    StreamList = 6,
    StreamTypeList = 7,
    LimitByWorkspace = 8,
    LimitByOptions = 9,
    LimitByPending = 10
  };

  explicit QXVFilters(const QString& folder);

  // Nothing stored reads as empty or false and creates nothing.
  QStringList getFilterList(Obj::ObjectType type, int kind) const;
  void setFilterList(Obj::ObjectType type, int kind, const QStringList& values);
  QString getLastFilter(Obj::ObjectType type, int kind) const;
  void setLastFilter(Obj::ObjectType type, int kind, const QString& value);
  // Kept under a key of its own, beside the kind's values.
  bool getFilterChecked(Obj::ObjectType type, int kind) const;
  void setFilterCheckBox(Obj::ObjectType type, int kind, bool checked);

  // "Jobs" and the like; types without a list of their own share "Dummy".
  static GlobalPrefsKey listTagFromType(int type);
  // "Path List" and the like; "Dummy" outside the kinds.
  static PrefsKey xmlKindTag(int kind);
  static PrefsKey lastUsedTag(int kind);
  static PrefsKey checkedTag(int kind);

 private:
  // The type's list; null without create when none is stored.
  PropertyList* typeList(Obj::ObjectType type, bool create) const;
};

#endif
