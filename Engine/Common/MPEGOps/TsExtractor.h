// CTsExtractor: reassembles PSI sections or PES packets that are spread over 188-byte
// transport packets of one PID and hands each complete one to a receiver.
//
// Feed the packets of one PID in order to Ts2PsiSection (sections: table ID first, a
// 12-bit section length, a pointer field at each payload unit start, 0xFF stuffing
// after the last section of a packet) or to Ts2PesSection (PES packets: a 16-bit length,
// 0 meaning unbounded until the next payload unit start). A unit is delivered only when
// (its identifier XOR the filter's identifier) AND the mask is 0; the identifier is the
// table ID of a section or the stream ID of a PES packet (filter 0/0 passes everything).
//
// Units that are damaged (a continuation whose start was not seen is ignored; a unit
// cut short by the next unit start, or longer than the 4,098-byte buffer) are never
// delivered, in part or whole: they only count in GetDroppedCounter. Nothing is
// delivered while no receiver is set. Packets without the 0x47 sync byte or with a
// malformed adaptation field are ignored.
//
// A plain class (no reference counting, no locking): one thread feeds it. The receiver
// is borrowed and must outlive the extractor's use of it; the pointer it is given is
// valid during the call only.
#pragma once

#include <cstdint>

class ITsExtractorCallback {
 public:
  virtual ~ITsExtractorCallback() = default;
  // One complete section or PES packet.
  virtual void OnTsUnit(const unsigned char* data, int size) = 0;
};

class CTsExtractor {
 public:
  static constexpr int kCapacity = 4098;

  CTsExtractor() = default;
  // Empties the buffer.
  void Init();
  void Ts2PsiSection(const unsigned char* packet);
  void Ts2PesSection(const unsigned char* packet);
  void SetIDandMask(unsigned char id, unsigned char mask) {
    m_id = id;
    m_mask = mask;
  }
  void GetIDandMask(unsigned char& id, unsigned char& mask) const {
    id = m_id;
    mask = m_mask;
  }
  int GetDroppedCounter() const { return m_dropped; }
  void SetRecevier(ITsExtractorCallback* receiver) { m_receiver = receiver; }

 private:
  // The payload of a transport packet (false when it has none or is malformed).
  static bool Payload(const unsigned char* packet, const unsigned char** payload, int* size);
  void Append(const unsigned char* data, int size);
  void Deliver(int idOffset);
  void Drop();

  unsigned char m_buffer[kCapacity] = {};
  int m_size = 0;      // bytes collected
  int m_expected = 0;  // total length of the unit being assembled, 0 while unknown
  bool m_unbounded = false;
  ITsExtractorCallback* m_receiver = nullptr;
  int m_dropped = 0;
  unsigned char m_id = 0;
  unsigned char m_mask = 0;
};
