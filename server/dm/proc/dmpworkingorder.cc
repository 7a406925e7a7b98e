/*
 * Keeps rows packed while they arrive in order and moves them all to a vector at the first one
 * that does not. Add comes first, then Seal, which sorts if needed, then Get.
 */
#include "server/dm/proc/dmpworkingorder.h"

#include <algorithm>

namespace {

int Order(const DmrWorking& a, const DmrWorking& b) {
  const int c = a.WOdfile.SCompare(b.WOdfile);
  return c ? c : a.WOclient.SCompare(b.WOclient);
}

}  // namespace

void DmpWorkingByFile::Add(const DmrWorking& w, Error* e) {
  if (sorted) {
    held.push_back(w);
    return;
  }
  const bool inOrder = !packed.Count() || [&] {
    const int c = lastFile.SCompare(w.WOdfile);
    return c ? c < 0 : lastClient.SCompare(w.WOclient) <= 0;
  }();
  if (inOrder) {
    packed.Put(w);
    lastFile = w.WOdfile;
    lastClient = w.WOclient;
    return;
  }
  held.resize(packed.Count());
  // Get chooses its source by sorted, so the flag must stay false until every packed row is
  // copied.
  for (size_t i = 0; i < held.size(); ++i)
    if (!Get(i, held[i], e)) return;
  packed.Clear();
  sorted = true;
  held.push_back(w);
}

void DmpWorkingByFile::Seal() {
  if (sorted)
    std::stable_sort(held.begin(), held.end(),
                     [](const DmrWorking& a, const DmrWorking& b) { return Order(a, b) < 0; });
}

bool DmpWorkingByFile::Get(size_t i, DmrWorking& w, Error* e) {
  const DmrWorking* got = sorted ? &held[i] : packed.Get(i, e);
  if (got) w = *got;
  return got != nullptr;
}
