// Focusable test glyphs: a hollow glyph with the focus mix-in that logs its focus changes
// ("A+" gained moved, "A+0" gained not moved, "A-" lost), can refuse the focus, and can
// take left and right keys itself (as a slider does); and a hollow focus manager.
#pragma once

#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/Skin/MobileFocus.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"

namespace velmora::test {

typedef std::vector<std::string> FocusLog;

class TestFocusable : public CExtendsAbstract1<CControlHollow, CMobileFocus> {
 public:
  TestFocusable(const char16_t* name, FocusLog* log) : m_log(log) { ForcePropertyName(UStr(name)); }
  int SetFocus(bool moved) override {
    Note(moved ? "+" : "+0");
    return CMobileFocus::SetFocus(moved);
  }
  int KillFocus() override {
    Note("-");
    return CMobileFocus::KillFocus();
  }
  int IsAcceptsFocus() override { return accepts ? 1 : 0; }
  int OnAction(SPoint, SInterAction a) override {
    if (takesSideKeys && (a.kind == 7 || a.kind == 8) && (a.button & (0x08 | 0x10))) {
      Note("key");
      return 0x7F00;
    }
    return 0;
  }
  void Place(SRect r) { SetPosition(r, false); }
  void Note(const char* what) {
    VUString n = GetPropertyName();
    m_log->push_back(std::string(1, char(n ? n->m_pText[0] : '?')) + what);
  }

  bool accepts = true;
  bool takesSideKeys = false;

 private:
  FocusLog* m_log;
};

class TestManager : public CExtendsAbstract1<CControlHollow, CMobileFocusManager> {
 public:
  TestManager() = default;
};

}  // namespace velmora::test
