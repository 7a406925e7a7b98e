// A QMessageBox whose Return key clicks the focused button, with static
// warning, question, critical and information boxes that open window-modal
// (as sheets on the Mac). Owned like any QMessageBox; GUI thread only.

#ifndef QX_DESKTOP_GUI_PMESSAGEBOX_H
#define QX_DESKTOP_GUI_PMESSAGEBOX_H

#include <QMessageBox>

class PMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

  static StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
  static StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                 StandardButtons buttons = StandardButtons(Yes | No),
                                 StandardButton defaultButton = NoButton);
  static StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                 StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
  static StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                    StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
  // A warning whose text is never read as markup (it names what a server
  // or a user wrote).
  static StandardButton plainWarning(QWidget* parent, const QString& title, const QString& text,
                                     StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
  // Likewise a critical box.
  static StandardButton plainCritical(QWidget* parent, const QString& title, const QString& text,
                                      StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
  // Likewise an information box.
  static StandardButton plainInformation(QWidget* parent, const QString& title, const QString& text,
                                         StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static StandardButton Show(Icon icon, QWidget* parent, const QString& title, const QString& text,
                             StandardButtons buttons, StandardButton defaultButton,
                             Qt::TextFormat format = Qt::AutoText);
};

#endif
