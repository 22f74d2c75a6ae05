// Try playlists: the Init forms, the chain with and without loop, splicing (one table of
// cases, circular chains included) and 1,000 random sequences replayed against the
// Python model's table (tools/try_playlist_model.py).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraTryPlaylist.h"
#include "Engine/API/VelmoraText.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// Null prints as "(null)", so a missing name and an empty one give different failures.
std::string Text(IUString* s) { return s ? U16ToUtf8ForPrint(UView(s)) : "(null)"; }

// A null array gives an empty vector, so the result alone can't tell null from empty.
std::vector<std::string> Texts(const VSmartTArray<VUString>& a) {
  std::vector<std::string> v;
  if (a)
    for (int i = 0; i < a->Count(); ++i) v.push_back(Text(a->TGetIndexed(i).get()));
  return v;
}

// An empty list never reaches Add, which is the form InitForms uses for "no URLs".
VSmartTArray<VUString> Urls(std::vector<const char16_t*> urls) {
  VSmartTArray<VUString> a;
  for (const char16_t* u : urls) a->Add(UStr(u).Object());
  return a;
}

// Items are known by one letter and shared by every playlist a test makes. All comparisons go by
// object identity, so two playlists built from "abc" hold the very same three items.
class TryPlaylistTest : public ServicesTest {
 protected:
  void TearDown() override {
    // The map is a member and would otherwise live until the fixture's destructor, after the base
    // class has torn down its services. The items therefore go first.
    items.clear();
    ServicesTest::TearDown();
  }
  // The item named by a letter, made on first use.
  IVelmoraTryPlaylistItem* Item(char name) {
    // A reference, because operator[] inserts a null entry on first use and Create must fill that
    // entry in the map, not a copy.
    VVelmoraTryPlaylistItem& item = items[name];
    if (!item) {
      item.Create();
      const char16_t text[2] = {char16_t(name), 0};
      item->Init(UStr(text));
    }
    // A borrowed pointer: the map keeps the reference, so don't hold the result across
    // items.clear().
    return item.get();
  }
  // Looks the item up by pointer, not by its text. Null gives '-', and an item that isn't in the
  // map gives '?', for example one made before items.clear().
  char Name(IVelmoraTryPlaylistItem* item) {
    for (auto& [name, i] : items)
      if (i.get() == item) return name;
    return item ? '?' : '-';
  }
  // A playlist of the lettered items ("" for an empty one).
  VVelmoraTryPlaylist Make(const std::string& letters, bool loop) {
    VVelmoraTryPlaylist p(VelmoraCreate);
    VSmartTArray<VVelmoraTryPlaylistItem> list;
    for (char c : letters) list->Add(VelmoraToObject(Item(c)));
    // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a
    // value.
    EXPECT_EQ(p->Init(UStr(u"list").get(), list.get(), loop), 0);
    return p;
  }
  // The chain from the head, once round.
  std::string Walk(IVelmoraTryPlaylist* p) {
    // Stops at the end of the chain or at the first item met twice, so a circular chain ends too.
    // A looped "abc" and an open one both give "abc"; only GetNext on the last item tells them
    // apart.
    std::string s;
    std::unordered_set<IVelmoraTryPlaylistItem*> seen;
    for (VVelmoraTryPlaylistItem i = p->GetHead(); i && seen.insert(i.get()).second; i = p->GetNext(i)) s += Name(i);
    return s;
  }
  // Reads the stored item list, not the links. After a splice it can differ from Walk.
  std::string All(IVelmoraTryPlaylist* p) {
    std::string s;
    VSmartTArray<VVelmoraTryPlaylistItem> all = p->GetAll();
    if (all)
      for (int i = 0; i < all->Count(); ++i) s += Name(all->TGetIndexed(i));
    return s;
  }
  std::map<char, VVelmoraTryPlaylistItem> items;
};

