/*
 * Keeps callbacks grouped by service id and runs a group when Call names its id. The ids and their
 * lists are parallel vectors, joined by index. Registering and unregistering hold each callback at
 * most once per list and tell the global callback when a list stops or starts being empty. Aquire
 * copies another hub's registrations through RegisterCallback, so the same rules apply to them.
 */
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"

#include <algorithm>
#include <utility>

namespace {

// Callbacks are compared by object identity (any facet of the same object is the same).
bool Same(IVelmoraMobileGlyphServicesCallback* a, IVelmoraMobileGlyphServicesCallback* b) {
  return a == b || (a && b && VelmoraToObject(a)->QueryInterfaceID(GID_IVelmoraObject) ==
                                 VelmoraToObject(b)->QueryInterfaceID(GID_IVelmoraObject));
}

}  // namespace

// The pointer leads into m_lists and becomes invalid when a new id makes that vector grow, so use
// it under the mutex and do not keep it.
CControlServices::TList* CControlServices::ListOf(EVelmoraMobileGlyphService id) {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == id) return &m_lists[i];
  return nullptr;
}

int CControlServices::SendEvent(IVelmoraEvent* e) {
  VVelmoraEventReceiver receiver;
  {
    CAutoLock lock(m_mutex);
    // The counted copy keeps the receiver alive after the lock is gone, even if another thread
    // replaces the delegate meanwhile.
    receiver = m_delegate;
  }
  return receiver ? receiver->SendEvent(e) : -1;
}

int CControlServices::SetCallback(IVelmoraMobileGlyphServicesCallbackGlobal* callback) {
  CAutoLock lock(m_mutex);
  m_global = callback;
  return 0;
}

int CControlServices::SetEventDelegate(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_mutex);
  m_delegate = receiver;
  return 0;
}

int CControlServices::RegisterCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) {
  CAutoLock lock(m_mutex);
  if (!callback) return -1;
  TList* list = ListOf(id);
  if (!list) {
    m_ids.push_back(id);
    m_lists.emplace_back();
    list = &m_lists.back();
  }
  // The size is taken before the duplicate is erased. Registering the only callback again goes
  // from 1 to 0 to 1, and the global callback is not told twice. The callback does move to the end
  // of the order.
  const size_t before = list->size();
  list->erase(std::remove_if(list->begin(), list->end(),
                             [&](const VVelmoraMobileGlyphServicesCallback& c) { return Same(c.get(), callback); }),
              list->end());
  list->push_back(VVelmoraMobileGlyphServicesCallback(callback));
  if (before == 0 && m_global) m_global->RegisterCallback(id);
  return 0;
}

int CControlServices::UnregisterCallback(IVelmoraMobileGlyphServicesCallback* callback,
                                         EVelmoraMobileGlyphService id) {
  CAutoLock lock(m_mutex);
  TList* list = ListOf(id);
  if (!list || !callback) return 0;
  const size_t before = list->size();
  // The removed reference is released after the list is consistent again.
  TList removed;
  for (auto it = list->begin(); it != list->end();) {
    if (Same(it->get(), callback)) {
      removed.push_back(std::move(*it));
      it = list->erase(it);
    } else {
      ++it;
    }
  }
  // The size comparison keeps a list that was already empty from being announced as emptied again.
  if (list->size() < before && list->empty() && m_global) m_global->UnregisterCallback(id);
  return 0;
}

// The result is 0 when the callback is registered and 1 when it is not, the reverse of a boolean.
int CControlServices::CheckCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) {
  CAutoLock lock(m_mutex);
  TList* list = ListOf(id);
  if (!list) return 1;
  for (const auto& c : *list)
    if (Same(c.get(), callback)) return 0;
  return 1;
}

int CControlServices::UnregisterAll() {
  CAutoLock lock(m_mutex);
  for (size_t i = 0; i < m_ids.size(); ++i) {
    // Ids without callbacks are skipped, so the global callback hears only of lists that really
    // became empty.
    if (m_lists[i].empty()) continue;
    TList removed;
    removed.swap(m_lists[i]);
    if (m_global) m_global->UnregisterCallback(m_ids[i]);
  }
  return 0;
}

int CControlServices::Call(EVelmoraMobileGlyphService id) {
  CAutoLock lock(m_mutex);
  TList* list = ListOf(id);
  if (!list) return 0;
  // The copy also holds references, so a callback that unregisters itself stays alive until the
  // loop ends. One removed by an earlier callback is still called in this round.
  const TList snapshot = *list;  // callbacks may change the list while we call them
  for (const auto& c : snapshot) c->OnService(id);
  return 0;
}

int CControlServices::Aquire(IVelmoraMobileGlyphServices* other) {
  CControlServices* hub = dynamic_cast<CControlServices*>(other);
  // A null hub is accepted as nothing to do, while another implementation of the interface gives
  // -1.
  if (!hub) return other ? -1 : 0;
  if (hub == this) return 0;
  // The other hub's registrations are read before this hub locks, so that two hubs
  // acquiring each other never wait for each other.
  std::vector<std::pair<EVelmoraMobileGlyphService, TList>> taken;
  for (EVelmoraMobileGlyphService id : hub->Ids()) taken.emplace_back(id, hub->Callbacks(id));
  CAutoLock lock(m_mutex);
  // RegisterCallback locks the mutex again, which works because it is recursive. The other hub
  // keeps its own registrations.
  for (const auto& [id, list] : taken)
    for (const auto& c : list) RegisterCallback(c.get(), id);
  return 0;
}

std::vector<VVelmoraMobileGlyphServicesCallback> CControlServices::Callbacks(EVelmoraMobileGlyphService id) {
  CAutoLock lock(m_mutex);
  TList* list = ListOf(id);
  return list ? *list : TList();
}

std::vector<EVelmoraMobileGlyphService> CControlServices::Ids() {
  CAutoLock lock(m_mutex);
  return m_ids;
}
