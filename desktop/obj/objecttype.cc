/*
 * Turns object type numbers into printable words and into spec form types and back, through two
 * tables indexed by the type's number.
 */
#include "desktop/obj/objecttype.h"

#include <QStringList>

namespace Obj {

namespace {

QStringList BuildTypeWords() {
  QStringList table;
  auto set = [&table](int index, const char* word) {
    if (index > 1000) return;
    while (table.size() <= index) table.append(QString());
    table[index] = QString::number(index) + QLatin1Char(' ') + QLatin1String(word);
  };
  set(BRANCH, "BRANCH");
  set(CHANGE, "CHANGE");
  set(CLIENT, "CLIENT");
  set(DEPOT, "DEPOT");
  set(GROUP, "GROUP");
  set(JOB, "JOB");
  set(LABEL, "LABEL");
  set(PENDING_CHANGE, "PENDING_CHANGE");
  set(PROTECT, "PROTECT");
  set(STREAM, "STREAM");
  set(TRIGGERS, "TRIGGERS");
  set(TYPEMAP, "TYPEMAP");
  set(USER, "USER");
  set(DIRECTORY, "DIRECTORY");
  set(FILE, "FILE");
  set(FILE_REVISION, "FILE_REVISION");
  set(DIFF_QUERY, "DIFF_QUERY");
  set(TEXT, "TEXT");
  set(VIEW_ENTRY, "VIEW_ENTRY");
  set(UNKNOWN, "UNKNOWN");
  return table;
}

// Object type to form type, index by object type 0 to 12.
const int kFormTypes[] = {1, 0, 3, 9, 6, 5, 2, 0, 7, 8, 10, 11, 4};

}  // namespace

QString ObjectTypeToString(int type) {
  static const QStringList words = BuildTypeWords();
  // Types that got no word, such as 16, are empty gaps in the table and fall through to the
  // unknown form, as do numbers outside it.
  if (type >= 0 && type < words.size() && !words[type].isEmpty()) return words[type];
  return QString::number(type) + QStringLiteral(" (unknown)");
}

int ObjectToFormType(int type) {
  if (type < 0 || type > USER) return -1;
  return kFormTypes[type];
}

ObjectType FormToObjectType(int formType) {
  // CHANGE and PENDING_CHANGE both have form type 0, so the way back has to settle on one of them.
  if (formType == 0) return CHANGE;
  // Form type 9 is found at index 3 and gives DEPOT; -1 matches no entry.
  for (int t = 0; t <= USER; ++t)
    if (kFormTypes[t] == formType) return static_cast<ObjectType>(t);
  return UNKNOWN;
}

}  // namespace Obj
