/*
 * Holds what a folder comparison knows about one item and answers the view's questions about it:
 * its names, how it differs, where a path belongs and how it is drawn. The data sits in one record
 * per pane; reading a missing record gives empty values. Difference kinds and red alerts set
 * through setDiffProp and setRedAlert climb to the ancestors and come off them again once no child
 * holds them. Path lookup first picks a top-level mapping, then walks down from its base name part
 * by part.
 */
#include "desktop/windows/diff/folderrow.h"

#include <QCoreApplication>
#include <QDir>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/streamutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/windows/diff/folderdiffutil.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("SwooshPane", text); }

// Index: the colour rules' numbers.
const QColor* const* ColorEntries() {
  // The table stores addresses, so it may be built before the colours of SwooshRow have their
  // values. The local colours are created on the first call and live until the program ends, which
  // keeps the returned pointers valid.
  static const QColor c9(255, 100, 100);
  static const QColor c11(117, 117, 117);
  static const QColor c15(209, 150, 5);
  static const QColor c17(103, 103, 191);
  // From index 10 on the entries form pairs, plain at the even index and selected at the odd one.
  // calcBGColorIndexV relies on this when it adds 1 for a selected row, so entries must not be
  // moved singly.
  static const QColor* const table[18] = {
      &SwooshRow::darkWhite, &SwooshRow::black,      &SwooshRow::red,   &SwooshRow::red,  &SwooshRow::red,
      &SwooshRow::grey,      &SwooshRow::grey,       &SwooshRow::white, &SwooshRow::black, &c9,
      &SwooshRow::white,     &c11,                   &SwooshRow::greenLight, &SwooshRow::greenDark,
      &SwooshRow::lightTan,  &c15,                   &SwooshRow::lightBlue,  &c17};
  return table;
}

}  // namespace

// A new row counts as included until a caller says otherwise, and the diffNumber 0 means that it
// has no number among the differences.
FolderRow::FolderRow(Obj::Stash* stash, SwooshRow* parent, const QString& name)
    : SwooshRow(parent, name), diffNumber(0), stash(stash) {
  props |= INCLUDED;
}

FolderRow::~FolderRow() = default;

SwooshRow* FolderRow::createRow(SwooshRow* parent, const QString& name) { return new FolderRow(stash, parent, name); }

// The casts from the base record to this class's PaneProps, in folderPane and hasAltName for
// instance, hold because the records are made here.
SwooshRow::PaneProps* FolderRow::createPaneProps() { return new PaneProps; }

// ---- Per-pane data

QString FolderRow::getFullPath(int pane) const {
  const PaneProps* p = folderPane(pane);
  return p ? p->fullPath : QString();
}
QString FolderRow::getBaseName(int pane) const {
  const PaneProps* p = folderPane(pane);
  return p ? p->baseName : QString();
}
QString FolderRow::getAltName(int pane) const {
  const PaneProps* p = folderPane(pane);
  return p ? p->altName : QString();
}
QString FolderRow::getRevision(int pane) const {
  const PaneProps* p = folderPane(pane);
  return p ? p->revision : QString();
}
QString FolderRow::getClientRoot(int pane) const {
  const PaneProps* p = folderPane(pane);
  return p ? p->clientRoot : QString();
}
Obj::Object* FolderRow::getObject(int pane) const {
  const PaneProps* p = folderPane(pane);
  return p ? p->object.get() : nullptr;
}