// Several URLs in one Init make a single item whose one URL set holds them all as alternatives,
// not a chain of items. The first URL serves as playlist name, item name and item ID.
TEST_F(TryPlaylistTest, InitForms) {
  VVelmoraTryPlaylist p(VelmoraCreate);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->Init(Urls({u"http://a/1", u"http://b/2", u"http://c/3"})), 0);
  EXPECT_EQ(Text(p->GetPlaylistName()), "http://a/1");
  VVelmoraTryPlaylistItem head = p->GetHead();
  ASSERT_TRUE(head);
  EXPECT_FALSE(p->GetNext(head));
  EXPECT_EQ(p->GetAll()->Count(), 1);
  EXPECT_EQ(Text(head->GetItemName()), "http://a/1");
  EXPECT_EQ(Text(head->GetItemID()), "http://a/1");
  VTryURLSets sets = head->GetURLList();
  ASSERT_TRUE(sets);
  ASSERT_EQ(sets->Count(), 1);
  EXPECT_EQ(Texts(sets->TGetIndexed(0)), (std::vector<std::string>{"http://a/1", "http://b/2", "http://c/3"}));

  // Init on a playlist already in use replaces its content: the head is now the new item and the
  // three URLs are gone.
  ASSERT_EQ(p->Init(UStr(u"rtsp://one").get()), 0);
  head = p->GetHead();
  ASSERT_TRUE(head);
  EXPECT_EQ(Texts(head->GetURLList()->TGetIndexed(0)), std::vector<std::string>{"rtsp://one"});
  EXPECT_FALSE(p->GetNext(head));

  // Nothing to try: no head and no items, never a crash.
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    int r = 0;
    if (form == 0) r = p->Init(Urls({}));
    if (form == 1) r = p->Init(VSmartTArray<VUString>(nullptr));
    // The cast picks the string overload; a bare nullptr would not say which Init is meant.
    if (form == 2) r = p->Init(static_cast<IUString*>(nullptr));
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(p->GetHead());
    EXPECT_EQ(All(p), "");
    // The playlist is passed as its own splice source while it is empty, with an item that is in
    // no chain. The answer must be null.
    EXPECT_FALSE(p->Playlist(p, Item('a')));
  }

  // Before Init an item has neither name nor URL list, and both getters give null.
  VVelmoraTryPlaylistItem fresh(VelmoraCreate);
  EXPECT_FALSE(fresh->GetItemName());
  EXPECT_FALSE(fresh->GetURLList());
  // Init with a single text uses it as the item's only URL and as its ID.
  EXPECT_EQ(Texts(Item('q')->GetURLList()->TGetIndexed(0)), std::vector<std::string>{"q"});
  EXPECT_EQ(Text(Item('q')->GetItemID()), "q");
}

TEST_F(TryPlaylistTest, ChainsWithAndWithoutLoop) {
  // All three share item 'a', and the first two 'b' and 'c' as well. The links must therefore
  // belong to the playlist, not to the item: after 'c' comes nothing in one and 'a' in the other.
  VVelmoraTryPlaylist open = Make("abc", false), loop = Make("abc", true), self = Make("a", true);
  EXPECT_EQ(Name(open->GetNext(Item('a'))), 'b');
  EXPECT_EQ(Name(open->GetNext(Item('c'))), '-');
  EXPECT_EQ(Name(loop->GetNext(Item('c'))), 'a');
  EXPECT_EQ(Name(self->GetNext(Item('a'))), 'a');
  EXPECT_EQ(Walk(loop), "abc");
  EXPECT_FALSE(open->GetNext(nullptr));
  // Item('z') creates a valid item that was never put in this chain.
  EXPECT_FALSE(open->GetNext(Item('z')));
  EXPECT_EQ(Text(open->GetPlaylistName()), "list");
}

// Playlist(other, item) replaces the item with the other chain and returns the item to go on with.
// For "abc" with "xy" at 'b' the answer is 'x' and the chain becomes "axyc". With an empty other
// the item just drops out, and the answer is its successor.
TEST_F(TryPlaylistTest, Splices) {
  struct Row {
    const char* what;
    const char* chain;
    bool loop;
    const char* other;  // nullptr: no playlist at all
    bool otherLoop;
    char at;
    char answer;  // '-' for none
    const char* after;
  };
  // In the last row 'a' is followed by itself, so putting 'x' in its place leaves 'x' leading on
  // to 'a', and the walk reads "xa".
  const Row rows[] = {
      {"two items in the middle", "abc", false, "xy", false, 'b', 'x', "axyc"},
      {"empty at the head", "ab", false, "", false, 'a', 'b', "b"},
      {"empty in the middle", "abc", false, "", false, 'b', 'c', "ac"},
      {"empty at the end", "abc", false, "", false, 'c', '-', "ab"},
      {"at the head", "ab", false, "x", false, 'a', 'x', "xb"},
      {"at the end", "abc", false, "xy", false, 'c', 'x', "abxy"},
      {"item not in the chain", "abc", false, "xy", false, 'z', '-', "abc"},
      {"no other", "abc", false, nullptr, false, 'b', '-', "abc"},
      {"circular other is taken once round", "abc", false, "xyz", true, 'b', 'x', "axyzc"},
      {"into a looped chain", "abc", true, "x", false, 'b', 'x', "axc"},
      {"item not in a looped chain", "abc", true, "x", false, 'q', '-', "abc"},
      {"the only item", "a", false, "xy", false, 'a', 'x', "xy"},
      {"a looped single item leads back to itself", "a", true, "x", false, 'a', 'x', "xa"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Fresh items for each row, so no row can depend on what an earlier splice did.
    items.clear();
    VVelmoraTryPlaylist p = Make(r.chain, r.loop);
    VVelmoraTryPlaylist other = r.other ? Make(r.other, r.otherLoop) : VVelmoraTryPlaylist();
    // Taken before the splice, since the other playlist must keep its own chain, circular or not.
    const std::string otherBefore = r.other ? Walk(other) : "";
    EXPECT_EQ(Name(p->Playlist(other, Item(r.at))), r.answer);
    EXPECT_EQ(Walk(p), r.after);
    EXPECT_EQ(All(p), r.chain);  // the items list stays
    if (r.other) {
      EXPECT_EQ(Walk(other), otherBefore);
    }
  }
  // A null item changes nothing either.
  VVelmoraTryPlaylist p = Make("ab", false), other = Make("x", false);
  EXPECT_FALSE(p->Playlist(other, nullptr));
  EXPECT_EQ(Walk(p), "ab");
}

// The event must hand back the same playlist object, not a copy of it.
TEST_F(TryPlaylistTest, TravelsInTheTryPlaylistEvent) {
  VVelmoraTryPlaylist p = Make("ab", false);
  VVelmoraMediaEventFactory events(VelmoraCreate);
  ASSERT_TRUE(events);
  VVelmoraMediaEvent_TryPlaylist e = events->CreateEvent_TryPlaylist(p.get());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetParam().get(), p.get());
}

