// The row of a folder comparison: per pane the item's path, names,
// revision, workspace root and server object; difference kinds and red
// alerts that climb to the ancestors; lookup and creation of rows by path;
// the colours, texts, font and icon a pane draws. The row shares ownership
// of its objects; the stash is not owned. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_FOLDERROW_H
#define QX_DESKTOP_WINDOWS_DIFF_FOLDERROW_H

#include <functional>

#include "desktop/obj/object.h"
#include "desktop/windows/swoosh/swooshrow.h"

class FolderRow : public SwooshRow {
 public:
  enum FolderProperty : unsigned {
    GREEN_LINE = 0x20,
    TOP_MAP = 0x80,
    ORPHAN = 0x100,
    ACTIVATED = 0x200,
    INCLUDED = 0x400,
    BROKEN_LINE = 0x1000,
    WILD = 0x2000,
    IDENTICAL = 0x4000,
    UNIQUE = 0x8000,
    CONTENT = 0x10000,
    TYPE_CHANGE = 0x20000,
    BINARY = 0x40000,
    STRIKE_OUT = 0x80000,
    RED_ALERT = 0x100000,
    GHOST = 0x200000,
    // Set by the comparison engine on the rows it adds for mappings.
    ENGINE_MAPPING = 0x400000
  };
  static const unsigned DIFF_MASK = IDENTICAL | UNIQUE | CONTENT;
  enum FolderStatus : unsigned { STATUS_VALID_DIFF = 0x40, STATUS_NOT_VALID_DIFF = 0x80, STATUS_RED_ALERT = 0x100 };
  enum PaneType { DEPOT_PANE = 0, LOCAL_PANE = 1 };
  enum AbortParentCheckType { DONT_ABORT_PARENT_CHECK = 0, ABORT_PARENT_CHECK = 1 };
  enum {
    COLOR_BG_UNIQUE = 14,
    COLOR_BG_UNIQUE_SELECTED = 15,
    COLOR_BG_CONTENT = 16,
    COLOR_BG_CONTENT_SELECTED = 17
  };

  struct PaneProps : SwooshRow::PaneProps {
    QString fullPath;
    QString baseName;
    QString altName;
    QString revision;
    QString clientRoot;
    Ptr<Obj::Object> object;
  };

  FolderRow(Obj::Stash* stash, SwooshRow* parent, const QString& name);
  ~FolderRow() override;

  bool testStatus(unsigned status) const override;
  void aboutToDraw(int pane, Obj::Stash* stash) override;
  QString getFullName(int pane, bool useBaseName) const override;
  QString getSortName(int pane) const override;
  QString getDrawText(int pane) const override;
  void getDrawFont(int pane, QFont* font) const override;
  void getDrawIcon(int pane, QPixmap* pixmap, Obj::Stash* stash) const override;
  QString getDrawText2(int pane) const override;
  int calcFGColorIndex(int pane) const override;
  int calcBGColorIndexV(int pane, bool selected, unsigned filterMask) const override;
  void avoidSimilarColors(int& fg, const int& bg) const override;
  const QColor* colorTable(int index) const override;
  QString dumpOne(int depth) const override;
  SwooshRow* createRow(SwooshRow* parent, const QString& name) override;
  SwooshRow::PaneProps* createPaneProps() override;
  QString propToStr(unsigned props) const override;

  // Per-pane data; the getters answer empty for a missing record.
  QString getFullPath(int pane) const;
  QString getBaseName(int pane) const;
  QString getAltName(int pane) const;
  QString getRevision(int pane) const;
  QString getClientRoot(int pane) const;
  Obj::Object* getObject(int pane) const;
  void setFullPath(int pane, const QString& path);
  void setBaseName(int pane, const QString& name);
  void setAltName(int pane, const QString& name);
  void setRevision(int pane, const QString& revision);
  void setClientRoot(int pane, const QString& root);
  void setObject(int pane, Obj::Object* object);
  void clearObject(int pane);
  void clearPaneProps(int pane);
  bool hasAltName() const;

  // Difference kinds and their climb to the ancestors.
  void setDiffProp(int pane, unsigned mask);
  void setRedAlert(int pane, unsigned bits, bool on);
  void copyChildPaneProp(unsigned mask);
  unsigned accumulateChildProp(int pane, unsigned start, const std::function<unsigned(unsigned, unsigned)>& op) const;
  unsigned oldDiffMask(int pane) const;
  void clearPane(int pane, PaneType type, AbortParentCheckType abort);

  // Lookup (called on the root).
  FolderRow* findTopLevel(int paneA, int paneB, const QString& name);
  FolderRow* findTopLevel(int paneA, const QString& nameA, int paneB, const QString& nameB, bool create,
                          bool expandable, bool included, bool orphan);
  FolderRow* findCreateRow(const QString& path, int pane, bool caseSensitive, bool create, bool isFolder,
                           bool acceptOrphan);
  FolderRow* getBestMatch(int pane, const QString& path, bool caseSensitive, bool acceptOrphan);
  FolderRow* getBestMatch(int paneA, const QString& pathA, int paneB, const QString& pathB, bool caseSensitive,
                          bool acceptOrphan);
  bool isMatch(int pane, const QString& path, bool caseSensitive) const;
  bool isMatchIgnoreClientRootCS(int pane, const QString& path, const QString& alt, Qt::CaseSensitivity cs) const;

  bool isDiff() const;
  bool validDiff() const;
  bool isRedAlert() const;

  FolderRow* parentRow() const { return static_cast<FolderRow*>(parent); }

  int diffNumber;
  Obj::Stash* stash;

 private:
  PaneProps* folderPane(int pane) const { return static_cast<PaneProps*>(getPaneProps(pane)); }
  PaneProps* createFolderPane(int pane) { return static_cast<PaneProps*>(getCreatePaneProps(pane)); }
  // Takes off the ancestors each bit of bits that no child keeps any more.
  void clearFromAncestors(int pane, unsigned bits);
  FolderRow* newTopLevel(const QString& name);
};

#endif
