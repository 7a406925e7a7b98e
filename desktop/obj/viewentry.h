// One line of a spec's view as the mapping tree shows it: the depot folder
// it hangs on, what it maps there (the subtree, the folder's files, one
// file, a pattern or a free expression), its include, exclude or overlay
// state and, for a workspace, its client side split into a base path and
// an expression. The same class stands for the tree's folders that no line
// names (an implicit state) and for lines the tree cannot place, which keep
// their text as written. Held through Ptr by the mapping model's line list
// and its tree items. GUI thread only.

#ifndef QX_DESKTOP_OBJ_VIEWENTRY_H
#define QX_DESKTOP_OBJ_VIEWENTRY_H

#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/object.h"

namespace Obj {

class ViewEntry : public Object {
  Q_OBJECT
 public:
  enum Type { NoType = 0, DirectoryType = 1, ExpressionType = 2, AllFilesType = 3, ExtensionType = 4, FileType = 5 };
  enum State {
    NotMapped = 0,
    Included = 1,
    Excluded = 2,
    ImplicitlyIncluded = 3,
    ImplicitlyExcluded = 4,
    Overlay = 5
  };

  ViewEntry(Ptr<Directory> directory, Stash* stash, Type type, State state);
  // A line the tree cannot place: no folder, no type, written back as is.
  static Ptr<ViewEntry> Opaque(const QString& line, Stash* stash);

  QString name() const override;
  QString hashKey() const override;
  void performUpdate(Stash*) override {}

  Ptr<Directory> directory() const { return mDirectory; }
  QString depotBasePath() const;
  QString depotExpression() const { return mDepotExpression; }
  QString clientBasePath() const { return mClientBasePath; }
  QString clientExpression() const { return mClientExpression; }
  bool isOpaque() const { return mOpaque; }
  QString opaqueText() const { return mOpaqueText; }

  // The server's escaped form for a file line, else as typed.
  void setDepotExpression(const QString& expression);
  // Splits at the last "/" before the first wildcard.
  void setClientExpression(const QString& side);

  QString depotText(bool withPath, bool escaped) const;
  // Null for an implicit or overlay entry unless anyState.
  QString clientText(bool anyState, bool escaped) const;
  // The line as a view of a spec of the type holds it; "" for types
  // without views.
  QString mapping(ObjectType specType) const;

  // An expression line with a wildcard inside its first element below the
  // folder, not at the element's start.
  bool directoryLevelExpression() const;

  bool matches(const Ptr<ViewEntry>& other) const;
  // The line the other would replace in place.
  bool sameAs(const Ptr<ViewEntry>& other) const;
  // Whether this new line goes before the other in the list.
  bool isLess(const Ptr<ViewEntry>& other) const;

  void clearInUse() {
    mInUse = false;
    mExplicitNum = 0;
  }
  void incrementExplicitNum() { ++mExplicitNum; }

  QString getCurrentClientName() const;
  // A kept two-sided line takes the name in its client side too.
  void setNewClientName(const QString& name);
  // Only an entry that is neither included nor excluded takes it.
  void setParentClientBase(const QString& base);

  static State ImplicitState(State parent);
  static bool IsExplicit(State state) { return state == Included || state == Excluded; }
  // Double quotes around a text holding a blank.
  static QString QuoteIfSpaced(const QString& text);

  // Read and written by the mapping model.
  Type mEntryType;
  State mEntryState;
  int mExplicitNum = 0;
  bool mInUse = false;

 private:
  void renameOpaqueClientSide(const QString& name);

  QString mDepotExpression;
  QString mClientBasePath;
  QString mClientExpression;
  Ptr<Directory> mDirectory;
  bool mOpaque = false;
  QString mOpaqueText;
};

}  // namespace Obj

#endif
