// A read-only value in a pane or dialog: a frameless, read-only line edit
// whose text can be selected. Its builder pairs it with its caption and
// gives both the caption's text, without "&", as object name. Owned by the
// parent widget; GUI thread only.

#ifndef QX_DESKTOP_GUI_DISPLAYFIELD_H
#define QX_DESKTOP_GUI_DISPLAYFIELD_H

#include <QLabel>
#include <QLineEdit>

class DisplayField : public QLineEdit {
 public:
  class Create {
   public:
    explicit Create(QWidget* parent) : parent(parent) {}
    Create& buddy(QLabel* label) {
      label_ = label;
      return *this;
    }
    Create& objectName(const char* name) {
      name_ = name;
      return *this;
    }
    // A new field on the heap, owned by the parent.
    operator DisplayField*() const { return new DisplayField(*this); }
    operator QLineEdit*() const { return new DisplayField(*this); }

   private:
    friend class DisplayField;
    QWidget* parent;
    QLabel* label_ = nullptr;
    const char* name_ = nullptr;
  };

  explicit DisplayField(QWidget* parent = nullptr);
  // A QLabel buddy names the field (and itself, when unnamed) after its text.
  DisplayField(QWidget* parent, QWidget* buddy);
  explicit DisplayField(const Create& create);

 private:
  void setUp();
};

#endif
