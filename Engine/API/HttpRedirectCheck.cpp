/*
 * Keeps a per-thread stack of scopes linked through m_outer, the top one holding the combined
 * check. Scopes must end in reverse order, since the destructor simply restores m_outer.
 */
#include "Engine/API/HttpRedirectCheck.h"

#include <utility>

namespace velmora {

namespace {
thread_local CHttpRedirectScope* t_scope = nullptr;
}  // namespace

CHttpRedirectScope::CHttpRedirectScope(THttpRedirectCheck check) : m_outer(t_scope) {
  THttpRedirectCheck outer = m_outer ? m_outer->m_check : THttpRedirectCheck();
  if (outer && check) {
    // The outer check runs first; if it refuses, the inner one is not asked.
    m_check = [outer, check](std::u16string_view from, std::u16string_view to) {
      return outer(from, to) && check(from, to);
    };
  } else {
    m_check = check ? std::move(check) : std::move(outer);
  }
  t_scope = this;
}

CHttpRedirectScope::~CHttpRedirectScope() { t_scope = m_outer; }

THttpRedirectCheck CHttpRedirectScope::Current() { return t_scope ? t_scope->m_check : THttpRedirectCheck(); }

}  // namespace velmora
