// The caption of a value in a pane or dialog, aligned as the platform aligns
// captions (right on the Mac, left elsewhere). Its builder pairs it with its
// widget and names both after its text without "&". Owned by the parent
// widget; GUI thread only.

#ifndef QX_DESKTOP_GUI_DISPLAYLABEL_H
#define QX_DESKTOP_GUI_DISPLAYLABEL_H

#include <QLabel>

class DisplayLabel : public QLabel {
 public:
  class Create {
   public:
    explicit Create(QWidget* parent) : parent(parent) {}
    Create& buddy(QWidget* widget) {
      buddy_ = widget;
      return *this;
    }
    Create& objectName(const char* name) {
      name_ = name;
      return *this;
    }
    Create& text(const QString& text) {
      text_ = text;
      return *this;
    }
    operator DisplayLabel*() const { return new DisplayLabel(*this); }
    operator QLabel*() const { return new DisplayLabel(*this); }

   private:
    friend class DisplayLabel;
    QWidget* parent;
    QWidget* buddy_ = nullptr;
    QString text_;
    const char* name_ = nullptr;
  };

  // Named after the text as given, "&" kept.
  DisplayLabel(const QString& text, QWidget* parent);
  // Named after the text without "&"; an unnamed buddy takes the same name.
  DisplayLabel(QWidget* parent, const QString& text, QWidget* buddy);
  explicit DisplayLabel(const Create& create);

  static void ColorLabelText(QLabel* label, const QColor& color);
  static void BoldLabelText(QLabel* label, bool bold);

 private:
  void setUp(const QString& name, const QString& text, QWidget* buddy);
};

#endif
