/*
 * Maps BSD-style socket calls onto the engine's sockets, which callers know only by a number kept
 * in the environment. Each number stands for a socket and a buffering stream on top of it:
 * connecting, sending and options go to the socket, while reads and polls go through the stream.
 * Looking ahead takes three steps in order: readSocketLocal peeks, flushSocketBuffer rolls back,
 * and readSocketBuffer consumes what was accepted. The last part finds this machine's own address,
 * caches it for the whole process and seeds the random generator from which multicast addresses
 * are drawn.
 */
#include "Engine/Plugins/RTSPStreaming/RTSPLib/SocketPort.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/CLibraryPort.h"

namespace {

typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VInetSocket;
typedef Var<ISocketStream, CVIDTemplate<GID_ISocketStream>> VSocketStream;

// Stream results that delivered bytes: all of them, fewer, data waiting.
bool Delivered(int r) { return r == 0 || r == 14 || r == velmora::kSocketStreamDataReady; }

// The address is already in network byte order and is stored as it is; the port comes in host
// order and is converted. A null target means that the caller does not want the sender.
void SetFrom(sockaddr_in* from, unsigned int address, unsigned int port) {
  if (!from) return;
  std::memset(from, 0, sizeof(*from));
  from->sin_family = AF_INET;
  from->sin_addr.s_addr = address;
  from->sin_port = htons(uint16_t(port));
}

// The own-address cache and the host-name override for tests, for the whole process.
struct SOwnAddress {
  // Guards the other three fields; ourSourceAddressForMulticast holds it during the whole lookup.
  std::mutex mutex;
  uint32_t address = 0;
  bool overridden = false;
  std::string hostName;
};

// A local static is built on first use, and the language makes that first use thread-safe.
SOwnAddress& OwnAddress() {
  static SOwnAddress own;
  return own;
}

// Only creates and registers the pair: nothing is bound or connected here. A failure returns -1
// before anything is registered.
int SetupSocket(UsageEnvironment& env) {
  VInetSocket socket(VelmoraCreate);
  VSocketStream stream(VelmoraCreate);
  if (!socket || !stream) {
    env.setResultMsg("unable to create a socket");
    return -1;
  }
  stream->SetSocket(socket);
  stream->SetAutoBlockingMode(velmora::kSocketStreamReadBlock);
  return env.addSocket(socket, stream);
}

// Shared by the buffer size functions below. The getters pass 0 as the value, and an unknown
// socket number gives -1.
int BufferControl(UsageEnvironment& env, int socketNum, EBufferSizeOps op, int value) {
  IInetSocket* socket = env.socket(socketNum);
  return socket ? socket->BufferSizeControl(op, value) : -1;
}

}  // namespace

// The port and the flag are ignored. Stream and datagram sockets are made alike, since the type is
// handed over only when connecting.
int setupStreamSocket(UsageEnvironment& env, uint16_t, bool) { return SetupSocket(env); }

int setupDatagramSocket(UsageEnvironment& env, uint16_t, bool) { return SetupSocket(env); }

void closeSock(UsageEnvironment& env, int socketNum) {
  IInetSocket* socket = env.socket(socketNum);
  if (!socket) return;
  // Closing comes before removal, because the number no longer leads to the socket afterwards. An
  // unknown number does nothing.
  socket->Close();
  env.removeSocket(socketNum);
}

int connectTo(UsageEnvironment& env, int socketNum, const sockaddr_in& address, int seconds, ESocketType type) {
  IInetSocket* socket = env.socket(socketNum);
  if (!socket) return -1;
  // Seconds become milliseconds, 5 giving 5000; zero and negative values both become 0.
  const int ms = seconds > 0 ? seconds * 1000 : 0;
  socket->SetTimeout(ms);  // bounds the connect itself as well
  // The engine call takes the address in network order but the port in host order, hence the
  // single conversion. Its error codes are reduced to -1.
  const int r = socket->ConnectU32(address.sin_addr.s_addr, ntohs(address.sin_port), type, 0);
  socket->SetTimeout(ms);
  return r == 0 ? 0 : -1;
}

