// The source stage over scripted source modules in a per-test registry: module index 0
// is "stream" and index 1 is "split" (as the application registers its streaming and
// splitter managers), each driven by its SourceModuleSpec; every call lands in one
// CallLog.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Media/Sources/MediaTransSourceURLManager.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {

class SourceStageTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    stream = std::make_unique<SourceModuleSpec>();
    stream->name = "stream";
    stream->log = &log;
    split = std::make_unique<SourceModuleSpec>();
    split->name = "split";
    split->log = &log;
    UseModules({stream.get(), split.get()});
    stage = VelmoraNew<CMediaTransSourceURLManager>();
    receiver = VelmoraNew<RecordingReceiver>();
    cantSplit = VelmoraNew<FakeCantRender>();
    stage->SetCallback(receiver.get());
    stage->SetCantSplitCallback(cantSplit.get());
  }
  void ReleaseAll() override {
    stage.Release();
    receiver.Release();
    cantSplit.Release();
    for (auto* s : {stream.get(), split.get()}) {
      std::lock_guard<std::mutex> g(s->lock);
      s->made.clear();
      s->bookmark.Release();
      s->audioStreams.clear();
      s->streams.clear();
    }
    extra.clear();
  }

  // The registry row of source modules, in this order.
  void UseModules(const std::vector<SourceModuleSpec*>& specs) {
    std::vector<TestRegistry::Factory> row;
    for (auto* s : specs) row.push_back(s->Factory());
    registry->SetRow(GID_IVelmoraMediaTransSourceURL, row);
  }
  SourceModuleSpec* ExtraModule(const std::string& name) {
    extra.push_back(std::make_unique<SourceModuleSpec>());
    extra.back()->name = name;
    extra.back()->log = &log;
    return extra.back().get();
  }

  // A list of URLs; "" stands for a null entry.
  static VSmartArray List(const std::vector<std::string>& urls) {
    VSmartArray a(VelmoraCreate);
    for (auto& u : urls) {
      VUString s = u.empty() ? VUString() : UText(u);
      a->Add(s.Object());
    }
    return a;
  }
  int OpenList(const std::vector<std::string>& urls, IVelmoraObject* sign = nullptr) {
    return stage->OpenURLs(List(urls).get(), sign);
  }
  // Module names of the current sources, in order.
  std::vector<std::string> Sources() {
    std::vector<std::string> names;
    VSmartTArray<VVelmoraMediaTransSourceURL> s = stage->GetCurrentSources();
    for (int i = 0; s && i < s->Count(); ++i) {
      using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
      names.push_back(VModule::Query(s->GetIndexed(i).get())->GetModuleName());
    }
    return names;
  }
  // The logged calls that contain `part`.
  std::vector<std::string> Calls(const std::string& part) {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> g(log.lock);
    for (auto& c : log.calls)
      if (c.find(part) != std::string::npos) out.push_back(c);
    return out;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> g(log.lock);
    log.calls.clear();
  }

  CallLog log;
  std::unique_ptr<SourceModuleSpec> stream, split;
  std::vector<std::unique_ptr<SourceModuleSpec>> extra;
  Var<CMediaTransSourceURLManager> stage;
  Var<RecordingReceiver> receiver;
  Var<FakeCantRender> cantSplit;
};

}  // namespace velmora::test
