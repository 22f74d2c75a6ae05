// CVelmoraTV_PlaceholderPage: a page of the application whose own class is not written
// yet. It has its page name, so states, "screen.state" and "currentPageSaved" work, and
// otherwise answers the page base's defaults: it consumes no command, property or event.
#pragma once

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

class CVelmoraTV_PlaceholderPage : public CVelmoraTV_Page {
 public:
  // name: a static literal ("main", "list", ...).
  explicit CVelmoraTV_PlaceholderPage(const char16_t* name) : m_name(name) {}

  int Activate() override { return 0; }
  int Deactivate() override { return 0; }
  int Load(IVelmoraMobileSkin*, IVelmoraMobileStyle*) override { return 0; }
  int OnID(unsigned int, PVelmoraObject, VUString&, bool, bool&, bool&, const char16_t*&) override { return 1; }
  int SetProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 1; }
  const char16_t* GetPageName() override { return m_name; }

 private:
  const char16_t* m_name;
};
