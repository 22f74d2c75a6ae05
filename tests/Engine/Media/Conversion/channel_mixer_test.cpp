// The channel mixer: every matrix with saturation, the sum-or-difference choice of the
// stereo fold and its memory, the copy for equal layouts, and the type rules.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Media/Conversion/VelmoraMediaPCMMixer.h"
#include "tests/support/PCMKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

class MixerTest : public ServicesTest {
 protected:
  Var<CVelmoraMediaPCMMixer> Make(int from, int to) {
    Var<CVelmoraMediaPCMMixer> m(VelmoraNew<CVelmoraMediaPCMMixer>());
    EXPECT_EQ(m->SetMediaType(PCMType(48000, 16, from)), 0);
    EXPECT_EQ(m->SetDestMediaType(PCMType(48000, 16, to)), 0);
    return m;
  }
  // Mixes whole frames; the output must fill exactly GetDestBufferSize bytes.
  std::vector<int16_t> Mix(CVelmoraMediaPCMMixer* m, std::vector<int16_t> in, int from) {
    const int frames = int(in.size()) / from;
    const int bytes = m->GetDestBufferSize(frames, nullptr);
    std::vector<int16_t> out(size_t(bytes) / 2 + 4, 0x7777);
    if (in.empty()) in.push_back(0);  // a call without frames still has a buffer
    EXPECT_EQ(m->ConvertFrame(in.data(), frames, out.data()), 0);
    for (size_t i = size_t(bytes) / 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0x7777) << "written past the output";
    out.resize(size_t(bytes) / 2);
    return out;
  }
  // Stereo to mono on a kept mixer: one call of `frames` frames of (l, r); its first sample.
  int16_t Fold(CVelmoraMediaPCMMixer* m, int16_t l, int16_t r, int frames = 10) {
    std::vector<int16_t> in;
    for (int f = 0; f < frames; ++f) in.insert(in.end(), {l, r});
    std::vector<int16_t> out = Mix(m, in, 2);
    return out.empty() ? int16_t(0x7777) : out[0];
  }
};

struct MatrixCase {
  const char* name;
  int from, to;
  std::vector<int16_t> in, out;
};

TEST_F(MixerTest, EveryMatrix) {
  // Layouts: 1 M; 2 L R; 4 FL FR BL BR; 6 FL FR C LFE BL BR.
  const std::vector<int16_t> quad = {100, 200, 300, 401}, six = {100, 200, 1000, 400, 300, 401};
  const MatrixCase cases[] = {
      {"1 to 2", 1, 2, {1001}, {1001, 1001}},
      {"1 to 4", 1, 4, {1001}, {1001, 1001, 500, 500}},
      {"1 to 6", 1, 6, {1001}, {1001, 1001, 1001, 0, 500, 500}},
      {"1 to 6, shifts toward minus infinity", 1, 6, {-1}, {-1, -1, -1, 0, -1, -1}},
      {"2 to 1, in phase", 2, 1, {1000, 1000}, {1000}},
      {"2 to 1, opposite phase folds the difference", 2, 1, {1000, -1000}, {1000}},
      {"2 to 1, -3 >> 1", 2, 1, {-3, 0}, {-2}},
      {"2 to 4", 2, 4, {1001, -3}, {1001, -3, 500, -2}},
      {"2 to 6", 2, 6, {1001, -3}, {1001, -3, 499, 0, 500, -2}},
      {"4 to 1", 4, 1, quad, {250}},
      {"4 to 2, full-scale sums", 4, 2, quad, {400, 601}},
      {"4 to 2 saturates up", 4, 2, {20000, 0, 20000, 0}, {32767, 0}},
      {"4 to 2 saturates down", 4, 2, {0, -20000, 0, -20000}, {0, -32768}},
      {"4 to 6", 4, 6, quad, {100, 200, 237, 0, 300, 401}},
      {"6 to 1", 6, 1, six, {925}},
      {"6 to 1 saturates", 6, 1, {32767, 32767, 32767, 32767, 32767, 32767}, {32767}},
      {"6 to 2", 6, 2, six, {850, 1000}},
      {"6 to 2, centre only", 6, 2, {0, 0, 1000, 0, 0, 0}, {500, 500}},
      {"6 to 2 saturates", 6, 2, {32767, -32768, 32767, 32767, 32767, -32768}, {32767, -24577}},
      {"6 to 4", 6, 4, six, {700, 800, 600, 701}},
      {"6 to 4 saturates", 6, 4, {-32768, 0, -32768, -32768, -32768, 0}, {-32768, -24576, -32768, -12288}},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    Var<CVelmoraMediaPCMMixer> m = Make(c.from, c.to);
    EXPECT_EQ(m->IsHollow(), 1);
    // Three identical frames: every frame goes through the matrix.
    std::vector<int16_t> in, out;
    for (int f = 0; f < 3; ++f) {
      in.insert(in.end(), c.in.begin(), c.in.end());
      out.insert(out.end(), c.out.begin(), c.out.end());
    }
    EXPECT_EQ(Mix(m, in, c.from), out);
  }
}

