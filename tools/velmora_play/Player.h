// CPlayer: one playback of one file or stream URL in a window with sound.
//
// The player drives the playback controller (module "VelmoraMobilePlay", 476) as the
// applications do: it gives it a receiver, the window's video record and the URL, and the
// controller opens the URL on its worker, wires and starts the chain (source → buffering →
// decoding → conversion → playback → filter → rendering, the window host's video view
// under the rendering stage, SDL audio behind it) and reports by events. The player
// program runs one; the benchmarks run many in one process, so what they measure is what
// the program plays.
//
//   CDesktopMainLoop loop;                 // one per process, on the main thread
//   CPlayer player(loop);
//   if (player.Open(url) == CPlayer::kPlayed) { player.Start(); status = player.Run(); }
//   player.Close();                        // also done by the destructor
//
// Window: a hosted one opens centred on the usable area of the first display (no larger
// than it); a bare one is sized to the picture as it is shown (its height, and the width its aspect
// gives it: a 720x576 picture of 16:15 pixels gets 768x576), from the container once the
// controller has opened the URL and again when the decoder announces another size or
// aspect.
//
// Report: every fact goes to the report function, one line each ("window: x y w h",
// "opened: ...", "playing: at N ms", "not played: TYPE: ...", "waiting: for data at N
// ms, media time M ms" and "waiting: over at N ms" (the controller buffers: a source that
// reads from the network ran dry; the window's title says "(waiting for data)"
// meanwhile; "waiting: for data at N ms, opening" says the same of an open of a network
// URL that has not answered for 1.5 s, over once it opened), "pictures: N rendered, M
// presented" (before the end), "ended: ...", "stalled: ...", "failed: ..."); by default
// standard output, flushed line by line. A stream no decoder takes is named ("not
// played") and the rest plays on. Sound that has no device to play on is told once, as
// such ("no sound: ..."), and the pictures play on.
//
// Open turns the main loop until the controller reports the file opened or not
// (CantOpenFile: the source's code; kCannotOpen), or the window is closed meanwhile
// ("ended: the window was closed while opening", kPlayed with nothing open: IsOpen says
// so, and there is nothing to Run). Run turns it until the window closes,
// the chain reports a failure (a source that gives up while playing: its code,
// kCannotOpen), or the data is finished and what the output holds has been heard (half a
// second without a sample while the data is not finished and nothing is waited for ends
// it after 5 s: "stalled"); a tick given to it is called after every turn and ends the
// playback early by answering false. Seek is the controller's SetTimePosition towards
// the key picture at or before the time (mode -1: a Matroska source otherwise drops every
// picture before the time, so a seek between key pictures would show nothing until the
// next one).
//
// Threads: the main thread (the loop's) for everything; the controller's events arrive
// on its worker and event threads and are only recorded there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"

class CNativeVideoView;
class IVelmoraComplexOSDFilter;
class IVelmoraMobileWindow;
class IVelmoraMobileWindowCallback;
class IVelmoraMobileWindowMacHook;
class CVelmoraMobilePlay;

namespace velmora {

class CPlayer {
 public:
  // Open and Run answers, which the program exits with.
  enum : int { kPlayed = 0, kFailed = 1, kCannotOpen = 2, kNoDisplay = 3 };

  explicit CPlayer(CDesktopMainLoop& loop);
  ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  std::function<void(const std::string& line)> report;

  // A host that lays the window out itself (the skinned player): the window's callback
  // and key hook, the on-screen display the controller puts last in the filter stage,
  // and the client size. Set before Open. The window is then resizable and keeps the
  // host's size instead of following the picture; right after it is created the host's
  // PositionChanged is called with the client rectangle (no canvas yet), so that it lays
  // out and places the video (PlaceVideo) before the URL opens.
  struct SHost {
    IVelmoraMobileWindowCallback* callback = nullptr;
    IVelmoraMobileWindowMacHook* hook = nullptr;
    IVelmoraComplexOSDFilter* osd = nullptr;
    SSize size{800, 480};
  };
  void SetHost(const SHost& host) { m_host = host; }

  // Makes the window and the chain, opens url and sizes the window to its picture.
  int Open(const std::string& url);
  // Whether a URL is open (after Open, until Close).
  bool IsOpen() const { return m_state != nullptr; }
  // The plain words for a source stage's failure code: what the network or the server
  // did (an HTTP error status as the server's answer), or for anything else that the
  // file cannot be read or is not a media file.
  static const char* FailureText(int code);
  // Why the loop has no display a user sees, for "failed: no display (...)": the display
  // the environment names that SDL could not reach, or that none is named; empty when
  // there is one. Starts the loop's video (main thread).
  static std::string NoDisplay(CDesktopMainLoop& loop);
  // Reports the start (the controller started the chain when it had opened the URL).
  void Start();
  int Run(const std::function<bool()>& tick = nullptr);
  // Moves playback to time (100-ns units); the controller's answer (negative: refused).
  int Seek(int64_t time);
  // Pauses or plays on (the controller's play state); while paused, Run neither ends nor
  // counts the lack of samples as a stall.
  int SetPaused(bool paused);
  bool Paused() const;
  // The level heard, 0..100 (the controller's volume; 100 at the start).
  int SetVolume(int percent);
  // Full screen on or off (the window's); false before Open.
  bool SetFullscreen(bool on);
  // Stops the chain and destroys the window; again does nothing.
  void Close();

  // Places the video in rect of the client area (the picture and the video area alike).
  void PlaceVideo(const SRect& rect);
  // The window (null before Open) and the controller (null before Open).
  IVelmoraMobileWindow* Window() const;
  CVelmoraMobilePlay* Controller() const;
  // The view the pictures are presented on (null before Open); its presentations() counts
  // what reached the screen.
  CNativeVideoView* VideoView() const;
  // The chain's media clock (100-ns units), 0 without one.
  int64_t MediaTime() const;
  int64_t Duration() const;
  // The size the picture of the first video stream the opened sources announce is shown
  // at (zero when none does, or before the controller reported the file opened): what
  // "opened" names and a bare window first takes.
  SSize AnnouncedPictureSize() const;

 private:
  struct SState;
  void Say(const std::string& line);
  // Reports the streams no decoder took, one "not played" line each, and once that
  // there is no sound device.
  void SayNotPlayed();
  // Gives the window's client area the size (kept when it has it already) and reports it.
  void SizeWindow(SSize size);
  // Follows the size and aspect of the pictures the decoder announces (a stream whose
  // container tells neither, or tells them wrong).
  void FollowPicture();
  // The window's title says whether the player waits for data.
  void ShowWaiting(bool waiting);

  CDesktopMainLoop& m_loop;
  SHost m_host;
  std::unique_ptr<SState> m_state;
  bool m_toldNoSound = false;
};

}  // namespace velmora
