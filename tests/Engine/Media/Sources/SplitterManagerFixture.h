// What the splitter manager tests share: a manager over a per-test registry, readers
// with a chosen seeking type served by a file system of their own ("fake:" paths, ahead
// of the real ones), player settings with chosen values, splitter modules in a chosen
// row, and the request of the status page.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Sources/MediaSplitterManager.h"
#include "tests/support/SourceKit.h"
#include "tests/support/SplitterKit.h"

namespace velmora::test {

// A reader over bytes in memory with a seeking type (0: it does not answer 205); it
// notes the size of every read asked of it.
class TypedReader
    : public CImplements3<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraStreamSeekType,
                          CVIDTemplate<GID_IVelmoraStreamSeekType>, CVelmoraObject> {
 public:
  TypedReader(std::string bytes, int seekType) : m_bytes(std::move(bytes)), m_type(seekType) {}
  int ReadData(void* dst, int size, int* read) override {
    CAutoLock lock(m_mutex);
    m_reads.push_back(size);
    if (read) *read = 0;
    if (size < 0) return kStreamBadArgument;
    if (m_pos >= m_bytes.size()) return kStreamEndOfData;
    const size_t n = std::min(m_bytes.size() - m_pos, size_t(size));
    if (dst) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    return kStreamOK;
  }
  int64_t GetBinDuration() override { return int64_t(m_bytes.size()); }
  int SetBinPosition(int64_t p) override {
    CAutoLock lock(m_mutex);
    if (p < 0 || p > int64_t(m_bytes.size())) return kStreamFailed;
    m_pos = size_t(p);
    return kStreamOK;
  }
  int64_t GetBinPosition() override {
    CAutoLock lock(m_mutex);
    return int64_t(m_pos);
  }
  int GetSeekingType() override { return m_type; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraStreamSeekType && m_type == 0) return nullptr;
    return TypedReader::CImplementsCore::QueryInterfaceID(id);
  }
  std::vector<int> Reads() {
    CAutoLock lock(m_mutex);
    return m_reads;
  }

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  int m_type;
  std::vector<int> m_reads;
};

// A virtual file system claiming "fake:" paths; it notes each request (path, flags).
class FakeFileSystem : public CImplements2<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IFolderSourceStream,
                                           CVIDTemplate<GID_IFolderSourceStream>, CVelmoraObject> {
 public:
  using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;
  int IsValidURL(IUString* path) override { return Utf8(path).rfind("fake:", 0) == 0 ? 0 : -1; }
  VSource CreateReader(IUString* path, unsigned int flags) override {
    CAutoLock lock(m_mutex);
    const std::string p = Utf8(path);
    asked.push_back({p, flags});
    auto it = readers.find(p);
    return it == readers.end() ? VSource() : VSource::Query(it->second.get());
  }
  std::map<std::string, VarBaseShort> readers;
  std::vector<std::pair<std::string, unsigned int>> asked;
};

class FakePlayerSettings
    : public CImplements1<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>, CVelmoraObject> {
 public:
  SPlayerTuning tuning;
  const SPlayerTuning* GetSettings() override { return &tuning; }
};

// The request of an administration page: a request for the path and a reply to fill,
// the HTTP message objects a server would pass.
class FakeAdminRequest : public CImplements1<IHttpServerCallbackParams, CVIDTemplate<GID_IHttpServerCallbackParams>,
                                             CVelmoraObject> {
 public:
  explicit FakeAdminRequest(const std::string& path) : request(VelmoraCreate), response(VelmoraCreate) {
    if (request) request->SetDocument(UText(path));
  }
  VHttpRequest GetRequest() override { return request; }
  VHttpResponse GetResponse() override { return response; }
  // The reply's content type ("<unset>" without one).
  std::string ContentType() {
    VUString type = response ? response->GetContentType() : VUString();
    return type ? Utf8(type) : "<unset>";
  }
  VHttpRequest request;
  VHttpResponse response;
};