void FolderRow::setFullPath(int pane, const QString& path) {
  if (PaneProps* p = createFolderPane(pane)) p->fullPath = path;
}
void FolderRow::setBaseName(int pane, const QString& name) {
  // Base names are kept unescaped, because getFullName puts them directly in front of plain row
  // names; a mixed form would give a wrong path.
  Core::EscapedPath::CheckUnescaped(name, __FILE__, __LINE__);
  if (PaneProps* p = createFolderPane(pane)) p->baseName = name;
}
void FolderRow::setAltName(int pane, const QString& name) {
  if (PaneProps* p = createFolderPane(pane)) p->altName = name;
}
void FolderRow::setRevision(int pane, const QString& revision) {
  if (PaneProps* p = createFolderPane(pane)) p->revision = revision;
}
void FolderRow::setClientRoot(int pane, const QString& root) {
  if (PaneProps* p = createFolderPane(pane)) p->clientRoot = root;
}
void FolderRow::setObject(int pane, Obj::Object* object) {
  // The row takes a share of its own, so a caller may pass the bare pointer of a Ptr it is about
  // to drop, as FolderView::createObjObject does.
  if (PaneProps* p = createFolderPane(pane)) p->object = Ptr<Obj::Object>(object);
}
void FolderRow::clearObject(int pane) {
  // Looks the record up without creating it: clearing a pane the row has no data for must not
  // leave an empty record behind.
  if (PaneProps* p = folderPane(pane)) p->object = Ptr<Obj::Object>();
}
void FolderRow::clearPaneProps(int pane) {
  // Resets the flags, IN_PANE among them, but leaves the names, the revision and the object in the
  // record.
  if (SwooshRow::PaneProps* p = getPaneProps(pane)) p->mask = 0;
}
bool FolderRow::hasAltName() const {
  for (const SwooshRow::PaneProps* p : paneProps)
    if (!static_cast<const PaneProps*>(p)->altName.isEmpty()) return true;
  return false;
}

// ---- Status

bool FolderRow::isDiff() const {
  // A kind counts just in panes the row is in, so a CONTENT or UNIQUE bit left in a pane without
  // IN_PANE makes no difference. IDENTICAL does not count either.
  for (const SwooshRow::PaneProps* p : paneProps)
    if ((p->mask & IN_PANE) && (p->mask & (CONTENT | UNIQUE))) return true;
  return false;
}

// Folders carry the kinds of what lies below them, so they are left out here; otherwise one
// changed file would be counted again for each folder above it.
bool FolderRow::validDiff() const { return !(props & EXPANDABLE) && isDiff(); }

bool FolderRow::isRedAlert() const { return getProperty(PANE_ANY, RED_ALERT); }

unsigned FolderRow::oldDiffMask(int pane) const {
  const SwooshRow::PaneProps* p = getPaneProps(pane);
  return p ? p->mask & DIFF_MASK : 0;
}

bool FolderRow::testStatus(unsigned status) const {
  // The folder-specific conditions can only reject a row. One that passes them must still satisfy
  // the base class, which gets the whole status word.
  if ((status & STATUS_VALID_DIFF) && !validDiff()) return false;
  if ((status & STATUS_NOT_VALID_DIFF) && validDiff()) return false;
  if ((status & STATUS_RED_ALERT) && !isRedAlert()) return false;
  return SwooshRow::testStatus(status);
}

// ---- Difference kinds

void FolderRow::clearFromAncestors(int pane, unsigned bits) {
  // Needs the starting row's own bits to be cleared already, since the row is among the children
  // looked at and would otherwise keep them alive. At each level the bits a child still holds drop
  // out of the search, because the ancestors further up must keep those too. Example: a file loses
  // CONTENT while its sibling still has it, so bits becomes 0 and no folder changes.
  for (FolderRow* a = parentRow(); a && bits; a = a->parentRow()) {
    if (!a->getProperty(pane, bits)) return;
    for (SwooshRow* c = a->firstChild; c && bits; c = c->nextSibling) {
      if (const SwooshRow::PaneProps* p = c->getPaneProps(pane)) bits &= ~p->mask;
    }
    if (!bits) return;
    a->setProperty(pane, bits, false, DONT_FORCE_IN_PANE);
  }
}

// Replaces the difference kind of a file, but only adds to that of a folder, whose bits sum up its
// content. Example: a file going from UNIQUE to CONTENT loses UNIQUE and gains CONTENT, while a
// folder given the same mask ends with both. A negative pane is ignored.
void FolderRow::setDiffProp(int pane, unsigned mask) {
  if (pane < 0) return;
  unsigned old = oldDiffMask(pane);
  if (mask == old) return;
  if (props & EXPANDABLE) {
    mask |= old;
    // With old at 0 nothing is taken off the folder or its ancestors further down.
    old = 0;
  }
  setProperty(pane, old, false, FORCE_IN_PANE);
  setProperty(pane, mask, true, FORCE_IN_PANE);
  if (mask & DIFF_MASK) {
    for (FolderRow* a = parentRow(); a; a = a->parentRow()) {
      // An ancestor that has the kind already passed it upwards when it got it, so the climb can
      // stop there.
      if (a->getProperty(pane, mask)) break;
      a->setProperty(pane, mask, true, FORCE_IN_PANE);
    }
  }
  // Comes after the new kind is in place: a bit that is in both the old and the new mask is then
  // still held by this row and stays on the ancestors.
  if (old) clearFromAncestors(pane, old);
}

