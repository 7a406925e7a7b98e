/*
 * Sends the static boxes through one Show, which builds the box, runs it and returns the button.
 * The functions differ in icon and text format: the plain ones pass Qt::PlainText, the others take
 * Show's default. Those named like QMessageBox's own statics hide them, so a call through
 * PMessageBox gets the window modality and Return key handling set up here.
 */
#include "desktop/gui/pmessagebox.h"

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/dialogutil.h"

// Passes no format, so Qt::AutoText applies and text that looks like markup is rendered as rich
// text. The same holds for question, critical and information.
QMessageBox::StandardButton PMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                                                 StandardButtons buttons, StandardButton defaultButton) {
  return Show(Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton PMessageBox::question(QWidget* parent, const QString& title, const QString& text,
                                                  StandardButtons buttons, StandardButton defaultButton) {
  return Show(Question, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton PMessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                                                  StandardButtons buttons, StandardButton defaultButton) {
  return Show(Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton PMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                                                     StandardButtons buttons, StandardButton defaultButton) {
  return Show(Information, parent, title, text, buttons, defaultButton);
}

// With plain text, a name such as "<b>x</b>" appears character for character.
QMessageBox::StandardButton PMessageBox::plainWarning(QWidget* parent, const QString& title, const QString& text,
                                                      StandardButtons buttons, StandardButton defaultButton) {
  return Show(Warning, parent, title, text, buttons, defaultButton, Qt::PlainText);
}

QMessageBox::StandardButton PMessageBox::plainCritical(QWidget* parent, const QString& title, const QString& text,
                                                       StandardButtons buttons, StandardButton defaultButton) {
  return Show(Critical, parent, title, text, buttons, defaultButton, Qt::PlainText);
}

QMessageBox::StandardButton PMessageBox::plainInformation(QWidget* parent, const QString& title,
                                                          const QString& text, StandardButtons buttons,
                                                          StandardButton defaultButton) {
  return Show(Information, parent, title, text, buttons, defaultButton, Qt::PlainText);
}

QMessageBox::StandardButton PMessageBox::Show(Icon icon, QWidget* parent, const QString& title, const QString& text,
                                              StandardButtons buttons, StandardButton defaultButton,
                                              Qt::TextFormat format) {
  // The box lives on the stack, which works because exec() blocks until it is closed. Its text
  // starts empty and is set after the format, so it is not first interpreted under the default
  // format.
  PMessageBox box(icon, title, QString(), buttons, parent, DialogUtil::MessageWindowFlags());
  box.setTextFormat(format);
  box.setText(text);
  box.setWindowModality(Qt::WindowModal);
  box.setWindowFlags(DialogUtil::MessageWindowFlags());
  // NoButton leaves the choice of default button to QMessageBox.
  if (defaultButton != NoButton) box.setDefaultButton(defaultButton);
  const int result = box.exec();
  // -1 is no button value, so it is reported as Cancel. A caller can thus receive Cancel from a
  // box that offered just Yes and No.
  return result == -1 ? Cancel : StandardButton(result);
}

// A true answer from the helper means the key has been dealt with; other keys, Escape among them,
// keep QMessageBox's handling.
void PMessageBox::keyPressEvent(QKeyEvent* event) {
  if (!DialogButtonBox::ClickFocusedOnReturn(this, event)) QMessageBox::keyPressEvent(event);
}
