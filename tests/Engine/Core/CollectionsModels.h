// The random models of the collection tests, shared by the single-threaded tests and
// the thread tests (which run several models at once under ThreadSanitizer). Each takes a
// seed; gtest assertions report from any thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Core/VelmoraSmartCache.h"
#include "Engine/Core/VelmoraSmartHeap.h"
#include "Engine/Core/VelmoraSmartSortedList.h"
#include "tests/Engine/Core/CollectionsTestSupport.h"

namespace velmora::test {

// CheckInvariants answers with a negative number when the tree is broken, which is what
// SortedListModel tests for. The cast requires a list of this very class.
inline int TreeHeight(ISmartSortedList* s) {
  return static_cast<velmora::coll::CVelmoraSmartSortedList*>(s)->CheckInvariants();
}
inline velmora::coll::CVelmoraSmartCache* CacheImpl(ISmartCache* c) {
  return static_cast<velmora::coll::CVelmoraSmartCache*>(c);
}
// Returns the typed handle, from which HashModel takes Object(). As a temporary it lives to the
// end of the full expression, long enough for one call.
inline VVelmoraInt BoxedInt(int v) {
  VVelmoraInt i(VelmoraCreate);
  i->SetValue(v);
  return i;
}

// Random operations against std::vector, with live enumerators and clones whose snapshots
// are checked after every step.
inline void ArrayModel(uint32_t seed) {
  std::mt19937 rng(seed);
  VVelmoraComparator ints = IntComparator();
  VSmartArray a(VelmoraCreate);
  std::vector<VVelmoraObject> model;
  struct Snapshot {
    VVelmoraEnumerator e;
    VSmartArray clone;
    // Plain pointers without a reference. They stay valid because the elements come from pool,
    // which lives as long as the snapshots are used.
    std::vector<IVelmoraObject*> want;
  };
  std::vector<Snapshot> snaps;
  std::vector<VVelmoraObject> pool;
  // Forty objects with just twenty values: different objects often hold equal values, and the same
  // object can be in the array several times. This separates search by identity from comparison by
  // value.
  for (int i = 0; i < 40; ++i) pool.push_back(NewInt(int(rng() % 20)));
  auto pick = [&] { return pool[rng() % pool.size()]; };
  for (int step = 0; step < 3000; ++step) {
    const int n = int(model.size());
    // Reaches one step outside at both ends. With n = 5 it runs from -1 to 5; for an empty array
    // from -1 to 1.
    const int idx = n ? int(rng() % (n + 2)) - 1 : int(rng() % 3) - 1;
    // About one element in ten is null, since the array must store nulls like other elements.
    VVelmoraObject e = rng() % 10 ? pick() : VVelmoraObject();
    switch (rng() % 14) {
      case 0:
      case 1:
        ASSERT_EQ(a->Add(e), 0);
        model.push_back(e);
        break;
      case 2: {
        // Inserts behind idx, so -1 means the front and n - 1 the end. With n = 3, idx 2 puts the
        // element at position 3, while idx 3 is refused with -5 and changes nothing.
        const int r = a->InsertIndexed(e, idx);
        if (idx >= -1 && idx < n) {
          ASSERT_EQ(r, 0);
          model.insert(model.begin() + (idx + 1), e);
        } else {
          ASSERT_EQ(r, -5);
        }
        break;
      }
      case 3: {
        // Here -1 is out of range, unlike in InsertIndexed.
        const int r = a->DeleteIndexed(idx);
        if (idx >= 0 && idx < n) {
          ASSERT_EQ(r, 0);
          model.erase(model.begin() + idx);
        } else {
          ASSERT_EQ(r, -5);
        }
        break;
      }
      case 4: {
        const int r = a->SetIndexed(idx, e);
        if (idx >= 0 && idx < n) {
          ASSERT_EQ(r, 0);
          model[size_t(idx)] = e;
        } else {
          ASSERT_EQ(r, -5);
        }
        break;
      }
      case 5: {
        // Looked up before the call, while the model still has its elements. Delete removes all
        // occurrences of the same object, and null counts as an object to look for.
        const bool present = std::any_of(model.begin(), model.end(), [&](auto& m) { return m.get() == e.get(); });
        ASSERT_EQ(a->Delete(e, nullptr), present ? 0 : -15);
        std::erase_if(model, [&](auto& m) { return m.get() == e.get(); });
        break;
      }
      case 6: {
        // A segment must fit completely; it is not shortened. With n = 5, first 3 and count 2
        // works, but count 3 gives -5. A count of 0 is accepted even at first = n.
        const int first = int(rng() % (n + 2)) - 1, cnt = int(rng() % 4);
        const int r = a->DeleteSegment(first, cnt);
        if (first >= 0 && first + cnt <= n) {
          ASSERT_EQ(r, 0);
          model.erase(model.begin() + first, model.begin() + first + cnt);
        } else {
          ASSERT_EQ(r, -5);
        }
        break;
      }
      case 7: {
        VVelmoraObject ref = rng() % 4 ? pick() : VVelmoraObject();
        // A null reference means the front, even when the array contains nulls. Otherwise e goes
        // behind the first occurrence of ref, or nowhere with -15.
        const int r = a->Insert(e, ref);
        if (!ref) {
          ASSERT_EQ(r, 0);
          model.insert(model.begin(), e);
        } else {
          auto it = std::find_if(model.begin(), model.end(), [&](auto& m) { return m.get() == ref.get(); });
          ASSERT_EQ(r, it == model.end() ? -15 : 0);
          if (it != model.end()) model.insert(it + 1, e);
        }
        break;
      }
      case 8: {
        if (rng() % 2) {
          // Null is the answer for an empty array and for a stored null alike; the count check
          // after the switch tells the two apart.
          VVelmoraObject h = a->RemoveHead();
          ASSERT_EQ(h.get(), model.empty() ? nullptr : model.front().get());
          if (!model.empty()) model.erase(model.begin());
        } else {
          VVelmoraObject t = a->RemoveTail();
          ASSERT_EQ(t.get(), model.empty() ? nullptr : model.back().get());
          if (!model.empty()) model.pop_back();
        }
        break;
      }
      case 9:
        if (rng() % 6 == 0) {
          a->Clean();
          model.clear();
        }
        break;
      case 10: {
        // Sort: null elements are outside the integer comparator's contract; sort only
        // null-free arrays and compare the value sequence.
        if (std::any_of(model.begin(), model.end(), [](auto& m) { return !m; })) break;
        ASSERT_EQ(a->Sort(ints), 0);
        std::vector<int> want;
        for (auto& m : model) want.push_back(IntOf(m.get()));
        std::sort(want.begin(), want.end());
        std::vector<VVelmoraObject> now;
        for (int i = 0; i < a->Count(); ++i) now.push_back(a->GetIndexed(i));
        std::vector<int> got;
        for (auto& m : now) got.push_back(IntOf(m.get()));
        ASSERT_EQ(got, want);
        // The order among equal values is left open, so the values are compared first and then the
        // array's own order becomes the model's.
        model = now;
        break;
      }
      case 11: {
        // Keeps at most seven snapshots and drops a random one, so some old ones survive many
        // changes.
        if (snaps.size() > 6) snaps.erase(snaps.begin() + int(rng() % snaps.size()));
        Snapshot s;
        // Recorded before the enumerator or clone is made, with no change in between, so both
        // describe the same state.
        for (auto& m : model) s.want.push_back(m.get());
        switch (rng() % 3) {
          case 0: s.e = a->Enumerate(false); break;
          case 1: s.e = a->Enumerate(true); break;
          default: s.clone = VSmartArray::Query(a->Clone(rng() % 2 == 0).get()); break;
        }
        snaps.push_back(std::move(s));
        break;
      }
      case 12: {
        // From 0 to n + 2, so it shrinks as well as grows. Shrinking cuts the tail; growing
        // appends nulls, just as vector::resize appends empty handles.
        const int sz = int(rng() % (n + 3));
        ASSERT_EQ(a->Resize(sz), 0);
        model.resize(size_t(sz));
        break;
      }
      default:
        break;
    }
    ASSERT_EQ(a->Count(), int(model.size()));
    for (int i = 0; i < int(model.size()); ++i) ASSERT_EQ(a->GetIndexed(i).get(), model[size_t(i)].get()) << step;
    for (auto& s : snaps) {
      if (s.e) {
        // The same enumerator is walked again after each step, so it must go back to its start and
        // still show the old sequence, whatever happened to the array since.
        ASSERT_EQ(WalkFromStart(s.e), s.want) << step;
        ASSERT_EQ(WalkBack(s.e), s.want) << step;
      } else {
        ASSERT_EQ(s.clone->Count(), int(s.want.size()));
        for (int i = 0; i < int(s.want.size()); ++i) ASSERT_EQ(s.clone->GetIndexed(i).get(), s.want[size_t(i)]);
      }
    }
  }
}


// The same scheme as ArrayModel, against std::list. Elements are compared by address, and after
// each step the list, its clones and its enumerators are walked in full.
inline void ListModel(uint32_t seed) {
  std::mt19937 rng(seed);
  VSmartList l(VelmoraCreate);
  std::list<VVelmoraObject> model;
  std::vector<VVelmoraObject> pool;
  // Whether a place in the pool is null is decided once here. Twelve entries are few enough for
  // frequent repeats in the list.
  for (int i = 0; i < 12; ++i) pool.push_back(rng() % 8 ? NewInt(int(rng() % 5)) : VVelmoraObject());
  struct Snap {
    VVelmoraEnumerator e;
    VSmartList clone;
    std::vector<IVelmoraObject*> want;
  };
  std::vector<Snap> snaps;
  auto pick = [&] { return pool[rng() % pool.size()]; };
  for (int step = 0; step < 3000; ++step) {
    VVelmoraObject e = pick();
    switch (rng() % 9) {
      case 0:
      case 1:
        l->Add(e);
        model.push_back(e);
        break;
      case 2: {
        VVelmoraObject ref = pick();
        auto it = std::find_if(model.begin(), model.end(), [&](auto& m) { return m.get() == ref.get(); });
        // Unlike in the array, a null ref is searched for like other elements: it gives -15 when
        // the list has no null, and does not mean the front.
        ASSERT_EQ(l->Insert(e, ref), it == model.end() ? -15 : 0);
        if (it != model.end()) model.insert(std::next(it), e);
        break;
      }
      case 3: {
        const bool any = std::any_of(model.begin(), model.end(), [&](auto& m) { return m.get() == e.get(); });
        ASSERT_EQ(l->Delete(e, nullptr), any ? 0 : -15);
        model.remove_if([&](auto& m) { return m.get() == e.get(); });
        break;
      }
      case 4: {
        VVelmoraObject h = l->RemoveHead();
        if (!model.empty()) {
          ASSERT_EQ(h.get(), model.front().get());
          model.pop_front();
        }
        break;
      }
      case 5: {
        VVelmoraObject t = l->RemoveTail();
        if (!model.empty()) {
          ASSERT_EQ(t.get(), model.back().get());
          model.pop_back();
        }
        break;
      }
      case 6:
        if (rng() % 8 == 0) {
          l->Clean();
          model.clear();
        }
        break;
      case 7: {
        // Drops the oldest, so at most six remain.
        if (snaps.size() > 5) snaps.erase(snaps.begin());
        Snap s;
        for (auto& m : model) s.want.push_back(m.get());
        if (rng() % 2)
          s.e = l->Enumerate(rng() % 2 == 0);
        else
          s.clone = VSmartList::Query(l->Clone(rng() % 2 == 0).get());
        snaps.push_back(std::move(s));
        break;
      }
      default: {
        // The clones change too; their snapshot follows.
        if (snaps.empty() || !snaps.back().clone) break;
        Snap& s = snaps.back();
        // Only the clone grows. The comparison of l with its model below would fail if the two
        // shared their nodes.
        s.clone->Add(e);
        s.want.push_back(e.get());
        break;
      }
    }
    ASSERT_EQ(l->Count(), int(model.size()));
    VVelmoraEnumerator now = l->Enumerate(false);
    std::vector<IVelmoraObject*> want;
    for (auto& m : model) want.push_back(m.get());
    ASSERT_EQ(Walk(now), want) << step;
    // Walks the enumerator that the line above has just taken to the end, so the backward links
    // are checked too.
    ASSERT_EQ(WalkBack(now), want) << step;
    ASSERT_EQ(l->GetHead().get(), model.empty() ? nullptr : model.front().get());
    for (auto& s : snaps) {
      if (s.e) {
        ASSERT_EQ(WalkFromStart(s.e), s.want) << step;
      } else {
        // A clone may have grown since it was made, so it gets a new enumerator each time; the
        // stored enumerators must stay as they were.
        VVelmoraEnumerator ce = s.clone->Enumerate(false);
        ASSERT_EQ(Walk(ce), s.want) << step;
      }
    }
  }
}

// Random records against std::multimap (equal keys keep insertion order in both); the
// AVL balance is checked after every operation.
inline void SortedListModel(uint32_t seed) {
  std::mt19937 rng(seed);
  VSmartSortedList s(VelmoraCreate);
  // Set before the first record, since each insertion needs the order to find its place.
  s->SetOrder(IntComparator());
  // Holds the very key and body objects, so the walks below can compare addresses and notice when
  // two records with equal keys have changed places.
  std::multimap<int, std::pair<VVelmoraObject, VVelmoraObject>> model;
  struct Snap {
    VVelmoraEnumerator e;
    std::vector<IVelmoraObject*> want;
  };
  std::vector<Snap> snaps;
  for (int step = 0; step < 4000; ++step) {
    // Sixty keys over 4000 steps make equal keys common.
    const int k = int(rng() % 60);
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: {
        VVelmoraObject key = NewInt(k), body = rng() % 3 ? NewInt(k * 10) : VVelmoraObject();
        ASSERT_EQ(s->AddRecord(key, body), 0);
        model.emplace(k, std::make_pair(key, body));
        break;
      }
      case 3: {
        const bool any = model.count(k) > 0;
        // The key is a new object, so it is matched by value, and all records with that value go,
        // as with multimap::erase.
        ASSERT_EQ(s->Delete(NewInt(k), nullptr), any ? 0 : -15);
        model.erase(k);
        break;
      }
      case 4: {
        if (model.empty()) break;
        auto it = std::next(model.begin(), long(rng() % model.size()));
        // Goes by the address of the key and removes that one record; others with an equal key
        // must stay, which the walks below confirm.
        ASSERT_EQ(s->DeletePointer(it->second.first), 0);
        model.erase(it);
        break;
      }
      case 5: {
        auto it = model.find(k);
        VVelmoraObject f = s->FindEqual(NewInt(k));
        ASSERT_EQ(bool(f), it != model.end());
        // With several equal keys it is left open which record is found, so only the value is
        // checked.
        if (f) {
          ASSERT_EQ(IntOf(f.get()), k);
        }
        break;
      }
      case 6: {
        if (snaps.size() > 4) snaps.erase(snaps.begin());
        Snap sn;
        for (auto& m : model) sn.want.push_back(m.second.first.get());
        sn.e = s->Enumerate(rng() % 2 == 0);
        snaps.push_back(std::move(sn));
        break;
      }
      default:
        if (rng() % 20 == 0) {
          s->Clean();
          model.clear();
        }
        break;
    }
    ASSERT_EQ(s->Count(), int(model.size()));
    // A broken tree gives a negative height; an empty one still has to give at least 0.
    ASSERT_GE(TreeHeight(s), 0) << "AVL invariant broken at step " << step;
    std::vector<IVelmoraObject*> keys, bodies;
    for (auto& m : model) {
      keys.push_back(m.second.first.get());
      bodies.push_back(m.second.second.get());
    }
    ASSERT_EQ(Walk(s->Enumerate(false)), keys);
    ASSERT_EQ(Walk(s->EnumerateBodies(false)), bodies);
    for (auto& sn : snaps) ASSERT_EQ(WalkFromStart(sn.e), sn.want);
  }
}

