/*
 * Shows an SDL message box record as a modal window and reports which button was pressed.
 * ShowMessageSheet brings up the video, then builds and runs a CMessageSheet. The constructor
 * orders the buttons and measures the whole box, because the window needs its size before it can
 * be opened. Run opens a sheet of that size and gives its loop Handle, which turns events into
 * answers, and Paint, which draws from the stored layout.
 */
#include "Engine/LinuxDesktop/MessageSheet.h"

#include <algorithm>
#include <mutex>

#include "Engine/API/VelmoraString.h"
#include "Engine/LinuxDesktop/ModalSheet.h"

namespace {

std::mutex g_observerLock;
std::function<void(const SMessageSheetView&)> g_observer;

using SBox = CModalSheet::SBox;

// The layout: margins, the box's narrowest and widest, the buttons' height, least width
// and padding, the gaps between the parts.
constexpr int kMargin = 20, kMinWidth = 320, kMaxWidth = 560, kButtonHeight = 30, kButtonMinWidth = 90,
              kButtonPadding = 24, kButtonGap = 12, kTitleGap = 10, kLinesGap = 20, kFontSize = 14;
constexpr uint32_t kGround = 0xFFF2F2F2u, kInk = 0xFF202020u;

VUString Text(const std::string& s) { return UStrFromUtf8(s.c_str(), int(s.size())); }

class CMessageSheet {
 public:
  explicit CMessageSheet(const SDL_MessageBoxData& data)
      : m_data(data), m_measure(1, 1), m_font(m_measure.Font(kFontSize, false)),
        m_bold(m_measure.Font(kFontSize, true)) {
    m_title = data.title ? data.title : "";
    // m_order maps a place in the row to an index in data.buttons; m_focus counts places. With A
    // (Return default), B and C the order becomes 1, 2, 0 and the focus starts at place 2, which
    // is A.
    for (int i = 0; i < data.numbuttons; ++i) m_order.push_back(i);
    // The Return default goes last (rightmost), the others keep their order.
    std::stable_partition(m_order.begin(), m_order.end(), [&](int i) {
      return !(data.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
    });
    m_focus = m_order.empty() ? 0 : int(m_order.size()) - 1;
    Layout();
  }

  // The pressed button's id, or -1; kNoWindow when the window could not be opened.
  static constexpr int kNoWindow = -2;
  int Run() {
    CModalSheet sheet(m_width, m_height);
    m_sheet = &sheet;
    m_font = sheet.Font(kFontSize, false);
    m_bold = sheet.Font(kFontSize, true);
    if (!sheet.Open(m_title)) return kNoWindow;
    const int answer = sheet.Run([this](const SDL_Event& e) { return Handle(e); }, [this] { Paint(); });
    m_sheet = nullptr;
    // Any negative answer becomes -1, so kNoWindow can only come from the failed Open above.
    return answer < 0 ? -1 : answer;
  }

 private:
  int Width(IVelmoraFont* font, const std::string& s) { return m_measure.TextWidth(font, Text(s)); }

  // The message broken at blanks (and at its line feeds) into lines of at most `room`
  // pixels; a word wider than that is a line by itself.
  std::vector<std::string> Lines(const std::string& message, int room) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= gives an empty message one empty line, and a message ending in a line feed an empty
    // last line.
    while (start <= message.size()) {
      const size_t feed = message.find('\n', start);
      const std::string paragraph = message.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
      std::string line;
      size_t at = 0;
      while (at <= paragraph.size()) {
        const size_t blank = paragraph.find(' ', at);
        const std::string word = paragraph.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        const std::string longer = line.empty() ? word : line + " " + word;
        // Only a line that already has text is closed, so an overlong word goes in whole without
        // an empty line before it.
        if (!line.empty() && Width(m_font.get(), longer) > room) {
          lines.push_back(line);
          line = word;
        } else {
          line = longer;
        }
        // npos + 1 wraps to 0, so without this break the paragraph would be read again from its
        // start.
        if (blank == std::string::npos) break;
        at = blank + 1;
      }
      lines.push_back(line);
      if (feed == std::string::npos) break;
      start = feed + 1;
    }
    return lines;
  }

  void Layout() {
    const std::string message = m_data.message ? m_data.message : "";
    int buttons = 0;
    for (int i : m_order) {
      const int w = std::max(kButtonMinWidth, Width(m_font.get(), m_data.buttons[i].text ? m_data.buttons[i].text : "") +
                                                  kButtonPadding);
      m_buttonWidths.push_back(w);
      buttons += w + kButtonGap;
    }
    // The loop adds a gap after each button, one too many. Without buttons this is -12, which the
    // title's width outweighs.
    int widest = std::max(Width(m_bold.get(), m_title), buttons - kButtonGap);
    // The text is broken twice: first at the widest room, 560 - 40 = 520, to learn the width
    // needed, then at the room chosen. A widest part of 400 gives a box of 440 and a room of 400;
    // one of 200 gives the least box, 320, and a room of 280.
    for (const std::string& l : Lines(message, kMaxWidth - 2 * kMargin)) widest = std::max(widest, Width(m_font.get(), l));
    m_width = std::clamp(widest + 2 * kMargin, kMinWidth, kMaxWidth);
    m_lines = Lines(message, m_width - 2 * kMargin);
    const int line = m_font ? m_font->GetHeight() : kFontSize;
    m_textTop = kMargin + (m_title.empty() ? 0 : line + kTitleGap);
    // With a title, two lines and a line height of 16, the text starts at 46, the buttons at 46 +
    // 32 + 20 = 98, and the box is 148 high.
    m_buttonTop = m_textTop + int(m_lines.size()) * line + kLinesGap;
    m_height = m_buttonTop + kButtonHeight + kMargin;
    // Boxes are set from the right margin leftwards: in a box of 320, two buttons of 90 start at
    // 210 and 108.
    int x = m_width - kMargin;
    m_buttons.assign(m_order.size(), SBox{});
    for (int k = int(m_order.size()) - 1; k >= 0; --k) {
      x -= m_buttonWidths[size_t(k)];
      m_buttons[size_t(k)] = SBox{x, m_buttonTop, m_buttonWidths[size_t(k)], kButtonHeight};
      x -= kButtonGap;
    }
  }

