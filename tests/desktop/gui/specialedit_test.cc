// The view entry editor: how each kind of line opens, what Save writes
// back for each choice (the extension's star and dot, the workspace
// path's slash, the explicit state), the refusals that leave the entry
// alone, and the fields of a depot-only view.

#include "desktop/gui/specialedit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "desktop/obj/stash.h"
#include "desktop/obj/viewentry.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::ViewEntry;

struct Editor {
  Ptr<ViewEntry> entry(ViewEntry::Type type, ViewEntry::State state, const QString& depot, const QString& client) {
    Ptr<ViewEntry> e(new ViewEntry(store.stash->createDirectory("//depot/a"), store.stash.get(), type, state));
    e->setDepotExpression(depot);
    if (!client.isEmpty()) e->setClientExpression(client);
    return e;
  }
  QLineEdit* edit(const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
  QRadioButton* radio(const char* name) { return dialog.findChild<QRadioButton*>(QLatin1String(name)); }
  // The checked kind's name.
  QString kind() {
    for (const char* name : {"tree", "files", "file", "fileExt", "expression"})
      if (radio(name)->isChecked()) return QLatin1String(name);
    return QString();
  }
  // Clicks Save; the warning a refusal showed, empty when none.
  QString save() {
    QString warning;
    GuiTest::ModalWatch watch([&warning](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      warning = box->windowTitle() + ": " + box->text();
      box->button(QMessageBox::Ok)->click();
    });
    dialog.findChild<QPushButton*>("save")->click();
    return warning;
  }

  Obj::Testing::FormStore store{true, 31, false};
  Gui::SpecialEdit dialog;
};

TEST(SpecialEditTest, EachKindOpensWithItsChoiceAndFields) {
  const struct {
    ViewEntry::Type type;
    ViewEntry::State state;
    const char* depot;
    const char* client;
    const char* kind;
    const char* field;  // the enabled field and its text, "" for none
    const char* text;
    bool include;
  } cases[] = {
      {ViewEntry::ExtensionType, ViewEntry::Included, "*.html", "//ws/a/*.html", "fileExt", "extension", "html", true},
      {ViewEntry::FileType, ViewEntry::Excluded, "x.doc", "//ws/a/x.doc", "file", "fileName", "x.doc", false},
      {ViewEntry::AllFilesType, ViewEntry::ImplicitlyIncluded, "*", "//ws/a/*", "files", "", "", true},
      {ViewEntry::DirectoryType, ViewEntry::ImplicitlyExcluded, "...", "//ws/a/...", "tree", "", "", false},
      {ViewEntry::ExpressionType, ViewEntry::Overlay, "b*/c", "//ws/a/q*/c", "expression", "depotExpression", "b*/c",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Editor t;
    t.dialog.init(t.entry(c.type, c.state, c.depot, c.client), true);
    EXPECT_EQ(t.kind(), c.kind);
    EXPECT_EQ(t.radio("include")->isChecked(), c.include);
    EXPECT_EQ(t.radio("exclude")->isChecked(), !c.include);
    EXPECT_EQ(t.edit("depotPath")->text(), "//depot/a");
    EXPECT_EQ(t.edit("clientPath")->text(), "//ws/a");
    for (const char* name : {"fileName", "extension", "depotExpression", "clientExpression"}) {
      const bool on = QLatin1String(name) == QLatin1String(c.field) ||
                      (QLatin1String(name) == QLatin1String("clientExpression") &&
                       QLatin1String(c.field) == QLatin1String("depotExpression"));
      EXPECT_EQ(t.edit(name)->isEnabled(), on) << name;
    }
    if (*c.field) {
      EXPECT_EQ(t.edit(c.field)->text(), c.text);
    }
    // Only a tree entry keeps the tree choice.
    EXPECT_EQ(t.radio("tree")->isVisibleTo(&t.dialog), c.type == ViewEntry::DirectoryType);
  }
  Editor expression;
  expression.dialog.init(expression.entry(ViewEntry::ExpressionType, ViewEntry::Included, "b*", "//ws/a/q*"), true);
  EXPECT_EQ(expression.edit("clientExpression")->text(), "q*");
}

TEST(SpecialEditTest, SaveWritesTheKindTheExplicitStateAndBothSides) {
  const struct {
    const char* choose;  // the kind clicked before saving
    const char* field;
    const char* text;
    const char* clientPath;  // typed into the workspace path
    ViewEntry::Type type;
    const char* depot;
    const char* clientBase;
    const char* clientExpression;
  } cases[] = {
      {"fileExt", "extension", "html", "//ws/a", ViewEntry::ExtensionType, "*.html", "//ws/a", "/*.html"},
      {"fileExt", "extension", ".html", "//ws/a/", ViewEntry::ExtensionType, "*.html", "//ws/a", "/*.html"},
      {"file", "fileName", "r.txt", "//ws/b", ViewEntry::FileType, "r.txt", "//ws/b", "/r.txt"},
      {"files", "", "", "//ws/c", ViewEntry::AllFilesType, "*", "//ws/c", "/*"},
      {"expression", "depotExpression", "x*/y", "//ws/d", ViewEntry::ExpressionType, "x*/y", "//ws/d", "/z*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choose);
    Editor t;
    // An implicitly included line is written as explicitly included.
    Ptr<ViewEntry> e = t.entry(ViewEntry::ExtensionType, ViewEntry::ImplicitlyIncluded, "*.gif", "//ws/a/*.gif");
    t.dialog.init(e, true);
    t.radio(c.choose)->click();
    if (*c.field) t.edit(c.field)->setText(c.text);
    if (QLatin1String(c.choose) == QLatin1String("expression")) t.edit("clientExpression")->setText("z*");
    t.edit("clientPath")->setText(c.clientPath);
    EXPECT_EQ(t.save(), "");
    EXPECT_EQ(t.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(e->mEntryType, c.type);
    EXPECT_EQ(e->mEntryState, ViewEntry::Included);
    EXPECT_EQ(e->depotExpression(), c.depot);
    EXPECT_EQ(e->clientBasePath(), c.clientBase);
    EXPECT_EQ(e->clientExpression(), c.clientExpression);
  }

  Editor tree;
  Ptr<ViewEntry> e = tree.entry(ViewEntry::DirectoryType, ViewEntry::Included, "...", "//ws/a/...");
  tree.dialog.init(e, true);
  tree.radio("exclude")->click();
  EXPECT_EQ(tree.save(), "");
  EXPECT_EQ(e->mEntryType, ViewEntry::DirectoryType);
  EXPECT_EQ(e->mEntryState, ViewEntry::Excluded);
  EXPECT_EQ(e->depotExpression(), "...");
  EXPECT_EQ(e->clientExpression(), "/...");
}

TEST(SpecialEditTest, RefusalsWarnAndWriteNothing) {
  const struct {
    const char* choose;
    const char* field;
    const char* text;
    bool clientView;
    const char* warning;
  } cases[] = {
      {"file", "fileName", "a*.c", true, "Error: No wildcards are allowed!"},
      {"file", "fileName", "a%1.c", true, "Error: No wildcards are allowed!"},
      {"file", "fileName", "a...c", false, "Error: No wildcards are allowed!"},
      {"fileExt", "extension", "h*", true, "Error: No wildcards are allowed!"},
      {"file", "fileName", "", true, "Error: Please enter a valid text string"},
      {"fileExt", "extension", "", false, "Error: Please enter a valid text string"},
      {"expression", "depotExpression", "x*", true, "Error: Both fields must contain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.choose) + " " + c.text);
    Editor t;
    Ptr<ViewEntry> e = t.entry(ViewEntry::AllFilesType, ViewEntry::Excluded, "*", "//ws/a/*");
    t.dialog.init(e, c.clientView);
    t.radio(c.choose)->click();
    t.edit(c.field)->setText(c.text);
    t.edit("clientExpression")->clear();
    EXPECT_EQ(t.save(), c.warning);
    EXPECT_EQ(t.dialog.result(), QDialog::Rejected);
    EXPECT_EQ(e->mEntryType, ViewEntry::AllFilesType);
    EXPECT_EQ(e->mEntryState, ViewEntry::Excluded);
    EXPECT_EQ(e->depotExpression(), "*");
    EXPECT_EQ(e->clientExpression(), "/*");
  }
}

TEST(SpecialEditTest, ADepotOnlyViewHidesTheWorkspaceSideAndWritesAnEmptyExpression) {
  Editor t;
  Ptr<ViewEntry> e = t.entry(ViewEntry::ExpressionType, ViewEntry::Included, "b*", QString());
  t.dialog.init(e, false);
  EXPECT_FALSE(t.edit("clientPath")->isVisibleTo(&t.dialog));
  EXPECT_FALSE(t.edit("clientExpression")->isVisibleTo(&t.dialog));
  EXPECT_FALSE(t.dialog.findChild<QWidget*>("clientPathLabel")->isVisibleTo(&t.dialog));
  t.edit("depotExpression")->clear();
  EXPECT_EQ(t.save(), "");
  EXPECT_EQ(t.dialog.result(), QDialog::Accepted);
  EXPECT_EQ(e->mEntryType, ViewEntry::ExpressionType);
  EXPECT_EQ(e->depotExpression(), "");
}

TEST(SpecialEditTest, CancelLeavesTheEntryAndTheFormHasItsTitleAndSize) {
  Editor t;
  EXPECT_EQ(t.dialog.windowTitle(), "Special Edit of View Map");
  EXPECT_EQ(t.edit("depotPath")->text(), "//depot/files");
  EXPECT_FALSE(t.edit("depotPath")->isEnabled());
  EXPECT_GE(t.dialog.width(), 431);
  EXPECT_GE(t.dialog.height(), 390);
  Ptr<ViewEntry> e = t.entry(ViewEntry::FileType, ViewEntry::Included, "x.c", "//ws/a/x.c");
  t.dialog.init(e, true);
  t.edit("fileName")->setText("y.c");
  t.dialog.findChild<QPushButton*>("cancel")->click();
  EXPECT_EQ(t.dialog.result(), QDialog::Rejected);
  EXPECT_EQ(e->depotExpression(), "x.c");
}

}  // namespace
