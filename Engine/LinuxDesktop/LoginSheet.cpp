/*
 * Shows a modal login sheet with two text fields and three buttons, and hands back what was typed.
 * ShowLoginDialog builds a CSheet and runs it: the modal loop passes events to Handle, which edits
 * the fields or returns an answer, and calls Paint to redraw from the same state. Only OK and
 * Register copy the text to the caller; the local password string is overwritten on both ways out.
 * An observer, if set, gets a description of each painted sheet.
 */
#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/LoginSheet.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "Engine/LinuxDesktop/ModalSheet.h"

namespace {

// Guards g_observer, which SetViewObserver writes and Paint reads.
std::mutex g_observerLock;
std::function<void(const SLoginSheetView&)> g_observer;

std::string Utf8(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string(); }

// Decodes UTF-8 to UTF-16. The bytes E2 80 A2 give 0x2000 | 0 | 0x22 = U+2022.
VUString FromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = s[i];
    // The default for a byte that starts no sequence, or whose sequence runs past the end: one
    // replacement character, and decoding goes on at the next byte.
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 6 && i + 1 < s.size()) {
      c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F), n = 2;
    } else if ((b >> 4) == 14 && i + 2 < s.size()) {
      c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), n = 3;
    } else if ((b >> 3) == 30 && i + 3 < s.size()) {
      c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F), n = 4;
    }
    i += n;
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D and
    // DE00.
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return UStr(out.data(), int(out.size()));
}

// Removes the last UTF-8 character.
void PopCharacter(std::string& s) {
  while (!s.empty()) {
    const unsigned char b = s.back();
    s.pop_back();
    // Continuation bytes look like 10xxxxxx; the loop takes them off and stops once the lead byte
    // is gone too. An empty string stays as it is.
    if ((b & 0xC0) != 0x80) break;
  }
}

// Counts the bytes that are not continuation bytes, which is one for each character.
size_t Characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

