// How the swoosh view hides rows: by a mask of per-pane kinds and by file
// and folder name filters.

#include <QCoreApplication>
#include <QRegularExpression>

#include "desktop/gui/pmessagebox.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/windows/swoosh/swooshfilter.h"
#include "desktop/windows/swoosh/swooshview.h"

// Turns the mask and the filter list into a FILTERED_OUT mark on the rows below the head.
// setFilterMask, clearFilterList and the two-argument filterAllRows store their input and start a
// full pass, in which filterRow asks the mask first and rowMatchesFileFilters second. A mask equal
// to the current one starts no pass.
void SwooshView::setFilterMask(unsigned mask) {
  if (mask == mFilterMask) return;
  mFilterMask = mask;
  filterAllRows();
}

void SwooshView::setFilterProp(unsigned bits, bool on) {
  setFilterMask(on ? mFilterMask & ~bits : mFilterMask | bits);
  // Runs even if the mask did not change and setFilterMask returned early.
  recalcPositions();
}

void SwooshView::clearFilteredOutFocus() {
  if (mFocusRow && mFocusRow->testStatus(SwooshRow::STATUS_FILTERED)) mFocusRow = nullptr;
  for (SwooshPane* p : mPaneList)
    if (p->mAnchorRow && p->mAnchorRow->testStatus(SwooshRow::STATUS_FILTERED)) p->mAnchorRow = nullptr;
}

void SwooshView::filterAllRows() {
  for (const SwooshFilter* f : mFilterList) {
    // One such filter, entry 0 included, is enough to drop the whole selection before any row is
    // marked.
    if (f && f->action >= 3 && f->action <= 5) {
      unselectAll();
      break;
    }
  }
  if (mHeadRow) {
    const SwooshRow::Criteria& all = SwooshRow::Criteria::EntireTree();
    // Hiding everything first matters because the mask test in filterRow returns without writing:
    // a row shown by an earlier pass would otherwise stay shown. The walk starts after the head,
    // which is never marked here.
    for (SwooshRow* r = all.next(mHeadRow); r; r = all.next(r))
      r->setProperty(SwooshRow::FILTERED_OUT, true);
    for (SwooshRow* r = all.next(mHeadRow); r; r = all.next(r)) filterRow(r);
  }
  // Must follow the pass, so that the views are not updated with a focus or anchor on a row now
  // filtered out.
  clearFilteredOutFocus();
  mNeedsRecalc = true;
  updateViews(-1, false);
  if (mMasterScrollBar) masterSlide(mMasterScrollBar->value());
}

void SwooshView::filterRow(SwooshRow* row) {
  if (mFilterMask != 0 && mPaneCount > 0) {
    for (int p = 0; p < row->paneCount(); ++p) {
      SwooshRow::PaneProps* pp = row->getPaneProps(p);
      // One pane is enough to hide the row: with pane masks 0x1 and 0x4 and a filter mask of 0x4,
      // the second pane decides.
      if (pp && (pp->mask & mFilterMask)) return;
    }
  }
  if (mHasNameFilters) {
    bool r;
    if (!mHasFolderFilters) {
      r = rowMatchesFileFilters(row);
    } else if (mOrLogic) {
      // A cleared mark means the row has already been shown during this pass, so under OR no
      // further test is needed.
      if (!row->getProperty(SwooshRow::FILTERED_OUT)) return;
      r = rowMatchesFileFilters(row);
    } else {
      // Under AND a hidden parent settles the matter for its children, which relies on the parent
      // being decided first.
      if (row->parent && row->parent->getProperty(SwooshRow::FILTERED_OUT)) {
        row->setProperty(SwooshRow::FILTERED_OUT, true);
        return;
      }
      r = rowMatchesFileFilters(row);
    }
    // Needed even after a match: under OR, rowMatchesFileFilters returns true with the mark still
    // set by its first line.
    row->setProperty(SwooshRow::FILTERED_OUT, !r);
    if (r) showParents(row);
    return;
  }
  if (!mHasFolderFilters) row->setProperty(SwooshRow::FILTERED_OUT, false);
  else row->setProperty(SwooshRow::FILTERED_OUT, row->parent && row->parent->getProperty(SwooshRow::FILTERED_OUT));
}

