#include "desktop/sandboxconfig/hackwizardpage.h"

#include <QGridLayout>
#include <QLayoutItem>
#include <QMetaObject>
#include <QWidget>
#include <QWizard>

void HackWizardPage::setControlsVisible(QGridLayout* grid, bool visible) {
  if (!grid) return;
  for (int row = 0; row < grid->rowCount(); ++row) {
    for (int column = 0; column < grid->columnCount(); ++column) {
      QLayoutItem* item = grid->itemAtPosition(row, column);
      if (item && item->widget()) item->widget()->setVisible(visible);
    }
  }
}

void HackWizardPage::showEvent(QShowEvent*) {
  QWizard* owner = wizard();
  // A wizard without the slot (a page shown on its own) has no start page to reach.
  if (owner && owner->metaObject()->indexOfSlot("startPageHack()") >= 0)
    QMetaObject::invokeMethod(owner, "startPageHack", Qt::QueuedConnection);
}
