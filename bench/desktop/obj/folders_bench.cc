// The bench/make-tree.py tree (100 folders x 100 files) submitted to a qxd
// and kept in the workspace: the 100 local folder objects validated at once
// with their file objects watched. Measures the fstat commands sent (each
// 100 ms run sends what was queued as one command), the time until all
// 10,000 local and depot file objects are valid, the longest GUI-thread
// stall (target under 100 ms) and the memory per file. Then 1,000 files
// are touched and their digests requested: the time until all are known,
// with the stall of that phase.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/desktop/obj/benchutil_obj.h"
#include "bench/desktop/obj/benchutil_tree.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kTouched = 1000;

void BM_FoldersOfASyncedTree(benchmark::State& state) {
  App();
  TreeServer* server = Server();
  if (!server) return state.SkipWithError("no qxd");
  const QString root = QString::fromStdString(server->Path("ws1"));
  for (auto _ : state) {
    state.PauseTiming();
    Op::Context context;
    int fstats = 0;
    QObject::connect(&context, &Op::Context::schedulingOperation, [&fstats](const Op::Operation& op) {
      if (op.command() == QLatin1String("fstat")) ++fstats;
    });
    auto stash = std::make_unique<Obj::Stash>(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    Op::Configuration c;
    c.setPort(QString::fromStdString(server->port));
    c.setUser("alice");
    c.setClient("ws1");
    stash->setConfiguration(c);
    if (stash->checkConnection() != Op::CCS_Ok) return state.SkipWithError("no connection");
    const double before = ResidentBytes();
    QVector<Ptr<Obj::Directory>> folders;
    QVector<Ptr<Obj::File>> files;
    QObject watcher;
    for (int d = 0; d < kFolders; ++d) {
      const QString folder = root + QStringLiteral("/dir%1").arg(d, 3, 10, QLatin1Char('0'));
      folders << stash->createDirectory(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        files << stash->createFile(folder + QStringLiteral("/file%1.c").arg(f, 3, 10, QLatin1Char('0')));
        QObject::connect(files.last().get(), QOverload<>::of(&Obj::Object::updated), &watcher, [] {});
      }
    }
    // The checks resume at the first file not yet done, so they cost the
    // loop little.
    int firstInvalid = 0;
    auto allValid = [&] {
      for (; firstInvalid < files.size(); ++firstInvalid) {
        const Ptr<Obj::File>& f = files[firstInvalid];
        if (!f->hasRunFstat()) return false;
        const Ptr<Obj::File> depot = f->depotFile();
        if (!depot || !depot->isValid()) return false;
      }
      return true;
    };
    StallMeter meter;
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    meter.start();
    for (const Ptr<Obj::Directory>& d : folders) d->dirty(stash.get());
    const bool valid = Spin(allValid, 600000);
    const double validMs = clock.nsecsElapsed() / 1e6;
    const double validStall = meter.stop();
    state.PauseTiming();
    if (!valid) return state.SkipWithError("the files did not become valid");
    const double perFile = (ResidentBytes() - before) / files.size();

    Obj::FileManager* fm = stash->fileManager();
    QVector<Ptr<Obj::File>> touched;
    for (int i = 0; i < kTouched; ++i) {
      touched << files[i * (files.size() / kTouched)];
      QFile out(touched.last()->localPath());
      if (!out.open(QIODevice::Append) || out.write("touched\n") != 8) return state.SkipWithError("no touch");
    }
    auto digest = [fm](const Ptr<Obj::File>& f) { return fm->localDigest(f->localPath(), f->vostrellFiletype().type()); };
    state.ResumeTiming();
    clock.restart();
    meter.start();
    for (const Ptr<Obj::File>& f : touched) digest(f);
    int firstUnknown = 0;
    const bool known = Spin(
        [&] {
          for (; firstUnknown < touched.size(); ++firstUnknown)
            if (digest(touched[firstUnknown]).isEmpty()) return false;
          return true;
        },
        600000);
    const double digestMs = clock.nsecsElapsed() / 1e6;
    const double digestStall = meter.stop();
    state.PauseTiming();
    if (!known) return state.SkipWithError("the digests did not come");
    state.counters["files"] = files.size();
    state.counters["fstat_commands"] = fstats;
    state.counters["valid_ms"] = validMs;
    state.counters["valid_stall_ms"] = validStall;
    state.counters["bytes_per_file"] = perFile;
    state.counters["digests"] = touched.size();
    state.counters["digest_ms"] = digestMs;
    state.counters["digest_stall_ms"] = digestStall;
    touched.clear();
    files.clear();
    folders.clear();
    stash.reset();
    context.shutdown(20000);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_FoldersOfASyncedTree)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
