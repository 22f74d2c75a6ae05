/*
 * Gathers drawing requests from renderers into one pending event and, when CallRenderer runs,
 * calls each registered renderer. m_requested links the two halves: RequestCallRenderer sets it
 * and CallRenderer clears it. A dispatcher has to be set before requests have an effect.
 */
#include "Engine/Media/Rendering/VideoAcceleratorRendererHost.h"

#include <algorithm>
#include <utility>

CVideoAcceleratorRendererHost::CVideoAcceleratorRendererHost() {
  // One event object serves all requests; without a factory m_event stays null and requests send
  // nothing.
  VVelmoraMediaEventFactory events(VelmoraCreate);
  if (events) m_event = events->CreateEvent_DelegateRenderer().get();
}

CVideoAcceleratorRendererHost::~CVideoAcceleratorRendererHost() = default;

int CVideoAcceleratorRendererHost::CallRenderer() {
  std::vector<VVelmoraVideoAcceleratorRenderer> renderers;
  {
    CAutoLock lock(m_mutex);
    // Cleared before the renderers run, so a request made while drawing sends a new event.
    m_requested = false;
    // The loop walks a copy, because RemoveRenderer changes m_renderers during it.
    renderers = m_renderers;
  }
  for (auto& r : renderers)
    if (r->CallRenderer() != 0) RemoveRenderer(r);
  return 0;
}

int CVideoAcceleratorRendererHost::RequestCallRenderer() {
  VVelmoraEventReceiver dispatcher;
  VVelmoraEvent event;
  {
    CAutoLock lock(m_mutex);
    if (m_requested || !m_dispatcher || !m_event) return 0;
    // Out only once sent: a request without a dispatcher must not block the next one.
    m_requested = true;
    dispatcher = m_dispatcher;
    event = m_event;
  }
  // The flag is already set here, so a dispatcher that calls straight back into CallRenderer finds
  // it and clears it.
  dispatcher->SendEvent(event);
  return 0;
}

int CVideoAcceleratorRendererHost::SetDispatcher(IVelmoraEventReceiver* dispatcher) {
  CAutoLock lock(m_mutex);
  m_dispatcher = dispatcher;
  return 0;
}

int CVideoAcceleratorRendererHost::AddRenderer(IVelmoraVideoAcceleratorRenderer* renderer) {
  CAutoLock lock(m_mutex);
  if (renderer && std::find(m_renderers.begin(), m_renderers.end(), renderer) == m_renderers.end())
    m_renderers.emplace_back(renderer);
  return 0;
}

int CVideoAcceleratorRendererHost::RemoveRenderer(IVelmoraVideoAcceleratorRenderer* renderer) {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // renderer's destructor runs outside the mutex.
  VVelmoraVideoAcceleratorRenderer removed;
  CAutoLock lock(m_mutex);
  auto it = std::find(m_renderers.begin(), m_renderers.end(), renderer);
  if (it != m_renderers.end()) {
    removed = std::move(*it);
    m_renderers.erase(it);
  }
  return 0;
}