// Alerts climb like difference kinds, but they can also be switched off on a folder. Nothing
// happens if the row is already in the wanted state, and the ancestors lose the alert only when no
// other child has it.
void FolderRow::setRedAlert(int pane, unsigned bits, bool on) {
  if (pane < 0) return;
  if (getProperty(pane, bits)) {
    if (on) return;
    setProperty(pane, bits, false, DONT_FORCE_IN_PANE);
    clearFromAncestors(pane, bits);
    return;
  }
  if (!on) return;
  setProperty(pane, bits, true, FORCE_IN_PANE);
  for (FolderRow* a = parentRow(); a; a = a->parentRow()) {
    if (a->getProperty(pane, bits)) break;
    a->setProperty(pane, bits, true, FORCE_IN_PANE);
  }
}

// Folds the children's masks from first to last. A child without a record for the pane still takes
// part, with mask 0, which matters for an op such as AND.
unsigned FolderRow::accumulateChildProp(int pane, unsigned start,
                                        const std::function<unsigned(unsigned, unsigned)>& op) const {
  unsigned acc = start;
  for (SwooshRow* c = firstChild; c; c = c->nextSibling) {
    const SwooshRow::PaneProps* p = c->getPaneProps(pane);
    acc = op(acc, p ? p->mask : 0);
  }
  return acc;
}

// Recomputes the bits in mask from the direct children and keeps the others. With mask
// UNIQUE|CONTENT (0x18000), children 0x8000 and 0x4000 and an own mask of 0x110000, the result is
// 0x8000 | 0x100000 = 0x108000: CONTENT goes, UNIQUE comes, RED_ALERT stays. A row without
// children loses all bits in mask.
void FolderRow::copyChildPaneProp(unsigned mask) {
  const auto bitOr = [](unsigned a, unsigned b) { return a | b; };
  for (int i = 0; i < paneProps.size(); ++i) {
    const unsigned acc = accumulateChildProp(i, 0, bitOr);
    SwooshRow::PaneProps* p = getCreatePaneProps(i);
    p->mask = (acc & mask) | (p->mask & ~mask);
  }
}

// Takes the row and everything below it out of one pane, for example after a deletion. Parents
// that become empty may follow: in a local pane the disk decides if the parent's local path is
// known, otherwise the abort argument does.
void FolderRow::clearPane(int pane, PaneType type, AbortParentCheckType abort) {
  if (pane < 0) return;
  if (inPane(pane)) {
    // Going through setDiffProp lets a file's old kind come off its ancestors too; clearing the
    // bit directly would leave them marked.
    if (getProperty(pane, UNIQUE | CONTENT)) setDiffProp(pane, IDENTICAL);
    for (SwooshRow* c = firstChild; c; c = c->nextSibling)
      if (c->inPane(pane)) static_cast<FolderRow*>(c)->clearPane(pane, type, ABORT_PARENT_CHECK);
  }
  // What remains in a neighbouring pane has lost its counterpart here, so it becomes unique there.
  if (pane > 0 && inPane(pane - 1)) setDiffProp(pane - 1, UNIQUE);
  if (inPane(pane + 1)) setDiffProp(pane + 1, UNIQUE);
  // Has to follow the loop above, which runs only while the row is in the pane, and precede the
  // parent's hasChildren test, for which this row should no longer count.
  setProperty(pane, IN_PANE | SELECTED, false, DONT_FORCE_IN_PANE);

  FolderRow* up = parentRow();
  // A top-level mapping stays even when it is empty, as it stands for the mapping and not for a
  // folder found by the comparison.
  if (!up || (up->props & TOP_MAP) || up->hasChildren(pane)) return;
  if (type == LOCAL_PANE) {
    const auto* spec = dynamic_cast<const Obj::FileSpec*>(up->getObject(pane));
    const QString local = spec ? spec->localPath(up->stash) : QString();
    if (!local.isEmpty()) {
      // A local folder that still exists on disk is shown although it has nothing left in it.
      if (QDir(local).exists()) return;
    } else if (abort == ABORT_PARENT_CHECK) {
      return;
    }
  } else if (abort == ABORT_PARENT_CHECK) {
    return;
  }
  // Passing ABORT_PARENT_CHECK ends the climb after one level in a depot pane. In a local pane it
  // goes on as long as the emptied parents have a local path that is gone from disk.
  up->clearPane(pane, type, ABORT_PARENT_CHECK);
}

