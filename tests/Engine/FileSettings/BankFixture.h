// Shared pieces of the per-file store tests: a private folder per test, a clock the test
// sets, two small PNG pictures, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/FileSettings/FileSettingsSaver.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestText.h"

namespace velmora::test {

// 1x1 red and 2x1 blue PNG files.
inline const std::vector<uint8_t> kRedPNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9,
    0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
inline const std::vector<uint8_t> kBluePNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0xf8, 0x0f, 0x44, 0x00, 0x05, 0x02, 0x01, 0xff,
    0xc1, 0x2b, 0x96, 0x9f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A file that is missing or cannot be opened gives an empty vector, the same as an empty file; use
// FileExists to tell them apart.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
// Replaces the whole content. The folder must exist already, since the stream creates only the
// file.
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// UTF-16LE with a mark, from UTF-8 text (ASCII is enough for hand-made banks).
inline std::vector<uint8_t> Utf16File(const std::string& ascii) {
  // Each input byte becomes one unit, low byte first, so "A" gives 41 00 after the mark FF FE. A
  // non-ASCII character would come out as several units, one for each of its UTF-8 bytes.
  std::vector<uint8_t> out = {0xFF, 0xFE};
  for (unsigned char c : ascii) {
    out.push_back(c);
    out.push_back(0);
  }
  return out;
}

class BankTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    char tmpl[] = "/tmp/velmora-bank-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so tmpl must be a writable array. The
    // info and settings folders are only named here, not created.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    m_info = m_root + "/info";
    m_settings = m_root + "/settings";
  }
  void TearDown() override {
    std::error_code ec;
    // Set VELMORA_KEEP_BANKS to inspect the files after a run. The error code overload keeps a
    // failed removal from throwing during teardown.
    if (!getenv("VELMORA_KEEP_BANKS")) std::filesystem::remove_all(m_root, ec);
    ServicesTest::TearDown();
  }

  velmora::filesettings::SBankServices Services() {
    velmora::filesettings::SBankServices s = velmora::filesettings::SBankServices::Default();
    // The clock is captured by address, so a test that changes m_now moves the time for savers it
    // has already made. Such a saver must not outlive the fixture.
    int64_t* clock = &m_now;
    s.now = [clock]() { return *clock; };
    return s;
  }
  std::unique_ptr<CFileSettingsSaver> MakeSaver() {
    auto saver = std::make_unique<CFileSettingsSaver>(Services());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the saver.
    EXPECT_EQ(saver->SetFolders(UText(m_info.c_str()), UText(m_settings.c_str())), 0);
    return saver;
  }
  // Goes through the real decoder manager. The result can be null when the query finds no picture,
  // so tests check it before use.
  VVelmoraPicture Picture(const std::vector<uint8_t>& bytes) {
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> b(VelmoraCreate);
    b->InitFromBuffer(bytes.data(), int(bytes.size()));
    // Puts the position back to the start so that the decoder reads from the first byte.
    b->SetBinPosition(0);
    VVelmoraPictureDecoderManager m(VelmoraCreate);
    return VVelmoraPicture::Query(m->LoadVelmoraImage(b.get()).Object());
  }
  static std::vector<uint8_t> PictureBytes(IVelmoraPicture* p) {
    if (!p) return {};
    VVelmoraPictureBuffer b = p->GetBuffer();
    // The pointer belongs to the buffer, so b has to stay alive until the bytes are copied.
    const uint8_t* d = static_cast<const uint8_t*>(b->GetPointer());
    return std::vector<uint8_t>(d, d + b->GetSize());
  }
  // ext includes the dot: bank 7 with ".xml" is bank_7.xml in the settings folder. Further endings
  // can be added, as in ".xml.tmp".
  std::string SettingsFile(int n, const char* ext) { return m_settings + "/bank_" + std::to_string(n) + ext; }
  std::string InfoFile(int n, const char* ext) { return m_info + "/bank_" + std::to_string(n) + ext; }

  std::string m_root, m_info, m_settings;
  int64_t m_now = 1'700'000'000'000;
};

}  // namespace velmora::test