// Both banks against std::map, keys by integer value.
inline void BanksModel(uint32_t seed) {
  for (uint32_t id : {GID_ISmartBank, GID_ISmartSimpleBank}) {
    // Adding the id gives each bank its own sequence of operations from the same seed.
    std::mt19937 rng(seed + id);
    VSmartBank b;
    b.Attach(VelmoraFromObject<ISmartBank>(VelmoraCreateByID(id, 0)));
    ASSERT_TRUE(b);
    // Each call below makes a new key object, so records can be found by value only.
    b->SetKeyComparator(IntComparator());
    std::map<int, VVelmoraObject> model;
    for (int step = 0; step < 3000; ++step) {
      const int k = int(rng() % 40);
      switch (rng() % 4) {
        case 0:
        case 1: {
          VVelmoraObject body = NewInt(step);
          ASSERT_EQ(b->AddRecord(NewInt(k), body), 0);
          // Adding under a key already present replaces the body, so the count does not grow. Each
          // body is a new object, and an old one left behind would show up as a wrong address.
          model[k] = body;
          break;
        }
        case 2: {
          const int r = b->DeleteRecord(NewInt(k));
          // The banks report a missing key differently: -15 from ISmartBank, -1 from
          // ISmartSimpleBank.
          ASSERT_EQ(r, model.count(k) ? 0 : (id == GID_ISmartBank ? -15 : -1));
          model.erase(k);
          break;
        }
        default: {
          auto it = model.find(k);
          ASSERT_EQ(b->FindBody(NewInt(k)).get(), it == model.end() ? nullptr : it->second.get());
          break;
        }
      }
      ASSERT_EQ(b->Count(), int(model.size()));
    }
    if (id == GID_ISmartBank) {
      std::vector<int> keys;
      for (auto& m : model) keys.push_back(m.first);
      // The bank must list its keys in ascending order, which is the order std::map gives.
      EXPECT_EQ(Ints(Walk(b->EnumerateKeys(true))), keys);
    }
  }
}