// Each "seq" line starts over with new items and four new playlists; the lines after it act on
// them by index. "init" only sets up, while "splice", "next", "walk" and "all" carry the expected
// answer after " = ".
TEST_F(TryPlaylistTest, AgreesWithTheModel) {
  std::ifstream in(SourceTreePath("tests/data/sources/try_playlists.txt"));
  ASSERT_TRUE(in) << "tests/data/sources/try_playlists.txt";
  std::vector<VVelmoraTryPlaylist> lists;
  std::string line, sequence;
  int sequences = 0, checks = 0;
  // The table numbers its items, the fixture letters them from 'A': item 3 is 'D' and is turned
  // back into "3". This holds for one-digit numbers only.
  auto name = [&](IVelmoraTryPlaylistItem* i) { return i ? std::string(1, char('0' + (Name(i) - 'A'))) : "-"; };
  auto item = [&](int n) { return Item(char('A' + n)); };
  // Joined with blanks as in the table, so the chain "ACB" becomes "0 2 1".
  auto walk = [&](IVelmoraTryPlaylist* p) {
    std::string s;
    for (char c : Walk(p)) s += (s.empty() ? "" : " ") + std::string(1, char('0' + (c - 'A')));
    return s;
  };
  auto all = [&](IVelmoraTryPlaylist* p) {
    std::string s;
    for (char c : All(p)) s += (s.empty() ? "" : " ") + std::string(1, char('0' + (c - 'A')));
    return s;
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ops(line);
    std::string op;
    ops >> op;
    std::string expected;
    // An empty chain has nothing after the sign, and expected stays empty even if the line lost
    // its last blank.
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) expected = line.substr(eq + 3);
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    if (op == "seq") {
      ops >> sequence;
      ++sequences;
      items.clear();
      lists.clear();
      for (int i = 0; i < 4; ++i) lists.emplace_back(VelmoraCreate);
      continue;
    }
    SCOPED_TRACE("seq " + sequence + ": " + line);
    int p = 0;
    ops >> p;
    if (op == "init") {
      int loop = 0;
      ops >> loop;
      VSmartTArray<VVelmoraTryPlaylistItem> list;
      // Reads up to the end of the line; no numbers at all make an empty playlist.
      for (int n; ops >> n;) list->Add(VelmoraToObject(item(n)));
      ASSERT_EQ(lists[p]->Init(UStr(u"p").get(), list.get(), loop != 0), 0);
      continue;
    }
    ++checks;
    if (op == "splice") {
      int q = 0, n = 0;
      ops >> q >> n;
      // ASSERT, because each line builds on the state the previous one left, and a first mismatch
      // would make the rest meaningless.
      ASSERT_EQ(name(lists[p]->Playlist(lists[q], item(n))), expected);
    } else if (op == "next") {
      int n = 0;
      ops >> n;
      ASSERT_EQ(name(lists[p]->GetNext(item(n))), expected);
    } else if (op == "walk") {
      ASSERT_EQ(walk(lists[p]), expected);
    } else if (op == "all") {
      ASSERT_EQ(all(lists[p]), expected);
    } else {
      // A misspelt operation fails instead of being passed over.
      FAIL() << "unknown operation";
    }
  }
  // Guards against a cut or empty table, which would otherwise pass without checking anything.
  EXPECT_EQ(sequences, 1000);
  EXPECT_GT(checks, 5000);
}

}  // namespace
}  // namespace velmora::test
