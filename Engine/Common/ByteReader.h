// The one careful reader of outside bytes, and its writing twin.
//
// Every container, bitstream header, bank file, archive and wire parser reads the bytes
// it was given through CByteReader: a cursor over a borrowed span that checks each read
// against what remains. A read that does not fit sets a sticky failure flag, returns 0
// (or false / null) and leaves the position where it was; callers may chain reads and
// test Failed() once at the end of a record. No read ever touches a byte outside the
// span. Lengths taken from the data are checked with Has() / Sub() before they are
// trusted; Sub() gives a reader over exactly one chunk and moves past it.
//
// CByteWriter appends fields in explicit byte order to a growing buffer it owns, so
// formats are written field by field and never by copying structs.
//
// Plain value classes: no locking; the reader borrows its bytes (the caller keeps them
// alive), the writer owns its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class CByteReader {
 public:
  CByteReader() = default;
  CByteReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

  const uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  size_t Position() const { return m_pos; }
  size_t Remaining() const { return m_size - m_pos; }
  bool AtEnd() const { return m_pos == m_size; }
  bool Has(size_t n) const { return n <= m_size - m_pos; }
  // True once any read, skip or seek asked for more than the span held.
  bool Failed() const { return m_failed; }
  void ClearFailure() { m_failed = false; }

  // Moves to an absolute position inside the span (the end included).
  bool Seek(size_t position) {
    if (position > m_size) return Fail();
    m_pos = position;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return Fail();
    m_pos += n;
    return true;
  }

  uint8_t U8() { return uint8_t(Get(1, false)); }
  uint16_t LE16() { return uint16_t(Get(2, false)); }
  uint32_t LE24() { return uint32_t(Get(3, false)); }
  uint32_t LE32() { return uint32_t(Get(4, false)); }
  uint64_t LE64() { return Get(8, false); }
  uint16_t BE16() { return uint16_t(Get(2, true)); }
  uint32_t BE24() { return uint32_t(Get(3, true)); }
  uint32_t BE32() { return uint32_t(Get(4, true)); }
  uint64_t BE64() { return Get(8, true); }
  // An unsigned field of 1 to 8 bytes.
  uint64_t LE(size_t bytes) { return bytes >= 1 && bytes <= 8 ? Get(bytes, false) : (Fail(), 0); }
  uint64_t BE(size_t bytes) { return bytes >= 1 && bytes <= 8 ? Get(bytes, true) : (Fail(), 0); }
  // Four characters as the big-endian word a FourCC comparison uses ('moov' = 0x6D6F6F76).
  uint32_t FourCC() { return BE32(); }

  // Copies n bytes out and advances; nothing is copied when fewer remain.
  bool Read(void* out, size_t n) {
    if (!Has(n)) return Fail();
    if (n) std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  // The next n bytes in place (valid while the span is), or null when fewer remain.
  const uint8_t* Peek(size_t n) const { return Has(n) ? m_data + m_pos : nullptr; }
  const uint8_t* Take(size_t n) {
    if (!Has(n)) {
      Fail();
      return nullptr;
    }
    const uint8_t* p = m_data + m_pos;
    m_pos += n;
    return p;
  }
  // A reader over the next n bytes; this reader moves past them. When fewer remain the
  // result is empty and failed, and this reader fails without moving.
  CByteReader Sub(size_t n) {
    const uint8_t* p = Take(n);
    CByteReader r(p, p ? n : 0);
    r.m_failed = !p;
    return r;
  }
  // The rest of the span as a reader; this reader ends.
  CByteReader Rest() { return Sub(Remaining()); }

 private:
  bool Fail() {
    m_failed = true;
    return false;
  }
  uint64_t Get(size_t n, bool bigEndian) {
    if (!Has(n)) return Fail(), 0;
    uint64_t v = 0;
    const uint8_t* p = m_data + m_pos;
    if (bigEndian) {
      for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    } else {
      for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    }
    m_pos += n;
    return v;
  }

  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_pos = 0;
  bool m_failed = false;
};

class CByteWriter {
 public:
  void U8(uint8_t v) { m_bytes.push_back(v); }
  void LE16(uint16_t v) { Put(v, 2, false); }
  void LE24(uint32_t v) { Put(v, 3, false); }
  void LE32(uint32_t v) { Put(v, 4, false); }
  void LE64(uint64_t v) { Put(v, 8, false); }
  void BE16(uint16_t v) { Put(v, 2, true); }
  void BE24(uint32_t v) { Put(v, 3, true); }
  void BE32(uint32_t v) { Put(v, 4, true); }
  void BE64(uint64_t v) { Put(v, 8, true); }
  void FourCC(uint32_t v) { BE32(v); }
  void Bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (n) m_bytes.insert(m_bytes.end(), p, p + n);
  }
  void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
  // Overwrites a little- or big-endian field already written (a size patched after its
  // chunk is complete). A field that does not lie inside what was written is ignored.
  void PatchLE32(size_t at, uint32_t v) { Patch(at, v, 4, false); }
  void PatchBE32(size_t at, uint32_t v) { Patch(at, v, 4, true); }

  size_t Size() const { return m_bytes.size(); }
  const uint8_t* Data() const { return m_bytes.data(); }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  std::vector<uint8_t> Take() { return std::move(m_bytes); }
  void Clear() { m_bytes.clear(); }

 private:
  void Put(uint64_t v, size_t n, bool bigEndian) {
    size_t at = m_bytes.size();
    m_bytes.resize(at + n);
    Patch(at, v, n, bigEndian);
  }
  void Patch(size_t at, uint64_t v, size_t n, bool bigEndian) {
    if (at > m_bytes.size() || n > m_bytes.size() - at) return;
    for (size_t i = 0; i < n; ++i) {
      size_t shift = 8 * (bigEndian ? n - 1 - i : i);
      m_bytes[at + i] = uint8_t(v >> shift);
    }
  }

  std::vector<uint8_t> m_bytes;
};
