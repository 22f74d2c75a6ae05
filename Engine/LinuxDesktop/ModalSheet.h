// CModalSheet: a modal window of the desktop's own (the login sheet's and the message
// box's): a fixed-size SDL window drawn in software through the platform bitmap
// (VelmoraDDB.h, DejaVu Sans by fontconfig), and the modal event loop that runs while it
// is up.
//
// Drawing: the owner paints into the sheet's buffer (Fill, Print, Button, Field) and
// Present puts the buffer on the window. Colours are 0xAARRGGBB. A sheet opens centred on
// the screen; one that opens while another is up (a login sheet over a waiting box) goes
// under that one, or above it, so that both can be read.
//
// The loop (Run): while the sheet waits for its answer the program goes on: the desktop
// main loop's passes run (CDesktopMainLoop::RunModal: posted calls, timers, other windows'
// repaints and resizes), and every input, wherever SDL addressed it, is handed to the
// owner's handler one event at a time until it answers something other than kNone; the
// owner repaints after each one. The windows under the sheet get no input and no close
// request while it is up. A quit request (the window system's, or SIGTERM and SIGINT,
// which SDL turns into one) ends the loop at once with kQuit and is left in SDL's queue
// for the application's own loop. Closing the sheet's window answers kClosed. Without a
// main loop (or nested too deep) the sheet waits alone and other windows' events are
// dropped.
//
// Main thread only. A sheet needs SDL's video subsystem; ShowModal starts it for its own
// time when the application has not (and stops it again).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Engine/API/IVelmoraDDB.h"

class CModalSheet {
 public:
  struct SBox {
    int x, y, w, h;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  };
  // What the loop hands back besides the owner's own answers (0 and up).
  static constexpr int kNone = -1;
  static constexpr int kClosed = -2;
  static constexpr int kQuit = -3;

  CModalSheet(int width, int height);
  ~CModalSheet();
  CModalSheet(const CModalSheet&) = delete;
  CModalSheet& operator=(const CModalSheet&) = delete;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // A font of the sheet's family at size pixels (null when fontconfig has none).
  VVelmoraFont Font(int size, bool bold);
  int TextWidth(IVelmoraFont* font, IUString* text);

  void Fill(const SBox& box, uint32_t colour);
  // Text with its line's top-left at (x, y).
  void Print(int x, int y, IVelmoraFont* font, IUString* text, uint32_t colour);
  // A push button: a frame, a face, the caption centred; a focused button has a thicker
  // blue frame.
  void Button(const SBox& box, IVelmoraFont* font, IUString* caption, bool focused);

  // The sheet's pixels (32-bit, blue first, rows top-down) while `use` runs.
  void WithPixels(const std::function<void(const uint32_t* pixels, int pitchBytes)>& use);

  // Opens the window (centred, on top, titled; opened while another sheet is up, under
  // that sheet, or above it where the screen has no room below, so that it does not hide
  // it); false when the window system refused it.
  bool Open(const std::string& title);
  uint32_t WindowID() const;
  // Puts the buffer on the window.
  void Present();
  // Runs the loop until handle answers kNone no more; paint runs once before the first
  // event and after each one. Answers handle's answer, kClosed or kQuit.
  int Run(const std::function<int(const SDL_Event&)>& handle, const std::function<void()>& paint);

  // Starts SDL's video subsystem for a sheet when the application has not; the returned
  // guard stops it again. False (and nothing started) when there is no display.
  class CVideo {
   public:
    CVideo();
    ~CVideo();
    bool Ready() const { return m_ready; }

   private:
    bool m_ready = false;
    bool m_own = false;
  };

 private:
  int m_width, m_height;
  VVelmoraDDB m_ddb;
  SDL_Window* m_window = nullptr;
};
