#include "desktop/sandboxconfig/wizardmessage.h"

#include "desktop/gui/pmessagebox.h"
#include "desktop/settings/platform.h"

void ShowWizardError(QWidget* parent, const QString& text) {
  PMessageBox box(QMessageBox::Critical, Platform::ApplicationName(), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}
