/*
 * Both functions share one helper and differ only in the icon they pass.
 */
#include "desktop/sandboxconfig/wizardmessage.h"

#include "desktop/gui/pmessagebox.h"
#include "desktop/settings/platform.h"

namespace {

void Show(QMessageBox::Icon icon, QWidget* parent, const QString& text) {
  PMessageBox box(icon, Platform::ApplicationName(), text, QMessageBox::Ok, parent);
  // Qt's default, AutoText, would render a message that looks like HTML as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace

void ShowWizardError(QWidget* parent, const QString& text) { Show(QMessageBox::Critical, parent, text); }

void ShowWizardInformation(QWidget* parent, const QString& text) { Show(QMessageBox::Information, parent, text); }
