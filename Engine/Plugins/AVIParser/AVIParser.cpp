/*
 * Opens a source through one CAVIContent reader and works its streams as a group. SetSourceStream
 * builds the reader and m_streams together, and a failed open leaves both empty, so the other
 * methods fall back on their answers for no reader. The methods that touch this state hold
 * m_mutex. Seeking moves the first video stream before the others, because its landing time
 * becomes their target.
 */
#include "Engine/Plugins/AVIParser/AVIParser.h"

#include <algorithm>

using namespace velmora;

int CAVIParser::SetSourceStream(IVelmoraSourceStream* source) {
  CAutoLock lock(m_mutex);
  m_streams.clear();
  m_reader = VelmoraNew<CAVIContent>();
  if (!m_reader) return kAVIFailed;
  m_reader->SetOptions(m_options);
  const int r = m_reader->SetSourceStream(source);
  if (r < 0) {
    m_reader.Release();
    return r;
  }
  for (int i = 0; i < m_reader->GetNumStreams(); ++i) {
    if (!m_reader->GetMediaType(i)) continue;  // a stream the reader refused
    // The stream keeps the reader's number i, which differs from its place in m_streams once a
    // stream was passed over: with stream 0 refused, m_streams[0] reads stream 1.
    Var<CAVIParserStream> s(VelmoraNew<CAVIParserStream>(m_reader.get(), i));
    if (s) m_streams.push_back(s);
  }
  return r;
}

VSmartTArray<VVelmoraSimpleParserStream> CAVIParser::GetStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraSimpleParserStream> a;
  if (!a) return a;
  for (auto& s : m_streams) a->Add(VelmoraToObject(static_cast<IVelmoraSimpleParserStream*>(s.get())));
  return a;
}

VUString CAVIParser::GetComments() {
  CAutoLock lock(m_mutex);
  VUString text;
  text.Construct(m_reader ? m_reader->GetComments() : u"");
  return text;
}

int64_t CAVIParser::GetTimeDuration() {
  CAutoLock lock(m_mutex);
  if (!m_reader || m_streams.empty()) return -1;
  int64_t longest = 0;
  for (auto& s : m_streams) longest = std::max(longest, s->GetTimeDuration());
  return longest;
}

int64_t CAVIParser::GetTimePosition() {
  CAutoLock lock(m_mutex);
  if (!m_reader) return -1;
  int64_t furthest = 0;
  for (auto& s : m_streams) furthest = std::max(furthest, s->GetTimePosition());
  return furthest;
}

int64_t CAVIParser::GetBinDuration() {
  CAutoLock lock(m_mutex);
  return m_reader ? m_reader->GetBinDuration() : -1;
}

int CAVIParser::SetTimePosition(int64_t time, int mode) {
  CAutoLock lock(m_mutex);
  if (!m_reader) return kAVIFailed;
  // Mode 0 snaps to the seek point at or before the time, as a backward search does.
  const int direction = mode ? mode : -1;
  auto video = std::find_if(m_streams.begin(), m_streams.end(), [](auto& s) { return s->IsVideo(); });
  int result = kAVIOK;
  int64_t others = time;
  if (video != m_streams.end()) {
    int64_t landed = -1;
    result = (*video)->SeekTime(time, direction, &landed);
    // If the seek is refused, landed stays -1 and the others keep the requested time; a seek to 5
    // s that lands on 4 s sends them to 4 s.
    if (landed >= 0) others = landed;
  }
  for (auto it = m_streams.begin(); it != m_streams.end(); ++it)
    if (it != video) (*it)->SetTimePosition(others, direction);
  return result;
}
