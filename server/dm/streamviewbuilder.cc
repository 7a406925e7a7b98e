#include "server/dm/streamviewbuilder.h"

#include "server/dm/streamviewgen.h"

namespace {

StreamViewBuilder::Factory installed = &StreamViewGen::Make;

}  // namespace

StreamViewBuilder::~StreamViewBuilder() = default;

StreamViewBuilder* StreamViewBuilder::Create() { return installed(); }

StreamViewBuilder::Factory StreamViewBuilder::Install(Factory f) {
  Factory before = installed;
  installed = f ? f : &StreamViewGen::Make;
  return before;
}
