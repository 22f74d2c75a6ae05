// CHttpClientAsyncManager: the HTTP client's queue of asynchronous queries. Send wraps a
// query in a CHttpClientAsyncItem, enters it in the pending table (one entry per query)
// and queues it once on a smart updater (threads named "Http client async sender",
// created on first use). A worker sends the query through the client and calls the
// caller back, unless the query was cancelled meanwhile; the item then leaves the table.
//
// Queue limit: when a new query would make more than `limit` queries pending, the oldest
// waiting (not yet running) one is dropped: it is never sent, leaves the table and is
// called back on a worker with the result -6 and the error "Cancelled".
//
// Cancel guarantee: Cancel and ClearQueue also abort a query being sent (the client
// closes its connection at once). A worker asks the item's cancelled flag only once the client has
// entered the query as running, so the client's Abort after Cancel reaches every query
// that is or will be sent. Cancel and ClearQueue return only when no callback of the
// cancelled queries runs or can still run (a callback in progress is waited for; a callback may
// itself call the client, cancelling its own query included). Cancel of a query that is not
// queued aborts it all the same, so a query another thread sends with Send ends at once.
//
// Locking: the manager's lock guards the table and the scheduler and is never held while
// an item's lock is taken or a callback runs; an item's lock guards its cancelled flag and
// is held around its callback.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraSmartUpdater.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpClientAsyncManager;
class CHttpClient;

class CHttpClientAsyncItem : public CImplements1<IVelmoraSmartUpdaterCallback, CVIDTemplate<GID_IVelmoraSmartUpdaterCallback>,
                                                 CVelmoraObject> {
 public:
  CHttpClientAsyncItem(IHttpClientQuery* query, IHttpClientCallback* callback, CHttpClientAsyncManager* manager,
                       CHttpClient* client);

  int OnSmartUpdate() override;
  // Sets the flag; waits for a callback in progress.
  void Cancel();
  bool IsCancel();

  IHttpClientQuery* Query() const { return m_query.get(); }

 private:
  VHttpClientQuery m_query;
  Var<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>> m_manager;  // keeps the manager alive
  CHttpClientAsyncManager* m_owner;
  IHttpClientCallback* m_callback;
  CHttpClient* m_client;
  bool m_cancelled = false;  // guarded by the item's lock
  friend class CHttpClientAsyncManager;
  bool m_dropped = false;  // guarded by the manager's lock: its job only calls back with -6
};
typedef Var<CHttpClientAsyncItem, CVIDTemplate<GID_IVelmoraSmartUpdaterCallback>> VHttpClientAsyncItem;

class CHttpClientAsyncManager
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  explicit CHttpClientAsyncManager(CHttpClient* client);

  int Send(IHttpClientQuery* query, IHttpClientCallback* callback);
  int SetQueueParams(int threads, int limit);
  int ClearQueue();
  int Cancel(IHttpClientQuery* query);
  // ClearQueue, then stops the workers (joining them); the client calls it before it goes.
  void Shutdown();

  // Called by an item when its job starts: true when the queue limit dropped it.
  bool Started(CHttpClientAsyncItem* item);
  // Called by an item when its job ends: it leaves the table.
  void Finished(CHttpClientAsyncItem* item);

  int PendingCount();

 private:
  Var<IVelmoraSmartUpdater, CVIDTemplate<GID_IVelmoraSmartUpdater>> m_scheduler;
  typedef std::map<IHttpClientQuery*, VHttpClientAsyncItem> TItems;
  // Removes the query's items from both tables and the scheduler into out.
  void TakeLocked(IHttpClientQuery* query, std::vector<VHttpClientAsyncItem>* out);

  TItems m_pending;
  TItems m_dropped;  // dropped by the limit, their -6 callback still to come
  std::deque<CHttpClientAsyncItem*> m_waiting;  // pending and not started, oldest first
  CHttpClient* m_client;
  int m_threads = 1;
  int m_limit = -1;
};
