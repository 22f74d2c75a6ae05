/*
 * Implements the request cycle between a frame source and its sink. getNextFrame stores the
 * destination and callbacks, then starts the concrete source, which ends the request through
 * afterGetting or handleClosure. The sink side keeps a pointer to its source while playing and
 * drops it on stop or closure.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/FramedSource.h"

FramedSource::FramedSource(UsageEnvironment& env) : Medium(env) {}

FramedSource::~FramedSource() = default;

void FramedSource::getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingFunc,
                                void* afterGettingClientData, onCloseFunc* onCloseFunc, void* onCloseClientData) {
  fTo = to;
  // A null destination gets no room, whatever size was passed.
  fMaxSize = to ? maxSize : 0;
  fNumTruncatedBytes = 0;
  fDurationInMicroseconds = 0;
  fAfterGettingFunc = afterGettingFunc;
  fAfterGettingClientData = afterGettingClientData;
  fOnCloseFunc = onCloseFunc;
  fOnCloseClientData = onCloseClientData;
  // Set before the source is started, since it may deliver within this call and clear the flag
  // again.
  fIsCurrentlyAwaitingData = true;
  doGetNextFrame();
}

void FramedSource::afterGetting(FramedSource* source) {
  // Cleared before the callback, which may request the next frame and set the flag anew.
  source->fIsCurrentlyAwaitingData = false;
  if (source->fAfterGettingFunc) {
    (*source->fAfterGettingFunc)(source->fAfterGettingClientData, source->fFrameSize, source->fNumTruncatedBytes,
                                 source->fPresentationTime, source->fDurationInMicroseconds);
  }
}

void FramedSource::handleClosure(void* clientData) { static_cast<FramedSource*>(clientData)->handleClosure(); }

void FramedSource::handleClosure() {
  fIsCurrentlyAwaitingData = false;
  if (fOnCloseFunc) (*fOnCloseFunc)(fOnCloseClientData);
}

void FramedSource::stopGettingFrames() {
  fIsCurrentlyAwaitingData = false;
  // The callbacks are dropped before the source is told to stop, so a late delivery or closure
  // calls nobody.
  fAfterGettingFunc = nullptr;
  fOnCloseFunc = nullptr;
  doStopGettingFrames();
}

MediaSink::MediaSink(UsageEnvironment& env) : Medium(env) {}

// In a destructor this runs MediaSink's own stopPlaying, not an override.
MediaSink::~MediaSink() { stopPlaying(); }

bool MediaSink::startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData) {
  if (fSource) {
    envir().setResultMsg("This sink is already being played");
    return false;
  }
  if (!sourceIsCompatibleWithUs(source)) {
    envir().setResultMsg("MediaSink::startPlaying(): source is not compatible!");
    return false;
  }
  fSource = &source;
  fAfterFunc = afterFunc;
  fAfterClientData = afterClientData;
  return continuePlaying();
}

void MediaSink::stopPlaying() {
  if (fSource) fSource->stopGettingFrames();
  fSource = nullptr;
  // Stopping by hand does not run the after-playing function; only closure of the source does.
  fAfterFunc = nullptr;
}

void MediaSink::onSourceClosure(void* clientData) { static_cast<MediaSink*>(clientData)->onSourceClosure(); }

void MediaSink::onSourceClosure() {
  // Copied out so that the sink is already stopped when the function runs. It may then call
  // startPlaying again, which refuses while fSource is set.
  afterPlayingFunc* afterFunc = fAfterFunc;
  void* clientData = fAfterClientData;
  fSource = nullptr;
  fAfterFunc = nullptr;
  if (afterFunc) (*afterFunc)(clientData);
}
