// Try playlists: the alternatives a player tries one after another when a URL set cannot
// be played. A playlist (IVelmoraTryPlaylist, 424) is a chain of items; an item
// (IVelmoraTryPlaylistItem, 423) holds URL sets, each what the source stage opens in one
// OpenURLs call. Classes: Engine/Media/Sources/VelmoraTryPlaylist.h.
//
// Item:
//   Init(name, id, sets)  stores the three references
//   Init(url)             name and id become url; one set holding url
//   GetItemName, GetItemID, GetURLList  the stored references (null before Init)
//
// Playlist:
//   Init(name, items, loop)  the chain follows the list (the last item links back to the
//                            first when loop is set); GetAll answers this list from then on
//   Init(urls)               one item named after the first URL whose one set is the
//                            whole list; no item for an empty or null list
//   Init(url)                Init of a one-URL list (no item for a null URL)
//   GetHead, GetNext(item)   the chain: null after its end, for a null item and for an
//                            item not in the playlist
//   Playlist(other, item)    splices other's chain in place of item: other's items
//                            follow item's predecessor and lead to item's successor. The
//                            answer is other's head, or item's successor when other is
//                            empty; null (nothing changed) for a null argument or an item
//                            not in the chain. other is not changed.
//
// Every walk along a chain stops when it comes back to an item it has passed, so a
// circular chain (a looped playlist) is walked once. No lock: callers serialise.
#pragma once

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraTryPlaylistItem;
typedef Var<IVelmoraTryPlaylistItem, CVIDTemplate<GID_IVelmoraTryPlaylistItem>> VVelmoraTryPlaylistItem;
class IVelmoraTryPlaylist;
typedef Var<IVelmoraTryPlaylist, CVIDTemplate<GID_IVelmoraTryPlaylist>> VVelmoraTryPlaylist;

// URL sets in trying order; each set the URLs that play together.
typedef VSmartTArray<VSmartTArray<VUString>> VTryURLSets;

class IVelmoraTryPlaylistItem : public CInherits0 {
 public:
  virtual VUString GetItemName() = 0;
  virtual VUString GetItemID() = 0;
  virtual VTryURLSets GetURLList() = 0;
  virtual int Init(IUString* name, IUString* id, ISmartArray* sets) = 0;
  virtual int Init(VUString url) = 0;
};

class IVelmoraTryPlaylist : public CInherits0 {
 public:
  virtual VUString GetPlaylistName() = 0;
  virtual VVelmoraTryPlaylistItem GetHead() = 0;
  virtual VVelmoraTryPlaylistItem GetNext(IVelmoraTryPlaylistItem* item) = 0;
  virtual VSmartTArray<VVelmoraTryPlaylistItem> GetAll() = 0;
  virtual VVelmoraTryPlaylistItem Playlist(IVelmoraTryPlaylist* other, IVelmoraTryPlaylistItem* item) = 0;
  virtual int Init(IUString* name, ISmartArray* items, bool loop) = 0;
  virtual int Init(IUString* url) = 0;
  virtual int Init(VSmartTArray<VUString> urls) = 0;
};
