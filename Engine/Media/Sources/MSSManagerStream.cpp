/*
 * Connects one splitter stream to a destination of the next stage and undoes that connection in a
 * fixed order. SetDestMedia makes the link; EndOfStream and SendEndOfStream both take the
 * destination out with TakeDest and pass it to Disconnect. The lock guards m_dest, m_grabber and
 * m_frames, which are copied out before other objects are called; m_stream is set once in the
 * constructor and read without it.
 */
#include "Engine/Media/Sources/MSSManagerStream.h"

#include "Engine/Common/StrBuf.h"
#include "Engine/Media/Sources/SourceFacets.h"
#include "Engine/Media/Sources/SourceProbe.h"

using namespace velmora;

CMSSManagerStream::CMSSManagerStream(IVelmoraSimpleSplitterStream* stream, bool fastStream)
    : m_stream(stream), m_ops(VelmoraCreate), m_fastStream(fastStream) {}

CMSSManagerStream::~CMSSManagerStream() {
  // The stage holds the stream while it is connected, so nothing is connected here; a
  // wrapped stream that still holds a destination lets go of it.
  if (m_stream) m_stream->SetDestMedia(nullptr);
}

// Moving the reference out under the lock lets only one of two concurrent callers get the
// destination; the other gets null, and Disconnect then does nothing. m_grabber is kept, so a
// later connection can use the same stage.
VVelmoraDestMedia CMSSManagerStream::TakeDest() {
  CAutoLock lock(m_mutex);
  VVelmoraDestMedia dest = std::move(m_dest);
  return dest;
}

int CMSSManagerStream::Disconnect(IVelmoraDestMedia* dest, bool endOfData) {
  if (!dest) return kSourceOK;
  VVelmoraMediaGrabber stage;
  {
    CAutoLock lock(m_mutex);
    stage = m_grabber;
  }
  // The splitter stops sending there first.
  if (m_stream) m_stream->SetDestMedia(nullptr);
  int r = kSourceOK;
  if (endOfData)
    r = VelmoraSendEndOfData(dest);
  else
    dest->EndOfStream();
  // Comes last, so the stage forgets the destination only after its stream has ended. The caller's
  // reference keeps dest alive until then.
  if (stage) stage->RemoveStream(dest);
  return r;
}

int CMSSManagerStream::SetDestMedia(IVelmoraDestMedia* dest) {
  // Runs for null as well, which makes SetDestMedia(nullptr) a plain disconnect. Passing the
  // current destination again ends it first and then reconnects it.
  EndOfStream();
  if (!dest) return kSourceOK;
  {
    CAutoLock lock(m_mutex);
    // Stored before the wrapped stream learns of it, because CountFrame ignores samples while
    // m_dest is empty.
    m_dest = dest;
  }
  const int r = m_stream ? m_stream->SetDestMedia(dest) : kSourceFailed;
  if (r < 0) {
    {
      CAutoLock lock(m_mutex);
      // The lock was open during the call, so another thread may have set a different destination,
      // which must not be released here.
      if (m_dest.get() == dest) m_dest.Release();
    }
    if (m_stream) m_stream->SetDestMedia(nullptr);
  }
  return r;
}

VVelmoraMediaType CMSSManagerStream::GetDestMediaType() {
  return m_stream ? m_stream->GetDestMediaType() : VVelmoraMediaType();
}

int CMSSManagerStream::SetDestMediaType(IVelmoraMediaType* type) {
  return m_stream ? m_stream->SetDestMediaType(type) : kSourceFailed;
}

VSmartTArray<VVelmoraMediaType> CMSSManagerStream::GetDestSupportedMediaTypes() {
  return m_stream ? m_stream->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>(nullptr);
}

int64_t CMSSManagerStream::GetSampleDuration() { return VelmoraGetSampleDuration(VelmoraToObject(m_stream.get())); }

int64_t CMSSManagerStream::GetSamplePosition() { return VelmoraGetSamplePosition(VelmoraToObject(m_stream.get())); }

int CMSSManagerStream::SetSamplePosition(int64_t sample) {
  VFacetSampleSeek seek = VFacetSampleSeek::Query(VelmoraToObject(m_stream.get()));
  return seek ? seek->SetSamplePosition(sample) : kSourceOK;
}

int CMSSManagerStream::SetMediaGrabber(IVelmoraMediaGrabber* grabber) {
  CAutoLock lock(m_mutex);
  m_grabber = grabber;
  return kSourceOK;
}

int CMSSManagerStream::StreamType() {
  VVelmoraMediaType type = GetDestMediaType();
  return m_ops ? m_ops->GetStreamType(type) : 0;
}

// A stream that is not fast-start answers true without its type being looked up; a fast-start one
// answers false for audio alone.
bool CMSSManagerStream::IsStreamSeparated() { return !m_fastStream || StreamType() != kStreamTypeAudio; }

VUString CMSSManagerStream::GetComments() {
  VUString own = VelmoraGetComments(VelmoraToObject(m_stream.get()));
  int frames;
  {
    CAutoLock lock(m_mutex);
    frames = m_frames;
  }
  CHeapBuf text;
  if (own) text.Add(own.get());
  // The separator is added even without a text before it: 3 frames and no wrapped text give ", 3
  // frames".
  text.AddFormat(u", %i frames", frames);
  return text.ToString();
}

int CMSSManagerStream::RenderStream(IVelmoraMediaGrabber* grabber) {
  if (!grabber) return kSourceFailed;
  return grabber->AddStream(this);
}

int CMSSManagerStream::NewSegment() {
  VVelmoraDestMedia dest;
  {
    CAutoLock lock(m_mutex);
    // Reset under the same lock that reads m_dest, so a concurrent CountFrame falls wholly before
    // or after the reset.
    m_frames = 0;
    dest = m_dest;
  }
  return dest ? dest->NewSegment() : kSourceOK;
}

int CMSSManagerStream::EndOfStream() {
  VVelmoraDestMedia dest = TakeDest();
  // The result is dropped, since without the end-of-data sample it is kSourceOK in any case.
  Disconnect(dest, false);
  return kSourceOK;
}

int CMSSManagerStream::SendEndOfStream() {
  VVelmoraDestMedia dest = TakeDest();
  return Disconnect(dest, true);
}

void CMSSManagerStream::CountFrame() {
  CAutoLock lock(m_mutex);
  // Samples reported after the destination was taken are not counted.
  if (m_dest) ++m_frames;
}

bool CMSSManagerStream::IsConnected() {
  // The answer holds only for this moment; another thread may connect or disconnect right after
  // it.
  CAutoLock lock(m_mutex);
  return bool(m_dest);
}
