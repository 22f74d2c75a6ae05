/*
 * Adapts the POSIX socket core to the engine's interfaces: text becomes UTF-8 on the way in and
 * engine strings on the way out, and an accepted descriptor is wrapped in a new engine object. For
 * a name lookup the core calls a factory, whose adapter forwards to a lookup object that resolves
 * on an engine thread when it can get one. The resolver thread and the waiting caller share the
 * address field, under a mutex, and the sleep object.
 */
#include "Engine/Linux/InetSocket.h"

#include "Engine/API/VelmoraString.h"
#include "Engine/Linux/PlatformResults.h"

#include <unistd.h>

using namespace velmora::platform;

// ---- CGetIPByHost ----

CGetIPByHost::CGetIPByHost(const char* host)
    : m_collector(VelmoraCreate), m_sleep(VelmoraCreate), m_host(host ? host : "") {}

CGetIPByHost::~CGetIPByHost() {
  // The thread was given a bare pointer to this object, so the callback is cleared before the
  // reference to the thread is dropped.
  if (m_thread.get()) {
    m_thread->SetCallback(nullptr, nullptr);
    m_thread.Release();
  }
}

uint32_t CGetIPByHost::GetResult() {
  bool threaded = false;
  {
    CAutoLock lock(m_mutex);
    if (m_collector.get() && m_sleep.get()) {
      IVelmoraObject* self = QueryInterfaceID(GID_IVelmoraObject);
      // Registration precedes SetCallback because the callback ends by unregistering the object
      // and could otherwise do so first.
      m_collector->RegisterObject(self);
      m_thread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>(VelmoraCreate);
      if (m_thread.get()) {
        m_thread->SetCallback(this, "GetIPByHost");
        threaded = true;
      } else {
        m_collector->UnregisterObject(self);
      }
    }
  }
  if (!threaded) {
    // No kernel thread: resolve here (not cancellable).
    const uint32_t address = ResolveHostIPv4(m_host.c_str());
    CAutoLock lock(m_mutex);
    m_result = address;
    return m_result;
  }
  // The wait is made without m_mutex, which the callback needs to store the address before it
  // wakes this caller.
  m_sleep->Wait(-1);
  CAutoLock lock(m_mutex);
  return m_result;
}

int CGetIPByHost::CancelAction() {
  if (m_sleep.get()) m_sleep->Wake();
  return kOK;
}

int CGetIPByHost::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  const uint32_t address = ResolveHostIPv4(m_host.c_str());
  {
    CAutoLock lock(m_mutex);
    m_result = address;
  }
  m_sleep->Wake();
  // This comes last because the registration is what keeps the object alive once its caller has
  // given up; no member is touched afterwards.
  m_collector->UnregisterObject(QueryInterfaceID(GID_IVelmoraObject));
  return eSimpleThreadExit;
}

namespace {
// The socket core's view of a CGetIPByHost.
class CEngineHostLookup : public IHostLookup {
 public:
  explicit CEngineHostLookup(CGetIPByHost* lookup) : m_lookup(lookup), m_hold(lookup->QueryInterfaceID(GID_IVelmoraObject)) {}
  uint32_t GetResult() override { return m_lookup->GetResult(); }
  void Cancel() override { m_lookup->CancelAction(); }

 private:
  CGetIPByHost* m_lookup;
  VarBaseShort m_hold;
};

std::shared_ptr<IHostLookup> MakeEngineLookup(const std::string& host) {
  CGetIPByHost* lookup = VelmoraNew<CGetIPByHost>(host.c_str());
  // On null the core falls back to its own CHostLookup.
  if (!lookup) return nullptr;
  return std::make_shared<CEngineHostLookup>(lookup);
}
}  // namespace

// ---- CInetSocket ----

CInetSocket::CInetSocket() { m_socket.SetLookupFactory(&MakeEngineLookup); }

int CInetSocket::ReadData(void* buffer, int size, int* got, unsigned int* fromAddress, unsigned int* fromPort) {
  uint32_t address = 0, port = 0;
  // The sender goes into locals first, so a failed read leaves the caller's variables as they
  // were. A TCP read does not fill them, so its success reports 0 for both.
  int r = m_socket.ReadData(buffer, size, got, fromAddress ? &address : nullptr, fromPort ? &port : nullptr);
  if (fromAddress && r == kOK) *fromAddress = address;
  if (fromPort && r == kOK) *fromPort = port;
  return r;
}

int CInetSocket::Connect(IUString* host, int port, ESocketType type, uint16_t localPort) {
  if (!host) {
    m_socket.Connect(nullptr, port, type, localPort);  // clears the cancelled flag
    return kInvalidArgument;
  }
  VString name = CStringOperator::UConvertBuffer(host->m_pText, 65001, host->m_iLength);
  // A name that cannot be written as UTF-8 has no address.
  return m_socket.Connect(name.get() ? name.Text() : "", port, type, localPort);
}

int CInetSocket::Listen(IUString* address, int port, int backlog) {
  if (!address) return kInvalidArgument;
  VString text = CStringOperator::UConvertBuffer(address->m_pText, 65001, address->m_iLength);
  return m_socket.Listen(text.get() ? text.Text() : "", port, backlog);
}

int CInetSocket::Accept(Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>& accepted) {
  int fd = -1;
  sockaddr_in peer{};
  int r = m_socket.AcceptDescriptor(&fd, &peer);
  if (r != kOK) return r;
  CInetSocket* s = VelmoraNew<CInetSocket>();
  if (!s) {
    ::close(fd);
    return kSystemError;
  }
  // From here the new object owns the descriptor; until then a failure has to close it by hand.
  s->m_socket.Adopt(fd, peer);
  accepted = static_cast<IInetSocket*>(s);
  return kOK;
}

int CInetSocket::GetSocketInfo(VUString* address, int* port, ESocketType* type) {
  std::string text;
  int t = kSocketTCP;
  int r = m_socket.GetSocketInfo(address ? &text : nullptr, port, type ? &t : nullptr);
  if (address) *address = UStrFromUtf8(text.c_str(), static_cast<int>(text.size()));
  if (type) *type = static_cast<ESocketType>(t);
  return r;
}

VUString CInetSocket::GetStrIPByHost(const char* host) {
  // Resolves on the calling thread, outside the lookup object, so CancelAction does not end it.
  std::string text = velmora::CPosixSocket::GetStrIPByHost(host);
  if (text.empty()) return VUString();
  return UStrFromUtf8(text.c_str(), static_cast<int>(text.size()));
}

VString CInetSocket::GetMachineName() {
  std::string name = velmora::CPosixSocket::GetMachineName();
  return CStringOperator::FromBuffer(name.c_str(), static_cast<int>(name.size()));
}