// The port is expected in network order, as in the BSD calls. Address and port are used only while
// the socket is not yet connected; after that the data goes to the existing peer.
bool writeSocket(UsageEnvironment& env, int socketNum, in_addr address, uint16_t portNum, uint8_t,
                 const unsigned char* buffer, unsigned bufferSize) {
  IInetSocket* socket = env.socket(socketNum);
  if (!socket) return false;
  if (!socket->IsConnected()) {
    // TCP is the type used if the socket does not report one of its own.
    ESocketType type = kSocketTCP;
    socket->GetSocketInfo(nullptr, nullptr, &type);
    if (socket->ConnectU32(address.s_addr, ntohs(portNum), type, 0) != 0) return false;
  }
  // A send may take less than all: go on until everything left or the socket fails.
  unsigned done = 0;
  while (done < bufferSize) {
    int sent = 0;
    const int r = socket->WriteData(buffer + done, int(bufferSize - done), &sent);
    // A send that takes nothing counts as a failure, otherwise the loop could spin without end.
    // False may therefore come after part of the data has gone out.
    if (r < 0 || sent <= 0) return false;
    done += unsigned(sent);
  }
  return true;
}

// Returns -1 when the socket is unknown or not connected, and 0 when the read delivered nothing.
// It may return fewer bytes than asked for; readSocketExact is for callers that need them all. The
// timeout argument is ignored.
int readSocket(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
               sockaddr_in* fromAddress, timeval*, bool) {
  IInetSocket* socket = env.socket(socketNum);
  ISocketStream* stream = env.socketStream(socketNum);
  if (!socket || !stream || !socket->IsConnected()) return -1;
  int got = 0;
  unsigned int address = 0, port = 0;
  const int r = stream->ReadSocketData(buffer, int(bufferSize), &got, &address, &port);
  SetFrom(fromAddress, address, port);
  return Delivered(r) ? got : 0;
}

// Repeats reads until the amount is complete: 1400 bytes may come as 1000 and then 400. The result
// is the total so far when a read fails, never -1, so callers must compare it with the size they
// asked for. A null buffer is passed on as null, which the response reader uses to drop data.
int readSocketExact(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
                    sockaddr_in* fromAddress, timeval* timeout) {
  unsigned total = 0;
  while (total < bufferSize) {
    const int n = readSocket(env, socketNum, buffer ? buffer + total : nullptr, bufferSize - total, fromAddress, timeout);
    if (n <= 0) break;
    total += unsigned(n);
  }
  return int(total);
}

// Peeks without consuming. Successive calls go on where the last one ended, so a caller can gather
// text piece by piece, and flushSocketBuffer with rollBack set returns to the start. The stream's
// result code is not looked at; only the number of bytes counts.
int readSocketLocal(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
                    sockaddr_in* fromAddress) {
  ISocketStream* stream = env.socketStream(socketNum);
  if (!stream) return -1;
  int got = 0;
  unsigned int address = 0, port = 0;
  stream->ReadNonExactSocketData(buffer, int(bufferSize), &got, &address, &port, false);
  SetFrom(fromAddress, address, port);
  return got;
}

// All or nothing: the result is bufferSize or 0, never a part. The response reader asks only for
// bytes it has peeked before.
int readSocketBuffer(UsageEnvironment& env, int socketNum, unsigned char* buffer, unsigned bufferSize,
                     sockaddr_in* fromAddress) {
  ISocketStream* stream = env.socketStream(socketNum);
  if (!stream) return 0;
  unsigned int address = 0, port = 0;
  const int r = stream->ReadExactSocketData(buffer, int(bufferSize), &address, &port, false);
  SetFrom(fromAddress, address, port);
  return r == 0 ? int(bufferSize) : 0;
}

