// The XML location shared between a loader thread and the browser's thread: one thread
// reads catalogs into the root again and again while others ask for its texts, views,
// capabilities, generation and macro expansions, and an entry's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/ServicesFixture.h"

namespace {

class ThreadCatalog : public CContentLocationXML {
 public:
  const char16_t* GetLocationTypeID() override { return u"tv2"; }
  VUString GetCatalogName() override { return UStr(u"Threads"); }
  VSmartArray GetCatalogXML() override { return VSmartArray(nullptr); }
  VUString SignURL(IUString* url) override { return VUString(url); }
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& p) override {
    ThreadCatalog* e = VelmoraNew<ThreadCatalog>();
    if (!e) return VVelmoraContentLocation();
    VVelmoraContentLocation held(e);
    e->Init(p);
    return held;
  }
  VFolderNotificator GetNotificator() override { return VFolderNotificator(); }
  VVelmoraEnumerator GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper*) override {
    return VVelmoraEnumerator();
  }
  VSmartArray LoadID(IUString*, IVelmoraContentLocationHelper*) override { return VSmartArray(nullptr); }
  const char* GetModuleName() override { return "ThreadCatalog"; }
};

VVelmoraXMLTag Parse(const std::string& xml) {
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  VVelmoraXMLTag root(VelmoraCreate);
  if (!buffer || !root || buffer->InitFromBuffer(xml.data(), int(xml.size())) != 0) return nullptr;
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  return root->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) == 0 ? root : nullptr;
}

class XMLLocationThreads : public velmora::test::ServicesTest {};

TEST_F(XMLLocationThreads, LoadsWhileOthersRead) {
  Var<ThreadCatalog> root(VelmoraNew<ThreadCatalog>());
  Var<velmora::test::FakeLocationHelper> helper(VelmoraNew<velmora::test::FakeLocationHelper>());
  std::string doc = "<catalog id=\"r\"><name>Root</name><define name=\"host\" value=\"127.0.0.1\"/>"
                    "<descriptor virtualNode=\"true\"><skin name=\"header\"/><skin name=\"item\"/></descriptor>";
  for (int i = 0; i < 50; ++i)
    doc += "<channel id=\"" + std::to_string(i) + "\"><url>xttpt://%host%/" + std::to_string(i) +
           "</url><tvprogram start=\"1\" finish=\"2\" title=\"t\"/></channel>";
  doc += "</catalog>";
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  VSmartArray first = root->LoadTag(Parse(doc), VSmartBank(VelmoraCreate), helper);
  ASSERT_EQ(first->Count(), 51);
  VVelmoraContentLocation entry = VVelmoraContentLocation::Query(first->GetIndexed(3).get());

  std::thread loader([&] {
    for (int i = 0; i < 40; ++i) {
      VVelmoraXMLTag tag = Parse(doc);
      VSmartBank macros(VelmoraCreate);
      VSmartArray entries = root->LoadTag(tag, macros, helper);
      if (entries && entries->Count() == 51) ++loads;
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      VUString text = UStr(u"http://%host%/x");
      while (!stop) {
        // Always a complete load's macros, never one being filled.
        VUString expanded = root->GetString(text, true);
        EXPECT_EQ(std::u16string(UView(expanded.get())), u"http://127.0.0.1/x");
        VSmartBank data(nullptr), strings(nullptr);
        root->GetXMLView(eXMLViewItem, &data, &strings);
        root->GetCAPS();
        root->SetGeneration(root->GetGeneration() + 1);
        root->GetLocationName();
        entry->GetFullURL();
        entry->GetCurrentProgram();
        entry->GetReaction(eFieldItem);
      }
    });
  loader.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(loads.load(), 40);
}

}  // namespace
