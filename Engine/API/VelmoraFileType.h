// Kind of a directory entry, as the engine numbers it (4 is never produced).
#pragma once

#include <cstdint>

enum EFileType : int32_t {
  EFileType_Regular = 0,
  EFileType_Folder = 1,
  EFileType_CharDevice = 2,
  EFileType_BlockDevice = 3,
  EFileType_Symlink = 5,
  EFileType_Socket = 6,
  EFileType_Other = -1,
};
