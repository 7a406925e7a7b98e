#include "server/dm/streamviewbuilder.h"

#include "server/db/dbfatal.h"

namespace {

StreamViewBuilder::Factory installed = nullptr;

}  // namespace

StreamViewBuilder::~StreamViewBuilder() = default;

StreamViewBuilder* StreamViewBuilder::Create() {
  // Generating a stream view without a generator is a wiring fault of the
  // program, not something a command can recover from.
  if (!installed) DbFatal(StrRef("No stream view builder installed!"));
  return installed();
}

StreamViewBuilder::Factory StreamViewBuilder::Install(Factory f) {
  Factory before = installed;
  installed = f;
  return before;
}