TEST_F(MixerTest, StereoFoldRemembersTheMaterial) {
  Var<CVelmoraMediaPCMMixer> m = Make(2, 1);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Fold(m, 1000, 1000), 1000);
  // Opposite phase after a long in-phase stretch: the sum (silence) until the in-phase
  // level, a quarter of it lost per call, falls under a quarter of the total level.
  std::vector<int16_t> folds;
  for (int i = 0; i < 6; ++i) folds.push_back(Fold(m, 1000, -1000));
  EXPECT_EQ(folds, (std::vector<int16_t>{0, 0, 0, 0, 1000, 1000}));

  // A new input type forgets the history.
  for (int i = 0; i < 10; ++i) Fold(m, 1000, 1000);
  ASSERT_EQ(m->SetMediaType(PCMType(48000, 16, 2)), 0);
  EXPECT_EQ(Fold(m, 1000, -1000), 1000);

  // Calls without frames let both levels decay, so the difference wins at once.
  for (int i = 0; i < 10; ++i) Fold(m, 1000, 1000);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Fold(m, 0, 0, 0), int16_t(0x7777)) << "nothing written";
  EXPECT_EQ(Fold(m, 1000, -1000), 1000);
}

TEST_F(MixerTest, EqualLayoutsCopy) {
  Var<CVelmoraMediaPCMMixer> m = Make(6, 6);
  EXPECT_EQ(m->IsHollow(), 0);
  const std::vector<int16_t> in = {1, -2, 3, -4, 5, -6, 32767, -32768, 0, 1, 2, 3};
  EXPECT_EQ(Mix(m, in, 6), in);
}

TEST_F(MixerTest, TypeRules) {
  Var<CVelmoraMediaPCMMixer> m(VelmoraNew<CVelmoraMediaPCMMixer>());
  EXPECT_EQ(m->GetDestSupportedMediaTypes()->Count(), 0);
  EXPECT_EQ(m->SetDestMediaType(PCMType(48000, 16, 2)), -1) << "before an input";
  // No matrix starts from 3, 5 or 8 channels: refused rather than left unwritten.
  for (int channels : {3, 5, 8}) EXPECT_EQ(m->SetMediaType(PCMType(48000, 16, channels)), -1) << channels;
  EXPECT_EQ(m->SetMediaType(PCMType(48000, 8, 2)), -1);
  ASSERT_EQ(m->SetMediaType(PCMType(48000, 16, 2)), 0);

  VSmartTArray<VVelmoraMediaType> offered = m->GetDestSupportedMediaTypes();
  ASSERT_EQ(offered->Count(), 4);
  const int layouts[] = {1, 2, 4, 6};
  for (int i = 0; i < 4; ++i) {
    const SVelmoraPCMAudio d = DescriptionOf(VVelmoraMediaType::Query(offered->GetIndexed(i)));
    EXPECT_EQ(d.channels, layouts[i]);
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.bitsPerSample, 16);
  }
  EXPECT_EQ(m->SetDestMediaType(PCMType(44100, 16, 1)), -1) << "another rate";
  EXPECT_EQ(m->SetDestMediaType(PCMType(48000, 16, 3)), -1) << "3 channels";
  EXPECT_EQ(m->SetDestMediaType(PCMType(48000, 8, 1)), -1) << "8 bits";
  int16_t buffer[8] = {};
  EXPECT_EQ(m->ConvertFrame(buffer, 1, buffer + 4), -1) << "no output yet";
  EXPECT_EQ(m->GetDestBufferSize(4, nullptr), 0);
  ASSERT_EQ(m->SetDestMediaType(PCMType(48000, 16, 6)), 0);
  int aux = 0;
  EXPECT_EQ(m->GetDestBufferSize(4, &aux), 48);
  EXPECT_EQ(aux, 4);
  EXPECT_EQ(m->GetBlockAlignment(), 1);
  EXPECT_EQ(m->ConvertFrame(nullptr, 1, buffer), -1);
  // A new input at another rate unsets the output.
  ASSERT_EQ(m->SetMediaType(PCMType(44100, 16, 2)), 0);
  EXPECT_EQ(m->GetDestMediaType(), nullptr);
}

}  // namespace
}  // namespace velmora::test