inline void HeapModel(uint32_t seed) {
  std::mt19937 rng(seed);
  VSmartHeap h(VelmoraCreate);
  h->SetHeapComparator(IntComparator());
  // std::greater turns the queue round so that top() is the smallest value, as RemoveMin and
  // GetMin require.
  std::priority_queue<int, std::vector<int>, std::greater<int>> model;
  // A deep clone keeps its elements; a shallow one is the same storage, so it follows h.
  VSmartHeap deep, shallow;
  std::priority_queue<int, std::vector<int>, std::greater<int>> deepModel;
  for (int step = 0; step < 5000; ++step) {
    const int op = int(rng() % 12);
    // Five of twelve operations add and four remove, so the heap slowly grows but still becomes
    // empty at times near the start.
    if (op < 5) {
      const int v = int(rng() % 100);
      h->Add(NewInt(v));
      model.push(v);
    } else if (op < 9) {
      VVelmoraObject m = h->RemoveMin();
      if (model.empty()) {
        ASSERT_FALSE(m);
      } else {
        // Equal values may leave in either order, so values are compared and not addresses.
        ASSERT_EQ(IntOf(m.get()), model.top());
        model.pop();
      }
    } else if (op == 9) {
      deep = VSmartHeap::Query(h->Clone(true).get());
      // Copied in the same step as the clone, so both start from the same content.
      deepModel = model;
    } else if (op == 10) {
      shallow = VSmartHeap::Query(h->Clone(false).get());
    } else if (deep && !deepModel.empty()) {
      // Takes from the deep clone alone; the checks of h below would fail if its elements were
      // shared storage.
      ASSERT_EQ(IntOf(deep->RemoveMin().get()), deepModel.top());
      deepModel.pop();
    }
    ASSERT_EQ(h->Count(), int(model.size()));
    // IntOf gives -999999 for null, the answer GetMin must lead to when the heap is empty.
    ASSERT_EQ(IntOf(h->GetMin().get()), model.empty() ? -999999 : model.top());
    ASSERT_TRUE(static_cast<velmora::coll::CVelmoraSmartHeap*>(h.get())->CheckHeapOrder());
    if (shallow) {
      ASSERT_EQ(shallow->Count(), h->Count());
    }
    if (deep) {
      ASSERT_EQ(deep->Count(), int(deepModel.size()));
    }
  }
}
// Random operations against an LRU built from std::list + std::unordered_map; records are
// all of weight 1, the limit is small, and the access order is the LRU order because the
// prey heap is rebuilt (SetPolicy) before every eviction check.
inline void CacheModel(uint32_t seed) {
  std::mt19937 rng(seed);
  VSmartCache c(VelmoraCreate);
  c->SetKeyComparator(IntComparator());
  const int limit = 8;
  c->SetLimit(limit);
  std::list<int> lru;  // front: least recent
  // The iterator gives each key its place in lru. List iterators stay valid through splice and
  // through erasing other nodes, so they never need renewing.
  std::unordered_map<int, std::pair<std::list<int>::iterator, VVelmoraObject>> map;
  std::vector<std::pair<VVelmoraEnumerator, std::vector<int>>> snaps;
  // Moves the node to the most recent end. The key must be present, because map[k] would otherwise
  // create an entry without a valid iterator.
  auto touch = [&](int k) { lru.splice(lru.end(), lru, map[k].first); };
  for (int step = 0; step < 3000; ++step) {
    const int k = int(rng() % 20);
    switch (rng() % 5) {
      case 0:
      case 1: {
        VVelmoraObject body = NewInt(step);
        c->SetPolicy(1);  // heap in current access order
        ASSERT_EQ(c->AddRecord(NewInt(k), body), 0);
        // Replacing a body counts as an access and evicts nothing in the model, since the number
        // of records stays the same.
        if (map.count(k)) {
          map[k].second = body;
          touch(k);
        } else {
          // The check runs before the new record counts: with the cache at its limit + 1
          // records, the least recent goes.
          if (int(map.size()) > limit) {
            // With 8 records a ninth goes in without eviction; the tenth finds 9 > 8, so one
            // leaves and the count is 9 again. The map entry goes first, because its key is read
            // from lru.front().
            map.erase(lru.front());
            lru.pop_front();
          }
          lru.push_back(k);
          map[k] = {std::prev(lru.end()), body};
        }
        break;
      }
      case 2: {
        VVelmoraObject f = c->FindBody(NewInt(k));
        auto it = map.find(k);
        ASSERT_EQ(f.get(), it == map.end() ? nullptr : it->second.second.get());
        // A hit makes the record the most recent; a miss leaves the order as it was.
        if (it != map.end()) touch(k);
        break;
      }
      case 3: {
        auto it = map.find(k);
        ASSERT_EQ(c->DeleteRecord(NewInt(k)), it == map.end() ? -15 : 0);
        if (it != map.end()) {
          // The iterator is stored in the map entry, so the list node must go before the entry
          // does.
          lru.erase(it->second.first);
          map.erase(it);
        }
        break;
      }
      default: {
        if (snaps.size() > 3) snaps.erase(snaps.begin());
        std::vector<int> keys;
        for (auto& m : map) keys.push_back(m.first);
        // The cache lists its keys in ascending order, while unordered_map has no order of its
        // own.
        std::sort(keys.begin(), keys.end());
        snaps.emplace_back(c->EnumerateKeys(rng() % 2 == 0), keys);
        break;
      }
    }
    ASSERT_EQ(c->Count(), int(map.size())) << step;
    // The two weights must agree after additions, replacements, evictions and deletions; since
    // each record weighs 1, they also equal the count.
    ASSERT_EQ(CacheImpl(c)->TotalWeight(), CacheImpl(c)->SumOfWeights());
    ASSERT_EQ(CacheImpl(c)->TotalWeight(), int64_t(map.size()));
    for (auto& s : snaps) ASSERT_EQ(Ints(WalkFromStart(s.first)), s.second) << step;
  }
}


