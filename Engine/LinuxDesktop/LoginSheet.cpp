#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/LoginSheet.h"

#include <SDL.h>

#include <mutex>

#include "Engine/LinuxDesktop/VelmoraDDB.h"

namespace {

std::mutex g_observerLock;
std::function<void(const SLoginSheetView&)> g_observer;

std::string Utf8(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string(); }

VUString FromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = s[i];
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
    if ((b & 0xC0) != 0x80) break;
  }
}

size_t Characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

struct Box {
  int x, y, w, h;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

constexpr int W = CVelmoraTVDialogFactory::kWidth;
constexpr int H = CVelmoraTVDialogFactory::kHeight;
constexpr Box kLoginField{150, 70, 270, 28};
constexpr Box kPasswordField{150, 112, 270, 28};
constexpr Box kRegisterButton{20, 190, 120, 32};
constexpr Box kCancelButton{200, 190, 100, 32};
constexpr Box kOkButton{320, 190, 100, 32};

enum EAnswer { eAnswerNone = -1, eAnswerCancel = 0, eAnswerOK = 1, eAnswerRegister = 2 };

class CSheet {
 public:
  CSheet(IUString* body, IUString* registerCaption, IUString* loginLabel, IUString* passwordLabel, IUString* login)
      : m_body(body), m_register(registerCaption), m_loginLabel(loginLabel), m_passwordLabel(passwordLabel),
        m_ok(BaseTranslateDefEng("OK")), m_cancel(BaseTranslateDefEng("Cancel")), m_login(Utf8(login)) {
    m_ddb = VVelmoraDDB(static_cast<IVelmoraDDB*>(VelmoraNew<CVelmoraDDB>()));
    m_ddb->Init(W, H);
    m_font = m_ddb->CreateNewFont(UStr(u"DejaVu Sans"), 14, 0, 0, 0, 0, EFontQuality(0));
  }
  ~CSheet() {
    Wipe(m_password);
    if (m_window) SDL_DestroyWindow(m_window);
  }

  // The answer: 1 OK, 2 Register, 0 Cancel.
  int Run() {
    m_window = SDL_CreateWindow("Velmora TV", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W, H,
                                SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    SDL_StartTextInput();
    Paint();
    int answer = eAnswerNone;
    while (answer == eAnswerNone) {
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 100)) continue;
      answer = Handle(e);
      Paint();
    }
    SDL_StopTextInput();
    return answer;
  }
  std::string TakeLogin() { return m_login; }
  // Moves the password out; the sheet keeps no copy.
  std::string TakePassword() {
    std::string p;
    p.swap(m_password);
    return p;
  }

