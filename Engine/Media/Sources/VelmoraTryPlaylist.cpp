/*
 * Keeps a playlist as a head item plus a table from each item to its successor, so order lives in
 * the links and not in the items. The Init overloads narrow down to the one that takes items,
 * which builds the chain; GetNext follows it, and Playlist replaces one item with another
 * playlist's chain.
 */
#include "Engine/Media/Sources/VelmoraTryPlaylist.h"

#include <unordered_set>

namespace {
typedef Var<IVelmoraPointerComparator, CVIDTemplate<GID_IVelmoraPointerComparator>> VPointerComparator;

IVelmoraObject* Root(IVelmoraTryPlaylistItem* item) { return item ? VelmoraToObject(item) : nullptr; }
}  // namespace

// ---- CTryPlaylistItem ----

int CTryPlaylistItem::Init(IUString* name, IUString* id, ISmartArray* sets) {
  CAutoLock lock(m_mutex);
  m_name = name;
  m_id = id;
  m_sets = VTryURLSets(sets);
  return 0;
}

int CTryPlaylistItem::Init(VUString url) {
  CAutoLock lock(m_mutex);
  VSmartTArray<VUString> set;
  VTryURLSets sets;
  // Checked before any field is written, so a failure leaves the item as it was.
  if (!set || !sets) return -1;
  set->Add(url.Object());
  sets->Add(set.Object());
  m_name = url;
  m_id = url;
  m_sets = sets;
  return 0;
}

// ---- CTryPlaylist ----

void CTryPlaylist::Link(IVelmoraTryPlaylistItem* from, IVelmoraTryPlaylistItem* to) {
  if (!m_links || !from) return;
  // Deleting first keeps one successor per item. Items listed as A, B, A, C therefore chain as A,
  // C, since A's second link replaces its first.
  m_links->DeleteRecord(Root(from));
  if (to) m_links->AddRecord(Root(from), Root(to));
}

VVelmoraTryPlaylistItem CTryPlaylist::GetNext(IVelmoraTryPlaylistItem* item) {
  if (!item || !m_links) return VVelmoraTryPlaylistItem();
  return m_links->TFindBody(item);
}

int CTryPlaylist::Init(IUString* name, ISmartArray* items, bool loop) {
  VSmartTBank<VVelmoraTryPlaylistItem, VVelmoraTryPlaylistItem> links;
  VPointerComparator identity(VelmoraCreate);
  if (!links || !identity) return -1;
  // The comparator is set before the first link is added, so every record is keyed under the same
  // comparison.
  links->SetKeyComparator(identity.get());
  m_name = name;
  m_items = VSmartTArray<VVelmoraTryPlaylistItem>(items);
  // Must precede the linking below, because Link writes to m_links.
  m_links = links;
  m_head.Release();
  const int n = m_items ? m_items->Count() : 0;
  if (n == 0) return 0;
  m_head = m_items->TGetIndexed(0);
  VVelmoraTryPlaylistItem previous = m_head;
  for (int i = 1; i < n; ++i) {
    VVelmoraTryPlaylistItem current = m_items->TGetIndexed(i);
    Link(previous, current);
    previous = current;
  }
  Link(previous, loop ? m_head.get() : nullptr);
  return 0;
}

int CTryPlaylist::Init(VSmartTArray<VUString> urls) {
  const int n = urls ? urls->Count() : 0;
  if (n == 0) return Init(nullptr, nullptr, false);
  VUString first = urls->TGetIndexed(0);
  VVelmoraTryPlaylistItem item(VelmoraCreate);
  VTryURLSets sets;
  VSmartTArray<VVelmoraTryPlaylistItem> items;
  if (!item || !sets || !items) return -1;
  // All the URLs form a single set of one item, named after the first URL; they do not become
  // separate entries.
  sets->Add(urls.Object());
  item->Init(first.get(), first.get(), sets.get());
  items->Add(item.Object());
  return Init(first.get(), items.get(), false);
}

int CTryPlaylist::Init(IUString* url) {
  if (!url) return Init(nullptr, nullptr, false);
  VSmartTArray<VUString> urls;
  if (!urls) return -1;
  urls->Add(VelmoraToObject(url));
  return Init(urls);
}

// With A, B, C here and X, Y in other, replacing B gives A, X, Y, C and returns X. If other is
// empty the result is A, C and C is returned. Null is returned, with nothing changed, when item is
// not on the chain.
VVelmoraTryPlaylistItem CTryPlaylist::Playlist(IVelmoraTryPlaylist* other, IVelmoraTryPlaylistItem* item) {
  if (!other || !item || !m_links) return VVelmoraTryPlaylistItem();
  // Find item on the chain, with the item before it.
  VVelmoraTryPlaylistItem previous;
  VVelmoraTryPlaylistItem current = m_head;
  std::unordered_set<IVelmoraObject*> passed;
  while (current && current.get() != item) {
    if (!passed.insert(Root(current)).second) return VVelmoraTryPlaylistItem();  // round the loop
    previous = current;
    current = GetNext(current);
  }
  if (!current) return VVelmoraTryPlaylistItem();

  // Read before the next line removes item's link, or the rest of the chain would be lost.
  VVelmoraTryPlaylistItem after = GetNext(item);
  Link(item, nullptr);
  VVelmoraTryPlaylistItem first = other->GetHead();
  VVelmoraTryPlaylistItem entry = first ? first : after;
  if (previous)
    Link(previous, entry);
  else
    m_head = entry;
  if (!first) return after;

  // Other's chain, once round, then on to where item led.
  std::unordered_set<IVelmoraObject*> copied{Root(first)};
  VVelmoraTryPlaylistItem last = first;
  for (;;) {
    VVelmoraTryPlaylistItem next = other->GetNext(last);
    // copied already holds first, so a looping playlist stops on returning to it and is copied
    // once. Link writes to this playlist's table, not through other.
    if (!next || !copied.insert(Root(next)).second) break;
    Link(last, next);
    last = next;
  }
  Link(last, after);
  return first;
}
