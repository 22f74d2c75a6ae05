// A private X server (Xvfb) for one test: started on a free display number (Xvfb picks
// it and reports it), stopped when the object goes. Screenshots read a window's pixels
// back from the server with Xlib, so they show what was really presented.
//
//   test::XvfbServer x;
//   ASSERT_TRUE(x.Started()) << x.Error();
//   setenv("DISPLAY", x.Display().c_str(), 1);
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::test {

class XvfbServer {
 public:
  // second: a second X screen (":N.1") of that geometry.
  explicit XvfbServer(const char* screen = "800x600x24", const char* second = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) {
      m_error = "no pipe";
      return;
    }
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      screen, "-nolisten", "tcp", "-noreset"};
    if (second) args.insert(args.end(), {"-screen", "1", second});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Nothing of the caller's output: a server outliving a crashed caller must not hold
    // the pipe its reader waits on.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (access(argv[0], X_OK) != 0 || posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      m_pid = -1;
      m_error = "Xvfb cannot be started (package xvfb missing?)";
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections (a minute bounds a
    // server that hangs: a loaded machine took it past 10 s to start).
    std::string number;
    while (m_pid > 0) {
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (m_pid > 0 && number.empty()) m_error = "Xvfb reported no display";
    if (!number.empty()) m_display = ":" + number;
    // No key auto-repeat: a loaded machine can hold back a synthetic key's release past
    // the repeat delay, and the repeats typed twice or moved the focus again. A test of
    // held keys turns it on (SetAutoRepeat).
    if (!m_display.empty()) SetAutoRepeat(false);
  }
  // Turns the server's key auto-repeat on or off; false when the server is not reached.
  bool SetAutoRepeat(bool on) const {
    ::Display* d = XOpenDisplay(m_display.c_str());
    if (!d) return false;
    if (on)
      XAutoRepeatOn(d);
    else
      XAutoRepeatOff(d);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
  }
  ~XvfbServer() { Stop(); }
  // Ends the server, as a session's end does: its clients lose their connection.
  void Stop() {
    CloseShots();
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status;
      waitpid(m_pid, &status, 0);
      m_pid = -1;
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Started() const { return !m_display.empty(); }
  const std::string& Display() const { return m_display; }
  const std::string& Error() const { return m_error; }

  // The pixels of window (x, y, width, height inside it; window 0: the whole screen) as
  // RGB rows from the top; empty when the server refuses. Tests poll screenshots, so the
  // connection and the image the server's pixels arrive in are kept between calls (a new
  // connection and a new image of some megabytes each time were most of a test's own
  // work).
  std::vector<uint8_t> Screenshot(unsigned long window, int x, int y, int width, int height) const {
    std::vector<uint8_t> rgb;
    std::lock_guard<std::mutex> lock(m_shotLock);
    // A server that has ended would make Xlib end this process at the kept connection's
    // next use: such a server gives empty shots.
    int status;
    if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != 0) {
      m_pid = -1;
      return rgb;
    }
    if (!m_shotDisplay) m_shotDisplay = XOpenDisplay(m_display.c_str());
    ::Display* d = m_shotDisplay;
    if (!d || width <= 0 || height <= 0) return rgb;
    if (!m_shotImage || m_shotImage->width < width || m_shotImage->height < height) {
      DropShotImage();
      const int screen = DefaultScreen(d);
      m_shotImage = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0, nullptr,
                                 unsigned(width), unsigned(height), 32, 0);
      if (!m_shotImage) return rgb;
      m_shotPixels.resize(size_t(m_shotImage->bytes_per_line) * size_t(height));
      m_shotImage->data = reinterpret_cast<char*>(m_shotPixels.data());
    }
    XImage* image = m_shotImage;
    // A window that went away (its program ended) answers BadDrawable; Xlib's default
    // handler would end the test program, so the shot is just empty.
    static bool refused;
    refused = false;
    XErrorHandler previous = XSetErrorHandler([](::Display*, XErrorEvent*) {
      refused = true;
      return 0;
    });
    XImage* got = XGetSubImage(d, window ? window : DefaultRootWindow(d), x, y, unsigned(width), unsigned(height),
                               AllPlanes, ZPixmap, image, 0, 0);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (!got || refused) return rgb;
    rgb.resize(size_t(width) * height * 3);
    uint8_t* out = rgb.data();
    // The usual 24-bit server hands back 32-bit little-endian pixels: read them in place.
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
        image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
      for (int row = 0; row < height; ++row) {
        const uint8_t* in = reinterpret_cast<const uint8_t*>(image->data) + size_t(row) * image->bytes_per_line;
        for (const uint8_t* end = in + size_t(width) * 4; in != end; in += 4, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
    } else {
      for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col, out += 3) {
          const unsigned long p = XGetPixel(image, col, row);
          out[0] = uint8_t((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
          out[1] = uint8_t((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
          out[2] = uint8_t((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    }
    return rgb;
  }

 private:
  // The kept screenshot image (its pixels are m_shotPixels, not Xlib's to free).
  void DropShotImage() const {
    if (m_shotImage) {
      m_shotImage->data = nullptr;
      XDestroyImage(m_shotImage);
      m_shotImage = nullptr;
    }
  }
  void CloseShots() {
    std::lock_guard<std::mutex> lock(m_shotLock);
    DropShotImage();
    if (m_shotDisplay) XCloseDisplay(m_shotDisplay);
    m_shotDisplay = nullptr;
  }

  mutable pid_t m_pid = -1;  // -1 once the server has ended
  std::string m_display;
  std::string m_error;
  mutable std::mutex m_shotLock;
  mutable ::Display* m_shotDisplay = nullptr;
  mutable XImage* m_shotImage = nullptr;
  mutable std::vector<uint8_t> m_shotPixels;
};

}  // namespace velmora::test