// ---- Lookup

FolderRow* FolderRow::newTopLevel(const QString& name) {
  // The new row goes behind the last child. The position matters, because getBestMatch searches
  // from the end and so lets later mappings win over earlier ones.
  auto* row = static_cast<FolderRow*>(createRow(this, name));
  if (SwooshRow* last = getLastChild())
    last->appendRow(row);
  else
    row->prependRow(nullptr);
  return row;
}

// Matches on the name in paneB alone and takes the last row that fits. If there is none, a row
// with the same name in both panes is created.
FolderRow* FolderRow::findTopLevel(int paneA, int paneB, const QString& name) {
  FolderRow* candidate = nullptr;
  for (SwooshRow* c = firstChild; c; c = c->nextSibling)
    if (c->getSortName(paneB) == name) candidate = static_cast<FolderRow*>(c);
  if (candidate) return candidate;
  FolderRow* row = newTopLevel(name);
  row->setAltName(paneA, name);
  row->setAltName(paneB, name);
  row->props |= INCLUDED | TOP_MAP;
  row->props &= ~ORPHAN;
  return row;
}

FolderRow* FolderRow::findTopLevel(int paneA, const QString& nameA, int paneB, const QString& nameB, bool create,
                                   bool expandable, bool included, bool orphan) {
  // With one name empty the other one decides, and create, expandable, included and orphan are not
  // looked at.
  if (nameA.isEmpty()) return findTopLevel(paneA, paneB, nameB);
  if (nameB.isEmpty()) return findTopLevel(paneB, paneA, nameA);
  FolderRow* candidate = nullptr;
  for (SwooshRow* c = firstChild; c; c = c->nextSibling) {
    if (c->getSortName(paneA) == nameA && c->getSortName(paneB) == nameB && c->getProperty(ORPHAN) == orphan)
      candidate = static_cast<FolderRow*>(c);
  }
  if (!create) return candidate;
  // When creating, a row whose INCLUDED state differs is not reused: the same pair of names can
  // stand once as included and once as excluded.
  if (candidate && candidate->getProperty(INCLUDED) == included) return candidate;
  FolderRow* row = newTopLevel(nameA);
  if (expandable) row->props |= EXPANDABLE;
  row->setAltName(paneA, nameA);
  row->setAltName(paneB, nameB);
  row->setProperty(INCLUDED, included);
  row->props |= TOP_MAP;
  row->setProperty(ORPHAN, orphan);
  return row;
}

// Finds the row for a full path, or builds the missing part of the tree when create is set. Null
// means that no mapping fits or that a part was not found.
FolderRow* FolderRow::findCreateRow(const QString& path, int pane, bool caseSensitive, bool create, bool isFolder,
                                    bool acceptOrphan) {
  QString p = FolderDiffUtil::DOSToFDPath(path);
  if (isFolder) p = FolderDiffUtil::ForceTrailingDelimiter(p);
  FolderRow* top = getBestMatch(pane, p, caseSensitive, acceptOrphan);
  if (!top) return nullptr;
  const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QString base = FolderDiffUtil::DOSToFDPath(top->getBaseName(pane));
  if (p.compare(base, cs) == 0) return top;
  const QString rest = Core::Path::StripCommonPath(p, base, QChar('/'), cs);
  const QStringList parts = rest.split(QChar('/'), Qt::SkipEmptyParts);
  SwooshRow* row = top;
  for (int k = 0; k < parts.size(); ++k) {
    // Parts before the last are folders by necessity; the last one is what isFolder says. For
    // "src/a.c" with isFolder false, "src" is looked up as a folder and "a.c" as a file.
    row = row->find(parts.at(k), isFolder || k < parts.size() - 1, create, caseSensitive, PANE_ANY);
    if (!row) return nullptr;
    if (create) {
      // Rows that already existed are marked as well, so the whole path below the mapping becomes
      // part of this pane.
      row->props |= ACTIVATED;
      row->setProperty(pane, IN_PANE, true, FORCE_IN_PANE);
    }
  }
  return static_cast<FolderRow*>(row);
}

