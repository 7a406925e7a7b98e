// The workspace dialog editing a workspace whose view has 2,000 lines: one
// character typed on the text page (the view test compares the whole text
// with the spec on each keystroke), beside the same keystroke in a plain
// text edit holding the same text; and a rename that rewrites every line
// and the root, beside a plain literal replace of the name in the text.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <memory>

#include "desktop/obj/client.h"
#include "desktop/obj/stash.h"
#include "desktop/widgets/workspacedialog.h"
#include "bench/desktop/widgets/benchapp.h"
#include "tests/desktop/obj/testutil_forms.h"

struct WorkspaceDialogTest {
  static void rename(WorkspaceDialog* d, const QString& name) { d->workspaceNameEdited(name); }
};

namespace {

constexpr int kLines = 2000;

QString ViewText(const QString& name) {
  QStringList lines;
  for (int i = 0; i < kLines; ++i)
    lines << QStringLiteral("//depot/dir%1/... //%2/dir%1/...").arg(i).arg(name);
  return lines.join(QLatin1Char('\n'));
}

struct Dialog {
  Dialog() {
    Op::TagDict spec;
    const char* fields[] = {"301 Client word 32 key", "304 Owner word 32 optional", "307 Root line 64 required",
                            "309 Options line 64 optional", "312 View wlist 64 optional"};
    for (int i = 0; i < 5; ++i) spec.insert(QStringLiteral("Fields%1").arg(i), QLatin1String(fields[i]));
    store.context.script("spec -o client", FakeContext::Answer{{spec}, {}});
    Op::TagDict row = Obj::Testing::FormStore::Row({{"Client", "ws"}, {"Root", "/home/u/ws"}, {"Update", "1"}});
    const QStringList lines = ViewText("ws").split('\n');
    for (int i = 0; i < lines.size(); ++i) row.insert(QStringLiteral("View%1").arg(i), lines[i]);
    auto* c = new Obj::Client(store.stash.get(), "ws");
    c->updateData(row);
    dialog.reset(new WorkspaceDialog(store.stash.get(), nullptr, WorkspaceDialog::Edit_Workspace_View, nullptr,
                                     Ptr<Obj::Client>(c)));
    dialog->findChild<QToolButton*>("textButton")->click();
    text = dialog->findChild<QTextEdit*>("textView");
    text->moveCursor(QTextCursor::End);
  }
  Obj::Testing::FormStore store;
  std::unique_ptr<WorkspaceDialog> dialog;
  QTextEdit* text = nullptr;
};

void BM_KeystrokeOnTheTextPage(benchmark::State& state) {
  EnsureBenchApp();
  Dialog d;
  for (auto _ : state) {
    QTest::keyClick(d.text, Qt::Key_X);
    QTest::keyClick(d.text, Qt::Key_Backspace);
  }
  state.counters["keystrokes"] = 2;
}
BENCHMARK(BM_KeystrokeOnTheTextPage)->Unit(benchmark::kMillisecond);

void BM_KeystrokeOnAPlainTextEdit(benchmark::State& state) {
  EnsureBenchApp();
  QTextEdit plain;
  plain.setLineWrapMode(QTextEdit::NoWrap);
  plain.setPlainText(ViewText("ws"));
  plain.moveCursor(QTextCursor::End);
  for (auto _ : state) {
    QTest::keyClick(&plain, Qt::Key_X);
    QTest::keyClick(&plain, Qt::Key_Backspace);
  }
  state.counters["keystrokes"] = 2;
}
BENCHMARK(BM_KeystrokeOnAPlainTextEdit)->Unit(benchmark::kMillisecond);

void BM_RenameRewritingAllLines(benchmark::State& state) {
  EnsureBenchApp();
  Dialog d;
  WorkspaceDialogTest::rename(d.dialog.get(), "ws");
  bool flip = false;
  for (auto _ : state) {
    WorkspaceDialogTest::rename(d.dialog.get(), flip ? "ws" : "ws2");
    flip = !flip;
  }
}
BENCHMARK(BM_RenameRewritingAllLines)->Unit(benchmark::kMillisecond);

void BM_PlainReplaceOfTheName(benchmark::State& state) {
  EnsureBenchApp();
  QTextEdit plain;
  plain.setPlainText(ViewText("ws"));
  bool flip = false;
  for (auto _ : state) {
    QString t = plain.toPlainText();
    t.replace(flip ? QStringLiteral("//ws2/") : QStringLiteral("//ws/"), flip ? QStringLiteral("//ws/")
                                                                              : QStringLiteral("//ws2/"));
    plain.setPlainText(t);
    flip = !flip;
  }
}
BENCHMARK(BM_PlainReplaceOfTheName)->Unit(benchmark::kMillisecond);

// Text page to tree with the line check and the tree's read; the way back
// to the text is not timed.
void BM_TextToTreeSwitch(benchmark::State& state) {
  EnsureBenchApp();
  Dialog d;
  auto* tree = d.dialog->findChild<QToolButton*>("treeButton");
  auto* textButton = d.dialog->findChild<QToolButton*>("textButton");
  for (auto _ : state) {
    tree->click();
    state.PauseTiming();
    textButton->click();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TextToTreeSwitch)->Unit(benchmark::kMillisecond);

// The check alone, for its share of the switch.
void BM_ViewLineCheckAlone(benchmark::State& state) {
  EnsureBenchApp();
  const QString text = ViewText("ws");
  for (auto _ : state) benchmark::DoNotOptimize(WorkspaceDialog::FirstBadViewLine(text));
}
BENCHMARK(BM_ViewLineCheckAlone)->Unit(benchmark::kMillisecond);

}  // namespace