class SplitterManagerTest : public RegistryTest {
 protected:
  static constexpr int kPush = -1000;  // the real push-splitter manager in a splitter row
  static constexpr int kHoleRow = -1001;  // a row whose module cannot be made

  void SetUp() override {
    RegistryTest::SetUp();
    manager = VelmoraNew<CMediaSplitterManager>();
    files = VelmoraNew<FakeFileSystem>();
    grabber = VelmoraNew<FakeGrabber>();
    owner = VelmoraNew<RecordingReceiver>();
    // The file systems of the application, the fake one in the place of the
    // application-folders module (which serves no path): the chain keeps the row's length.
    staticRows = VelmoraCreateStaticModuleManager();
    std::vector<TestRegistry::Factory> row;
    auto rows = staticRows;
    for (int i = 0; i < staticRows->GetNModules(GID_IVirtualFS); ++i) {
      auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(
          staticRows->GetModuleID(GID_IVirtualFS, i).get());
      if (module && std::string(module->GetModuleName()) == "ApplicationFolders")
        row.push_back(Fixed(files));
      else
        row.push_back([rows, i] { return rows->GetModuleID(GID_IVirtualFS, i); });
    }
    registry->SetRow(GID_IVirtualFS, row);
  }
  void ReleaseAll() override {
    manager.Release();
    modules.clear();
    files.Release();
    if (grabber) grabber->Clear();
    grabber.Release();
    owner.Release();
    staticRows.Release();
  }

  // A "fake:" reader of the bytes with a seeking type.
  Var<TypedReader> AddReader(const std::string& path, const std::string& bytes, int seekType) {
    Var<TypedReader> r(VelmoraNew<TypedReader>(bytes, seekType));
    files->readers[path] = VarBaseShort(r.Object());
    return r;
  }

  // The splitter row: one module per entry, probing `probe` bytes and answering the
  // entry (kPush: the real push-splitter manager, kHoleRow: a module that cannot be made).
  void SetSplitters(const std::vector<int>& results, int probe = 0, std::vector<unsigned int> facets = {}) {
    modules.clear();
    std::vector<TestRegistry::Factory> row;
    auto rows = staticRows;
    for (int r : results) {
      if (r == kPush) {
        row.push_back([rows] { return rows->GetModuleID(GID_IVelmoraSplitter, 1); });
        modules.push_back(Var<FakeSplitterModule>());
        continue;
      }
      if (r == kHoleRow) {
        row.push_back([] { return VarBaseShort(); });
        modules.push_back(Var<FakeSplitterModule>());
        continue;
      }
      PluginSettings s;
      s.name = "module" + std::to_string(modules.size());
      s.acceptResult = r;
      s.probeBytes = probe;
      s.facets = facets;
      modules.push_back(VelmoraNew<FakeSplitterModule>(s));
      row.push_back(Fixed(modules.back()));
    }
    registry->SetRow(GID_IVelmoraSplitter, row);
  }

  static std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      s[i] = char(x >> 16);
    }
    return s;
  }

  Var<CMediaSplitterManager> manager;
  Var<FakeFileSystem> files;
  Var<FakeGrabber> grabber;
  Var<RecordingReceiver> owner;
  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> staticRows;
  std::vector<Var<FakeSplitterModule>> modules;
};

// The player settings are read by modules the services make while they start (the
// picture decoder manager), so their row is set before the start.
class SplitterManagerSettingsTest : public SplitterManagerTest {
 protected:
  void BeforeStart(TestRegistry& rows) override {
    settings = VelmoraNew<FakePlayerSettings>();
    rows.SetRow(GID_IVelmoraPlayerSettings, {Fixed(settings)});
  }
  void ReleaseAll() override {
    SplitterManagerTest::ReleaseAll();
    settings.Release();
  }
  Var<FakePlayerSettings> settings;
};

}  // namespace velmora::test