int pollSocket(UsageEnvironment& env, int socketNum) {
  IInetSocket* socket = env.socket(socketNum);
  ISocketStream* stream = env.socketStream(socketNum);
  if (!socket || !stream || !socket->IsConnected()) return -1;
  int count = 0;
  stream->Poll(&count, true);
  if (count > 0) return count;  // bytes already buffered need no wait
  // Reached only when the first poll found nothing.
  stream->Poll(&count, false);
  return count;
}

// Leaves out the second poll of pollSocket, so that a caller with its own time limit, such as the
// response reader, decides how long to wait.
int pollSocketNow(UsageEnvironment& env, int socketNum) {
  IInetSocket* socket = env.socket(socketNum);
  ISocketStream* stream = env.socketStream(socketNum);
  if (!socket || !stream || !socket->IsConnected()) return -1;
  int count = 0;
  stream->Poll(&count, true);
  return count;
}

int flushSocketBuffer(UsageEnvironment& env, int socketNum, bool rollBack) {
  ISocketStream* stream = env.socketStream(socketNum);
  if (!stream) return -1;
  stream->FlushPointer(rollBack);
  return 1;
}

void resetHistory(UsageEnvironment& env, int socketNum) {
  if (ISocketStream* stream = env.socketStream(socketNum)) stream->ResetHistory();
}

void printHistory(UsageEnvironment& env, int socketNum, int) {
  if (ISocketStream* stream = env.socketStream(socketNum)) stream->PrintHistory();
}

int getSendBufferSize(UsageEnvironment& env, int socketNum) { return BufferControl(env, socketNum, kGetSendBuffer, 0); }
int getReceiveBufferSize(UsageEnvironment& env, int socketNum) {
  return BufferControl(env, socketNum, kGetReceiveBuffer, 0);
}
int setSendBufferTo(UsageEnvironment& env, int socketNum, int requestedSize) {
  return BufferControl(env, socketNum, kSetSendBuffer, requestedSize);
}
int setReceiveBufferTo(UsageEnvironment& env, int socketNum, int requestedSize) {
  return BufferControl(env, socketNum, kSetReceiveBuffer, requestedSize);
}
int increaseSendBufferTo(UsageEnvironment& env, int socketNum, int requestedSize) {
  return BufferControl(env, socketNum, kGrowSendBuffer, requestedSize);
}
int increaseReceiveBufferTo(UsageEnvironment& env, int socketNum, int requestedSize) {
  return BufferControl(env, socketNum, kGrowReceiveBuffer, requestedSize);
}

// Only a positive engine result counts as joined, so 0 is a failure as well. The source is passed
// as 0 here, where the SSM variant below passes the wanted sender.
bool socketJoinGroup(UsageEnvironment& env, int socketNum, uint32_t groupAddress) {
  IInetSocket* socket = env.socket(socketNum);
  return socket && socket->JoinMulticastGroup(groupAddress, 0) > 0;
}
bool socketLeaveGroup(UsageEnvironment& env, int socketNum, uint32_t groupAddress) {
  IInetSocket* socket = env.socket(socketNum);
  return socket && socket->LeaveMulticastGroup(groupAddress, 0) > 0;
}
bool socketJoinGroupSSM(UsageEnvironment& env, int socketNum, uint32_t groupAddress, uint32_t sourceFilterAddr) {
  IInetSocket* socket = env.socket(socketNum);
  return socket && socket->JoinMulticastGroup(groupAddress, sourceFilterAddr) > 0;
}
bool socketLeaveGroupSSM(UsageEnvironment& env, int socketNum, uint32_t groupAddress, uint32_t sourceFilterAddr) {
  IInetSocket* socket = env.socket(socketNum);
  return socket && socket->LeaveMulticastGroup(groupAddress, sourceFilterAddr) > 0;
}

