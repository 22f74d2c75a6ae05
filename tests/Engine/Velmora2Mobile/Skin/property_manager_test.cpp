// The application property bank: notification order, silent sets, posts and flushes,
// undefined items, integers by value, the XML form against Python's xml.etree, loading
// with and without overwrite, and cloning.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// An in-memory buffer that can be asked for both a destination and a source stream; SaveText
// writes through the one and LoadText reads through the other.
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VUString N(const char16_t* s) { return UStr(s); }

// Each test gets a new bank and one log that its recording listeners share, so the order of the
// log's entries is the order of notification across listeners, not just within one.
class PropertyBankTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    bank = VVelmoraMobilePropertyManager(VelmoraCreate);
    ASSERT_TRUE(bank);
    log = NewLog();
  }
  void TearDown() override {
    // The bank is released before the base fixture is torn down.
    bank = nullptr;
    ServicesTest::TearDown();
  }
  // An unchecked cast for calls on the class itself, such as IsFlushed. It holds only while
  // creating a property manager yields this class.
  CVelmoraMobilePropertyManager* Impl() { return static_cast<CVelmoraMobilePropertyManager*>(bank.get()); }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    // Swapping empties the shared log, so each check sees just the entries made since the last
    // one.
    out.swap(*log);
    return out;
  }
  // "name=value" for every item, in bank order.
  static std::string Dump(IVelmoraMobilePropertyManager* b) {
    std::string out;
    VVelmoraEnumerator names = b->EnumerateProperties();
    // The enumerator starts before the first item, so Next comes before GetCurrent. Undefined
    // items are listed too, as "name=null;".
    while (names->Next()) {
      IUString* name = VelmoraFromObject<IUString>(names->GetCurrent());
      out += u8(UView(name)) + "=" + ValueText(b->GetProperty(nullptr, name)) + ";";
    }
    return out;
  }

  VVelmoraMobilePropertyManager bank;
  TCallLog log;
};

TEST_F(PropertyBankTest, SetTellsListenersInOrderAndTheSetterToo) {
  VRecordingListener a = NewListener("a", log), b = NewListener("b", log), c = NewListener("c", log);
  // b registers before a, so the expected order below can only come from registration and not from
  // the listeners' names.
  EXPECT_EQ(bank->ListenProperty(b, N(u"x")), 0);
  EXPECT_EQ(bank->ListenProperty(a, N(u"x")), 0);
  EXPECT_EQ(bank->ListenProperty(b, N(u"x")), 1);  // no duplicate
  EXPECT_EQ(bank->ListenProperty(c, N(u"y")), 0);
  a->answer = -7;  // answers do not stop the pass or change the result
  // a is both setter and listener and still gets its entry. c listens to y and hears nothing.
  EXPECT_EQ(bank->SetProperty(a, N(u"x"), StrValue(u"v")), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:x=s:v", "a:x=s:v"}));

  EXPECT_EQ(bank->SilentSetProperty(N(u"x"), StrValue(u"quiet")), 0);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(ValueText(bank->GetProperty(nullptr, N(u"x"))), "s:quiet");

  EXPECT_EQ(bank->UnlistenProperty(b, N(u"x")), 0);
  // The answer is -1 both for a listener that has already left and for a name the bank does not
  // have.
  EXPECT_EQ(bank->UnlistenProperty(b, N(u"x")), -1);
  EXPECT_EQ(bank->UnlistenProperty(b, N(u"nothing")), -1);
  // Null is a value like others: it is stored and reported to the one listener left.
  bank->SetProperty(nullptr, N(u"x"), nullptr);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a:x=null"}));
}

TEST_F(PropertyBankTest, DefinedAndUndefinedItems) {
  bank->SetProperty(nullptr, N(u"set"), IntValue(1));
  EXPECT_EQ(bank->CheckProperty(nullptr, N(u"set")), 0);
  // CheckListeners answers 1 although nobody listens to "set": it is enough that the item exists.
  // CheckProperty answers the other way round, 0 for a defined item and 1 for an undefined or
  // missing one.
  EXPECT_EQ(bank->CheckListeners(N(u"set")), 1);
  EXPECT_EQ(bank->CheckListeners(N(u"other")), 0);
  EXPECT_EQ(bank->CheckProperty(nullptr, N(u"other")), 1);

  // An item made by a listener stays undefined after sets.
  VRecordingListener l = NewListener("l", log);
  bank->ListenProperty(l, N(u"heard"));
  EXPECT_EQ(bank->CheckListeners(N(u"heard")), 1);
  EXPECT_EQ(bank->CheckProperty(nullptr, N(u"heard")), 1);
  EXPECT_FALSE(bank->GetProperty(nullptr, N(u"heard")));
  // The set stores the value and tells the listener, yet the item does not become defined by it.
  bank->SetProperty(nullptr, N(u"heard"), IntValue(5));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"l:heard=i:5"}));
  EXPECT_EQ(bank->CheckProperty(nullptr, N(u"heard")), 1);

  // "set" was defined by a set before anyone listened, and listening does not take that away.
  bank->ListenProperty(l, N(u"set"));
  bank->UpdateAll();  // skips the undefined item
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"l:set=i:1"}));

  bank->PostProperty(nullptr, N(u"heard"), IntValue(6));
  EXPECT_EQ(bank->UpdatePosts(nullptr), 0);  // dropped without notification
  EXPECT_TRUE(TakeLog().empty());
  // The post stored its value at once, so 6 stays in the bank even though its notification was
  // dropped.
  EXPECT_EQ(ValueText(bank->GetProperty(nullptr, N(u"heard"))), "i:6");
}

