/*
 * Runs two kinds of background work, preloading a content location and listing its sub-locations,
 * each on its own thread, and reports a finished job with an event. A start puts a job in a slot
 * and wakes the threads; Work then runs one turn, which calls the location without the lock,
 * rereads the job's state to see whether it was stopped, and passes the event to Send. Automatic
 * preloading picks a location of the lowest generation and hands it to StartPreloading. A receiver
 * must be set before a job can run, and Die ties the loader to the garbage collector until its
 * jobs have ended.
 */
#include "Engine/Velmora2Mobile/Locations/VelmoraMobileBrowserThumbLoader.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/IVelmoraServices.h"

namespace {

using VGarbageCollector = Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>>;

constexpr int kFolderType = 4;
// WaitForFinishPreloading looks again after each such sleep, so a wait can overrun: 25 ms ends
// after the third sleep, at about 30 ms.
constexpr int kPollMs = 10;

// The generation a location is preloaded at next, with the skipped level stepped over.
int AdjustedGeneration(IVelmoraContentLocation* location, int skippedLevel, int* level) {
  // Steps one generation on when the current one translates to the skipped level. If generation 1
  // translates to skipped level 2, the result is 2, with the level of generation 2.
  int g = location->GetGeneration();
  *level = location->TranslateGeneration(g);
  if (*level == skippedLevel) {
    if (g != kGenerationDone) ++g;
    *level = location->TranslateGeneration(g);
  }
  return g;
}

}  // namespace

CVelmoraMobileBrowserThumbLoader::CVelmoraMobileBrowserThumbLoader()
    : m_sleep(VelmoraCreate),
      m_generator(VelmoraCreate),
      m_files(VelmoraCreate),
      m_events(VelmoraCreate),
      m_extensions(VelmoraCreate) {
  if (m_generator) m_generator->SetSize(m_thumbSize);
}

