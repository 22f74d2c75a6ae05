/*
 * Turns key presses and releases into command ids. Combinations are stored as sorted lists of key
 * codes and the held keys are kept sorted too, so a lookup is a plain vector comparison that does
 * not depend on the order in which keys went down. Accelerate updates the held keys and looks them
 * up among the combinations that LoadPredefined adds at construction and the Add overloads extend.
 * The key-name table must be set before LoadPredefined runs, because the text form of Add resolves
 * names through it.
 */
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"

#include <algorithm>
#include <string>

// GetCode stops at the row with the empty name, so that row must stay last. It also answers 0 for
// an unknown name, so 0 cannot serve as a command id.
const SAcceleratorsMap CAcceleratorsManager::kCommands[] = {
    {256, "ParentDirectoryBack"}, {257, "ParentDirectories"}, {258, "FullscreenClick"},
    {259, "Fullscreen"}, {260, "OnTop"}, {261, "OKClick"}, {262, "LeftSoftkeyButton"},
    {263, "RightSoftkeyButton"}, {128, "NumButton0"}, {129, "NumButton1"}, {130, "NumButton2"},
    {131, "NumButton3"}, {132, "NumButton4"}, {133, "NumButton5"}, {134, "NumButton6"},
    {135, "NumButton7"}, {136, "NumButton8"}, {137, "NumButton9"}, {138, "OSDInfo"}, {139, "OSDVolume"},
    {140, "BrightnessUp"}, {141, "BrightnessDown"}, {142, "ContrastUp"}, {143, "ContrastDown"},
    {144, "SaturationUp"}, {145, "SaturationDown"}, {146, "EscapeButton"}, {147, "LeftButton"},
    {148, "RightButton"}, {149, "UpButton"}, {150, "DownButton"}, {151, "FireButton"},
    {152, "ReturnButton"}, {153, "LeftButtonNoFocus"}, {154, "RightButtonNoFocus"},
    {155, "UpButtonNoFocus"}, {156, "DownButtonNoFocus"}, {157, "FireButtonNoFocus"},
    {158, "PrevFilePressed"}, {159, "NextFilePressed"}, {160, "ZoomUp"}, {161, "ZoomDown"},
    {162, "ZoomReset"}, {163, "SpaceButton"}, {164, "StarButton"}, {165, "TrellisButton"},
    {166, "Activate"}, {167, "Inactivate"}, {168, "Hide"}, {169, "SysColorChanged"}, {512, "OpenFile"},
    {513, "RenameFile"}, {514, "DeleteFile"}, {515, "CutFile"}, {516, "PasteFile"}, {517, "About"},
    {518, "Info"}, {519, "ReloadThumbs"}, {521, "Options"}, {522, "CreateBookmark"}, {523, "Delete"},
    {524, "DVDMenuClick"}, {525, "ManageOSDCloseUpdate"}, {526, "Exit"}, {527, "Stop"}, {528, "Play"},
    {529, "AudioTrack0"}, {530, "AudioTrack1"}, {531, "AudioTrack2"}, {532, "AudioTrack3"},
    {533, "AudioTrack4"}, {534, "AudioTrack5"}, {535, "AudioTrack6"}, {536, "AudioTrack7"},
    {537, "VolumeUp"}, {538, "VolumeDown"}, {539, "IncomingCall"}, {540, "DelegateCallMemberManager"},
    {768, "VelmoraMobilePlayerSortBy"}, {769, "SkinLoaded"}, {770, "UpdateProgram"},
    {771, "UpdateProgramDay"}, {772, "UpdatePlaylist"}, {773, "SlowOpening"}, {774, "SlowBuffering"},
    {775, "Enter"}, {776, "PlayerUpdateRequired"}, {777, "PlayerUpdateProposal"}, {778, "LoginRequired"},
    {781, "DialogActionCompleted"}, {782, "PlayerLoading"}, {783, "EnterClick"}, {784, "EscapeClick"},
    {785, "LineStatusUpdate"}, {786, "SmartChoise"}, {789, "PlayerCheckConnection"}, {790, "RemoveMessage"},
    {791, "UpdateProgramT"}, {792, "CompressMemory"}, {793, "ReinitAccelerator"}, {794, "PlaybackProblem"},
    {795, "PlaybackProblemTry"}, {796, "PlaybackProblemTryReopen"}, {797, "UpdateChannelsContent"},
    {798, "StopRestart"}, {799, "OnRestreamer"}, {800, "OnRestreamerSeek"}, {801, "OnRestreamerSeekFinish"},
    {802, "RequestAddressBook"}, {803, "SentAddressBook"}, {804, "PrintScreen"}, {805, "PlayerUpdateManual"},
    {806, "PlayerAutoUpdateDone"}, {807, "VelmoraComplexOSDFilter"}, {0, ""},
};

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The row's name (at most 28 bytes, zero-terminated within them) equals `name` ignoring
// ASCII case.
bool NameEquals(const SAcceleratorsMap& row, const char* name) {
  // A shorter name already differs from the row at its own terminator, so the loop does not read
  // past the end of name.
  for (size_t i = 0; i < sizeof(row.name); ++i) {
    if (Lower(row.name[i]) != Lower(name[i])) return false;
    if (row.name[i] == 0) return true;
  }
  return false;  // a longer name, or a row without its terminator
}

}  // namespace

