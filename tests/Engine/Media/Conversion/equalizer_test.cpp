// The ten-band IIR equaliser: its design against the published 44.1 kHz coefficients and
// the table choice by rate, the flat pass-through, the measured gains against the scipy
// model (tools/equalizer_model.py), a plain double-precision reference with saturation,
// and the operations' edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Media/Conversion/VelmoraEqualizerIIR.h"
#include "tests/support/PCMKit.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Sine(double f, int rate, int channels, int frames, double amplitude) {
  std::vector<int16_t> s(size_t(frames) * channels);
  for (int n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c)
      s[size_t(n) * channels + c] = int16_t(std::lround(amplitude * std::sin(2 * kPi * f * n / rate)));
  return s;
}

// The amplitude of the frequency-f part of channel 0 over frames [from, from + count).
double Amplitude(const std::vector<int16_t>& y, int channels, double f, int rate, int from, int count) {
  double a = 0, b = 0;
  for (int n = from; n < from + count; ++n) {
    const double v = y[size_t(n) * channels];
    a += v * std::sin(2 * kPi * f * n / rate);
    b += v * std::cos(2 * kPi * f * n / rate);
  }
  return 2 * std::sqrt(a * a + b * b) / count;
}

double Gain(int level) { return std::pow(10.0, (level - 50) / 50.0 * 18.0 / 20.0); }

// The equaliser in double precision, written from the formulas: per channel the input
// difference, per band the recursion, half the sum (and a quarter of the input unless
// stereo), truncated and held to 16 bits.
std::vector<int16_t> Reference(const std::vector<int16_t>& in, int rate, int channels, const std::vector<int>& levels) {
  const float* freqs = EqualizerCentreFrequencies(rate);
  std::vector<int16_t> out(in.size());
  const size_t frames = in.size() / size_t(channels);
  for (int c = 0; c < channels; ++c) {
    double x1 = 0, x2 = 0;
    std::vector<double> w1(kEqualizerBands), w2(kEqualizerBands);
    for (size_t n = 0; n < frames; ++n) {
      const double x = in[n * channels + c];
      const double d = x - x2;
      x2 = x1;
      x1 = x;
      double acc = channels == 2 ? 0 : 0.25 * x;
      for (int b = 0; b < kEqualizerBands; ++b) {
        const SEqualizerBand k = DesignEqualizerBand(freqs[b], rate);
        const double w = double(float(k.alpha * Gain(levels[b]))) * d + k.gamma * w1[b] + k.beta * w2[b];
        w2[b] = w1[b];
        w1[b] = w;
        acc += 0.5 * w;
      }
      out[n * channels + c] = int16_t(std::clamp(std::trunc(acc), -32768.0, 32767.0));
    }
  }
  return out;
}

class EqualizerTest : public ServicesTest {
 protected:
  void TearDown() override {
    eq.Release();
    ServicesTest::TearDown();
  }
  void Make(int rate, int channels, const std::vector<int>& levels = {}) {
    eq = VelmoraNew<CVelmoraEqualizerIIR>();
    ASSERT_EQ(eq->SetMediaType(PCMType(rate, 16, channels)), 0);
    if (!levels.empty()) eq->SetBands(levels.data(), int(levels.size()));
    channels_ = channels;
    rate_ = rate;
  }
  // Runs the samples through in blocks of 512 frames (the last one shorter).
  std::vector<int16_t> Run(const std::vector<int16_t>& in) {
    std::vector<int16_t> out(in.size());
    const int frames = int(in.size()) / channels_;
    for (int f = 0; f < frames; f += kEqualizerBlockFrames) {
      const int n = std::min(kEqualizerBlockFrames, frames - f);
      EXPECT_EQ(eq->ConvertFrame(&in[size_t(f) * channels_], n, &out[size_t(f) * channels_]), 0);
    }
    return out;
  }
  // The gain in dB at f, measured on a settled sine over a whole number of periods.
  double MeasureDb(double f, double amplitude) {
    eq->NewSegment();
    const int settle = rate_ / 2;
    const int periods = std::max(1, int(f));  // about a second
    const int count = int(std::lround(periods * rate_ / f));
    const std::vector<int16_t> out = Run(Sine(f, rate_, channels_, settle + count, amplitude));
    return 20 * std::log10(Amplitude(out, channels_, f, rate_, settle, count) / amplitude);
  }
  Var<CVelmoraEqualizerIIR> eq;
  int channels_ = 2;
  int rate_ = 44100;
};