inline void HashModel(uint32_t seed) {
  std::mt19937 rng(seed);
  VSmartHash h(VelmoraCreate);
  std::unordered_map<int, VVelmoraObject> model;
  // Clones are independent maps over the same key and body objects.
  std::vector<std::pair<VSmartHash, std::unordered_map<int, VVelmoraObject>>> clones;
  // Compares both ways: each expected key must lead to its body, and the iterator must give
  // expected keys only. The counter n catches a walk that ends early or runs on too long.
  auto same = [](ISmartHash* map, const std::unordered_map<int, VVelmoraObject>& want) {
    if (map->Count() != int(want.size())) return false;
    for (auto& w : want)
      if (map->FindBody(BoxedInt(w.first).Object()) != w.second.get()) return false;
    size_t n = 0;
    VSmartHashIterator it = map->IterateKeys();
    while (it->Next()) {
      ++n;
      if (!want.count(VelmoraFromObject<IVelmoraInt>(it->GetCurrent())->GetValue())) return false;
    }
    return n == want.size();
  };
  for (int step = 0; step < 5000; ++step) {
    const int k = int(rng() % 300);
    switch (rng() % 9) {
      case 0:
      case 1:
      case 2: {
        VVelmoraObject body = NewInt(step);
        h->AddRecord(BoxedInt(k).Object(), body);
        model[k] = body;
        break;
      }
      case 3:
      case 4:
        // Answers with the number of records removed, 1 or 0, like unordered_map::erase, and not
        // with the -15 of the other collections.
        ASSERT_EQ(h->DeleteRecord(BoxedInt(k).Object()), int(model.erase(k)));
        break;
      case 5: {
        if (clones.size() > 2) clones.erase(clones.begin());
        // The model is copied together with the clone. Later changes to h must not reach either,
        // which the check every 50 steps confirms.
        clones.emplace_back(VSmartHash::Query(h->Clone(false).get()), model);
        break;
      }
      case 6: {
        // Walk with an iterator, deleting some records on the way.
        VSmartHashIterator it = h->IterateKeys();
        while (it->Next()) {
          // Read before the deletion, because the current record is gone after DeleteCurrent.
          const int key = VelmoraFromObject<IVelmoraInt>(it->GetCurrent())->GetValue();
          // A new draw for each record removes about one in seven. After a deletion the walk goes
          // on with Next, so the iterator has to keep its place.
          if (key % 7 == int(rng() % 7)) {
            ASSERT_EQ(it->DeleteCurrent(), 0);
            model.erase(key);
          }
        }
        break;
      }
      default: {
        auto it = model.find(k);
        ASSERT_EQ(h->FindBody(BoxedInt(k).Object()), it == model.end() ? nullptr : it->second.get());
        ASSERT_EQ(h->HasKey(BoxedInt(k).Object()), it == model.end() ? 0 : 1);
        break;
      }
    }
    ASSERT_EQ(h->Count(), int(model.size()));
    // The full comparison walks all maps, so it runs on every fiftieth step only; the count is
    // checked each time.
    if (step % 50 == 0) {
      ASSERT_TRUE(same(h, model)) << step;
      for (auto& c : clones) ASSERT_TRUE(same(c.first, c.second)) << step;
    }
  }
}

}  // namespace velmora::test
