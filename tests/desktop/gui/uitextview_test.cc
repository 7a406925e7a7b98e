/*
 * Exercises the text preview widget by loading real files from a temporary folder and reading back
 * what it displays. The fixture shows the widget, writes the files and passes their paths on with
 * a stash and a file type. The tests then check the plain text, the visibility of the child
 * widgets, the scroll position and the caption fields. Several tests load repeatedly into one
 * preview, so a later check also depends on what the earlier loads left behind.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>

#include "desktop/gui/uitextview.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/platform.h"

namespace {

QStringList Texts(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

// Files in a scratch folder, previewed through a stash without a server.
class UITextViewTest : public ::testing::Test {
 protected:
  // Qt reports a child widget as visible only while its ancestors are shown, so the isVisible
  // checks depend on this show().
  void SetUp() override {
    preview.resize(400, 300);
    preview.show();
  }
  // The QFile closes as it goes out of scope, so the bytes are on disk before the caller loads the
  // path. A subfolder in the name must already exist, because opening a file does not create it.
  QString write(const QString& name, const QByteArray& bytes) const {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  QString shown() const { return preview.textView()->toPlainText(); }
  void load(const QString& path, Op::VostrellFiletype::Type type = Op::VostrellFiletype::Text) {
    preview.loadFileContents(path, &stash, type);
  }

  // Members are destroyed in reverse order: the preview goes first, then the stash whose pointer
  // it was given, and the folder last.
  QTemporaryDir dir;
  Obj::Stash stash;
  UITextView preview;
};

TEST_F(UITextViewTest, WhatCannotBeReadHasNoPreview) {
  const QString text = write(QStringLiteral("a.txt"), "hello\nworld\n");
  const QString empty = write(QStringLiteral("empty.txt"), "");
  struct Case {
    QString path;
    Op::VostrellFiletype::Type type;
    QString expected;
  } cases[] = {
      {text, Op::VostrellFiletype::Text, QStringLiteral("hello\nworld\n")},
      {text, Op::VostrellFiletype::Binary, QStringLiteral("No preview available")},
      {text, Op::VostrellFiletype::Symlink, QStringLiteral("No preview available")},
      {empty, Op::VostrellFiletype::Text, QStringLiteral("No preview available")},
      {dir.filePath(QStringLiteral("missing.txt")), Op::VostrellFiletype::Text, QStringLiteral("No preview available")},
  };
  // One preview serves all cases in order, so the message has to replace the text that the first
  // case left.
  for (const Case& c : cases) {
    load(c.path, c.type);
    EXPECT_EQ(shown(), c.expected) << c.path.toStdString() << " " << c.type;
    EXPECT_TRUE(preview.textView()->isVisible());
  }
  // An empty path changes nothing.
  preview.loadFileContents(QString(), &stash, Op::VostrellFiletype::Text);
  EXPECT_EQ(shown(), QStringLiteral("No preview available"));
}

TEST_F(UITextViewTest, WithoutAWebEngineHtmlIsText) {
  ASSERT_FALSE(Platform::IsWebkitCompatible());
  EXPECT_EQ(preview.webView(), nullptr);
  // This folder puts a dot in the path of a file that has no suffix itself, so "a.b/readme" covers
  // a dot outside the file name.
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a.b"))));
  for (const char* name : {"x.html", "y.HTML", "a.b/readme", "z.htm"}) {
    const QString path = write(QString::fromLatin1(name), "<p>markup</p>");
    load(path);
    EXPECT_EQ(shown(), QStringLiteral("<p>markup</p>")) << name;
    EXPECT_TRUE(preview.textView()->isVisible()) << name;
    EXPECT_FALSE(preview.findChild<QFrame*>(QStringLiteral("webFrame"))->isVisible()) << name;
    EXPECT_FALSE(preview.textView()->offerPreviewOptions()) << name;
    EXPECT_EQ(Texts(preview.textView()->previewContextMenu()), QStringList({"&Copy", "Select &All"})) << name;
  }
}

TEST_F(UITextViewTest, ANewPathScrollsToTheTop) {
  QByteArray lines;
  // With 500 lines in a 300 pixel high widget, the scroll bar's range extends past the 300 set
  // below.
  for (int i = 0; i < 500; ++i) lines += "line " + QByteArray::number(i) + "\n";
  const QString first = write(QStringLiteral("first.txt"), lines);
  const QString second = write(QStringLiteral("second.txt"), lines);
  QScrollBar* bar = preview.textView()->verticalScrollBar();
  load(first);
  bar->setValue(300);
  load(first);
  EXPECT_EQ(bar->value(), 300);
  // A clear between two loads of one path does not count as a change of path: the next load of the
  // first file is back at 300.
  preview.clear();
  EXPECT_EQ(shown(), QString(QLatin1String("")));
  load(first);
  EXPECT_EQ(bar->value(), 300);
  // The second file holds the same bytes as the first, so the jump to 0 comes from the path and
  // not from the content.
  load(second);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(preview.currentFile(), second);
}

TEST_F(UITextViewTest, CaptionLabelAndFont) {
  preview.setCaption(QStringLiteral("//depot/a.txt"));
  preview.setLabel(QStringLiteral("Revision:"));
  EXPECT_EQ(preview.findChild<QLineEdit*>(QStringLiteral("filename"))->text(), QStringLiteral("//depot/a.txt"));
  EXPECT_EQ(preview.findChild<QLabel*>(QStringLiteral("filenameLabel"))->text(), QStringLiteral("Revision:"));
  QFont fixed = Platform::DefaultFixedPitchFont();
  preview.setTextFont(fixed);
  EXPECT_EQ(preview.textView()->font().family(), fixed.family());
  // Clearing empties the file name field but keeps the label, which still reads "Revision:"
  // afterwards.
  preview.clear();
  EXPECT_TRUE(preview.findChild<QLineEdit*>(QStringLiteral("filename"))->text().isEmpty());
  EXPECT_EQ(preview.findChild<QLabel*>(QStringLiteral("filenameLabel"))->text(), QStringLiteral("Revision:"));
}

}  // namespace