 private:
  int Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: {
        // The application is asked to end: the sheet cancels and leaves the request for
        // the application's own loop, which would otherwise never see it.
        SDL_Event again = e;
        SDL_PushEvent(&again);
        return eAnswerCancel;
      }
      case SDL_WINDOWEVENT:
        if (m_window && e.window.windowID == SDL_GetWindowID(m_window) && e.window.event == SDL_WINDOWEVENT_CLOSE)
          return eAnswerCancel;
        return eAnswerNone;
      case SDL_TEXTINPUT:
        Field() += e.text.text;
        return eAnswerNone;
      case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
          case SDLK_ESCAPE:
            return eAnswerCancel;
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
            return eAnswerOK;
          case SDLK_TAB:
            m_focus ^= 1;
            return eAnswerNone;
          case SDLK_BACKSPACE:
            PopCharacter(Field());
            return eAnswerNone;
          default:
            return eAnswerNone;
        }
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT || (m_window && e.button.windowID != SDL_GetWindowID(m_window)))
          return eAnswerNone;
        if (kOkButton.Contains(e.button.x, e.button.y)) return eAnswerOK;
        if (kCancelButton.Contains(e.button.x, e.button.y)) return eAnswerCancel;
        if (kRegisterButton.Contains(e.button.x, e.button.y)) return eAnswerRegister;
        if (kLoginField.Contains(e.button.x, e.button.y)) m_focus = 0;
        if (kPasswordField.Contains(e.button.x, e.button.y)) m_focus = 1;
        return eAnswerNone;
      default:
        return eAnswerNone;
    }
  }
  std::string& Field() { return m_focus == 0 ? m_login : m_password; }

  void Fill(const Box& b, uint32_t colour) {
    void* memory = nullptr;
    int pitch = 0;
    if (m_ddb->Lock(SRect{0, 0, W, H}, &memory, &pitch) < 0 || !memory) return;
    for (int y = b.y; y < b.y + b.h && y < H; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) + size_t(y) * size_t(pitch));
      for (int x = b.x; x < b.x + b.w && x < W; ++x) row[x] = colour;
    }
    m_ddb->Unlock();
  }
  void Print(int x, int y, IUString* text) {
    if (text && m_font) m_ddb->PrintText(SPoint{x, y}, m_font, text, SRGBColor{0x20, 0x20, 0x20, 0xFF}, nullptr);
  }
  void Button(const Box& b, IUString* caption) {
    Fill(b, 0xFFB8B8B8u);
    Fill(Box{b.x + 1, b.y + 1, b.w - 2, b.h - 2}, 0xFFE4E4E4u);
    const int width = m_font && caption ? m_ddb->GetTextWidth(m_font, caption) : 0;
    Print(b.x + (b.w - width) / 2, b.y + 7, caption);
  }
  void Paint() {
    m_ddb->Clear(SSize{W, H});
    Fill(Box{0, 0, W, H}, 0xFFF2F2F2u);
    Print(20, 20, m_body);
    Print(20, kLoginField.y + 6, m_loginLabel);
    Print(20, kPasswordField.y + 6, m_passwordLabel);
    const std::string bullets = [&] {
      std::string b;
      for (size_t i = Characters(m_password); i > 0; --i) b += "\xE2\x80\xA2";
      return b;
    }();
    for (int f = 0; f < 2; ++f) {
      const Box& b = f == 0 ? kLoginField : kPasswordField;
      Fill(b, m_focus == f ? 0xFF3A78C8u : 0xFF9A9A9Au);
      Fill(Box{b.x + 1, b.y + 1, b.w - 2, b.h - 2}, 0xFFFFFFFFu);
      VUString shown = FromUtf8(f == 0 ? m_login : bullets);
      Print(b.x + 6, b.y + 6, shown);
    }
    Button(kRegisterButton, m_register);
    Button(kCancelButton, m_cancel);
    Button(kOkButton, m_ok);
    void* memory = nullptr;
    int pitch = 0;
    if (m_ddb->Lock(SRect{0, 0, W, H}, &memory, &pitch) < 0 || !memory) return;
    if (m_window) {
      if (SDL_Surface* target = SDL_GetWindowSurface(m_window)) {
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(memory, W, H, 32, pitch, SDL_PIXELFORMAT_RGB888);
        if (source) {
          SDL_BlitSurface(source, nullptr, target, nullptr);
          SDL_FreeSurface(source);
        }
        SDL_UpdateWindowSurface(m_window);
      }
    }
    std::function<void(const SLoginSheetView&)> observer;
    {
      std::lock_guard<std::mutex> lock(g_observerLock);
      observer = g_observer;
    }
    if (observer) {
      SLoginSheetView v;
      v.body = Utf8(m_body);
      v.loginLabel = Utf8(m_loginLabel);
      v.passwordLabel = Utf8(m_passwordLabel);
      v.login = m_login;
      v.passwordShown = bullets;
      v.buttons = {Utf8(m_register), Utf8(m_cancel), Utf8(m_ok)};
      v.focus = m_focus;
      v.windowId = m_window ? SDL_GetWindowID(m_window) : 0;
      v.pixels = static_cast<const uint32_t*>(memory);
      v.width = W;
      v.height = H;
      v.fieldX = kPasswordField.x;
      v.fieldY = kPasswordField.y;
      v.fieldW = kPasswordField.w;
      v.fieldH = kPasswordField.h;
      observer(v);
    }
    m_ddb->Unlock();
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
  VVelmoraDDB m_ddb;
  VVelmoraFont m_font;
  SDL_Window* m_window = nullptr;
};

}  // namespace

void CVelmoraTVDialogFactory::SetViewObserver(std::function<void(const SLoginSheetView&)> observer) {
  std::lock_guard<std::mutex> lock(g_observerLock);
  g_observer = std::move(observer);
}

int CVelmoraTVDialogFactory::ShowLoginDialog(IUString*, IUString* body, IUString*, IUString* registerCaption,
                                             IUString* loginLabel, IUString* passwordLabel, VUString* login,
                                             VUString* password, bool* signUp) {
  if (!login || !password || !signUp) return -1;
  // The application's window has started video already; otherwise the sheet does, for
  // its own time.
  const bool ownVideo = !SDL_WasInit(SDL_INIT_VIDEO);
  if (ownVideo && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
  int answer = eAnswerCancel;
  std::string typedLogin, typed;
  {
    CSheet sheet(body, registerCaption, loginLabel, passwordLabel, login->get());
    answer = sheet.Run();
    typedLogin = sheet.TakeLogin();
    typed = sheet.TakePassword();
  }
  if (ownVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (answer != eAnswerOK && answer != eAnswerRegister) {
    Wipe(typed);
    return -1;
  }
  *login = FromUtf8(typedLogin);
  *password = FromUtf8(typed);
  Wipe(typed);
  *signUp = answer == eAnswerRegister;
  return 0;
}