TEST_F(PropertyBankTest, IntegersAreStoredByValue) {
  VVelmoraInt mine(VelmoraCreate);
  mine->SetValue(10);
  bank->SetProperty(nullptr, N(u"n"), mine.Object());
  // The caller's object changes after the set; the bank must still hold 10.
  mine->SetValue(11);
  VVelmoraObject stored = bank->GetProperty(nullptr, N(u"n"));
  EXPECT_EQ(ValueText(stored), "i:10");
  EXPECT_NE(stored.get(), mine.Object());
  // A later integer updates the bank's own object in place.
  bank->SetProperty(nullptr, N(u"n"), IntValue(-3));
  EXPECT_EQ(bank->GetProperty(nullptr, N(u"n")).get(), stored.get());
  // Whoever kept the pointer from an earlier GetProperty sees its value change from 10 to -3. Code
  // that needs the old number has to read it out first.
  EXPECT_EQ(ValueText(stored), "i:-3");
  // Other values by reference, and an integer after a string gets a new object.
  VVelmoraObject text = StrValue(u"t");
  bank->SetProperty(nullptr, N(u"n"), text);
  // The bank now holds the caller's own string object, so the integer object it had before is no
  // longer there to be updated.
  EXPECT_EQ(bank->GetProperty(nullptr, N(u"n")).get(), text.get());
  bank->SetProperty(nullptr, N(u"n"), IntValue(4));
  EXPECT_EQ(ValueText(bank->GetProperty(nullptr, N(u"n"))), "i:4");
}

TEST_F(PropertyBankTest, PostsWaitForTheFlushAndDeliverTheLastValueOnce) {
  VRecordingListener l = NewListener("l", log);
  // The order matters: listening first would make an undefined item, and the flush below would
  // drop its posts without telling l.
  bank->SilentSetProperty(N(u"p"), IntValue(0));  // defined before it is listened to
  bank->ListenProperty(l, N(u"p"));
  EXPECT_EQ(bank->PostProperty(l, N(u"p"), IntValue(1)), 0);
  // The second post replaces the value of the first, so the flush has one notification to make,
  // with 2. l hears it although it is the poster.
  EXPECT_EQ(bank->PostProperty(l, N(u"p"), IntValue(2)), 0);
  EXPECT_FALSE(Impl()->IsFlushed());
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(ValueText(bank->GetProperty(nullptr, N(u"p"))), "i:2");  // stored at once
  bank->UpdatePosts(nullptr);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"l:p=i:2"}));
  EXPECT_TRUE(Impl()->IsFlushed());
  // Nothing posted since: the second flush does nothing.
  bank->UpdatePosts(nullptr);
  EXPECT_TRUE(TakeLog().empty());
  // A silent set clears a pending post's poster but keeps it pending.
  bank->PostProperty(l, N(u"p"), IntValue(3));
  bank->SilentSetProperty(N(u"p"), IntValue(4));
  bank->UpdatePosts(nullptr);
  // The flush delivers the value stored at that moment, 4, and not the 3 that was posted.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"l:p=i:4"}));
}