CVelmoraMobileBrowserThumbLoader::~CVelmoraMobileBrowserThumbLoader() {
  // The handles are moved out so that the threads are released after the lock is dropped; a worker
  // needs that lock to end its turn, and joining it under the lock would hang.
  VSimpleThread first, second;
  {
    CAutoLock lock(m_mutex);
    m_enabled = false;
    // With this cleared, a worker finishing its last job does not go to the collector on behalf of
    // an object being destroyed.
    m_dying = false;
    // A job still running ends early instead of holding the destruction.
    StopPreloadJob();
    StopSubJob();
    first = std::move(m_thread1);
    second = std::move(m_thread2);
  }
  // No new turn begins; a turn under way is waited for, since the thread objects may
  // outlive this reference and would not be joined by its release.
  for (VSimpleThread* t : {&first, &second}) {
    if (!*t) continue;
    (*t)->SetCallback(nullptr, nullptr);
    (*t)->Wake();
  }
  for (;;) {
    {
      CAutoLock lock(m_mutex);
      // Work raises the count in the same locked step that tests m_enabled, so zero here means
      // that no counted turn is running and none can begin.
      if (m_working == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Releasing a simple thread (its last reference) joins its body.
  first.Release();
  second.Release();
}

int CVelmoraMobileBrowserThumbLoader::SetCallback(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_mutex);
  // A null receiver leaves waiting jobs in their slots, because the workers' turns return before
  // taking them.
  m_receiver = receiver;
  // Jobs queued while there was no receiver can run now.
  if (m_thread1) m_thread1->Wake();
  if (m_thread2) m_thread2->Wake();
  return 0;
}

int CVelmoraMobileBrowserThumbLoader::SetEventSign(IVelmoraObject* sign, int index) {
  // Index 0 signs the preload events and 1 the sub-location events, matching the worker indexes
  // passed to Send.
  if (index < 0 || index > 1) return -1;
  CAutoLock lock(m_mutex);
  m_signs[index] = sign;
  return 0;
}

int CVelmoraMobileBrowserThumbLoader::SetBrowser(IVelmoraMobileBrowser* browser) {
  CAutoLock lock(m_mutex);
  // The browser takes precedence over the list in StartAutoPreloading; the pages come after both.
  m_browser = browser;
  return 0;
}

int CVelmoraMobileBrowserThumbLoader::SetList(ISmartArray* locations) {
  CAutoLock lock(m_mutex);
  m_list = locations;
  return 0;
}

int CVelmoraMobileBrowserThumbLoader::SetPages(IVelmoraMobilePages* pages) {
  CAutoLock lock(m_mutex);
  m_pages = pages;
  return 0;
}

int CVelmoraMobileBrowserThumbLoader::SetThumbSize(SSize size) {
  CAutoLock lock(m_mutex);
  m_thumbSize = size;
  if (m_generator) m_generator->SetSize(size);
  return 0;
}

SSize CVelmoraMobileBrowserThumbLoader::GetThumbSize() {
  CAutoLock lock(m_mutex);
  return m_thumbSize;
}

VVelmoraThumbGenerator CVelmoraMobileBrowserThumbLoader::GetGenerator() {
  CAutoLock lock(m_mutex);
  return m_generator;
}

VVelmoraThumbEncoder CVelmoraMobileBrowserThumbLoader::GetEncoder() {
  VVelmoraThumbGenerator generator = GetGenerator();
  return generator ? generator->GetEncoder() : VVelmoraThumbEncoder();
}

int CVelmoraMobileBrowserThumbLoader::SetContentLocationHelper(IVelmoraContentLocationHelper* helper) {
  CAutoLock lock(m_mutex);
  // Without a helper RunSubLocations does not query the location and reports an empty list. A
  // running call keeps the helper it began with.
  m_helper = helper;
  return 0;
}

// ---- jobs ----

void CVelmoraMobileBrowserThumbLoader::StopPreloadJob() {
  if (m_preload.state == kStatePreload || m_preload.state == kStatePreloadPages) {
    // Only a location the worker is inside has anything to cancel.
    if (m_preloadBusy && m_preload.location) m_preload.location->CancelPreload(m_helper.get());
    // RunPreload compares the state after the location returns, and idle matches neither event.
    // The slot itself stays filled until then, which keeps HasJobs true while the call runs.
    m_preload.state = kStateIdle;
  }
  m_preloadQueued = SPreloadJob();
  // A job the worker has not begun is simply dropped.
  if (!m_preloadBusy) m_preload = SPreloadJob();
}

void CVelmoraMobileBrowserThumbLoader::StopSubJob() {
  if (m_sub.state == kStateSubLocations) {
    if (m_subBusy && m_sub.location) m_sub.location->CancelGetSubLocations();
    m_sub.state = kStateIdle;
  }
  m_subQueued = SSubJob();
  if (!m_subBusy) m_sub = SSubJob();
}

bool CVelmoraMobileBrowserThumbLoader::HasJobs() {
  // A stopped job still counts until its worker clears the slot, so the loader is not unregistered
  // while a location call is running.
  return m_preload.location || m_preloadQueued.location || m_sub.location || m_subQueued.location;
}

int CVelmoraMobileBrowserThumbLoader::StartPreloading(IVelmoraContentLocation* location, int kind, bool forPages) {
  CAutoLock lock(m_mutex);
  // The old job is stopped even when the new one is refused below. Starting A, B and C while the
  // worker is inside A cancels A, drops B unrun and leaves C queued.
  StopPreloadJob();
  if (!location || (location->GetCAPS() & kLocationCapsPreload) == 0 || !m_generator || !m_files) {
    // The stop may have emptied the slots, and then no worker turn would do this, so the collector
    // has to be told here.
    LeaveGarbageCollectorWhenIdle();
    return -1;
  }
  SPreloadJob job;
  job.location = location;
  job.kind = kind;
  job.state = forPages ? kStatePreloadPages : kStatePreload;
  // The worker takes the queued job once the stopped one has returned.
  (m_preloadBusy ? m_preloadQueued : m_preload) = std::move(job);
  WakeThreads();
  return 0;
}

int CVelmoraMobileBrowserThumbLoader::StartGetSublocations(IVelmoraContentLocation* location, ISmartHash* filter,
                                                           bool useCache) {
  CAutoLock lock(m_mutex);
  StopSubJob();
  // No capability bit is needed here, and a null filter is accepted: IsListed then passes folders,
  // locations with the service bit and those without a URL.
  if (!location || !m_generator || !m_files) {
    LeaveGarbageCollectorWhenIdle();
    return -1;
  }
  SSubJob job;
  job.location = location;
  job.filter = filter;
  job.useCache = useCache;
  job.state = kStateSubLocations;
  (m_subBusy ? m_subQueued : m_sub) = std::move(job);
  WakeThreads();
  return 0;
}

int CVelmoraMobileBrowserThumbLoader::StopPreloading() {
  CAutoLock lock(m_mutex);
  // This returns without waiting: IsPreloading stays true for a stopped job that is running until
  // its worker is back from the location.
  StopPreloadJob();
  StopSubJob();
  LeaveGarbageCollectorWhenIdle();
  return 0;
}

bool CVelmoraMobileBrowserThumbLoader::IsPreloading(bool preloads, bool subLocations) {
  CAutoLock lock(m_mutex);
  return (preloads && (m_preload.location || m_preloadQueued.location)) ||
         (subLocations && (m_sub.location || m_subQueued.location));
}

int CVelmoraMobileBrowserThumbLoader::WaitForFinishPreloading(int ms, bool preloads, bool subLocations) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!IsPreloading(preloads, subLocations)) return 0;
    if (m_sleep)
      m_sleep->Sleep(kPollMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    // A negative ms waits without limit, and a job held back for want of a receiver counts as
    // unfinished.
    if (ms >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms))
      return IsPreloading(preloads, subLocations) ? kThumbLoaderWaitTimeout : 0;
  }
}

