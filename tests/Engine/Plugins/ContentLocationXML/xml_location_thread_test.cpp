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
#include "tests/support/TestXMLCatalog.h"

namespace {



// Runs one loader and three readers against a single root. A load made before the threads start
// supplies the entry that the readers query, and the loader's stop flag ends their loops. Only the
// macro expansion and the count of complete loads are checked; the other calls are made for the
// overlap itself.
class XMLLocationThreads : public velmora::test::ServicesTest {};

TEST_F(XMLLocationThreads, LoadsWhileOthersRead) {
  Var<velmora::test::TestXMLCatalog> root(VelmoraNew<velmora::test::TestXMLCatalog>());
  Var<velmora::test::FakeLocationHelper> helper(VelmoraNew<velmora::test::FakeLocationHelper>());
  std::string doc = "<catalog id=\"r\"><name>Root</name><define name=\"host\" value=\"127.0.0.1\"/>"
                    "<descriptor virtualNode=\"true\"><skin name=\"header\"/><skin name=\"item\"/></descriptor>";
  for (int i = 0; i < 50; ++i)
    doc += "<channel id=\"" + std::to_string(i) + "\"><url>xttpt://%host%/" + std::to_string(i) +
           "</url><tvprogram start=\"1\" finish=\"2\" title=\"t\"/></channel>";
  doc += "</catalog>";
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  // Loading once before any thread starts defines host, so even a reader's first expansion has a
  // value to find.
  VSmartArray first = root->LoadTag(velmora::test::ParseXMLDocument(doc), VSmartBank(VelmoraCreate), helper);
  ASSERT_EQ(first->Count(), 51);
  VVelmoraContentLocation entry = VVelmoraContentLocation::Query(first->GetIndexed(3).get());

  std::thread loader([&] {
    for (int i = 0; i < 40; ++i) {
      // The tag and the macro bank are new on each pass, so the loader shares only the root and
      // the helper between loads.
      VVelmoraXMLTag tag = velmora::test::ParseXMLDocument(doc);
      VSmartBank macros(VelmoraCreate);
      VSmartArray entries = root->LoadTag(tag, macros, helper);
      // A null or short result is just not counted here, and shows up as a total below 40 at the
      // end.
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
        // Get and set are separate calls, so readers can overwrite each other's increment; no
        // check relies on the number.
        root->SetGeneration(root->GetGeneration() + 1);
        root->GetLocationName();
        entry->GetFullURL();
        entry->GetCurrentProgram();
        entry->GetReaction(eFieldItem);
      }
    });
  loader.join();
  // The lambdas hold references to this function's locals, so each thread must end before they are
  // destroyed.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(loads.load(), 40);
}

}  // namespace