  int IdAt(int k) const { return m_data.buttons[m_order[size_t(k)]].buttonid; }
  int EscapeId() const {
    for (int i = 0; i < m_data.numbuttons; ++i)
      if (m_data.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) return m_data.buttons[i].buttonid;
    return -1;
  }

  // Answers kNone to keep the loop going; another value ends it and becomes Run's answer.
  int Handle(const SDL_Event& e) {
    const int count = int(m_order.size());
    switch (e.type) {
      case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
          case SDLK_SPACE:
            return count > 0 ? IdAt(m_focus) : -1;
          case SDLK_ESCAPE: {
            // No Escape default: the box closes without a button (-1, not kNone).
            const int id = EscapeId();
            // EscapeId's -1 means no default, so a default with a negative id counts as none too.
            return id >= 0 ? id : kClosedByEscape;
          }
          case SDLK_TAB:
          case SDLK_RIGHT:
            if (count > 0) m_focus = (m_focus + 1) % count;
            return CModalSheet::kNone;
          case SDLK_LEFT:
            // Adding count first keeps the left operand from going negative: with three buttons, 0
            // goes to 2.
            if (count > 0) m_focus = (m_focus + count - 1) % count;
            return CModalSheet::kNone;
          default:
            return CModalSheet::kNone;
        }
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT || (m_sheet && e.button.windowID != m_sheet->WindowID()))
          return CModalSheet::kNone;
        for (int k = 0; k < count; ++k)
          if (m_buttons[size_t(k)].Contains(e.button.x, e.button.y)) return IdAt(k);
        return CModalSheet::kNone;
      default:
        return CModalSheet::kNone;
    }
  }

  void Paint() {
    if (!m_sheet) return;
    CModalSheet& s = *m_sheet;
    s.Fill(SBox{0, 0, m_width, m_height}, kGround);
    const int line = m_font ? m_font->GetHeight() : kFontSize;
    if (!m_title.empty()) s.Print(kMargin, kMargin, m_bold.get(), Text(m_title), kInk);
    for (size_t i = 0; i < m_lines.size(); ++i)
      s.Print(kMargin, m_textTop + int(i) * line, m_font.get(), Text(m_lines[i]), kInk);
    std::vector<std::string> captions;
    for (size_t k = 0; k < m_order.size(); ++k) {
      const char* caption = m_data.buttons[m_order[k]].text;
      captions.push_back(caption ? caption : "");
      s.Button(m_buttons[k], m_font.get(), Text(captions.back()), int(k) == m_focus);
    }
    s.Present();
    // Copied under the lock and called after it, so an observer may itself call
    // SetMessageSheetObserver without a deadlock.
    std::function<void(const SMessageSheetView&)> observer;
    {
      std::lock_guard<std::mutex> lock(g_observerLock);
      observer = g_observer;
    }
    if (!observer) return;
    s.WithPixels([&](const uint32_t* pixels, int) {
      SMessageSheetView v;
      v.title = m_title;
      v.lines = m_lines;
      v.buttons = captions;
      v.focus = m_focus;
      v.windowId = s.WindowID();
      v.pixels = pixels;
      v.width = m_width;
      v.height = m_height;
      observer(v);
    });
  }

  // Escape without an Escape default: a closing, told apart from the loop's "go on".
  static constexpr int kClosedByEscape = CModalSheet::kClosed;

  // A reference, not a copy: the record and its button texts must outlive the box.
  const SDL_MessageBoxData& m_data;
  // Must stand before the fonts: members are built in declaration order, and the constructor takes
  // both fonts from it.
  CModalSheet m_measure;  // a buffer of its own for measuring before the box's size is known
  VVelmoraFont m_font, m_bold;
  CModalSheet* m_sheet = nullptr;
  std::string m_title;
  std::vector<std::string> m_lines;
  std::vector<int> m_order;  // the data's buttons, left to right
  std::vector<int> m_buttonWidths;
  std::vector<SBox> m_buttons;
  int m_focus = 0;
  int m_width = kMinWidth, m_height = 0, m_textTop = 0, m_buttonTop = 0;
};

}  // namespace

int ShowMessageSheet(const SDL_MessageBoxData& data, int* buttonId) {
  if (buttonId) *buttonId = -1;
  // Declared before the box, so it is destroyed after the box and its sheets.
  CModalSheet::CVideo video;
  if (!video.Ready()) return -1;
  CMessageSheet box(data);
  const int answer = box.Run();
  if (answer == CMessageSheet::kNoWindow) return -1;
  if (buttonId) *buttonId = answer;
  return 0;
}

void SetMessageSheetObserver(std::function<void(const SMessageSheetView&)> observer) {
  std::lock_guard<std::mutex> lock(g_observerLock);
  g_observer = std::move(observer);
}
