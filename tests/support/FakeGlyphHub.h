// A glyph service hub for tests that tick by hand: registrations per id in order (a
// repeated one moves to the end), the global callback told of each id's first
// registration and last removal, Call (id) over the list as it was when the call began,
// and a log of the calls ("call 2"). No lock (one test thread).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class FakeGlyphHub : public CImplements1<IVelmoraMobileGlyphServices, CVIDTemplate<GID_IVelmoraMobileGlyphServices>,
                                         CSimpleVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override { return m_delegate ? m_delegate->SendEvent(e) : -1; }
  int SetCallback(IVelmoraMobileGlyphServicesCallbackGlobal* callback) override {
    m_global = callback;
    return 0;
  }
  int RegisterCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) override {
    auto& list = m_lists[id];
    const bool first = list.empty();
    Remove(list, callback);
    list.emplace_back(callback);
    if (first && m_global) m_global->RegisterCallback(id);
    return 0;
  }
  int UnregisterCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) override {
    auto it = m_lists.find(id);
    if (it == m_lists.end()) return 0;
    if (Remove(it->second, callback) && it->second.empty() && m_global) m_global->UnregisterCallback(id);
    return 0;
  }
  int CheckCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) override {
    auto it = m_lists.find(id);
    if (it == m_lists.end()) return 1;
    return std::any_of(it->second.begin(), it->second.end(), [&](const auto& c) { return c.get() == callback; }) ? 0 : 1;
  }
  int UnregisterAll() override {
    for (auto& [id, list] : m_lists)
      if (!list.empty()) {
        list.clear();
        if (m_global) m_global->UnregisterCallback(EVelmoraMobileGlyphService(id));
      }
    return 0;
  }
  int Call(EVelmoraMobileGlyphService id) override {
    calls.push_back("call " + std::to_string(int(id)));
    const auto list = m_lists[id];
    for (const auto& c : list) c->OnService(id);
    return 0;
  }
  int SetEventDelegate(IVelmoraEventReceiver* receiver) override {
    m_delegate = receiver;
    return 0;
  }
  int Aquire(IVelmoraMobileGlyphServices*) override { return -2; }

  std::vector<std::string> calls;

 private:
  static bool Remove(std::vector<VVelmoraMobileGlyphServicesCallback>& list, IVelmoraMobileGlyphServicesCallback* c) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == c; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  }
  std::map<int, std::vector<VVelmoraMobileGlyphServicesCallback>> m_lists;
  VVelmoraMobileGlyphServicesCallbackGlobal m_global;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_delegate;
};

}  // namespace velmora::test
