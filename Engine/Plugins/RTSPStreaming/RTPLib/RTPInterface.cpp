/*
 * Splits a shared RTSP connection back into packets for the interfaces bound to its channels, and
 * frames outgoing packets for the same connection. Binding an interface looks up the socket's
 * reader in the environment's table, creating table and reader on first use; unbinding the last
 * channel removes the reader again. The scheduler calls the reader, which peeks at the stream,
 * consumes what is complete and calls the bound interface's handler. That handler may unbind or
 * destroy its interface, so a reader's deletion waits until the call returns.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPInterface.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/HashTable.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPText.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/SocketPort.h"

class RTPSocketReader;

namespace {

// The readers of one environment, by socket number.
class CSocketTable : public UsageEnvironment::LibraryTable {
 public:
  CSocketTable() : table(HashTable::create(ONE_WORD_HASH_KEYS)) {}
  ~CSocketTable() override;
  HashTable* table;
};

// The number itself travels as the pointer value, to match ONE_WORD_HASH_KEYS; the result must not
// be dereferenced.
const char* Key(int socketNum) { return reinterpret_cast<const char*>(intptr_t(socketNum)); }

CSocketTable* Table(UsageEnvironment& env, bool create) {
  auto* t = static_cast<CSocketTable*>(env.socketTable());
  if (!t && create) {
    t = new CSocketTable();
    env.setSocketTable(t);
  }
  return t;
}

// The start of an RTSP answer ("RTSP/...") or request ("METHOD ..."), possibly cut short.
bool LooksLikeMessageStart(const std::string& view) {
  static const char kAnswer[] = "RTSP/";
  const size_t n = view.size() < 5 ? view.size() : 5;
  if (view.compare(0, n, kAnswer, n) == 0) return true;
  size_t i = 0;
  while (i < view.size() && ((view[i] >= 'A' && view[i] <= 'Z') || view[i] == '_')) ++i;
  // "OPTI" passes because the word may go on in later bytes, "OPTIONS rtsp" because a space ends
  // it; "abc" fails at once.
  return i > 0 && (i == view.size() || view[i] == ' ');
}

}  // namespace

// Must be created with new, since Release deletes it. It is taken out of the table before Release,
// so that no lookup finds a dying reader.
class RTPSocketReader {
 public:
  RTPSocketReader(UsageEnvironment& env, int socketNum) : fEnv(env), fSocketNum(socketNum) {
    for (auto& c : fChannels) c = nullptr;
    fEnv.taskScheduler().turnOnBackgroundReadHandling(fSocketNum, ReadHandler, this);
  }
  ~RTPSocketReader() { fEnv.taskScheduler().turnOffBackgroundReadHandling(fSocketNum); }

  void Register(unsigned char channel, RTPInterface* iface) { fChannels[channel] = iface; }
  // Forgets the channel; true when no channel is left.
  bool Deregister(unsigned char channel, RTPInterface* iface) {
    // Another interface may have taken the channel over since; its binding must survive.
    if (fChannels[channel] == iface) fChannels[channel] = nullptr;
    for (RTPInterface* c : fChannels)
      if (c) return false;
    return true;
  }
  // Ends the reader now, or after the packet being handed out.
  void Release() {
    if (fInDispatch) {
      fReleasePending = true;
    } else {
      delete this;
    }
  }

 private:
  static void ReadHandler(void* clientData, int) { static_cast<RTPSocketReader*>(clientData)->ReadPackets(); }

  void ReadPackets() {
    // The cap hands control back to the scheduler even when data keeps coming.
    for (int n = 0; n < RTPInterface::kMaxPacketsPerStep; ++n) {
      const int available = pollSocketNow(fEnv, fSocketNum);
      if (available <= 0) return;
      unsigned char head[4];
      // Reads up to the matching flush are provisional: Rollback puts them back, flushing with
      // false consumes them.
      if (readSocketLocal(fEnv, fSocketNum, head, 1) != 1) return Rollback();
      if (head[0] == '$') {
        if (available < 4 || readSocketLocal(fEnv, fSocketNum, head + 1, 3) != 3) return Rollback();
        // Big-endian length: 0x05 0xDC gives 1500, so 1504 bytes must be waiting.
        const unsigned size = unsigned(head[2]) << 8 | head[3];
        if (unsigned(available) < 4 + size) return Rollback();  // the rest is still on its way
        // At least one byte, so that the handler gets a real pointer for an empty packet.
        fPacket.resize(size ? size : 1);
        if (size && readSocketLocal(fEnv, fSocketNum, fPacket.data(), size) != int(size)) return Rollback();
        flushSocketBuffer(fEnv, fSocketNum, false);
        // A frame for an unbound channel has been consumed already and is dropped.
        RTPInterface* iface = fChannels[head[1]];
        if (iface && iface->fHandler) {
          // The handler may reach Release through removeStreamSocket. The flag defers the
          // deletion, because fPacket and this object are still in use here.
          fInDispatch = true;
          (*iface->fHandler)(iface->fOwner, fPacket.data(), size);
          fInDispatch = false;
          if (fReleasePending) {
            delete this;
            return;
          }
        }
        continue;
      }
      flushSocketBuffer(fEnv, fSocketNum, true);
      if (!SkipMessage(unsigned(available))) return;
    }
  }

  void Rollback() { flushSocketBuffer(fEnv, fSocketNum, true); }

  // An RTSP message in the stream: consumed whole (a request answered 405); false when
  // more bytes must come first.
  bool SkipMessage(unsigned available) {
    const unsigned n = available < RTPInterface::kMaxMessageBytes ? available : RTPInterface::kMaxMessageBytes;
    fPacket.resize(n);
    const int got = readSocketLocal(fEnv, fSocketNum, fPacket.data(), n);
    Rollback();
    if (got <= 0) return false;
    const char* text = reinterpret_cast<const char*>(fPacket.data());
    const std::string view(text, size_t(got));
    const size_t end = view.find("\r\n\r\n");
    if (end == std::string::npos) {
      // A full window without a header end is no longer waited for, or the stream would stall.
      if (unsigned(got) < RTPInterface::kMaxMessageBytes && LooksLikeMessageStart(view)) return false;
      // Not a message: skip to the next frame (or everything peeked).
      size_t skip = view.find('$', 1);
      if (skip == std::string::npos) skip = view.size();
      readSocketBuffer(fEnv, fSocketNum, nullptr, unsigned(skip));
      return true;
    }
    const size_t headEnd = end + 4;
    size_t bodyLength = 0;
    std::string cseq;
    // Starts at the first line break, which passes over the request or status line. The header's
    // end is itself a line break, so stop is always found.
    for (size_t line = view.find("\r\n"); line != std::string::npos && line < end;) {
      const size_t start = line + 2;
      const size_t stop = view.find("\r\n", start);
      const char* l = text + start;
      const size_t len = stop - start;
      if (rtsptext::StartsWithNoCase(std::string_view(l, len), "content-length:")) {
        bodyLength = std::strtoul(std::string(l + 15, len - 15).c_str(), nullptr, 10);
      } else if (rtsptext::StartsWithNoCase(std::string_view(l, len), "cseq:")) {
        cseq = std::string(l + 5, len - 5);
        while (!cseq.empty() && (cseq.front() == ' ' || cseq.front() == '\t')) cseq.erase(0, 1);
      }
      line = stop;
    }
    if (bodyLength > RTPInterface::kMaxMessageBytes) bodyLength = 0;  // only the header is skipped
    // Nothing has been consumed yet, so the next step parses the message again from its first
    // byte.
    if (headEnd + bodyLength > available) return false;
    readSocketBuffer(fEnv, fSocketNum, nullptr, unsigned(headEnd + bodyLength));
    // Answers get no reply. A request without a CSeq, or with one of 16 characters or more, is
    // consumed silently.
    if (view.compare(0, 5, "RTSP/") != 0 && !cseq.empty() && cseq.size() < 16) {
      const std::string answer = "RTSP/1.0 405 Method Not Allowed\r\nCSeq: " + cseq + "\r\n\r\n";
      writeSocket(fEnv, fSocketNum, in_addr{}, 0, 0, reinterpret_cast<const unsigned char*>(answer.data()),
                  unsigned(answer.size()));
    }
    return true;
  }

  UsageEnvironment& fEnv;
  int fSocketNum;
  RTPInterface* fChannels[256];
  std::vector<uint8_t> fPacket;
  bool fInDispatch = false;
  bool fReleasePending = false;
};

// Defined here because Release needs the complete reader type. A reader inside a handler call
// outlives the table until that call returns.
CSocketTable::~CSocketTable() {
  while (auto* reader = static_cast<RTPSocketReader*>(table->RemoveNext())) reader->Release();
  delete table;
}

RTPInterface::RTPInterface(UsageEnvironment& env, PacketHandler* handler, void* owner)
    : fEnv(env), fHandler(handler), fOwner(owner) {}

RTPInterface::~RTPInterface() { removeStreamSocket(); }

void RTPInterface::setStreamSocket(int sockNum, unsigned char streamChannelId) {
  removeStreamSocket();
  if (sockNum < 0) return;
  CSocketTable* t = Table(fEnv, true);
  auto* reader = static_cast<RTPSocketReader*>(t->table->Lookup(Key(sockNum)));
  if (!reader) {
    reader = new RTPSocketReader(fEnv, sockNum);
    t->table->Add(Key(sockNum), reader);
  }
  reader->Register(streamChannelId, this);
  fSocketNum = sockNum;
  fChannelId = streamChannelId;
}

void RTPInterface::removeStreamSocket() {
  if (fSocketNum < 0) return;
  // The table may be gone before the interface; then just the number is cleared.
  CSocketTable* t = Table(fEnv, false);
  if (t) {
    auto* reader = static_cast<RTPSocketReader*>(t->table->Lookup(Key(fSocketNum)));
    if (reader && reader->Deregister(fChannelId, this)) {
      t->table->Remove(Key(fSocketNum));
      reader->Release();
    }
  }
  fSocketNum = -1;
}

bool RTPInterface::sendPacket(const uint8_t* packet, unsigned size) {
  // The length field has 16 bits, so a larger packet cannot be framed.
  if (fSocketNum < 0 || size > 0xFFFF) return false;
  std::vector<unsigned char> framed(4 + size_t(size));
  framed[0] = '$';
  framed[1] = fChannelId;
  framed[2] = uint8_t(size >> 8);
  framed[3] = uint8_t(size);
  if (size) std::memcpy(framed.data() + 4, packet, size);
  return writeSocket(fEnv, fSocketNum, in_addr{}, 0, 0, framed.data(), unsigned(framed.size()));
}

void freeInterleavingSocketTable(UsageEnvironment& env) { env.setSocketTable(nullptr); }