void Wipe(std::string& s) {
  // The volatile pointer keeps the compiler from dropping writes to memory that is not read again.
  // They come before clear, which sets the size to 0.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

using SBox = CModalSheet::SBox;

constexpr int W = CVelmoraTVDialogFactory::kWidth;
constexpr int H = CVelmoraTVDialogFactory::kHeight;
// Boxes are x, y, width, height in sheet pixels. Paint draws them and Handle tests clicks against
// them, so moving one here moves both.
constexpr SBox kLoginField{150, 70, 270, 28};
constexpr SBox kPasswordField{150, 112, 270, 28};
constexpr SBox kRegisterButton{20, 190, 120, 32};
constexpr SBox kCancelButton{200, 190, 100, 32};
constexpr SBox kOkButton{320, 190, 100, 32};
// The body's first line; two lines fit above the fields.
constexpr int kBodyTop = 20;
// The text's distance from a field's frame, and the size of every text.
constexpr int kFieldMargin = 6;
constexpr int kFontSize = 14;
constexpr uint32_t kGround = 0xFFF2F2F2u, kFieldFrame = 0xFF9A9A9Au, kFocusFrame = 0xFF3A78C8u,
                   kFieldFace = 0xFFFFFFFFu, kInk = 0xFF202020u, kSelection = 0xFF3A78C8u, kSelectedInk = 0xFFFFFFFFu;

enum EAnswer { eAnswerCancel = 0, eAnswerOK = 1, eAnswerRegister = 2 };

// Keeps the caption and label pointers as given, so the caller's strings must outlive the sheet.
// The login is copied at construction and may change afterwards.
class CSheet {
 public:
  CSheet(IUString* body, IUString* registerCaption, IUString* loginLabel, IUString* passwordLabel, IUString* login)
      : m_body(body), m_register(registerCaption), m_loginLabel(loginLabel), m_passwordLabel(passwordLabel),
        m_ok(BaseTranslateDefEng("OK")), m_cancel(BaseTranslateDefEng("Cancel")), m_login(Utf8(login)),
        m_sheet(W, H) {
    m_font = m_sheet.Font(kFontSize, false);
    // A user name known from before is kept as it is, and the password is what remains
    // to type: the focus starts there. An empty sheet starts in the name's field.
    m_focus = m_login.empty() ? 0 : 1;
  }
  // Covers the case where the password was not taken out.
  ~CSheet() { Wipe(m_password); }

  // The answer: 1 OK, 2 Register, 0 Cancel.
  int Run() {
    // A sheet that cannot open counts as cancelled.
    if (!m_sheet.Open("Velmora TV")) return eAnswerCancel;
    // SDL sends SDL_TEXTINPUT only while text input is on, and Handle gets typed characters from
    // nowhere else.
    SDL_StartTextInput();
    const int answer = m_sheet.Run([this](const SDL_Event& e) { return Handle(e); }, [this] { Paint(); });
    SDL_StopTextInput();
    return answer < 0 ? eAnswerCancel : answer;
  }
  std::string TakeLogin() { return m_login; }
  // Moves the password out; the sheet keeps no copy.
  std::string TakePassword() {
    // The caller now holds the password and has to wipe it.
    std::string p;
    p.swap(m_password);
    return p;
  }

 private:
  // A field takes the focus: with a key (Tab) its text is selected, so that typing
  // replaces it, as text fields do; a click puts the caret at its end.
  void Focus(int field, bool select) {
    m_focus = field;
    // An empty field gets no selection, so m_selected implies that there is text to replace.
    m_selected = select && !Field().empty();
  }
  // Typing or deleting over a selection replaces it.
  void TakeSelection() {
    if (!m_selected) return;
    m_selected = false;
    // The password's bytes are overwritten before they are dropped; for the name a plain clear is
    // enough.
    if (m_focus == 1) Wipe(m_password);
    Field().clear();
  }
  int Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_TEXTINPUT:
        // Has to come before the append, or the new text would be removed with the old.
        TakeSelection();
        Field() += e.text.text;
        return CModalSheet::kNone;
      case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
          case SDLK_ESCAPE:
            return eAnswerCancel;
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
            return eAnswerOK;
          case SDLK_TAB:
            // The fields are 0 and 1, so the exclusive or swaps them, and Shift+Tab does the same.
            Focus(m_focus ^ 1, true);
            return CModalSheet::kNone;
          case SDLK_BACKSPACE:
            if (m_selected)
              TakeSelection();
            else
              PopCharacter(Field());
            return CModalSheet::kNone;
          case SDLK_LEFT:
          case SDLK_RIGHT:
          case SDLK_HOME:
          case SDLK_END:
            // Typing and deleting happen at the end of the text, so these keys move no caret; they
            // only drop the selection, and the next key then edits instead of replacing.
            m_selected = false;
            return CModalSheet::kNone;
          default:
            return CModalSheet::kNone;
        }
      case SDL_MOUSEBUTTONDOWN:
        // The window is compared only when the sheet has a window id; otherwise a left press from
        // any window is taken.
        if (e.button.button != SDL_BUTTON_LEFT || (m_sheet.WindowID() && e.button.windowID != m_sheet.WindowID()))
          return CModalSheet::kNone;
        if (kOkButton.Contains(e.button.x, e.button.y)) return eAnswerOK;
        if (kCancelButton.Contains(e.button.x, e.button.y)) return eAnswerCancel;
        if (kRegisterButton.Contains(e.button.x, e.button.y)) return eAnswerRegister;
        if (kLoginField.Contains(e.button.x, e.button.y)) Focus(0, false);
        if (kPasswordField.Contains(e.button.x, e.button.y)) Focus(1, false);
        return CModalSheet::kNone;
      default:
        return CModalSheet::kNone;
    }
  }
  std::string& Field() { return m_focus == 0 ? m_login : m_password; }

  // The end of text that fits the field (a field shows where one types).
  VUString Visible(const std::string& text, int room) {
    std::string shown = text;
    VUString t = FromUtf8(shown);
    // Drops whole characters from the front until the rest fits: the lead byte counts 1 and the
    // inner loop adds its continuation bytes, so a two-byte letter goes in one cut. An empty
    // string ends the loop even if room is too small.
    while (!shown.empty() && m_sheet.TextWidth(m_font, t) > room) {
      size_t cut = 1;
      while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
      shown.erase(0, cut);
      t = FromUtf8(shown);
    }
    return t;
  }
  void Paint() {
    m_sheet.Fill(SBox{0, 0, W, H}, kGround);
    // The body's lines (a notice over the request has its own).
    {
      const std::u16string body(m_body ? UView(m_body) : std::u16string_view());
      const int line = m_font ? m_font->GetHeight() : kFontSize;
      size_t start = 0;
      // For "a\nb" start goes 0, 2, 4: rows "a" and "b" are printed and 4 exceeds the size 3. The
      // <= lets an empty body or a trailing line feed yield one empty row.
      for (int row = 0; start <= body.size(); ++row) {
        const size_t feed = std::min(body.find(u'\n', start), body.size());
        m_sheet.Print(20, kBodyTop + row * line, m_font, UStr(body.data() + start, int(feed - start)), kInk);
        start = feed + 1;
      }
    }
    m_sheet.Print(20, kLoginField.y + kFieldMargin, m_font, m_loginLabel, kInk);
    m_sheet.Print(20, kPasswordField.y + kFieldMargin, m_font, m_passwordLabel, kInk);
    const std::string bullets = [&] {
      std::string b;
      // One three-byte bullet for a character, not for a byte, so the shown length matches what
      // was typed.
      for (size_t i = Characters(m_password); i > 0; --i) b += "\xE2\x80\xA2";
      return b;
    }();
    for (int f = 0; f < 2; ++f) {
      const SBox& b = f == 0 ? kLoginField : kPasswordField;
      // The frame is the box filled whole; the face, one pixel smaller on each side, leaves its
      // edge visible.
      m_sheet.Fill(b, m_focus == f ? kFocusFrame : kFieldFrame);
      m_sheet.Fill(SBox{b.x + 1, b.y + 1, b.w - 2, b.h - 2}, kFieldFace);
      // The password goes in as bullets, so its text is not rendered. The room is 270 - 12 = 258
      // pixels.
      VUString shown = Visible(f == 0 ? m_login : bullets, b.w - 2 * kFieldMargin);
      const bool selected = m_selected && m_focus == f;
      if (selected) {
        const int height = m_font ? m_font->GetHeight() : 0;
        m_sheet.Fill(SBox{b.x + kFieldMargin - 1, b.y + (b.h - height) / 2, m_sheet.TextWidth(m_font, shown) + 2, height},
                     kSelection);
      }
      m_sheet.Print(b.x + kFieldMargin, b.y + kFieldMargin, m_font, shown, selected ? kSelectedInk : kInk);
    }
    m_sheet.Button(kRegisterButton, m_font, m_register, false);
    m_sheet.Button(kCancelButton, m_font, m_cancel, false);
    m_sheet.Button(kOkButton, m_font, m_ok, false);
    m_sheet.Present();
    std::function<void(const SLoginSheetView&)> observer;
    {
      // Copied under the lock and called after it is released, so an observer may call
      // SetViewObserver without blocking on a mutex that its own thread holds.
      std::lock_guard<std::mutex> lock(g_observerLock);
      observer = g_observer;
    }
    if (!observer) return;
    m_sheet.WithPixels([&](const uint32_t* pixels, int) {
      SLoginSheetView v;
      v.body = Utf8(m_body);
      v.loginLabel = Utf8(m_loginLabel);
      v.passwordLabel = Utf8(m_passwordLabel);
      v.login = m_login;
      // The observer sees the bullets, not the password; the login name is passed as typed.
      v.passwordShown = bullets;
      v.buttons = {Utf8(m_register), Utf8(m_cancel), Utf8(m_ok)};
      v.focus = m_focus;
      v.selected = m_selected;
      v.windowId = m_sheet.WindowID();
      v.pixels = pixels;
      v.width = W;
      v.height = H;
      v.fieldX = kPasswordField.x;
      v.fieldY = kPasswordField.y;
      v.fieldW = kPasswordField.w;
      v.fieldH = kPasswordField.h;
      observer(v);
    });
  }

  IUString* m_body;
  IUString* m_register;
  IUString* m_loginLabel;
  IUString* m_passwordLabel;
  VUString m_ok;
  VUString m_cancel;
  std::string m_login;
  std::string m_password;
  int m_focus = 0;
  bool m_selected = false;
  // Declared before m_font, so the font reference is released first and the sheet after it.
  CModalSheet m_sheet;
  VVelmoraFont m_font;
};

}  // namespace