// A target bank that records SetProperty and answers from a script.
class RecordingTarget : public CImplements1<IVelmoraMobilePropertyBank, CVIDTemplate<GID_IVelmoraMobilePropertyBank>,
                                            CSimpleVelmoraObject> {
 public:
  // The other methods are plain stubs, so a flush that used one of them instead of SetProperty
  // would leave no entry in sets.
  int ListenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  int UnlistenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener*, IUString*) override { return VVelmoraObject(); }
  int PostProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 0; }
  int SetProperty(IVelmoraMobilePropertyListener* who, IUString* name, IVelmoraObject* value) override {
    // The listener is kept as a bare pointer for comparison only; this target does not keep it
    // alive.
    sets.push_back({who, u8(UView(name)) + "=" + ValueText(value)});
    // The call is recorded first, so the size is at least 1 here. With answers {5, -2} the first
    // call gets 5, the second -2, and later calls repeat -2.
    return answers.empty() ? 0 : answers[std::min(sets.size(), answers.size()) - 1];
  }
  std::vector<std::pair<IVelmoraMobilePropertyListener*, std::string>> sets;
  std::vector<int> answers;
};

TEST_F(PropertyBankTest, FlushIntoATargetPassesPostersInBankOrderAndStopsAtANegativeAnswer) {
  VRecordingListener p1 = NewListener("p1", log), p2 = NewListener("p2", log);
  Var<RecordingTarget> target(VelmoraNew<RecordingTarget>());
  // The posts are made in the order c, a, d but leave in bank order a, c, d.
  bank->PostProperty(p1, N(u"c"), IntValue(3));
  bank->PostProperty(p2, N(u"a"), IntValue(1));
  bank->SetProperty(nullptr, N(u"b"), IntValue(2));  // not pending
  target->answers = {5, -2};
  bank->PostProperty(nullptr, N(u"d"), IntValue(4));
  // a is answered with 5, which does not stop the flush; c is answered with -2, which does, and
  // becomes the result. d is not sent.
  EXPECT_EQ(bank->UpdatePosts(target), -2);
  ASSERT_EQ(target->sets.size(), 2u);
  EXPECT_EQ(target->sets[0], std::make_pair(static_cast<IVelmoraMobilePropertyListener*>(p2.get()), std::string("a=i:1")));
  EXPECT_EQ(target->sets[1], std::make_pair(static_cast<IVelmoraMobilePropertyListener*>(p1.get()), std::string("c=i:3")));
  // This is true although d still waits, so IsFlushed does not mean that no item holds a post.
  EXPECT_TRUE(Impl()->IsFlushed());
  // The item after the stop keeps its post for the next flush.
  target->answers.clear();
  // Only d is sent. c is not repeated: its post was used up even though the answer was negative.
  EXPECT_EQ(bank->UpdatePosts(target), 0);
  ASSERT_EQ(target->sets.size(), 3u);
  EXPECT_EQ(target->sets[2].second, "d=i:4");
  EXPECT_EQ(bank->UpdatePosts(target), 0);
  EXPECT_EQ(target->sets.size(), 3u);

  // The application flushes into its own bank: posts reach listeners as direct sets.
  VRecordingListener l = NewListener("l", log);
  bank->ListenProperty(l, N(u"a"));
  bank->ListenProperty(l, N(u"c"));
  bank->PostProperty(nullptr, N(u"c"), IntValue(30));
  bank->PostProperty(nullptr, N(u"a"), IntValue(10));
  // With a target given, each post goes out through SetProperty, here back into the bank itself,
  // and so reaches the listeners. c was posted first, but a is told first.
  bank->UpdatePosts(bank);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"l:a=i:10", "l:c=i:30"}));
}