// Searches from the last mapping to the first, so a later one overrides an earlier one that also
// fits. The orphan row is put aside and serves just as the fallback. A root without children
// answers with itself.
FolderRow* FolderRow::getBestMatch(int pane, const QString& path, bool caseSensitive, bool acceptOrphan) {
  if (!firstChild) return this;
  FolderRow* orphan = nullptr;
  for (SwooshRow* c = getLastChild(); c; c = c->prevSibling) {
    auto* row = static_cast<FolderRow*>(c);
    if (row->props & ORPHAN) {
      orphan = row;
      continue;
    }
    if (row->isMatch(pane, path, caseSensitive)) return row;
  }
  return acceptOrphan ? orphan : nullptr;
}

FolderRow* FolderRow::getBestMatch(int paneA, const QString& pathA, int paneB, const QString& pathB,
                                   bool caseSensitive, bool acceptOrphan) {
  if (!firstChild) return this;
  FolderRow* orphan = nullptr;
  for (SwooshRow* c = getLastChild(); c; c = c->prevSibling) {
    auto* row = static_cast<FolderRow*>(c);
    if (row->props & ORPHAN) {
      orphan = row;
      continue;
    }
    // An empty path puts no condition on its pane; with both empty the last row that is not an
    // orphan is taken.
    if ((pathA.isEmpty() || row->isMatch(paneA, pathA, caseSensitive)) &&
        (pathB.isEmpty() || row->isMatch(paneB, pathB, caseSensitive)))
      return row;
  }
  return acceptOrphan ? orphan : nullptr;
}

bool FolderRow::isMatch(int pane, const QString& path, bool caseSensitive) const {
  const QString alt = getAltName(pane);
  if (alt.isEmpty()) return false;
  if (Core::Wildcard::PathMatch(path, alt, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)) return true;
  // A second, more lenient try for case-sensitive comparisons: the spelling of the workspace root
  // may differ while the part below it must still match exactly.
  return caseSensitive && isMatchIgnoreClientRootCS(pane, path, alt, Qt::CaseSensitive);
}

bool FolderRow::isMatchIgnoreClientRootCS(int pane, const QString& path, const QString& alt,
                                          Qt::CaseSensitivity cs) const {
  const QString root = FolderDiffUtil::ForceTrailingDelimiter(FolderDiffUtil::DOSToFDPath(getClientRoot(pane)));
  if (root.isEmpty() || !path.startsWith(root, Qt::CaseInsensitive)) return false;
  const int n = root.length();
  // Both texts are lower-cased over the length of the root only. With the root "C:/Work/" (n = 8),
  // "c:/work/Src/a.c" fits "C:/Work/Src/a.c", but "c:/work/src/a.c" does not.
  return Core::Wildcard::PathMatch(FolderDiffUtil::MonocaseLeft(path, n), FolderDiffUtil::MonocaseLeft(alt, n), cs);
}

// ---- Names and texts

QString FolderRow::getSortName(int pane) const {
  const QString alt = getAltName(pane);
  return alt.isEmpty() ? name : alt;
}