VSmartArray CVelmoraMobileBrowserThumbLoader::GetCurrentSubLocations() {
  CAutoLock lock(m_mutex);
  // Moving the array out makes BuildItems begin a new one, so rows taken here are missing from the
  // final event: 10 rows taken out of 30 leave 20 for it.
  return std::move(m_current);
}

// ---- threads ----

void CVelmoraMobileBrowserThumbLoader::WakeThreads() {
  VSimpleThread* slots[2] = {&m_thread1, &m_thread2};
  const char* names[2] = {"ThumbLoader1", "ThumbLoader2"};
  for (int i = 0; i < 2; ++i) {
    if (*slots[i]) continue;
    VSimpleThread thread(VelmoraCreate);
    if (!thread) continue;
    // Best effort: the platform may refuse the priority.
    thread->SetPriority(m_highPriority ? kPriorityHigh : kPriorityNormal);
    *slots[i] = thread;
    // The job is in its slot before this point and the lock is held, so a turn that starts at once
    // waits and then finds it.
    thread->SetCallback(&m_workers[i], names[i]);
  }
  if (m_thread1) m_thread1->Wake();
  if (m_thread2) m_thread2->Wake();
}

void CVelmoraMobileBrowserThumbLoader::ApplyPriority() {
  const unsigned int priority = m_highPriority ? kPriorityHigh : kPriorityNormal;
  if (m_thread1) m_thread1->SetPriority(priority);
  if (m_thread2) m_thread2->SetPriority(priority);
}

int CVelmoraMobileBrowserThumbLoader::SetHighPriority(bool high) {
  CAutoLock lock(m_mutex);
  if (high == m_highPriority) return 0;
  m_highPriority = high;
  ApplyPriority();
  return 0;
}

unsigned int CVelmoraMobileBrowserThumbLoader::GetWorkerPriority() {
  CAutoLock lock(m_mutex);
  return m_thread1 ? unsigned(m_thread1->GetPriority()) : 0;
}

int CVelmoraMobileBrowserThumbLoader::WorkerCount() {
  CAutoLock lock(m_mutex);
  return (m_thread1 ? 1 : 0) + (m_thread2 ? 1 : 0);
}