TEST_F(PropertyBankTest, ListenersMayChangeTheBankWhileTheyAreTold) {
  VRecordingListener a = NewListener("a", log), b = NewListener("b", log);
  // Both items are defined before anyone listens, so the later flush does not drop their posts.
  bank->SilentSetProperty(N(u"x"), nullptr);
  bank->SilentSetProperty(N(u"y"), nullptr);
  bank->ListenProperty(a, N(u"x"));
  bank->ListenProperty(b, N(u"x"));
  bank->ListenProperty(b, N(u"y"));
  // a unlistens b and sets y: b is still told of x in this pass (a snapshot).
  a->onUpdate = [&](IUString* name, IVelmoraObject*) {
    if (UView(name) != u"x") return;
    bank->UnlistenProperty(b, N(u"x"));
    bank->SetProperty(a, N(u"y"), IntValue(9));
  };
  bank->SetProperty(nullptr, N(u"x"), IntValue(1));
  // a is told first, but the recorder writes its line after onUpdate returns. The nested set of y
  // therefore comes first in the log.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:y=i:9", "a:x=i:1", "b:x=i:1"}));
  // A listener that empties the bank during a flush.
  a->onUpdate = [&](IUString*, IVelmoraObject*) { bank->CleanAll(); };
  bank->PostProperty(nullptr, N(u"x"), IntValue(2));
  bank->PostProperty(nullptr, N(u"y"), IntValue(3));
  // x comes first and a empties the bank, so y and its post are gone before b could hear of them.
  // a's line is written after the cleaning, which means the value 2 has to outlive its item.
  bank->UpdatePosts(nullptr);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a:x=i:2"}));
  EXPECT_EQ(Dump(bank), "");
}

VVelmoraObject Bank(std::vector<std::pair<const char16_t*, VVelmoraObject>> records) {
  VSmartBank b(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  // The comparator is in place before the first record is added. Records given as b, a, sub are
  // expected back as a, b, sub.
  b->SetKeyComparator(comparator);
  for (auto& [k, v] : records) b->AddRecord(UStr(k).Object(), v);
  return VVelmoraObject(b.Object());
}

std::string SaveText(IVelmoraXMLTag* tag) {
  VDataBuffer buffer(VelmoraCreate);
  buffer->Init(0);
  tag->Save(VelmoraFromObject<IVelmoraDestStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraDestStream)), 65001,
            kXMLFormatEscaped);
  // The text is built from pointer and size, so it does not depend on a closing zero in the
  // buffer.
  return std::string(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetSize()));
}

VVelmoraXMLTag LoadText(const std::string& bytes) {
  VDataBuffer buffer(VelmoraCreate);
  buffer->InitFromBuffer(bytes.data(), int(bytes.size()));
  VVelmoraXMLTag tag(VelmoraCreate);
  VUString error;
  // A failed load gives an empty pointer and drops the error text, so callers must check the
  // result before they use the tag.
  if (tag->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                &error) < 0)
    return VVelmoraXMLTag();
  return tag;
}

// Python's reading of a saved bank, in the form of Dump (records in document order).
const char* const kPythonReader = R"PY(
import sys, xml.etree.ElementTree as ET
def value(e):
    t = e.get('type')
    if t == 'string': return 's:' + e.get('value')
    if t == 'integer': return 'i:' + str(int(e.get('value')))
    if t == 'bank': return 'bank{' + ','.join(r.get('name') + '=' + value(r) for r in e.findall('record')) + '}'
    return 'obj'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'properties'
