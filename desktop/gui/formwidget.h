// The spec form editor: one spec object (workspace, user, job, stream,
// label, ...) shown as a scrollable grid of captioned fields laid out from
// the form description of its type. Half-width fields fill two columns
// above the full-width ones. Read-only it follows every update of the
// object; editable it is filled once, tracks whether the user changed
// anything, checks the spec's name and saves through an edit agent. The
// plain-text and HTML renderings of a spec live here too, without a widget.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_FORMWIDGET_H
#define QX_DESKTOP_GUI_FORMWIDGET_H

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QStringList>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/findable.h"
#include "desktop/obj/form.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/message.h"

class QGridLayout;
class QLabel;

namespace Obj {
class Stash;
}
namespace Op {
class Operation;
}

namespace Gui {

class WidgetItem;

// What a holder of a form pane needs, whichever pane it is.
class FormWidgetBase {
 public:
  virtual ~FormWidgetBase() = default;
  virtual void setForm(Ptr<Obj::Form> form, bool validate) = 0;
  virtual void init(Obj::Stash* stash, Obj::ObjectType type) = 0;
  virtual Ptr<Obj::Form> getForm() = 0;
};

class FormWidget : public QScrollArea, public Findable, public FormWidgetBase {
  Q_OBJECT
 public:
  enum FieldLayout { HalfWidth = 0, FullWidth = 1 };
  enum FieldChanges { Unchanged = 0, Changed = 1 };
  Q_ENUM(FieldLayout)
  Q_ENUM(FieldChanges)

  explicit FormWidget(QWidget* parent = nullptr);
  ~FormWidget() override;

  void init(Obj::Stash* stash, Obj::ObjectType type) override;
  // Lays out desc instead of the stash's description when it is not null.
  void init(Obj::Stash* stash, Obj::ObjectType type, const Op::FormDesc& desc);
  void setForm(Ptr<Obj::Form> form, bool validate) override;
  Ptr<Obj::Form> getForm() override { return form; }
  bool find(const QString& text, const Findable::Options& options) override;
  virtual void setFormDesc(Obj::ObjectType type);
  // A null description stands for the stash's; a second layout replaces
  // the first.
  virtual void setFormDesc(Obj::ObjectType type, Op::FormDesc desc);

  // 0 read-only, 1 editing an existing spec, 2 creating one.
  void setEditable(int mode);
  int editMode() const { return mode; }
  void setInnerLayoutMargin(int margin);
  QGridLayout* gridLayout() const { return grid; }
  QWidget* innerWidget() const { return inner; }

  WidgetItem* findDataItem(int code) const;
  WidgetItem* findDataItem(const QString& name) const;
  QStringList getData(int code) const;
  QStringList getData(const QString& name) const;
  void setData(const QString& name, const QStringList& data);
  void setFieldEditable(const QString& name, bool editable);
  void resetNameField(int mode);
  void focusOnNameField();

  const QList<WidgetItem*>& items() const { return mItems; }
  const QList<WidgetItem*>& halfWidthItems() const { return halfItems; }
  const QList<WidgetItem*>& fullWidthItems() const { return fullItems; }
  const QList<QWidget*>& tabOrder() const { return tabList; }

  bool isFormModified() const;
  bool validateID();
  // May rewrite name (white space fixed); false when it is refused.
  static bool ValidateID(QString& name, Obj::ObjectType type);
  // False when the name is invalid; true when the save was started.
  bool save();
  void applyData(Ptr<Obj::Form> target);
  void deleteForm();
  void arrangeSpecialCasesForEdit(Obj::ObjectType type, bool newSpec);

  static QString GetFormatted(Ptr<Obj::Form> form, Obj::Stash* stash);
  static QString GetHtmlFormatted(Ptr<Obj::Form> form, Obj::Stash* stash, const QStringList& excluded);

  // A date text in the system locale's long or short format as decimal
  // seconds since 1970 UTC; a text that does not parse comes back as it is.
  static QString DateTextToSeconds(const QString& text);

 signals:
  void formModified(Gui::FormWidget::FieldChanges changes);
  void labelCreated(QLabel* label);

 protected slots:
  void handleMessage(const Op::Message& message, const Op::Operation* operation);
  void handleUpdate();
  void handleFormChanged();
  void handleFieldModified();

 private:
  void applyHiddenSettings();
  void clearLayout();
  WidgetItem* createWidgetItem(const Op::FormDesc::Element& element);
  bool isFullWidth(Obj::ObjectType type, const Op::FormDesc::Element& element) const;
  void arrangeSpecialCases(Obj::ObjectType type);
  void layoutHalfFields(int& row, Qt::Alignment align);
  void layoutWideFields(int& row, Qt::Alignment align);
  QWidget* addField(WidgetItem* item, FieldLayout layout, int row, int column, Qt::Alignment align);
  static QWidget* focusWidgetOf(WidgetItem* item, QWidget* field);
  void fixTabOrder();
  void validateForm();
  void listen(bool on);
  void fillItems();
  QHash<QString, QVariant> collectValues() const;
  QString formTitleLower() const;

  int mode = 0;
  bool listening = false;
  bool updating = false;
  bool superUser = false;
  Obj::Stash* stash = nullptr;
  QWidget* inner = nullptr;
  QGridLayout* grid = nullptr;
  Ptr<Obj::Form> form;
  QList<WidgetItem*> mItems;
  QList<QWidget*> tabList;
  QList<WidgetItem*> halfItems;
  QList<WidgetItem*> fullItems;
  MultiFindController* finder = nullptr;
  Obj::ObjectType formType = Obj::UNKNOWN;
  // The caption and field widgets of the layout, so a new layout can
  // remove them.
  QList<QWidget*> placed;
};

// The renderings of a spec without a widget.
class FormWidgetFormatter : public QScrollArea {
  Q_OBJECT
 public:
  explicit FormWidgetFormatter(QWidget* parent = nullptr);

  static QStringList GetTags(Ptr<Obj::Form> form, Obj::Stash* stash);
  static QStringList GetValues(Ptr<Obj::Form> form, Obj::Stash* stash);
  static QString GetHtmlFormatted(Ptr<Obj::Form> form, Obj::Stash* stash, const QStringList& excluded,
                                  bool skipEmpty);
};

}  // namespace Gui

#endif
