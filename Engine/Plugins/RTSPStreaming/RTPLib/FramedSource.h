// FramedSource and MediaSink: the pull protocol between a source of frames and the sink
// that consumes them.
//
// A sink asks its source for one frame at a time (getNextFrame: where to put it, how many
// bytes fit, and what to call). The source calls the after-getting function once per
// request, with the frame's size, the bytes it had to cut (a frame larger than the
// room), its presentation time and duration; or the on-close function when it has no more
// frames. The after-getting function usually asks for the next frame at once. A source
// serves one request at a time.
//
// MediaSink::startPlaying ties a sink to a source and calls continuePlaying, which the
// concrete sink supplies; when the source closes, the sink stops and its after-playing
// function runs. Closing a sink stops it; the source stays (its owner closes it).
#pragma once

#include <sys/time.h>

#include "Engine/Plugins/RTSPStreaming/RTPLib/Media.h"

class FramedSource : public Medium {
 public:
  typedef void(afterGettingFunc)(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                 struct timeval presentationTime, unsigned durationInMicroseconds);
  typedef void(onCloseFunc)(void* clientData);

  void getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingFunc,
                    void* afterGettingClientData, onCloseFunc* onCloseFunc, void* onCloseClientData);
  // The source has no more frames: the pending request's on-close function runs.
  static void handleClosure(void* clientData);
  void handleClosure();
  // Forgets the pending request.
  void stopGettingFrames();
  bool isCurrentlyAwaitingData() const { return fIsCurrentlyAwaitingData; }
  bool isSource() const override { return true; }

 protected:
  explicit FramedSource(UsageEnvironment& env);
  ~FramedSource() override;

  // Hands the frame described by fFrameSize and the rest to the requester.
  static void afterGetting(FramedSource* source);
  virtual void doGetNextFrame() = 0;
  virtual void doStopGettingFrames() {}

  unsigned char* fTo = nullptr;
  unsigned fMaxSize = 0;
  unsigned fFrameSize = 0;
  unsigned fNumTruncatedBytes = 0;
  struct timeval fPresentationTime = {0, 0};
  unsigned fDurationInMicroseconds = 0;

 private:
  afterGettingFunc* fAfterGettingFunc = nullptr;
  void* fAfterGettingClientData = nullptr;
  onCloseFunc* fOnCloseFunc = nullptr;
  void* fOnCloseClientData = nullptr;
  bool fIsCurrentlyAwaitingData = false;
};

class MediaSink : public Medium {
 public:
  typedef void(afterPlayingFunc)(void* clientData);

  // False (with a result message) when the sink is already playing or refuses the source.
  bool startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData);
  virtual void stopPlaying();
  FramedSource* source() const { return fSource; }
  bool isSink() const override { return true; }

 protected:
  explicit MediaSink(UsageEnvironment& env);
  ~MediaSink() override;

  virtual bool sourceIsCompatibleWithUs(FramedSource&) { return true; }
  // Asks the source for the next frame; false when it cannot.
  virtual bool continuePlaying() = 0;
  // The source has closed: stop and tell the player.
  static void onSourceClosure(void* clientData);
  void onSourceClosure();

  FramedSource* fSource = nullptr;

 private:
  afterPlayingFunc* fAfterFunc = nullptr;
  void* fAfterClientData = nullptr;
};