TEST_F(EqualizerTest, DesignMatchesThePublishedCoefficientsAndPicksTablesByRate) {
  Make(44100, 2);
  const SEqualizerBand k1000 = eq->GetDesign(4), k60 = eq->GetDesign(0);
  EXPECT_NEAR(k1000.alpha, 0.047918, 1e-6);
  EXPECT_NEAR(k1000.beta, -0.904163, 1e-6);
  EXPECT_NEAR(k1000.gamma, 1.884869, 1e-6);
  EXPECT_NEAR(k60.alpha, 0.003013, 1e-6);
  EXPECT_NEAR(k60.beta, -0.993973, 1e-6);
  EXPECT_NEAR(k60.gamma, 1.993901, 1e-6);

  // The last band tells the tables apart: 16 kHz, 11 kHz or 5.5 kHz.
  struct Row {
    int rate;
    float last;
  };
  for (const Row& r : {Row{32000, 11000}, Row{32001, 16000}, Row{16000, 5500}, Row{16001, 11000}, Row{8000, 5500}}) {
    SCOPED_TRACE(r.rate);
    Make(r.rate, 2);
    EXPECT_EQ(EqualizerCentreFrequencies(r.rate)[9], r.last);
    const SEqualizerBand want = DesignEqualizerBand(r.last, r.rate), got = eq->GetDesign(9);
    EXPECT_EQ(got.alpha, want.alpha);
    EXPECT_EQ(got.beta, want.beta);
    EXPECT_EQ(got.gamma, want.gamma);
  }
  // A centre at or above half the rate would give an unstable filter: the band is silent.
  for (auto [f, fs] : {std::pair{5500.0f, 8000}, std::pair{4000.0f, 8000}, std::pair{11000.0f, 16001},
                       std::pair{16000.0f, 8000}}) {
    SCOPED_TRACE(std::to_string(f) + " Hz at " + std::to_string(fs));
    const SEqualizerBand none = DesignEqualizerBand(f, fs);
    EXPECT_EQ(none.alpha, 0.0f);
    EXPECT_EQ(none.beta, 0.0f);
    EXPECT_EQ(none.gamma, 0.0f);
  }
  // Below it every band of every table is stable.
  for (int fs : {8000, 11025, 16000, 16001, 22050, 32000, 32001, 44100, 48000, 96000})
    for (int b = 0; b < kEqualizerBands; ++b) {
      const float f = EqualizerCentreFrequencies(fs)[b];
      if (f >= fs / 2.0f) continue;
      const SEqualizerBand k = DesignEqualizerBand(f, fs);
      EXPECT_GT(k.alpha, 0.0f) << f << " Hz at " << fs;
      // The poles of z^2 - g z - b, at most on the unit circle (the 16 kHz band at 32,001
      // Hz has one at -1, cancelled by the zero there).
      const double disc = double(k.gamma) * k.gamma + 4.0 * k.beta;
      const double m = disc >= 0 ? (std::fabs(k.gamma) + std::sqrt(disc)) / 2 : std::sqrt(-double(k.beta));
      EXPECT_LE(m, 1.0 + 1e-6) << f << " Hz at " << fs;
    }
}

TEST_F(EqualizerTest, FlatLevelsCopyByteForByte) {
  Make(44100, 2);
  EXPECT_EQ(eq->IsHollow(), 1);  // not yet prepared
  std::mt19937 rng(7);
  std::vector<int16_t> in(2 * 3000);
  for (int16_t& s : in) s = int16_t(rng());
  EXPECT_EQ(Run(in), in);
  EXPECT_EQ(eq->IsHollow(), 0);
  // A change makes it active at once; going back to flat is hollow after the next block.
  eq->SetBand(3, 51);
  EXPECT_EQ(eq->IsHollow(), 1);
  EXPECT_NE(Run(in), in);
  eq->SetBand(3, 50);
  EXPECT_EQ(eq->IsHollow(), 1);
  EXPECT_EQ(Run(in), in);
  EXPECT_EQ(eq->IsHollow(), 0);
}

