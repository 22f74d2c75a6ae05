// Result codes of the POSIX platform services (sockets, date and time, command line,
// system information). Every code these services return is named here; logic never
// compares with a bare number.
#pragma once

namespace velmora::platform {

inline constexpr int kOK = 0;
inline constexpr int kDataReady = 19;         // a poll found bytes waiting
inline constexpr int kFailed = -1;            // failure, not found
inline constexpr int kNotSupported = -2;      // not available on this platform or socket type
inline constexpr int kSetEnvFailed = -3;      // setenv refused the variable
inline constexpr int kEndOfData = -4;         // end of data, peer closed or reset the connection
inline constexpr int kNoResource = -5;        // no descriptor, address not available, already connected
inline constexpr int kSystemError = -6;       // any other system error; cancelled
inline constexpr int kParseError = -9;        // text does not parse
inline constexpr int kNoDescriptor = -11;     // no socket
inline constexpr int kInvalidArgument = -13;  // bad argument
inline constexpr int kNoDataYet = -16;        // read poll timed out, no data at the moment
inline constexpr int kWriteTimeout = -23;     // write poll timed out
inline constexpr int kPermissionDenied = -50;

}  // namespace velmora::platform
