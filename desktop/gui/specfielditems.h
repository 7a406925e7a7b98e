// The field items of a spec form: one object per field of the form's
// description, which makes the field's caption and editing widget, moves
// the field's value (a QStringList: one string per line, one string for a
// single value, empty for none) between the widget and the caller, follows
// the form's edit mode (0 read-only, 1 editing, 2 creating; bit 2 marks a
// new spec) and searches its text. The widgets belong to the parent they
// were made under, the items to the form that made them. GUI thread only;
// the class-wide font state is unsynchronised.

#ifndef QX_DESKTOP_GUI_SPECFIELDITEMS_H
#define QX_DESKTOP_GUI_SPECFIELDITEMS_H

#include <QFont>
#include <QList>
#include <QObject>
#include <QStringList>

#include "desktop/gui/findable.h"
#include "desktop/op/formdesc.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace Gui {

class ExpandableTextEdit;

class WidgetItem : public QObject {
  Q_OBJECT
 public:
  // Field codes the items treat apart.
  enum { JobNameCode = 101, SubmitOptionsCode = 313, PasswordCode = 657, UserTypeCode = 659 };
  // The bit of an edit mode that marks a spec being created.
  enum { NewSpecBit = 2 };

  explicit WidgetItem(const Op::FormDesc::Element& element);

  virtual QWidget* createUI(QWidget* parent) = 0;
  virtual QLabel* createLabel(QWidget* parent);
  virtual void setEditable(int mode) = 0;
  virtual bool isEditable() const { return false; }
  virtual Qt::Alignment labelAlign() const;
  virtual void fillData(const QStringList& data) = 0;
  virtual void clearData() { fillData(QStringList()); }
  virtual QStringList getData() const = 0;
  virtual QString tag() const { return element.name(); }
  virtual int code() const { return element.code(); }
  virtual Op::FormDesc::Type type() const { return element.type(); }
  virtual QStringList comments() const { return element.comments(); }
  // Lets setEditable open a field the description marks read-only.
  virtual void setAllowAdminEditing(bool allow) { allowAdmin = allow; }

  // The field's display name followed by ":", or empty.
  QString labelText() const;
  QString calcFieldObjectName() const { return element.name(); }
  QString calcLabelObjectName() const { return element.name() + QLatin1String("Label"); }

  // Once per process; the font size setting counts on the Mac only.
  static void ReadFontPrefs();
  static bool UsingFontPrefs();
  static void ApplyFontPref(QLabel& label);
  template <class W>
  static void ApplyFieldAlign(W& widget);

 signals:
  void widgetModified();

 protected:
  // A search in a one-line widget from findPos, stepping on from each
  // match and starting over after the last.
  bool findInLine(QLineEdit* edit, const QString& text, const Findable::Options& options);

  const Op::FormDesc::Element element;
  bool allowAdmin = false;
  int findPos = 0;
};

class LineItem : public WidgetItem, public Findable {
  Q_OBJECT
 public:
  explicit LineItem(const Op::FormDesc::Element& element);

  QWidget* createUI(QWidget* parent) override;
  void setEditable(int mode) override;
  bool isEditable() const override { return editable; }
  void fillData(const QStringList& data) override;
  QStringList getData() const override;
  bool find(const QString& text, const Options& options) override;

  QLineEdit* lineEdit() const { return edit; }
  bool isNew() const { return newSpec; }

 protected:
  void applyEditable();

  QLineEdit* edit = nullptr;
  bool editable = false;
  bool newSpec = false;
};

class PasswordItem : public LineItem {
  Q_OBJECT
 public:
  PasswordItem(const Op::FormDesc::Element& element, bool showAlways);

  QLabel* createLabel(QWidget* parent) override;
  void setEditable(int mode) override;
  void fillData(const QStringList& data) override;

 private:
  QLabel* label = nullptr;
  const bool showAlways;
};

class MultiLineItem : public WidgetItem, public Findable {
  Q_OBJECT
 public:
  MultiLineItem(const Op::FormDesc::Element& element, QScrollArea* form, bool splitLines);

  QWidget* createUI(QWidget* parent) override;
  void setEditable(int mode) override;
  bool isEditable() const override;
  void fillData(const QStringList& data) override;
  QStringList getData() const override;
  bool find(const QString& text, const Options& options) override;

  ExpandableTextEdit* textEdit() const { return edit; }

 private:
  QScrollArea* const form;
  ExpandableTextEdit* edit = nullptr;
  const bool splitLines;
};

class SelectItem : public WidgetItem, public Findable {
  Q_OBJECT
 public:
  // The entry that stands for no value, and the value it collects.
  static QString NoneSelected();
  static QString NoneValue() { return QStringLiteral("\t"); }

  explicit SelectItem(const Op::FormDesc::Element& element);

  QWidget* createUI(QWidget* parent) override;
  void setEditable(int mode) override;
  bool isEditable() const override;
  void fillData(const QStringList& data) override;
  void clearData() override;
  QStringList getData() const override;
  bool find(const QString& text, const Options& options) override;

  QComboBox* comboBox() const { return combo; }
  QLineEdit* lineEdit() const { return edit; }

 private:
  QStackedWidget* stack = nullptr;
  QComboBox* combo = nullptr;
  QLineEdit* edit = nullptr;
};

// An "Options"-like field: its value list "a/b,c,d/e/f" gives one check
// box per one-word entry and per negation pair (or captioned pair), and a
// combo box for any other entry.
class CheckItem : public WidgetItem {
  Q_OBJECT
 public:
  explicit CheckItem(const Op::FormDesc::Element& element);

  void setForceVertCheckList(bool force) { forceVertical = force; }
  void setHideGroupBox(bool hide) { hideGroupBox = hide; }
  // Captions for the entries by number, and the option word each stands
  // for (the word a checked box collects).
  void setLabelList(const QStringList& captions, const QStringList& words);
  void setCheckboxEditable(const QString& text, int enable);

  QWidget* createUI(QWidget* parent) override;
  void setEditable(int mode) override;
  bool isEditable() const override { return !readOnly; }
  void fillData(const QStringList& data) override;
  void clearData() override;
  QStringList getData() const override;

  QList<QCheckBox*> checkBoxes() const { return boxes; }
  QList<QComboBox*> comboBoxes() const { return combos; }

  // The base two option words share once "un" or "no" is taken off, or
  // empty; withPrefix puts the prefix back (the second word's first).
  static QString optionPairLabel(const QString& first, const QString& second, bool withPrefix);

 private:
  struct BoxEntry {
    QStringList words;  // the entry's words
    QString word;       // what the box collects checked
  };

  QList<QComboBox*> combos;
  QList<QCheckBox*> boxes;
  QList<BoxEntry> boxEntries;  // parallel to boxes
  bool readOnly = false;
  bool forceVertical = false;
  bool hideGroupBox = false;
  QStringList captions;
  QStringList captionWords;
};

class CommentItem : public WidgetItem {
  Q_OBJECT
 public:
  explicit CommentItem(const Op::FormDesc::Element& element);

  QWidget* createUI(QWidget* parent) override;
  void setEditable(int) override {}
  void fillData(const QStringList& data) override;
  QStringList getData() const override { return QStringList(); }

  QLabel* label() const { return text; }

 private:
  QLabel* text = nullptr;
};

}  // namespace Gui

#endif
