/*
 * Sends HTTP queries in the background: each query becomes a reference-counted item that a
 * scheduler's worker thread runs. An item passes through Send, OnSmartUpdate, Started, the
 * client's transfer, the callback and Finished. The tables m_pending and m_dropped own the items,
 * while m_waiting holds bare pointers into m_pending to give the queue's order. Cancel and
 * ClearQueue take items out of the tables under the manager's lock and cancel them after releasing
 * it, because a callback running under an item's lock may call the manager.
 */
#include "Engine/Networking/Http/HttpClientAsyncManager.h"

#include <algorithm>

#include "Engine/Networking/Http/HttpClient.h"

using namespace velmora;

namespace {
const char kThreadsName[] = "Http client async sender";
constexpr int64_t kNoPeriod = -1;
}  // namespace

CHttpClientAsyncItem::CHttpClientAsyncItem(IHttpClientQuery* query, IHttpClientCallback* callback,
                                           CHttpClientAsyncManager* manager, CHttpClient* client)
    : m_query(query),
      m_manager(static_cast<IEmptyInterface*>(manager)),
      m_owner(manager),
      m_callback(callback),
      m_client(client) {}

void CHttpClientAsyncItem::Cancel() {
  CAutoLock lock(m_mutex);  // waits for a callback in progress
  m_cancelled = true;
}

bool CHttpClientAsyncItem::IsCancel() {
  CAutoLock lock(m_mutex);
  return m_cancelled;
}

int CHttpClientAsyncItem::OnSmartUpdate() {
  // Keeps the item alive to the end of the job, since Finished or a concurrent Cancel can remove
  // the table's reference meanwhile.
  VHttpClientAsyncItem self(this);
  const bool dropped = m_owner->Started(this);
  // Cancel and ClearQueue take an item out of the tables before they set its flag, so there is
  // nothing left here for Finished to do.
  if (IsCancel()) return 0;
  if (dropped) {
    m_query->SetXResult(kHttpCancelled);
    m_query->SetError(UStr(u"Cancelled"));
  } else {
    m_client->SendUnlessCancelled(m_query, [this] { return IsCancel(); });
  }
  {
    CAutoLock lock(m_mutex);
    // The flag is tested under the lock that also covers the callback: Cancel either comes first
    // and the callback is skipped, or it waits until the callback has returned.
    if (!m_cancelled && m_callback) m_callback->OnHttpClientCallback(m_query);
  }
  // The entry stays in its table during the callback, so sending the same query again from there
  // gives kHttpBadArgument unless it is cancelled first.
  m_owner->Finished(this);
  return 0;
}

CHttpClientAsyncManager::CHttpClientAsyncManager(CHttpClient* client) : m_client(client) {}

int CHttpClientAsyncManager::Send(IHttpClientQuery* query, IHttpClientCallback* callback) {
  if (!query) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  if (m_pending.count(query) || m_dropped.count(query)) return kHttpBadArgument;
  if (!m_scheduler) {
    m_scheduler.Create();
    if (!m_scheduler) return kHttpFailed;
    m_scheduler->SetThreadsName(kThreadsName);
    m_scheduler->Start(kNoPeriod, m_threads, 0);  // the limit is kept here, where drops are seen
  }
  VHttpClientAsyncItem item(VelmoraNew<CHttpClientAsyncItem>(query, callback, this, m_client));
  if (!item) return kHttpFailed;
  // With a limit of 2, A running and B waiting, a new C drops B and leaves A and C pending. With A
  // and B both running nothing can be dropped, so C is accepted as a third. A limit of 0 or less
  // means no limit.
  if (m_limit > 0 && int(m_pending.size()) >= m_limit && !m_waiting.empty()) {
    CHttpClientAsyncItem* oldest = m_waiting.front();
    m_waiting.pop_front();
    auto it = m_pending.find(oldest->Query());
    oldest->m_dropped = true;
    // The reference is copied before the pending entry goes, as oldest is a bare pointer. The item
    // stays scheduled, so its job still makes the callback.
    m_dropped[it->first] = it->second;
    m_pending.erase(it);
  }
  m_pending[query] = item;
  m_waiting.push_back(item.get());
  m_scheduler->AddUpdateOnce(item);
  return 0;
}

