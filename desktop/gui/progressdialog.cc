#include "desktop/gui/progressdialog.h"

#include <QTimer>

#include "desktop/core/util/debuglog.h"
#include "desktop/settings/platform.h"

namespace Gui {

namespace {

[[maybe_unused]] DebugLog::Category* const progressLog = DebugLog::GetCategory("Gui.ProgressDialog");

}  // namespace

ProgressDialog::ProgressDialog(QWidget* parent, Qt::WindowFlags flags) : QProgressDialog(parent, flags) {
  // Since Qt 5.5 the base arms its own show timer at construction, which
  // would show the window after its minimum duration whatever the delay
  // or a cancel; reset() disarms it, so only the auto-show timer shows it.
  reset();
  setObjectName(QStringLiteral("progress"));
  setFixedSize(sizeHint());
  setWindowTitle(Platform::ApplicationName());
  setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
  if (Platform::ID() == Platform::MacID)
    setWindowFlags(parent ? Qt::Sheet
                          : Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
  else
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::startAutoShowTimer() {
  DebugLog::Indent indent;
  if (autoShowTimer || wasCanceled()) return;
  autoShowTimer = new QTimer(this);
  autoShowTimer->setSingleShot(true);
  connect(autoShowTimer, &QTimer::timeout, this, &ProgressDialog::autoShowTimeExpired);
  autoShowTimer->start(delayMs);
}

void ProgressDialog::stopAutoShowTimer() {
  DebugLog::Indent indent;
  delete autoShowTimer;
  autoShowTimer = nullptr;
}

void ProgressDialog::autoShowTimeExpired() {
  DebugLog::Indent indent;
  if (!wasCanceled()) setVisible(true);
}

QSize ProgressDialog::sizeHint() const {
  QSize size = QProgressDialog::sizeHint();
  if (hintWidth > 0) size.setWidth(hintWidth);
  return size;
}

void ProgressDialog::reject() {
  if (rejectEnabled) QDialog::reject();
}

}  // namespace Gui