TEST_F(EqualizerTest, GainsMatchTheScipyModel) {
  std::ifstream table(SourceTreePath("tests/data/conversion/equalizer_response.txt"));
  ASSERT_TRUE(table);
  struct Point {
    double f, db;
  };
  std::vector<std::pair<std::vector<int>, std::vector<Point>>> settings;
  std::vector<std::pair<int, int>> formats;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int rate = 0, channels = 0;
    std::vector<int> levels(kEqualizerBands);
    Point p{};
    s >> rate >> channels;
    for (int& l : levels) s >> l;
    s >> p.f >> p.db;
    if (settings.empty() || settings.back().first != levels || formats.back() != std::make_pair(rate, channels)) {
      settings.push_back({levels, {}});
      formats.push_back({rate, channels});
    }
    settings.back().second.push_back(p);
  }
  ASSERT_EQ(settings.size(), 5u);
  for (size_t i = 0; i < settings.size(); ++i) {
    const auto& [levels, points] = settings[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(points.size(), 20u);
    Make(formats[i].first, formats[i].second, levels);
    double top = -100;
    for (const Point& p : points) top = std::max(top, p.db);
    const double amplitude = std::min(16000.0, 20000.0 / std::pow(10.0, top / 20));
    for (const Point& p : points) EXPECT_NEAR(MeasureDb(p.f, amplitude), p.db, 0.1) << p.f << " Hz";
  }
}

TEST_F(EqualizerTest, LevelOneHundredGainsEighteenDecibels) {
  // In stereo the output is linear in the band gains: every band at 100 against every
  // band at 51 is 18 dB less one 0.36 dB step, at every band's centre; and against the
  // design's own unity response it is 18 dB.
  const float* freqs = EqualizerCentreFrequencies(44100);
  for (int b = 0; b < kEqualizerBands; ++b) {
    SCOPED_TRACE(freqs[b]);
    Make(44100, 2, std::vector<int>(kEqualizerBands, 100));
    const double high = MeasureDb(freqs[b], 1500);
    Make(44100, 2, std::vector<int>(kEqualizerBands, 51));
    const double low = MeasureDb(freqs[b], 1500);
    EXPECT_NEAR(high - low, 18.0 - 0.36, 0.05);
    double re = 0, im = 0;
    for (int k = 0; k < kEqualizerBands; ++k) {
      const SEqualizerBand d = DesignEqualizerBand(freqs[k], 44100);
      const double w = 2 * kPi * freqs[b] / 44100;
      // a (1 - e^-2jw) / (1 - g e^-jw - b e^-2jw)
      const double nr = d.alpha * (1 - std::cos(2 * w)), ni = d.alpha * std::sin(2 * w);
      const double dr = 1 - d.gamma * std::cos(w) - d.beta * std::cos(2 * w);
      const double di = d.gamma * std::sin(w) + d.beta * std::sin(2 * w);
      const double m = dr * dr + di * di;
      re += 0.5 * (nr * dr + ni * di) / m;
      im += 0.5 * (ni * dr - nr * di) / m;
    }
    EXPECT_NEAR(high - 20 * std::log10(std::hypot(re, im)), 18.0, 0.05);
  }
}