sys.stdout.write(''.join(p.get('name') + '=' + value(p) + ';' for p in root.findall('property')))
)PY";

std::string PythonReading(const std::string& xml) {
  // mkstemp writes the final name into this array, so it cannot be a string constant.
  char path[] = "/tmp/velmora-props-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  // Only the unique name is needed; both files are written by name afterwards.
  close(fd);
  WriteFileBytes(path, xml);
  const std::string script = std::string(path) + ".py";
  WriteFileBytes(script, kPythonReader);
  // Error output is merged into the result, so a Python exception shows up in the failed
  // comparison instead of an empty string.
  std::string out = RunCommand("/usr/bin/python3 " + script + " " + path + " 2>&1");
  unlink(path);
  unlink(script.c_str());
  return out;
}

TEST_F(PropertyBankTest, XMLFormRoundTripsAndPythonReadsTheSame) {
  // The title mixes a non-ASCII letter with characters that XML must escape, so an error in
  // encoding or escaping changes the text that Python reads.
  bank->SetProperty(nullptr, N(u"title"), StrValue(u"Caf\u00e9 <&> \"q\""));
  bank->SetProperty(nullptr, N(u"volume"), IntValue(-42));
  // An empty string is not null: it is written and comes back as "empty=s:", while the null item
  // below is lost on the way through XML.
  bank->SetProperty(nullptr, N(u"empty"), StrValue(u""));
  bank->SetProperty(nullptr, N(u"nothing"), nullptr);  // not written
  bank->SetProperty(nullptr, N(u"channels"),
                    Bank({{u"b", IntValue(2)}, {u"a", StrValue(u"one")}, {u"sub", Bank({{u"deep", IntValue(7)}})}}));
  // One text serves both readers, Python's and the bank's own. It is in bank order and not in the
  // order of the sets above.
  const std::string expected =
      "channels=bank{a=s:one,b=i:2,sub=bank{deep=i:7}};empty=s:;title=s:Caf\u00e9 <&> \"q\";volume=i:-42;";

  VVelmoraXMLTag saved = bank->SaveToXML();
  ASSERT_TRUE(saved);
  const std::string xml = SaveText(saved);
  EXPECT_EQ(PythonReading(xml), expected) << xml;

  VVelmoraMobilePropertyManager again(VelmoraCreate);
  VVelmoraXMLTag loaded = LoadText(xml);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(again->LoadFromXML(loaded, true), 0);
  EXPECT_EQ(Dump(again), expected);
  // Saving the loaded bank must give the same bytes, so the text may depend only on the content
  // and not on how the bank was filled.
  EXPECT_EQ(SaveText(again->SaveToXML()), xml);

  // A value of another kind is written as its name alone and not read back.
  VVelmoraMobilePropertyManager other(VelmoraCreate);
  other->SetProperty(nullptr, N(u"listener"), VVelmoraObject(NewListener("x", log).Object()));
  const std::string otherXML = SaveText(other->SaveToXML());
  EXPECT_NE(otherXML.find("<property name=\"listener\""), std::string::npos) << otherXML;
  EXPECT_EQ(otherXML.find("type="), std::string::npos) << otherXML;
}