int CVelmoraMobileBrowserThumbLoader::Work(int index, ESimpleThreadMsg msg) {
  if (msg == eSimpleThreadStart) return eSimpleThreadAgain;
  if (msg != eSimpleThreadTick) return eSimpleThreadWaitWake;
  VVelmoraEvent event;
  int result = eSimpleThreadWaitWake;
  {
    CAutoLock lock(m_mutex);
    if (!m_enabled) return eSimpleThreadWaitWake;
    ++m_working;
    result = index == 0 ? RunPreload(&event) : RunSubLocations(&event);
  }
  // Sending happens without the lock but before the count drops, so the destructor also waits for
  // the receiver to return.
  if (event) Send(std::move(event), index);
  CAutoLock lock(m_mutex);
  --m_working;
  return result;
}

int CVelmoraMobileBrowserThumbLoader::RunPreload(VVelmoraEvent* event) {
  if (!m_enabled || !m_receiver) return eSimpleThreadWaitWake;
  if (!m_preload.location) {
    if (!m_preloadQueued.location) return eSimpleThreadWaitWake;
    m_preload = std::move(m_preloadQueued);
    m_preloadQueued = SPreloadJob();
  }
  VVelmoraContentLocation location = m_preload.location;
  bool done = false;
  if (m_preload.state == kStatePreload || m_preload.state == kStatePreloadPages) {
    const int kind = m_preload.kind;
    VVelmoraContentLocationHelper helper = m_helper;
    // While this is set, a start queues its job instead of overwriting the slot, and a stop
    // cancels the location.
    m_preloadBusy = true;
    {
      CAutoUnlockAll unlocked(m_mutex);
      location->Preload(kind, &done, helper.get());
    }
    m_preloadBusy = false;
  }
  if (m_events) {
    // The state is read again because a stop may have come during the call. For a plain preload,
    // done set to true picks LocationLoadedNC, and false picks LocationLoaded.
    if (m_preload.state == kStatePreload) {
      *event = done ? VVelmoraEvent(m_events->CreateEvent_LocationLoadedNC(location.get()).get())
                    : VVelmoraEvent(m_events->CreateEvent_LocationLoaded(location.get()).get());
    } else if (m_preload.state == kStatePreloadPages) {
      *event = VVelmoraEvent(m_events->CreateEvent_LocationLoadedPages(m_pages.get()).get());
    }
  }
  // The slot must be cleared before the idle check, which reads it through HasJobs.
  m_preload = SPreloadJob();
  LeaveGarbageCollectorWhenIdle();
  return m_preloadQueued.location ? eSimpleThreadAgain : eSimpleThreadWaitWake;
}

int CVelmoraMobileBrowserThumbLoader::RunSubLocations(VVelmoraEvent* event) {
  if (!m_enabled || !m_receiver) return eSimpleThreadWaitWake;
  if (!m_sub.location) {
    if (!m_subQueued.location) return eSimpleThreadWaitWake;
    m_sub = std::move(m_subQueued);
    m_subQueued = SSubJob();
  }
  if (m_sub.state == kStateSubLocations) {
    VVelmoraContentLocation location = m_sub.location;
    VVelmoraContentLocationHelper helper = m_helper;
    const bool useCache = m_sub.useCache;
    // This stays set through BuildItems too, because the listing also lets go of the lock for each
    // row.
    m_subBusy = true;
    VVelmoraEnumerator locations;
    {
      CAutoUnlockAll unlocked(m_mutex);
      if (helper) locations = location->GetSubLocations(UStr(u"*.*"), useCache, helper.get());
    }
    if (m_sub.state == kStateSubLocations) {
      m_current = nullptr;
      if (locations) BuildItems(locations.get());
      if (m_sub.state == kStateSubLocations && m_events) {
        VSmartArray items = std::move(m_current);
        // A job that listed nothing, or whose rows were all taken by GetCurrentSubLocations, still
        // reports an array, an empty one.
        if (!items) items = VSmartArray(VelmoraCreate);
        *event = VVelmoraEvent(m_events->CreateEvent_GetSublocationsLoaded(items.get()).get());
      }
    }
    m_subBusy = false;
  }
  // A stopped job's items are dropped with it.
  if (m_sub.state != kStateSubLocations) m_current = nullptr;
  m_sub = SSubJob();
  LeaveGarbageCollectorWhenIdle();
  return m_subQueued.location ? eSimpleThreadAgain : eSimpleThreadWaitWake;
}