bool CHttpClientAsyncManager::Started(CHttpClientAsyncItem* item) {
  CAutoLock lock(m_mutex);
  auto it = std::find(m_waiting.begin(), m_waiting.end(), item);
  if (it != m_waiting.end()) m_waiting.erase(it);
  // Once out of m_waiting the item can no longer be dropped by Send, so this answer is final.
  return item->m_dropped;
}

void CHttpClientAsyncManager::Finished(CHttpClientAsyncItem* item) {
  VHttpClientAsyncItem released;  // dropped after the lock
  CAutoLock lock(m_mutex);
  for (TItems* table : {&m_pending, &m_dropped}) {
    auto it = table->find(item->Query());
    // After a Cancel the same query may have been sent again under a new item; comparing pointers
    // keeps the old job from removing the new entry.
    if (it != table->end() && it->second.get() == item) {
      released = it->second;
      table->erase(it);
    }
  }
}

void CHttpClientAsyncManager::TakeLocked(IHttpClientQuery* query, std::vector<VHttpClientAsyncItem>* out) {
  for (TItems* table : {&m_pending, &m_dropped}) {
    auto it = table->find(query);
    if (it == table->end()) continue;
    CHttpClientAsyncItem* item = it->second.get();
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), item), m_waiting.end());
    if (m_scheduler) m_scheduler->Del(item);
    out->push_back(it->second);
    table->erase(it);
  }
}

int CHttpClientAsyncManager::Cancel(IHttpClientQuery* query) {
  if (!query) return 0;
  std::vector<VHttpClientAsyncItem> taken;
  {
    CAutoLock lock(m_mutex);
    if (m_scheduler) TakeLocked(query, &taken);
  }
  // A transfer already under way ends now rather than at its time-out.
  for (VHttpClientAsyncItem& item : taken) {
    // Waits for a running callback, which may itself need the manager's lock, so that lock must be
    // free by now.
    item->Cancel();
    m_client->Abort(item->Query());
  }
  // A query not queued may be being sent by a thread's Send: it ends as well.
  if (taken.empty()) m_client->Abort(query);
  return 0;
}

int CHttpClientAsyncManager::ClearQueue() {
  std::vector<VHttpClientAsyncItem> taken;
  {
    CAutoLock lock(m_mutex);
    if (m_scheduler) m_scheduler->Clean();
    for (TItems* table : {&m_pending, &m_dropped}) {
      for (auto& entry : *table) taken.push_back(entry.second);
      table->clear();
    }
    m_waiting.clear();
  }
  // A transfer already under way ends now rather than at its time-out.
  for (VHttpClientAsyncItem& item : taken) {
    item->Cancel();
    m_client->Abort(item->Query());
  }
  return 0;
}

int CHttpClientAsyncManager::SetQueueParams(int threads, int limit) {
  Var<IVelmoraSmartUpdater, CVIDTemplate<GID_IVelmoraSmartUpdater>> scheduler;
  {
    CAutoLock lock(m_mutex);
    if (threads == m_threads && limit == m_limit) return 0;
    // Stored even without a scheduler, as the first Send starts it with m_threads. A lowered limit
    // acts at the next Send, which drops at most one item.
    m_threads = threads;
    m_limit = limit;
    scheduler = m_scheduler;
  }
  // Restarting joins the workers, whose jobs may need the manager's lock: not held here.
  if (scheduler) scheduler->Start(kNoPeriod, threads, 0);
  return 0;
}

void CHttpClientAsyncManager::Shutdown() {
  ClearQueue();
  Var<IVelmoraSmartUpdater, CVIDTemplate<GID_IVelmoraSmartUpdater>> scheduler;
  {
    CAutoLock lock(m_mutex);
    scheduler = m_scheduler;
  }
  if (scheduler) {
    scheduler->Clean();
    // Called without the manager's lock, which a job in progress needs in Started and Finished
    // before it can end.
    scheduler->Stop();
  }
}

int CHttpClientAsyncManager::PendingCount() {
  CAutoLock lock(m_mutex);
  // Dropped queries count until their callback has returned.
  return int(m_pending.size() + m_dropped.size());
}