// Builds the path from the row upwards until a top-level mapping supplies the front. For "a.c" in
// "src" under the base name "//depot/main/" the text grows from "a.c" to "src/a.c" to
// "//depot/main/src/a.c". No slash is put after the base name, so it must bring its own.
QString FolderRow::getFullName(int pane, bool useBaseName) const {
  QString text;
  QString lastAdded;
  for (const SwooshRow* r = this; r; r = r->parent) {
    const auto* row = static_cast<const FolderRow*>(r);
    if (row->props & TOP_MAP) {
      // The pattern is given only when the wildcard mapping itself is asked for. Rows below it
      // need the base name, since a pattern in front of them would be no path.
      const bool pattern = row == this && !useBaseName && (row->props & WILD);
      return (pattern ? row->getAltName(pane) : row->getBaseName(pane)) + text;
    }
    if (!lastAdded.isEmpty()) text.prepend(QChar('/'));
    lastAdded = row->getSortName(pane);
    text.prepend(lastAdded);
  }
  return text;
}

QString FolderRow::getDrawText(int pane) const {
  Obj::Object* o = getObject(pane);
  if (!o) return QString();
  const Obj::ObjectType t = o->objectType();
  const unsigned mask = getPaneProps(pane) ? getPaneProps(pane)->mask : 0;
  QString text;
  if (props & TOP_MAP) {
    if (t == Obj::DIRECTORY || t == Obj::FILE)
      text = Core::EscapedPath::QXEscapedToUnescaped(static_cast<Obj::FileSpec*>(o)->path());
    else if (t == Obj::FILE_REVISION)
      text = static_cast<Obj::FileRevision*>(o)->nameRevision();
  } else {
    // In a case conflict the row's own spelling is shown, because the difference in case is what
    // the user has to see.
    text = (mask & CASE_CONFLICT) && !name.isEmpty() ? name : o->name();
    if (t == Obj::FILE) {
      if (text.isEmpty()) text = name;
      const auto* f = static_cast<Obj::File*>(o);
      // Adds the have and head revisions, so a file at 3 of 5 reads "name #3/5".
      if (!text.isEmpty() && f->isInDepot())
        text += QStringLiteral(" #") + f->haveRevisionString() + QChar('/') + f->headRevisionString();
    } else if (t == Obj::FILE_REVISION) {
      text += QChar('#') + static_cast<Obj::FileRevision*>(o)->revisionString();
    }
  }
  if (!(props & EXPANDABLE) && (mask & TYPE_CHANGE)) {
    if (t == Obj::FILE_REVISION) text += Tr("   <%1>").arg(static_cast<Obj::FileRevision*>(o)->fileType());
    return text;
  }
  if (props & TOP_MAP) {
    if (props & ORPHAN)
      text = (firstChild ? Tr("Unmapped (%1)") : Tr("No unmapped files (%1)")).arg(text);
    else if (!(props & INCLUDED))
      text = Tr("Excluded files (%1)").arg(text);
  }
  return text;
}

// Gives the small tag beside the name. A symbolic link takes precedence over a case conflict, so a
// row with both shows the link.
QString FolderRow::getDrawText2(int pane) const {
  Obj::Object* o = getObject(pane);
  if (o && o->isValid()) {
    if (o->objectType() == Obj::FILE && static_cast<Obj::File*>(o)->vostrellFiletype().isSymLink())
      return QStringLiteral("<symlink>");
    if (o->objectType() == Obj::FILE_REVISION &&
        static_cast<Obj::FileRevision*>(o)->vostrellFiletype().isSymLink())
      return QStringLiteral("<symlink>");
  }
  if (getProperty(pane, CASE_CONFLICT) || (props & CASE_CONFLICT)) return QStringLiteral("<case conflict>");
  return QString();
}

void FolderRow::getDrawFont(int pane, QFont* font) const {
  if (font) font->setStrikeOut(getProperty(pane, STRIKE_OUT));
}

void FolderRow::getDrawIcon(int pane, QPixmap* pixmap, Obj::Stash* s) const {
  if (!pixmap) return;
  Obj::Object* o = getObject(pane);
  *pixmap = o ? Gui::IconManager::ObjectIcon(o, s) : QPixmap();
}

void FolderRow::aboutToDraw(int pane, Obj::Stash* s) {
  Obj::Object* o = getObject(pane);
  // Directories are left out; just file and revision objects are validated when their row comes
  // into view.
  if (o && (o->objectType() == Obj::FILE || o->objectType() == Obj::FILE_REVISION)) o->validate(s, -1, true);
}

// ---- Colours

