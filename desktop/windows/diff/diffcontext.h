// The owner of one diff run as its engine sees it: the milestones the
// agent reports, the reconcile flag, and the message of every diff status
// code. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFCONTEXT_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFCONTEXT_H

#include <QCoreApplication>
#include <QString>

// The stash comes first: the object headers hold guarded pointers to one.
#include "desktop/obj/stash.h"
// clang-format off
#include "desktop/agents/diffquery.h"
// clang-format on

class DiffContext {
  Q_DECLARE_TR_FUNCTIONS(DiffContext)

 public:
  DiffContext() = default;
  virtual ~DiffContext() = default;
  DiffContext(const DiffContext&) = delete;
  DiffContext& operator=(const DiffContext&) = delete;

  // first and second are used by FILES_IDENTICAL only.
  static QString GetStatusString(Obj::Diff::StatusCode code, const QString& first, const QString& second);

  virtual void verificationDone() {}
  virtual void done() {}
  virtual void printsReady() {}
  virtual void updateProgress(const QString& text) { (void)text; }
  virtual void deleteProgressDialog() {}

  bool reconcileMode() const { return mReconcile; }
  void setReconcileMode(bool on) { mReconcile = on; }
  // Whether the diff's depot sides were printed for the external tool.
  bool printed() const { return mPrinted; }
  void setPrinted(bool on) { mPrinted = on; }

 private:
  bool mReconcile = false;
  bool mPrinted = false;
};

#endif