// Returns the address in network byte order, or 0 when none was found. The lock is held
// throughout, so threads calling at the same time wait for one lookup and then share its result.
uint32_t ourSourceAddressForMulticast(UsageEnvironment& env) {
  SOwnAddress& own = OwnAddress();
  std::lock_guard<std::mutex> lock(own.mutex);
  if (own.address != 0) return own.address;

  uint32_t address = 0;
  // The multicast loop-back test: it runs only when joining the test group works, which
  // the engine socket never does.
  const uint32_t testGroup = inet_addr("228.67.43.91");
  const uint16_t testPort = 15947;
  const int sock = setupDatagramSocket(env, testPort);
  bool joined = false;
  if (sock >= 0 && socketJoinGroup(env, sock, testGroup)) {
    joined = true;
    static const unsigned char kTest[] = "hostIdTest";
    in_addr group{};
    group.s_addr = testGroup;
    if (writeSocket(env, sock, group, htons(testPort), 0, kTest, sizeof(kTest))) {
      unsigned char reply[20];
      sockaddr_in from{};
      const int n = readSocket(env, sock, reply, sizeof(reply), &from);
      // A reply equal to the test text is this machine's own packet, so its sender is the address
      // looked for. The comparison covers 11 bytes, including the closing zero.
      if (n == int(sizeof(kTest)) && std::memcmp(reply, kTest, sizeof(kTest)) == 0) address = from.sin_addr.s_addr;
    }
  }
  if (address == 0) {
    char hostname[100];
    hostname[0] = '\0';
    if (own.overridden) {
      std::snprintf(hostname, sizeof(hostname), "%s", own.hostName.c_str());
    } else {
      v2_gethostname(hostname, sizeof(hostname));
    }
    if (hostname[0] == '\0') {
      env.setResultErrMsg("initial gethostname() failed");
    } else {
      address = v2_inet_addr(hostname);
      if (address == 0) env.setResultMsg("no address");
    }
  }
  const uint32_t hostOrder = ntohl(address);
  if (hostOrder == 0 || hostOrder == 0xFFFFFFFFu || hostOrder == 0x7F000001u) {
    char text[100];
    std::snprintf(text, sizeof(text), "This computer has an invalid IP address: 0x%x", hostOrder);
    env.setResultMsg(text);
    address = 0;
  }
  // A 0 stored here leaves the cache empty, so the next call tries the whole lookup again.
  own.address = address;
  if (sock >= 0) {
    // The group is left first, since closeSock removes the number that this call needs.
    if (joined) socketLeaveGroup(env, sock, testGroup);
    closeSock(env, sock);
  }
  timeval now{};
  env.gettimeofday(&now);
  // Mixing the address with the time gives different seeds to machines that start at the same
  // moment. This step is skipped when the cached address is returned above.
  our_srandom(uint32_t(now.tv_sec) ^ address ^ uint32_t(now.tv_usec));
  return address;
}

// Empties the cache so that the next call looks the address up again, with the given name or, for
// null, with the real host name.
void ourSourceAddressResetForTests(const char* hostName) {
  SOwnAddress& own = OwnAddress();
  std::lock_guard<std::mutex> lock(own.mutex);
  own.address = 0;
  own.overridden = hostName != nullptr;
  own.hostName = hostName ? hostName : "";
}

uint32_t chooseRandomIPv4SSMAddress(UsageEnvironment& env) {
  (void)ourSourceAddressForMulticast(env);  // seeds the generator
  const uint32_t first = 0xE8000100u;      // 232.0.1.0
  const uint32_t last = 0xE8FFFFFFu;       // 232.255.255.255
  const uint32_t range = last - first;     // 0xFFFEFF
  return htonl(first + uint32_t(our_random()) % range);
}

const char* timestampString() {
  // The port's ctime carries no time: the stamp is the first 8 characters of its text.
  thread_local char stamp[9];
  // The buffer holds 8 characters and the closing zero. It belongs to the calling thread and is
  // overwritten by that thread's next call, so a stamp to be kept must be copied; it is not to be
  // freed.
  std::snprintf(stamp, sizeof(stamp), "%.8s", v2_ctime(nullptr));
  return stamp;
}
