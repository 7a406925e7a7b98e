/*
 * Decides whether a local path is skipped by turning ignore-file lines into full-path patterns and
 * testing the path against them in order. Reject walks from the path's folder up to the root,
 * expands each line through Insert and caches the resulting list; RejectCheck then lets the first
 * matching pattern decide. The order of the list is therefore the precedence: deeper folders come
 * before their parents, and within one file later lines come before earlier ones.
 */
#include "support/ignore.h"

#include <cstdio>
#include <cstring>

#include "support/debug.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/maptable.h"
#include "support/pathsys.h"
#include "support/strarray.h"
#include "support/tunable.h"

namespace {

const char kUnset[] = "unset";
const char kFileTag[] = "#FILE ";
// Makes a pattern that can never match a path.
const char kSenseless[] = "### SENSELESS JUXTAPOSITION ";

int MapLevel() { return qxdebug.Level(DT_MAP); }

bool IsFileTag(const StrPtr& s) {
  return !std::strncmp(s.Text(), kFileTag, sizeof(kFileTag) - 1);
}

}  // namespace

Ignore::Ignore() : patterns(nullptr) {}

Ignore::~Ignore() { delete patterns; }

// A line without a leading star is anchored both directly in dir and at any depth below it. For
// example, "foo" in /a gives /a/foo, /a/.../foo, /a/foo/... and /a/.../foo/..., while "*.o" gives
// the single pattern /a/....o.
void Ignore::Insert(StrArray* list, const StrPtr& line, const StrPtr& dir) {
  const char* text = line.Text();
  StrBuf prefix;
  if (std::strstr(text, "*****") || std::strstr(text, "...")) prefix.Append(kSenseless);
  if (*text == '!') {
    prefix.Append("!");
    ++text;
  }
  prefix.Append(&dir);

  StrRef rest(text, static_cast<int>(line.End() - text));
  bool hasStar = std::strchr(text, '*') != nullptr;

  if (*text != '*') {
    StrBuf* p = list->Put();
    p->Set(prefix);
    p->Append("/");
    p->Append(&rest);
    p = list->Put();
    p->Set(prefix);
    p->Append("/.../");
    p->Append(&rest);
    // A name without a star may be a folder, so everything beneath it is covered too.
    if (!hasStar) {
      p = list->Put();
      p->Set(prefix);
      p->Append("/");
      p->Append(&rest);
      p->Append("/...");
      p = list->Put();
      p->Set(prefix);
      p->Append("/.../");
      p->Append(&rest);
      p->Append("/...");
    }
    return;
  }

  StrBuf* p = list->Put();
  p->Set(prefix);
  p->Append("/...");
  p->Append(text + 1);
}

bool Ignore::Reject(const StrPtr& path, const StrPtr& ignoreName) {
  if (ignoreName == kUnset) return false;

  PathSys* dir = PathSys::Create();
  dir->Set(path);
  dir->ToParent();

  // The cache is of one folder of the disk: its name byte for byte, whatever
  // the server's case mode (a disk that tells case apart has D/ and d/).
  if (!patterns || !cachedDir.Length() || dir->XCompare(cachedDir)) {
    // Saved before the loop, which moves dir up to the root.
    cachedDir.Set(*dir);
    delete patterns;
    patterns = new StrArray;

    for (;;) {
      PathSys* name = PathSys::Create();
      name->SetLocal(*dir, ignoreName);
      FileSys* f = FileSys::Create(FileText | FileLineWin);
      f->Set(*name);
      Error e;
      f->Open(OpenRead, &e);
      // A folder whose ignore file cannot be opened simply adds no patterns.
      if (!e.Test()) {
        if (MapLevel() >= 3) {
          StrBuf* tag = patterns->Put();
          tag->Set(kFileTag);
          tag->Append(name);
        }
        StrArray local;
        StrBuf line;
        while (f->ReadLine(&line, &e) && !e.Test()) {
          line.TrimBlanks();
          if (!line.Length() || line.Text()[0] == '#') continue;
          Insert(&local, line, *dir);
        }
        // Reversed so that the last line wins: after "*.o", a line "!keep.o" is tested first and
        // keeps keep.o.
        for (int i = local.Count(); i-- > 0;) patterns->Put(*local.Get(i));
        Error ignored;
        f->Close(&ignored);
      }
      delete f;
      delete name;
      if (!dir->ToParent()) break;
    }

    if (MapLevel() >= 4) {
      qxdebug.printf("\n\tIgnore list:\n\n");
      for (int i = 0; i < patterns->Count(); ++i)
        qxdebug.printf("\t%s\n", patterns->Get(i)->Text());
      qxdebug.printf("\n");
    }
  }
  delete dir;
  return RejectCheck(path);
}

bool Ignore::RejectCheck(const StrPtr& path) {
  if (!patterns) return false;
  int level = MapLevel();
  for (int i = 0; i < patterns->Count(); ++i) {
    const StrBuf* p = patterns->Get(i);
    if (level >= 3 && IsFileTag(*p)) continue;
    bool keep = p->Text()[0] == '!';
    // The flag doubles as an offset of 0 or 1, which drops the leading "!" before matching.
    StrRef pattern(p->Text() + keep, p->Length() - keep);
    if (!MapTable::Match(pattern, path)) continue;
    if (level >= 3)
      qxdebug.printf("\n\tfile[%s]\n\tmatch[%s%s]%s\n\tignore[%s]\n\n", path.Text(),
                     keep ? "!" : "", pattern.Text(), "", keep ? "no" : "yes");
    return !keep;
  }
  return false;
}