void CVelmoraMobileBrowserThumbLoader::BuildItems(IVelmoraEnumerator* locations) {
  while (m_sub.state == kStateSubLocations) {
    VVelmoraMobileBrowserItem item;
    VUString url;
    int type = 0;
    int caps = 0;
    {
      // Names, captions and URLs may take the location's own lock.
      CAutoUnlockAll unlocked(m_mutex);
      // Leaving the block by return or continue takes the lock again through the destructor of
      // unlocked, so the loop test and the caller run locked.
      if (!locations->Next()) return;
      VVelmoraContentLocation location = VVelmoraContentLocation::Query(locations->GetCurrent());
      if (!location) continue;
      item = VVelmoraMobileBrowserItem(VelmoraCreate);
      if (!item) continue;
      item->SetLocation(location.get());
      item->SetMainText(location->GetLocationName().get());
      VUString caption = location->GetLocationCaption();
      item->SetText1(caption.get());
      item->SetText2(caption.get());
      url = location->GetFullURL();
      type = location->GetLocationType();
      caps = location->GetCAPS();
    }
    // A stop that came while the lock was down must keep this row out of the list.
    if (m_sub.state != kStateSubLocations) return;
    if (!IsListed(url.get(), type, caps)) continue;
    if (!m_current) m_current = VSmartArray(VelmoraCreate);
    if (m_current) m_current->Add(item.Object());
  }
}

bool CVelmoraMobileBrowserThumbLoader::IsListed(IUString* url, int type, int caps) {
  if (!url || UView(url).empty()) return true;
  if (type == kFolderType || (caps & kLocationCapsService) != 0) return true;
  // Without a filter no file is listed.
  if (!m_sub.filter || !m_extensions) return false;
  VUString extension = m_extensions->GetExtension(url);
  if (!extension) return false;
  const std::u16string_view text = UView(extension.get());
  // The lookup uses the lower-case form, so MP3 is sought as mp3 and the filter's keys must be in
  // lower case.
  VUString lower = CStringOperator::UToLowerBuffer(text.data(), int(text.size()));
  return lower && m_sub.filter->HasKey(lower.Object()) != 0;
}

void CVelmoraMobileBrowserThumbLoader::Send(VVelmoraEvent event, int index) {
  VVelmoraEventReceiver receiver;
  VVelmoraObject sign;
  {
    CAutoLock lock(m_mutex);
    receiver = m_receiver;
    sign = m_signs[index];
  }
  if (!receiver || !event) return;
  VVelmoraEvent signed_ = event->ChangeSign(sign.get());
  if (signed_) receiver->SendEvent(signed_.get());
}

// ---- auto preloading ----

int CVelmoraMobileBrowserThumbLoader::StartAutoPreloadingItem(IVelmoraContentLocation* location, int maxLevel,
                                                              int skippedLevel) {
  {
    CAutoLock lock(m_mutex);
    if (!m_browser && !m_list) return kThumbLoaderNothingToDo;
  }
  if (!location) return kThumbLoaderNothingToDo;
  int g = location->GetGeneration();
  int level = location->TranslateGeneration(g);
  if (level == skippedLevel) {
    // The level of the step after next is always taken as "nothing left" here.
    if (g != kGenerationDone) ++g;
    level = location->TranslateGeneration(eGenerationNothing);
  }
  // The generation also serves as the job's kind. Level 2 passes with maxLevel 2 or 3 but not with
  // 1, and a finished location is refused at any level.
  if (level <= maxLevel && g != kGenerationDone) return StartPreloading(location, g, false);
  return kThumbLoaderNothingToDo;
}

