#include "server/dm/streamviewbuilder.h"

#include "server/dm/streamviewgen.h"

namespace {

// The stream view generator behind the builder interface.
class GenBuilder : public StreamViewBuilder {
 public:
  void AddPath(const StrPtr& stream, const StrPtr& parent, int isVirtual, int type,
               const StrPtr& viewPath, const StrPtr& depotPath, Error* e) override {
    gen.AddPath(stream, parent, isVirtual, type, viewPath, depotPath, e);
  }
  MapTable* BuildClientView(const StrPtr& client, Error* e) override {
    return gen.BuildClientView(client, e);
  }
  MapTable* BuildBranchView(Error* e, int keepAll) override {
    return gen.BuildBranchView(e, keepAll);
  }

 private:
  StreamViewGen gen;
};

StreamViewBuilder* MakeGenBuilder() { return new GenBuilder; }

StreamViewBuilder::Factory installed = &MakeGenBuilder;

}  // namespace

StreamViewBuilder::~StreamViewBuilder() = default;

StreamViewBuilder* StreamViewBuilder::Create() { return installed(); }

StreamViewBuilder::Factory StreamViewBuilder::Install(Factory f) {
  Factory before = installed;
  installed = f ? f : &MakeGenBuilder;
  return before;
}
