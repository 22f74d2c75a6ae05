// The desktop's message box: a modal window of the program's own (ModalSheet.h, the login
// sheet's look: DejaVu Sans, the texts as the caller translated them) for the record
// SDL's message box takes. It shows the title in bold over the message, broken into lines
// at blanks and line feeds to fit the box, and the buttons in a row at the bottom right,
// the Return key's default last.
//
// Keys: Return (or the keypad's Enter) and Space press the focused button, which is the
// Return default at first; Tab, Left and Right move the focus along the buttons; Escape
// presses the Escape default, or closes the box when there is none. A click presses a
// button. Closing the window, or a quit request (left for the application's loop), closes
// the box without a button.
//
// Main thread only. The window is centred on the screen, above the others.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the box shows at one moment (tests).
struct SMessageSheetView {
  std::string title;
  std::vector<std::string> lines;    // the message as broken into lines
  std::vector<std::string> buttons;  // left to right
  int focus = 0;                     // index into buttons
  uint32_t windowId = 0;
  // The box's pixels (32-bit, blue first, rows top-down) and size.
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// Shows the box and stores the id of the button pressed, or -1 when it was closed without
// one. Answers 0, or -1 when no window could be opened (no display): nothing was shown.
int ShowMessageSheet(const SDL_MessageBoxData& data, int* buttonId);

// Tests: called after every repaint of a box.
void SetMessageSheetObserver(std::function<void(const SMessageSheetView&)> observer);
