// Result codes of the services object, the module managers and the kernel parts.
#pragma once

namespace velmora::services {

inline constexpr int kOK = 0;
inline constexpr int kFailed = -1;        // failure, not found, not registered
inline constexpr int kNotSupported = -2;  // the operation does nothing on this object
inline constexpr int kInvalidArgument = -13;

}  // namespace velmora::services