int CVelmoraMobileBrowserThumbLoader::StartAutoPreloading(int maxLevel, int skippedLevel) {
  VVelmoraMobileBrowser browser;
  VSmartArray list(nullptr);
  {
    CAutoLock lock(m_mutex);
    browser = m_browser;
    list = m_list;
  }
  // The candidates, in list order (the browser is asked without the loader lock).
  std::vector<VVelmoraContentLocation> candidates;
  if (browser) {
    VSmartTArray<VVelmoraMobileBrowserItem> items = browser->GetState();
    const int n = items ? items->Count() : 0;
    for (int i = 0; i < n; ++i) {
      VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
      // An empty entry is kept so that indexes still match the browser's current position.
      candidates.push_back(item ? item->GetLocation() : VVelmoraContentLocation());
    }
  } else if (list) {
    const int n = list->Count();
    for (int i = 0; i < n; ++i) candidates.push_back(VVelmoraContentLocation::Query(list->GetIndexed(i).get()));
  } else {
    return StartPagesPreloading();
  }

  // With no preloadable candidate these values stay as they are, the second loop finds nothing and
  // the pages get their turn.
  int minG = INT_MAX;
  int minLevel = eGenerationNothing;
  for (const VVelmoraContentLocation& c : candidates) {
    if (!c || (c->GetCAPS() & kLocationCapsPreload) == 0) continue;
    int level = 0;
    const int g = AdjustedGeneration(c.get(), skippedLevel, &level);
    minG = std::min(minG, g);
    minLevel = std::min(minLevel, level);
  }
  if (maxLevel >= minLevel && !candidates.empty()) {
    const int n = int(candidates.size());
    int position = browser ? browser->GetCurrentPosition() : 0;
    if (position < 0 || position >= n) position = 0;
    for (int i = 0; i < n; ++i) {
      // The search wraps round from the current position: with n at 5 and position 3 the order is
      // 3, 4, 0, 1, 2.
      const VVelmoraContentLocation& c = candidates[size_t((position + i) % n)];
      if (!c || (c->GetCAPS() & kLocationCapsPreload) == 0) continue;
      int level = 0;
      if (AdjustedGeneration(c.get(), skippedLevel, &level) == minG) return StartPreloading(c.get(), minG, false);
    }
  }
  return StartPagesPreloading();
}

int CVelmoraMobileBrowserThumbLoader::StartPagesPreloading() {
  VVelmoraMobilePages pages;
  {
    CAutoLock lock(m_mutex);
    pages = m_pages;
  }
  if (!pages) return kThumbLoaderNothingToDo;
  const int n = pages->GetStateCount();
  std::vector<VVelmoraContentLocation> tabs;
  int minG = INT_MAX;
  for (int i = 0; i < n; ++i) {
    VVelmoraContentLocation location = pages->GetTabLocation(i);
    // Tabs at generations 3, 1 and 1 give 1, and the search below takes the first of those two
    // that has the preload bit.
    if (location) minG = std::min(minG, location->GetGeneration());
    tabs.push_back(std::move(location));
  }
  if (minG == kGenerationDone) return kThumbLoaderNothingToDo;
  for (const VVelmoraContentLocation& location : tabs) {
    if (location && location->GetGeneration() == minG && (location->GetCAPS() & kLocationCapsPreload) != 0)
      return StartPreloading(location.get(), minG, true);
  }
  return kThumbLoaderNothingToDo;
}

// ---- end of life ----

int CVelmoraMobileBrowserThumbLoader::Die() {
  CAutoLock lock(m_mutex);
  VGarbageCollector collector(VelmoraCreate);
  if (!collector) return 0;
  m_dying = true;
  IVelmoraObject* self = QueryInterfaceID(GID_IVelmoraObject);
  collector->RegisterObject(self);
  // With no job there is no later turn to unregister the loader, so the registration is undone at
  // once.
  if (!HasJobs()) {
    collector->UnregisterObject(self);
    m_dying = false;
  }
  return 0;
}

void CVelmoraMobileBrowserThumbLoader::LeaveGarbageCollectorWhenIdle() {
  // The collector lets go of the loader once its last job has ended.
  if (!m_dying || HasJobs()) return;
  // Cleared first, so a later call does not unregister the loader again.
  m_dying = false;
  VGarbageCollector collector(VelmoraCreate);
  if (collector) collector->UnregisterObject(QueryInterfaceID(GID_IVelmoraObject));
}

bool CVelmoraMobileBrowserThumbLoader::IsDying() {
  CAutoLock lock(m_mutex);
  return m_dying;
}
