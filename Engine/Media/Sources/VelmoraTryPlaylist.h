// CTryPlaylistItem (module "TryPlaylistItem", IVelmoraTryPlaylistItem 423) and
// CTryPlaylist (module "TryPlaylist", IVelmoraTryPlaylist 424): the alternatives a
// player tries (Engine/API/IVelmoraTryPlaylist.h has the contract).
//
// The playlist keeps its chain as a bank from item to next item (compared by identity):
// an item without a record ends the chain. The items list of the last Init is kept apart
// for GetAll; a splice changes only the chain. Every walk keeps the items it passed and
// stops on meeting one again, so a looped chain, or a chain that splices made circular,
// ends after one round.
//
// No lock: the playback controller calls them under its own.
#pragma once

#include "Engine/API/IVelmoraTryPlaylist.h"
#include "Engine/Common/VelmoraImplements.h"

class CTryPlaylistItem
    : public CImplements2<IVelmoraTryPlaylistItem, CVIDTemplate<GID_IVelmoraTryPlaylistItem>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  VUString GetItemName() override { return m_name; }
  VUString GetItemID() override { return m_id; }
  VTryURLSets GetURLList() override { return m_sets; }
  int Init(IUString* name, IUString* id, ISmartArray* sets) override;
  int Init(VUString url) override;

  const char* GetModuleName() override { return "TryPlaylistItem"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTryPlaylistItem; }

 private:
  VUString m_name;
  VUString m_id;
  VTryURLSets m_sets{nullptr};
};

class CTryPlaylist : public CImplements2<IVelmoraTryPlaylist, CVIDTemplate<GID_IVelmoraTryPlaylist>, IVelmoraModule,
                                         CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  VUString GetPlaylistName() override { return m_name; }
  VVelmoraTryPlaylistItem GetHead() override { return m_head; }
  VVelmoraTryPlaylistItem GetNext(IVelmoraTryPlaylistItem* item) override;
  VSmartTArray<VVelmoraTryPlaylistItem> GetAll() override { return m_items; }
  VVelmoraTryPlaylistItem Playlist(IVelmoraTryPlaylist* other, IVelmoraTryPlaylistItem* item) override;
  int Init(IUString* name, ISmartArray* items, bool loop) override;
  int Init(IUString* url) override;
  int Init(VSmartTArray<VUString> urls) override;

  const char* GetModuleName() override { return "TryPlaylist"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTryPlaylist; }

 private:
  // Makes from the next item of `from` (null: none) to; replacing a link drops the old
  // record first.
  void Link(IVelmoraTryPlaylistItem* from, IVelmoraTryPlaylistItem* to);

  VUString m_name;
  VVelmoraTryPlaylistItem m_head;
  VSmartTArray<VVelmoraTryPlaylistItem> m_items{nullptr};
  VSmartTBank<VVelmoraTryPlaylistItem, VVelmoraTryPlaylistItem> m_links{nullptr};
};
