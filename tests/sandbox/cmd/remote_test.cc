// Which branch views keep a remote depot in use: a line whose depot side
// lies in the depot, unless it only brings files into the import depot.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/cmd/remote.h"
#include "sandbox/records.h"

namespace {

API::PDict Branch(const std::vector<std::string>& view) {
  API::PDict d(API::PDict::NewDict);
  d.Set("Branch", "b");
  if (!view.empty()) API::Util::SetVarList(d, "View", view);
  return d;
}

TEST(ViewIncludesDepot, ALineOutOfTheDepotCountsUnlessItGoesIntoTheImportDepot) {
  const struct {
    std::vector<std::string> view;
    bool uses;
  } cases[] = {
      {{}, false},
      {{"//remote/a/... //streams/m/..."}, true},
      {{"//remote/a/... //import/a/..."}, false},
      {{"\"//remote/a b/...\" \"//import/a b/...\""}, false},
      {{"\"//remote/a b/...\" \"//streams/m b/...\""}, true},
      // Only the depot of the name, not one that starts like it.
      {{"//remotes/a/... //streams/m/..."}, false},
      {{"//remote2/a/... //streams/m/..."}, false},
      {{"//streams/m/... //remote/a/..."}, false},
      // A line into the import depot is skipped, a later one still counts.
      {{"//remote/a/... //import/a/...", "//remote/b/... //streams/m/b/..."}, true},
      // The import rule holds for two-word lines only.
      {{"//remote/a/... //import/a/... extra"}, true},
      {{"-//remote/a/... //streams/m/..."}, false},
  };
  for (const auto& c : cases) {
    const std::string first = c.view.empty() ? "(none)" : c.view.front();
    EXPECT_EQ(Cmd::ViewIncludesDepotX("remote")(Branch(c.view)), c.uses) << first;
  }
}

}  // namespace
