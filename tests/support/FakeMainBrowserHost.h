// Test doubles around an application object (IMainBrowser):
//
//   RecordingDispatcher  an event receiver (257) that keeps the id of every event it is
//                        sent (any thread), in order
//   FakeMainBrowserHost  the host callback (383): records "UpdateCursor", "PostExit" and
//                        the other calls in `calls`, and answers its dispatcher (null
//                        when `dispatcher` is cleared)
//   FakeRendererHost     the video accelerator renderer host (1149): counts CallRenderer
//                        and keeps the dispatcher it was last given
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IMainBrowser.h"
#include "Engine/API/IVelmoraVideoAcceleratorRenderer.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

// Records what an application object asks of its surroundings, in three classes that a test puts
// in place of the real ones. The host makes its own dispatcher and hands it out, so events sent
// through the host end up in the dispatcher's lists, while calls on the host itself go to the
// host's own list. These lists sit under their object's mutex and are read as copies, so a test
// can look at them while other threads still add. The renderer host keeps plain counters without a
// lock.
class RecordingDispatcher
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  // The id and the event are added under one lock, so entry i of Ids() and entry i of Events()
  // come from the same call. A null event is kept too, with id 0.
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_ids.push_back(e ? e->GetEventID() : 0u);
    m_events.emplace_back(e);
    return 0;
  }
  std::vector<unsigned> Ids() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ids;
  }
  std::vector<VVelmoraEvent> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  void Clear() {
    // Declared before the guard, so it is destroyed after the guard has let go of m_lock: whatever
    // runs when the events are dropped may then call SendEvent without a deadlock.
    std::vector<VVelmoraEvent> gone;
    std::lock_guard<std::mutex> g(m_lock);
    m_ids.clear();
    gone.swap(m_events);
  }

 private:
  std::mutex m_lock;
  std::vector<unsigned> m_ids;
  std::vector<VVelmoraEvent> m_events;
};

class FakeMainBrowserHost
    : public CImplements1<IMainBrowserCallback, CVIDTemplate<GID_IMainBrowserCallback>, CVelmoraObject> {
 public:
  FakeMainBrowserHost() : dispatcher(VelmoraNew<RecordingDispatcher>()) {}

  int SetMenu(IVelmoraMobileMenuItemSubmenu*, bool, int) override { return Note("SetMenu"); }
  int UpdateRect(const SRect&, bool) override { return Note("UpdateRect"); }
  // Answers -1 and leaves no entry in Calls(). The overrides here that return a bare 0 are not
  // recorded either.
  int MoveRect(const SRect*, const SPoint*) override { return -1; }
  int StartDynamic() override { return Note("StartDynamic"); }
  int StopDynamic() override { return Note("StopDynamic"); }
  int StartDynamic2() override { return Note("StartDynamic2"); }
  int StopDynamic2() override { return Note("StopDynamic2"); }
  int SetMainTitle(IUString*) override { return Note("SetMainTitle"); }
  int SetSubTitle(IUString*) override { return 0; }
  int UpdateButtons(unsigned) override { return 0; }
  int SetFullscreen(bool) override { return Note("SetFullscreen"); }
  int PostExit() override { return Note("PostExit"); }
  int Minimize() override { return 0; }
  int UpdateCursor() override { return Note("UpdateCursor"); }
  int OptionalCompressMemory() override { return 0; }
  int PrepareVideoScreen(const SRect&) override { return Note("PrepareVideoScreen"); }
  int NotifyPlayback(bool) override { return Note("NotifyPlayback"); }
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> GetMainWindow() override { return nullptr; }
  // Builds the answer from the public member on each call, so a test that clears or replaces
  // `dispatcher` changes what the next caller gets.
  VVelmoraEventReceiver GetEventDispatcher() override {
    return dispatcher ? VVelmoraEventReceiver(dispatcher.get()) : VVelmoraEventReceiver();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }

  Var<RecordingDispatcher> dispatcher;

 private:
  // Returns 0 so that an override can record itself and answer success in one expression.
  int Note(const char* what) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(what);
    return 0;
  }
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

class FakeRendererHost : public CImplements1<IVelmoraVideoAcceleratorRendererHost,
                                             CVIDTemplate<GID_IVelmoraVideoAcceleratorRendererHost>, CVelmoraObject> {
 public:
  int CallRenderer() override { return ++calls, 0; }
  int RequestCallRenderer() override { return 0; }
  // The counter goes up on each call, also for null or for the dispatcher already set, so it tells
  // a repeated call from none.
  int SetDispatcher(IVelmoraEventReceiver* d) override {
    dispatcher = d;
    ++dispatcherChanges;
    return 0;
  }
  int AddRenderer(IVelmoraVideoAcceleratorRenderer*) override { return 0; }
  int RemoveRenderer(IVelmoraVideoAcceleratorRenderer*) override { return 0; }

  int calls = 0;
  int dispatcherChanges = 0;
  VVelmoraEventReceiver dispatcher;
};

}  // namespace velmora::test