TEST_F(EqualizerTest, FollowsThePlainReferenceAndSaturates) {
  struct Row {
    int rate, channels;
    std::vector<int> levels;
    double amplitude;
  };
  const Row rows[] = {
      {44100, 2, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 32000},  // driven far past full scale
      {44100, 1, {51, 50, 50, 50, 50, 50, 50, 50, 50, 50}, 12000},            // quarter dry term
      {22050, 3, {0, 20, 40, 60, 80, 100, 80, 60, 40, 20}, 20000},            // one channel at a time
      {8000, 2, {100, 0, 100, 0, 100, 0, 100, 0, 100, 0}, 30000},
  };
  std::mt19937 rng(99);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.rate) + "/" + std::to_string(r.channels));
    Make(r.rate, r.channels, r.levels);
    // Two tones and some noise, different per channel.
    const int frames = 6000;
    std::vector<int16_t> in(size_t(frames) * r.channels);
    for (int n = 0; n < frames; ++n)
      for (int c = 0; c < r.channels; ++c) {
        const double v = 0.6 * std::sin(2 * kPi * (997.0 + 300 * c) * n / r.rate) +
                         0.3 * std::sin(2 * kPi * 61.0 * n / r.rate) + 0.1 * (int(rng() % 2001) - 1000) / 1000.0;
        in[size_t(n) * r.channels + c] = int16_t(std::clamp(std::lround(r.amplitude * v), -32768L, 32767L));
      }
    const std::vector<int16_t> got = Run(in), want = Reference(in, r.rate, r.channels, r.levels);
    int worst = 0, high = 0, low = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
      high += got[i] == 32767;
      low += got[i] == -32768;
    }
    EXPECT_LE(worst, 8) << "float against double";
    if (r.amplitude == 32000 && r.channels == 2) {
      EXPECT_GT(high, 100);  // clipped, never wrapped (a wrap would miss the reference)
      EXPECT_GT(low, 100);
    }
  }
}

TEST_F(EqualizerTest, OperationsAndTheirEdges) {
  eq = VelmoraNew<CVelmoraEqualizerIIR>();
  int16_t buffer[8] = {};
  int aux = -5;
  EXPECT_EQ(eq->ConvertFrame(buffer, 1, buffer), kMediaNotConnected);
  EXPECT_EQ(eq->GetDestBufferSize(100, &aux), 0);
  EXPECT_EQ(aux, 0);
  EXPECT_FALSE(eq->GetDestMediaType());
  EXPECT_FALSE(eq->GetDestSupportedMediaTypes());
  EXPECT_EQ(eq->SetMediaType(nullptr), kMediaNullArgument);
  EXPECT_EQ(eq->SetMediaType(PCMType(44100, 8, 2)), kMediaFailed);
  EXPECT_FALSE(eq->GetDestMediaType());
  VVelmoraMediaType type = PCMType(48000, 16, 2);
  ASSERT_EQ(eq->SetMediaType(type), 0);
  EXPECT_EQ(eq->SetMediaType(PCMType(44100, 24, 2)), kMediaFailed);  // a refusal changes nothing
  EXPECT_EQ(eq->GetDestMediaType().get(), type.get());
  EXPECT_EQ(eq->GetDestSupportedMediaTypes()->Count(), 1);
  EXPECT_EQ(eq->SetDestMediaType(type), kMediaNotSupported);
  EXPECT_EQ(eq->GetBlockAlignment(), 512);
  EXPECT_EQ(eq->GetDestBufferSize(100, &aux), 400);
  EXPECT_EQ(aux, 100);
  EXPECT_EQ(eq->ConvertFrame(buffer, 0, buffer), kMediaNullArgument);
  EXPECT_EQ(eq->ConvertFrame(nullptr, 1, buffer), kMediaNullArgument);
  EXPECT_EQ(eq->ConvertFrame(buffer, 1, nullptr), kMediaNullArgument);

  EXPECT_EQ(eq->GetBand(-1), -1);
  EXPECT_EQ(eq->GetBand(10), -1);
  eq->SetBand(10, 80);
  eq->SetBand(-1, 80);
  for (int b = 0; b < 10; ++b) EXPECT_EQ(eq->GetBand(b), 50);
  const int levels[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 250};
  eq->SetBands(levels, 9);
  EXPECT_EQ(eq->GetBand(0), 50);
  eq->SetBands(levels, 10);
  for (int b = 0; b < 10; ++b) EXPECT_EQ(eq->GetBand(b), levels[b]);  // not limited to 0..100
  EXPECT_EQ(eq->NewSegment(), 0);

  IVelmoraObject* o = eq->QueryInterfaceID(GID_IVelmoraObject);
  for (unsigned id : {GID_IVelmoraSimpleMediaStream, GID_IVelmoraSimpleAudioConverter, GID_IVelmoraMediaSimpleConverter,
                      GID_IVelmoraEqualizer, GID_IVelmoraDestMediaKernel, GID_IVelmoraModule})
    EXPECT_TRUE(o->QueryInterfaceID(id)) << id;
}

}  // namespace
}  // namespace velmora::test
