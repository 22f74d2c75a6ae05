// CSkinHost: the skinned player. It puts a CPlayer's window under a skin's window root
// and the skin's on-screen panel over the video, as the applications' hosts do:
//
//   - the skin (a folder's skin.xml or "archive.zip::skin.xml") is loaded through the
//     skin settings with the window's glyph service hub; its style "player" (else the
//     window root "main") is cloned as the window root, "fullscreen_osd" as the OSD;
//   - the root is painted into the window's canvas (the window asks for each dirty
//     rectangle), laid out again on every size change, and its empty glyph "video" is
//     the video rectangle: the controller's renderer and the OSD host are placed there
//     and the OSD host is laid out again (UpdateRects) each time it moves, so that it
//     never holds pictures back;
//   - the OSD host (CMobileOSDFilter) is last in the controller's filter stage;
//   - pointer actions: a press over the video goes to the OSD host first (which probes
//     its panels) and the root gets what the OSD did not take; the window asks the hit
//     probe before each press; a press taken by the OSD keeps the pointer until release;
//   - keys go through the accelerators (predefined keys): up and down move the cursor of
//     the root's default list (the browser "mainBrowser", given eight rows), Enter and
//     space choose the row under it, F1 ("OSDInfo") shows the panel, Escape closes;
//   - "osd.click" (the root's button "osd") shows the panel; the panel's slider "seek"
//     follows the media time (0 .. 999) and a committed position seeks;
//   - each loop pass runs the update driver (the hub's ticks, the posted properties);
//   - a root with the seek bar "progress_bar" is a player root: the host keeps
//     "movie_name.text" (the file's name), "progress_bar.position" and ".duration" (ms),
//     "playback_position.text" ("m:ss / m:ss"), "playback.state" ("playing", "paused"),
//     "player.state" ("player", "fullscreen"), "volume.position" (0..100) and
//     "volume-mute.state" up to date, and answers "button_play.click",
//     "button_pause.click", "button_fullscreen.click", the seek bar's committed position,
//     the volume slider and the mute switch; its keys (where the root has no browser):
//     Space pause/play, Return or F full screen, Left/Right 10 s back/on, Up/Down the
//     volume by 10, M sound off/on, Escape leaves full screen, else closes.
//
// Report lines (through the player's report): "skin: loaded NAME", "key: COMMAND",
// "browser: row N chosen (action A)", "panel: shown (by WHAT)", "seek: to N ms",
// "playback: paused at N ms" / "playing from N ms", "volume: N", "sound: off" / "on at
// N", "fullscreen: on" / "off". For tests, only when asked: "layout: client W H video L T
// R B" at each layout and "place: NAME L T R B" for the glyphs a test operates ("toggle",
// "osd", "look", "mainBrowser", the player root's "progress_bar", "volume",
// "button_fullscreen", "movie_name", and the panel's "seek" once it is laid out) with
// SetReportLayout; "repaint: PATH" (the root's own full repaint of each new size, as a
// binary PPM) and "panel: picture PATH at X Y" (the fully shown panel's picture as a PAM
// of straight RGBA and its top-left corner in the picture, once it is fully shown and
// each time it changes then) with a repaint folder. A skin that does not load gives
// "failed: skin: MESSAGE".
//
// Threads: the main thread (the loop's); nothing here is called from elsewhere.
#pragma once

#include <memory>
#include <string>

#include "tools/velmora_play/Player.h"

class IVelmoraMobileStyle;

namespace velmora {

class CSkinHost {
 public:
  explicit CSkinHost(CPlayer& player);
  ~CSkinHost();
  CSkinHost(const CSkinHost&) = delete;
  CSkinHost& operator=(const CSkinHost&) = delete;

  // Loads the skin and builds the root and the OSD; false (the loader's first message
  // reported) when nothing usable loaded. Then hands the player its host (before Open).
  bool Load(const std::string& skinPath);
  // Where the root's full repaints go (empty: none).
  void SetRepaintFolder(const std::string& folder);
  // Whether the layout and the glyphs' places are reported (the tests' "layout:" and
  // "place:" lines); off unless set.
  void SetReportLayout(bool on);
  // What the player root shows as the file's name: the last part of the URL (user info
  // and tokens left out), set before Load.
  void SetMedia(const std::string& url);
  // Loads the translation table the skin's "$Key$" texts are read through (before Load);
  // false when the file cannot be read.
  static bool LoadTranslation(const std::string& path);
  // One pass of the host's cycle (the player's Run tick); false when the user asked to
  // close (Escape).
  bool Tick();
  // Detaches everything from the window and the controller; again does nothing.
  void Close();
  // Shows the on-screen panel as F1 does (reported "panel: shown (by WHO)").
  void ShowPanel(const char* who);
  // The on-screen display's style (its panels draw what is blended over the video); null
  // before Load.
  IVelmoraMobileStyle* OSDStyle() const;
  CPlayer& Player() { return m_player; }

  struct SState;

 private:
  CPlayer& m_player;
  std::string m_repaintFolder;
  bool m_reportLayout = false;
  std::string m_mediaName;
  std::unique_ptr<SState> m_state;
};

}  // namespace velmora
