/*
 * Stores one user name and password per URL in a list guarded by the object's lock, matching URLs
 * by their exact text.
 */
#include "Engine/Networking/Http/HttpClientAuthManager.h"

using namespace velmora;

int CHttpClientAuthManager::Set(IUString* url, IString* user, IString* password) {
  // An empty password is accepted.
  if (!url || !user || !password || url->m_iLength <= 0 || user->m_iLength <= 0) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  const std::u16string key(UView(url));
  SItem* item = nullptr;
  for (SItem& i : m_items)
    if (i.url == key) item = &i;
  if (!item) {
    m_items.push_back(SItem{key, {}, {}});
    // Taken only after push_back, which may move the elements.
    item = &m_items.back();
  }
  item->user.assign(user->m_pText, size_t(user->m_iLength));
  item->password.assign(password->m_pText, size_t(password->m_iLength));
  return kHttpOK;
}

int CHttpClientAuthManager::Clear() {
  CAutoLock lock(m_mutex);
  m_items.clear();
  return kHttpOK;
}

int CHttpClientAuthManager::Count() {
  CAutoLock lock(m_mutex);
  return int(m_items.size());
}