// An empty function turns observing off, as Paint then returns early.
void CVelmoraTVDialogFactory::SetViewObserver(std::function<void(const SLoginSheetView&)> observer) {
  std::lock_guard<std::mutex> lock(g_observerLock);
  g_observer = std::move(observer);
}

// Answers 0 after OK or Register and -1 otherwise. The three outputs are written only on 0, so
// after a cancel the caller's login is still what it was.
int CVelmoraTVDialogFactory::ShowLoginDialog(IUString*, IUString* body, IUString*, IUString* registerCaption,
                                             IUString* loginLabel, IUString* passwordLabel, VUString* login,
                                             VUString* password, bool* signUp) {
  if (!login || !password || !signUp) return -1;
  // The application's window has started video already; otherwise the sheet does, for
  // its own time.
  CModalSheet::CVideo video;
  if (!video.Ready()) return -1;
  int answer = eAnswerCancel;
  std::string typedLogin, typed;
  {
    // The inner scope destroys the sheet before the results are handled. It also lies within the
    // life of video, which the sheet needs.
    CSheet sheet(body, registerCaption, loginLabel, passwordLabel, login->get());
    answer = sheet.Run();
    typedLogin = sheet.TakeLogin();
    typed = sheet.TakePassword();
  }
  if (answer != eAnswerOK && answer != eAnswerRegister) {
    Wipe(typed);
    return -1;
  }
  *login = FromUtf8(typedLogin);
  *password = FromUtf8(typed);
  // Clears this function's copy; the caller's string now holds the password.
  Wipe(typed);
  *signUp = answer == eAnswerRegister;
  return 0;
}
