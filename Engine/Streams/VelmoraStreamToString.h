// CStreamToString: reads a byte stream as 16-bit text (module "StreamToString",
// IVelmoraStreamToString id 128, also ISourceText 129). It recognises a byte-order mark
// at the start (the table in VelmoraTextBOM.h), accepts a default code page for text
// without one, and decodes UTF-16LE/BE itself and 8-bit code pages by the converter's
// rules (VelmoraTextCodec.h).
//
// Sources that keep at least 8 bytes for stepping back are read directly; any other
// source is read through a private window of recent bytes, so short reads and
// "no data yet" (-16, waited out 10 ms at a time) never lose or split characters.
//
// No unit is lost and none is made up: a range call never returns more than the units
// asked for (the rest of a character outside the Basic Multilingual Plane, or of a block
// completed past the limit, comes first in the next call), and GetUChar hands out both
// units of a surrogate pair. In a multibyte code page the text ends, for good, after
// the valid text before a sequence that cannot be decoded or before a zero byte.
//
// Takes no lock: one converter serves one thread at a time. It holds one reference to
// its source until another is set or it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"

class CStreamToString
    : public CImplements4<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>, IVelmoraSourceStreamUser,
                          CVIDTemplate<GID_IVelmoraSourceStreamUser>, IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CStreamToString() = default;
  ~CStreamToString() override;

  // ISourceText
  char16_t GetUChar() override;
  VUString GetUString(int count) override { return GetUStringRange(count, count); }
  VUString GetUStringRange(int min, int max) override;
  int SetDefaultCodePage(int codePage) override;
  int GetCodePage() override;
  int Optimize() override { return velmora::kStreamNotSupported; }
  // IVelmoraSourceStreamUser
  int SetSourceStream(IVelmoraSourceStream* source) override;
  // IVelmoraURLInfo
  VUString GetURLInfo() override;
  // IVelmoraModule
  const char* GetModuleName() override { return "StreamToString"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraStreamToString; }

  // The same reads into plain text, for callers that keep text in std::u16string.
  // Appends what GetUStringRange would return; false when it would return null.
  bool ReadRange(int min, int max, std::u16string* out);

 private:
  static constexpr int kBlock = 20480;
  static constexpr size_t kKeepBehind = 8192;

  // Bytes read in blocks: resized without zero-filling, since every byte is read into
  // before it is used.
  template <class T>
  struct TNoFill : std::allocator<T> {
    template <class U>
    struct rebind {
      typedef TNoFill<U> other;
    };
    TNoFill() = default;
    template <class U>
    TNoFill(const TNoFill<U>&) {}
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
      ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
  };
  typedef std::vector<unsigned char, TNoFill<unsigned char>> TBytes;

  void Detect();
  bool IsMultibyte() const;
  // Reads up to n bytes, waiting out "no data yet"; stops early only at the end or
  // on an error. Returns the count, or a negative code when nothing could be read.
  int ReadBytes(unsigned char* dst, int n);
  bool StepBack(int n);
  // Reads n bytes (-1: all), completing a cut multibyte character when asked.
  void BlockRead(int n, bool complete, TBytes* out);
  // GetUStringRange(any, -1) of UTF-8 text: everything decoded straight into the string
  // object (no intermediate text); the same result as ReadRange. False: not that case.
  bool ReadAllUtf8(VUString* result);

  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
  Var<IVelmoraSourceStreamBack, CVIDTemplate<GID_IVelmoraSourceStreamBack>> m_back;  // direct reading
  std::vector<unsigned char> m_window;  // private window when the source cannot step back
  size_t m_cursor = 0;                  // next byte of the window
  std::u16string m_pending;            // decoded units not handed out yet
  bool m_ended = false;                 // a broken sequence or a zero byte ended the text
  bool m_attached = false;
  bool m_detected = false;
  int m_codePage = -1;
};
