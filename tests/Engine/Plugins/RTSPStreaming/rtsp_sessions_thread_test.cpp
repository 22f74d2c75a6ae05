// Sessions of the RTP layer on threads of their own: each has its environment, scheduler,
// clock, sockets and client, and nothing they touch is shared without a lock.
#include <gtest/gtest.h>

#include <thread>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPClient.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"
#include "tests/support/PeerProcess.h"

namespace {

using namespace velmora::test;

class RtspSessionsThreadTest : public ServicesTest {};

TEST_F(RtspSessionsThreadTest, SessionsOnTwoThreadsShareNothing) {
  PeerProcess peer("fake_rtsp.py", {"--packets", "150", "--bye"});
  const std::string line = peer.ReadLine();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  const int port = std::stoi(line.substr(5));
  struct SResult {
    size_t frames = 0;
    bool discontinuity = true;
    std::string error;
  };
  SResult results[3];
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      UsageEnvironment* env = UsageEnvironment::createNew(*TaskScheduler::createNew());
      RTSPClient* client = RTSPClient::createNew(*env, 1, nullptr, 0);
      const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/s" + std::to_string(i);
      char* sdp = client->describeURL(url.c_str());
      MediaSession* session = sdp ? MediaSession::createNew(*env, sdp) : nullptr;
      delete[] sdp;
      MediaSubsession* sub = session ? MediaSubsessionIterator(*session).next() : nullptr;
      if (!sub || !sub->initiate(-1, true) || !client->setupMediaSubsession(*sub, false, true, false)) {
        results[i].error = env->getResultMsg();
      } else {
        sub->rtpSource()->setPacketReorderingThresholdTime(0);
        CaptureSink* sink = CaptureSink::createNew(*env);
        sink->startPlaying(*sub->readSource(), nullptr, nullptr);
        int byes = 0;
        sub->rtcpInstance()->setByeHandler([](void* c) { ++*static_cast<int*>(c); }, &byes);
        if (!client->playMediaSession(*session, 0, -1, 1.0f)) results[i].error = env->getResultMsg();
        env->socket(client->socketNum())->SetTimeout(0);
        const auto start = std::chrono::steady_clock::now();
        while (results[i].error.empty() && byes == 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
          env->taskScheduler().SingleStep();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        results[i].frames = sink->frames.size();
        results[i].discontinuity = env->discontinuity();
        client->teardownMediaSession(*session);
        Medium::close(sink);
      }
      Medium::close(session);
      Medium::close(client);
      delete env;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const SResult& r : results) {
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.frames, 150u);
    EXPECT_FALSE(r.discontinuity);
  }
}

}  // namespace