// Without a platform table m_keyNames stays null: GetCode then answers 0 for the key names and no
// predefined combination is added, while Add(key, id) still works.
CAcceleratorsManager::CAcceleratorsManager() : m_platform(VelmoraCreate) {
  m_keysDown.reserve(8);
  if (m_platform) m_keyNames = m_platform->GetTable();
  LoadPredefined();
}

// The table is kept by pointer, and the text form of Add reads it on later calls too, so it must
// outlive the manager.
CAcceleratorsManager::CAcceleratorsManager(const SAcceleratorsMap* keyNames) : m_keyNames(keyNames) {
  m_keysDown.reserve(8);
  LoadPredefined();
}

uint32_t CAcceleratorsManager::GetCode(const char* name, const SAcceleratorsMap* table) {
  if (!name || !table) return 0;
  for (const SAcceleratorsMap* row = table; row->name[0] != 0; ++row)
    if (NameEquals(*row, name)) return row->code;
  return 0;
}

void CAcceleratorsManager::Sort(std::vector<uint32_t>& codes) { std::sort(codes.begin(), codes.end()); }

// "Ctrl+left" is cut at index 4 into "Ctrl" and "left"; the last part is the one with no "+" after
// it. "Alt+" leaves an empty last part and is refused. Nothing is stored until both the keys and
// the command have resolved, so a failure leaves the list as it was.
int CAcceleratorsManager::Add(const char* keys, const char* command) {
  const uint32_t id = GetCode(command, kCommands);
  if (!keys) return -1;
  std::vector<uint32_t> codes;
  const std::string text(keys);
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    const std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    const uint32_t code = part.empty() ? 0 : GetCode(part.c_str(), m_keyNames);
    if (code == 0) return -1;  // the whole combination is abandoned
    codes.push_back(code);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (codes.empty() || id == 0) return -1;
  Sort(codes);
  m_maps.push_back(SMap{std::move(codes), id});
  return 0;
}

// A zero key or id is ignored, and the result is 0 even then.
int CAcceleratorsManager::Add(uint32_t key, uint32_t id) {
  if (key != 0 && id != 0) m_maps.push_back(SMap{{key}, id});
  return 0;
}

void CAcceleratorsManager::LoadPredefined() {
  static const char* const kPairs[][2] = {
      {"Alt+Enter", "Fullscreen"},   {"Enter", "Enter"},          {"Ctrl+left", "PrevFilePressed"},
      {"Ctrl+right", "NextFilePressed"}, {"F1", "OSDInfo"},         {"up", "UpButton"},
      {"down", "DownButton"},        {"left", "LeftButton"},      {"right", "RightButton"},
      {"escape", "EscapeButton"},    {"space", "FireButton"},     {"return", "ReturnButton"},
  };
  // The results are ignored on purpose of the loop: a pair whose key name the table lacks is
  // skipped and the others are still added.
  for (const auto& pair : kPairs) Add(pair[0], pair[1]);
  for (char d = '0'; d <= '9'; ++d) {
    const char key[2] = {d, 0};
    const std::string command = std::string("NumButton") + d;
    Add(key, command.c_str());
  }
}

// The whole set must match: with Ctrl, left and a third key down, Ctrl+left is not found. The
// first match wins, so a predefined combination hides a later one with the same keys.
uint32_t CAcceleratorsManager::MapCurrentPressedKeys() const {
  if (m_keysDown.empty()) return 0;
  for (const SMap& m : m_maps)
    if (m.keys == m_keysDown) return m.id;
  return 0;
}

// With Ctrl held, pressing left gives 158 (PrevFilePressed), and releasing left gives 158 again
// because the lookup comes before the erase.
int CAcceleratorsManager::Accelerate(uint32_t key, bool down, uint32_t& id) {
  auto it = std::find(m_keysDown.begin(), m_keysDown.end(), key);
  if (!down) {
    // A release reports the combination the key was part of.
    id = MapCurrentPressedKeys();
    if (it != m_keysDown.end()) m_keysDown.erase(it);
  } else {
    // A repeated press of a held key is not stored twice, which would break the equality test, but
    // its command is reported again.
    if (it == m_keysDown.end()) {
      m_keysDown.push_back(key);
      Sort(m_keysDown);
    }
    id = MapCurrentPressedKeys();
  }
  return id != 0 ? 0 : -1;
}

// Forgets only the held keys; the combinations stay. A key whose release never arrived would
// otherwise remain in the set and spoil later matches.
int CAcceleratorsManager::Reset() {
  m_keysDown.clear();
  return 0;
}