TEST_F(PropertyBankTest, LoadingWithoutOverwriteSetsOnlyDeclaredNames) {
  // "-17xyz" is read as -17, since reading stops at the first character that is no digit, and "+8"
  // as 8. The <other> and <note> elements are passed over, so "declared" does not become 99 and
  // the bank gets r alone.
  const std::string doc =
      "<properties>"
      "<property name=\"declared\" type=\"integer\" value=\"-17xyz\"/>"
      "<property name=\"stranger\" type=\"string\" value=\"s\"/>"
      "<property name=\"novalue\" type=\"integer\"/>"
      "<property name=\"odd\" type=\"float\" value=\"1.5\"/>"
      "<other name=\"declared\" type=\"integer\" value=\"99\"/>"
      "<property name=\"b\" type=\"bank\"><record name=\"r\" type=\"integer\" value=\"+8\"/>"
      "<note name=\"skip\" type=\"integer\" value=\"1\"/></property>"
      "</properties>";
  VRecordingListener l = NewListener("l", log);
  // Silent sets define both names without a log entry, so the load may fill them and the log below
  // shows the load alone.
  bank->SilentSetProperty(N(u"declared"), IntValue(0));
  bank->SilentSetProperty(N(u"b"), nullptr);
  bank->ListenProperty(l, N(u"declared"));
  bank->ListenProperty(l, N(u"stranger"));  // listened to, but never set: undefined
  VVelmoraXMLTag tag = LoadText(doc);
  ASSERT_TRUE(tag);
  EXPECT_EQ(bank->LoadFromXML(tag, false), 0);
  EXPECT_EQ(Dump(bank), "b=bank{r=i:8};declared=i:-17;stranger=null;");
  // Loading tells listeners as a set does. "stranger" has a listener too, but it was not set and
  // so is not reported.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"l:declared=i:-17"}));

  bank->LoadFromXML(tag, true);
  // Overwriting now fills "stranger", but "novalue" and "odd" still make no item: an integer
  // without a value and an unknown type are skipped in either mode.
  EXPECT_EQ(Dump(bank), "b=bank{r=i:8};declared=i:-17;stranger=s:s;");
  // Another root element name is ignored; "record" is read like "properties".
  bank->CleanAll();
  EXPECT_EQ(bank->LoadFromXML(LoadText("<settings><property name=\"x\" type=\"string\" value=\"1\"/></settings>"),
                              true),
            0);
  EXPECT_EQ(Dump(bank), "");
  bank->LoadFromXML(LoadText("<record><property name=\"x\" type=\"string\" value=\"1\"/></record>"), true);
  EXPECT_EQ(Dump(bank), "x=s:1;");
  // A null tag counts as nothing to load and is no error.
  EXPECT_EQ(bank->LoadFromXML(nullptr, true), 0);
}

TEST_F(PropertyBankTest, CloneKeepsNamesIntegersAndBanksButNotStringsOrListeners) {
  VRecordingListener l = NewListener("l", log);
  VVelmoraObject inner = Bank({{u"k", IntValue(1)}});
  bank->SetProperty(nullptr, N(u"i"), IntValue(5));
  bank->SetProperty(nullptr, N(u"s"), StrValue(u"text"));
  bank->SetProperty(nullptr, N(u"b"), inner);
  bank->ListenProperty(l, N(u"i"));
  bank->ListenProperty(l, N(u"u"));  // undefined
  // The post is still pending when the bank is cloned. The clone gets the stored 6, but not the
  // duty to report it.
  bank->PostProperty(l, N(u"i"), IntValue(6));

  VVelmoraMobilePropertyManager copy = bank->Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(Dump(copy), "b=bank{k=i:1};i=i:6;s=null;u=null;");
  // The string item lost its value but stays defined, while u stays undefined. Both read as null,
  // so only CheckProperty tells them apart.
  EXPECT_EQ(copy->CheckProperty(nullptr, N(u"s")), 0);
  EXPECT_EQ(copy->CheckProperty(nullptr, N(u"u")), 1);
  EXPECT_NE(copy->GetProperty(nullptr, N(u"b")).get(), inner.get());  // a deep copy
  // The integer is copied into a new object too. As integers are updated in place, a shared one
  // would let a set in one bank change the other.
  EXPECT_NE(copy->GetProperty(nullptr, N(u"i")).get(), bank->GetProperty(nullptr, N(u"i")).get());
  // No listeners, no posts.
  copy->UpdatePosts(nullptr);
  // l listens to i in the source bank only, so a set in the copy leaves the log empty.
  copy->SetProperty(nullptr, N(u"i"), IntValue(7));
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(static_cast<CVelmoraMobilePropertyManager*>(copy.get())->ListenerCount(N(u"i")), 0);
}

}  // namespace
}  // namespace velmora::test
