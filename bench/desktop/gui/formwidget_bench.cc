// The spec form editor over a description of 40 fields (one-line, select,
// date, list and text fields in turn): (a) laying the form out and filling
// it once, as a detail pane does for a new spec type (target under 50 ms);
// (b) 100 fills of the laid-out form, as a pane showing one spec after
// another does.

#include <benchmark/benchmark.h>

#include <QStringList>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/formwidget.h"
#include "desktop/obj/form.h"
#include "desktop/obj/stash.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/tagdict.h"

namespace {

const char* const kTypes[] = {"word", "line", "select", "date", "wlist", "text"};

Op::FormDesc Description() {
  Op::TagDict dict;
  for (int i = 0; i < 40; ++i) {
    const QString name = QStringLiteral("Field%1").arg(i);
    const char* type = kTypes[i % 6];
    dict.insert(QStringLiteral("Fields%1").arg(i), QStringLiteral("%1 %2 %3 64 optional").arg(1000 + i).arg(name, type));
    if (QLatin1String(type) == QLatin1String("select"))
      dict.insert(QStringLiteral("Values%1").arg(i), name + QStringLiteral(" one/two/three"));
  }
  Op::FormDesc desc;
  desc.set(dict);
  return desc;
}

Ptr<Obj::Form> Spec(Obj::Stash* stash, int round) {
  Ptr<Obj::Form> f(new Obj::Form(Obj::CLIENT, stash));
  f->setName(QStringLiteral("ws%1").arg(round));
  for (int i = 0; i < 40; ++i) {
    const QString name = QStringLiteral("Field%1").arg(i);
    const char* type = kTypes[i % 6];
    if (QLatin1String(type) == QLatin1String("wlist"))
      f->setValue(name, QStringList{QStringLiteral("//depot/a/... //ws/a/..."), QStringLiteral("//depot/b/%1/...").arg(round)});
    else if (QLatin1String(type) == QLatin1String("select"))
      f->setValue(name, QStringLiteral("two"));
    else if (QLatin1String(type) == QLatin1String("date"))
      f->setValue(name, QString::number(1325376000 + round));
    else
      f->setValue(name, QStringLiteral("value %1 of %2").arg(round).arg(name));
  }
  return f;
}

void BM_FormWidgetLayoutAndFill(benchmark::State& state) {
  EnsureBenchApp();
  Obj::Stash stash;
  const Op::FormDesc desc = Description();
  const Ptr<Obj::Form> spec = Spec(&stash, 0);
  for (auto _ : state) {
    Gui::FormWidget w;
    w.init(&stash, Obj::CLIENT, desc);
    w.setForm(spec, false);
    benchmark::DoNotOptimize(w.items().size());
  }
}
BENCHMARK(BM_FormWidgetLayoutAndFill)->Unit(benchmark::kMillisecond);

void BM_FormWidgetHundredFills(benchmark::State& state) {
  EnsureBenchApp();
  Obj::Stash stash;
  Gui::FormWidget w;
  w.init(&stash, Obj::CLIENT, Description());
  QList<Ptr<Obj::Form>> specs;
  for (int i = 0; i < 100; ++i) specs << Spec(&stash, i);
  for (auto _ : state) {
    for (const Ptr<Obj::Form>& s : specs) w.setForm(s, false);
    w.setForm(Ptr<Obj::Form>(), false);
  }
}
BENCHMARK(BM_FormWidgetHundredFills)->Unit(benchmark::kMillisecond);

}  // namespace