bool SwooshView::rowMatchesFileFilters(SwooshRow* row) {
  row->setProperty(SwooshRow::FILTERED_OUT, true);
  if (mFilterList.size() < 2) return false;
  bool result = false;
  int tested = 0;
  for (int i = 1; i < mFilterList.size(); ++i) {
    const SwooshFilter* f = mFilterList[i];
    // Folder filters and entries without a regexp have no say here. If nothing is left to test,
    // the result is false and the row is hidden.
    if (!f || f->folderPathFilter || !f->regexp) continue;
    if (tested > 0 && !mOrLogic && row->getProperty(SwooshRow::FILTERED_OUT)) return false;
    ++tested;
    const bool m = f->regexp->match(row->name).hasMatch();
    // A filter with match false accepts the names its pattern does not fit. Under AND, "a.txt"
    // passes the pattern .*\.txt, then fails b.* and is rejected at once.
    if (m == f->match) {
      if (mOrLogic) return true;
      result = true;
    } else {
      if (!mOrLogic) return false;
      result = false;
    }
    row->setProperty(SwooshRow::FILTERED_OUT, !result);
  }
  return result;
}

void SwooshView::setFilterList(QList<SwooshFilter*> filters, QueryEditor* editor) {
  mQueryEditor = editor;
  mQuery = editor ? editor->query() : Query();
  mFilterList.clear();
  int k = 0;
  for (SwooshFilter* f : filters) {
    // Counted before the null check, so the warning gives the 1-based place in the caller's list:
    // for a null followed by a bad pattern it says #2.
    ++k;
    if (!f) continue;
    if (f->filterType == SwooshFilter::FILTER_WILDCARD || f->filterType == SwooshFilter::FILTER_REGEXP) {
      const QString pattern = f->filterType == SwooshFilter::FILTER_WILDCARD
                                  ? SwooshFilter::WildcardToRegExp(f->expression)
                                  : f->expression;
      // Anchoring makes the pattern cover the whole name: "a" matches the name "a" but not "ab".
      auto* re = new QRegularExpression(QRegularExpression::anchoredPattern(pattern));
      if (re->isValid()) {
        f->setRegexp(re);
        mFilterList.append(f);
        setFilterLogic();
      } else {
        delete re;
        PMessageBox::warning(
            this, QCoreApplication::translate("SwooshView", "Folder Diff Filter Error"),
            QCoreApplication::translate("SwooshView", "Skipping filter #%1 is not using a valid regular expression.")
                .arg(k),
            QMessageBox::Ok);
      }
    } else {
      mFilterList.append(f);
      setFilterLogic();
    }
  }
}

void SwooshView::setFilterLogic() {
  mOrLogic = mQuery.isNull() || mQuery.compoundType() == Query::CompoundTypeOr;
  // The loop below only ever sets flags. Running after each append lets the first one, at size 1,
  // clear what an earlier list left behind.
  if (mFilterList.size() <= 1) {
    mHasFolderFilters = false;
    mHasNameFilters = false;
    return;
  }
  for (int i = 1; i < mFilterList.size(); ++i) {
    const SwooshFilter* f = mFilterList[i];
    if (!f) continue;
    if (f->folderPathFilter) mHasFolderFilters = true;
    else mHasNameFilters = true;
  }
}

void SwooshView::filterAllRows(QList<SwooshFilter*> filters, QueryEditor* editor) {
  setFilterList(filters, editor);
  filterAllRows();
}

void SwooshView::clearFilterList() {
  while (mFilterList.size() > 1) mFilterList.removeLast();
  mHasFolderFilters = false;
  mHasNameFilters = false;
  mQuery = Query();
  // With both flags false, the mask alone can still hide rows in this pass.
  filterAllRows();
}