int FolderRow::calcFGColorIndex(int pane) const {
  if (props & BROKEN_LINE) return 2;
  if (getProperty(pane, RED_ALERT)) return 3;
  if ((props & TOP_MAP) && (!(props & INCLUDED) || (props & ORPHAN))) return 4;
  if (!(props & ACTIVATED)) return 5;
  if (getProperty(pane, GHOST)) return 6;
  return 1;
}

// Picks the even index of a colour pair and adds 1 when selected, so a selected row with CONTENT
// gets 16 + 1 = 17. A kind hidden by filterMask does not colour the row, and CONTENT goes before
// UNIQUE.
int FolderRow::calcBGColorIndexV(int pane, bool selected, unsigned filterMask) const {
  const int s = selected ? 1 : 0;
  const int neighbour = pane > 0 ? pane - 1 : pane + 1;
  const bool showUnique = !(filterMask & UNIQUE);
  if (props & GREEN_LINE) return 12 + s;
  // An open folder shows its differences on the rows below it, so it gets the unique colour only
  // when it is itself missing in the neighbouring pane.
  if ((props & EXPANDABLE) && (props & OPEN)) return inPane(neighbour) || !showUnique ? 10 + s : 14 + s;
  if (getProperty(pane, CONTENT) && !(filterMask & CONTENT)) return 16 + s;
  if (getProperty(pane, UNIQUE) && showUnique) return 14 + s;
  // A closed folder also takes the unique colour if the unique items lie in the neighbouring pane,
  // as its hidden children cannot show it.
  if ((props & EXPANDABLE) && getProperty(neighbour, UNIQUE) && showUnique) return 14 + s;
  return 10 + s;
}

void FolderRow::avoidSimilarColors(int& fg, const int& bg) const {
  // Dark, red and grey texts would be hard to read on these selected backgrounds, so they turn
  // white (7).
  if (fg >= 1 && fg <= 6 && (bg == 11 || bg == 15 || bg == 17)) fg = 7;
}

const QColor* FolderRow::colorTable(int index) const {
  return index >= 0 && index < 18 ? ColorEntries()[index] : nullptr;
}

// ---- Trace texts

QString FolderRow::propToStr(unsigned bits) const {
  static const struct {
    unsigned bit;
    const char* text;
  } kNames[] = {{TOP_MAP, "TOP_MAP "},         {ORPHAN, "ORPHAN "},         {ACTIVATED, "ACTIVATED "},
                {INCLUDED, "INCLUDED "},       {GREEN_LINE, "GREEN_LINE "}, {BROKEN_LINE, "BROKEN_LINE "},
                {WILD, "WILD "},               {IDENTICAL, "IDENTICAL "},   {UNIQUE, "UNIQUE "},
                {CONTENT, "CONTENT "},         {TYPE_CHANGE, "TYPE_CHANGE "}, {BINARY, "BINARY "},
                {STRIKE_OUT, "STRIKE_OUT "},   {RED_ALERT, "RED_ALERT "},   {GHOST, "GHOST "}};
  // A bit that neither the base class nor the table names leaves no trace in the text, so new
  // flags should be added to the table.
  QString s = SwooshRow::propToStr(bits);
  for (const auto& n : kNames)
    if (bits & n.bit) s += QLatin1String(n.text);
  return s.isEmpty() ? QStringLiteral("NO PROPS") : s;
}

QString FolderRow::dumpOne(int depth) const {
  const SwooshRow::PaneProps* p0 = getPaneProps(0);
  const SwooshRow::PaneProps* p1 = getPaneProps(1);
  QString s = QString(2 * depth, QChar(' ')) + name;
  // Pads to column 40 so that the addresses line up: "src" at depth 2 is 4 + 3 characters long and
  // gets 33 blanks. Longer names push the rest to the right.
  if (s.length() < 40) s += QString(40 - s.length(), QChar(' '));
  s += QStringLiteral("row=%1 obj=%2 %3 ")
           .arg(StreamUtil::HexAddr(this), StreamUtil::HexAddr(getObject(0)), StreamUtil::HexAddr(getObject(1)));
  s += QString::asprintf("y[0]=%-4d y[1]=%-4d ", p0 ? p0->y : 0, p1 ? p1->y : 0);
  s += propToStr(props);
  return s;
}
