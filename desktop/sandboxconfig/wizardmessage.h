// The wizard's refusal box: critical, titled with the application's name,
// one OK button, its text shown as plain text since it may carry broker or
// server output or a typed path. Returns once the box is closed.

#ifndef QX_DESKTOP_SANDBOXCONFIG_WIZARDMESSAGE_H
#define QX_DESKTOP_SANDBOXCONFIG_WIZARDMESSAGE_H

#include <QString>

class QWidget;

void ShowWizardError(QWidget* parent, const QString& text);
// The same with the information icon.
void ShowWizardInformation(QWidget* parent, const QString& text);

#endif
