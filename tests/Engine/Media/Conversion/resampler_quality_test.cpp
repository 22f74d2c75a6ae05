// Quality of the sample-rate converter next to sox's: a 1 kHz sine made by sox at
// 44.1 kHz, resampled to 48 kHz by both. Not bit-exact: the test reports the SNR
// against the ideal sine and the strongest spurious tone (aliases and images), and
// fails only on a collapse of either.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Media/Conversion/VelmoraMediaPCMSampleRateConverter.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PCMKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return Samples16(b);
}

// SNR in dB of y (rate fs) against the best-fitting sine of frequency f plus offset.
double SineSNR(const std::vector<double>& y, double f, double fs) {
  // Least squares on (sin, cos, 1): the normal equations, solved by Cramer's rule.
  double a[3][3] = {}, r[3] = {};
  for (size_t n = 0; n < y.size(); ++n) {
    const double v[3] = {std::sin(2 * kPi * f * double(n) / fs), std::cos(2 * kPi * f * double(n) / fs), 1.0};
    for (int i = 0; i < 3; ++i) {
      r[i] += v[i] * y[n];
      for (int j = 0; j < 3; ++j) a[i][j] += v[i] * v[j];
    }
  }
  auto det = [](double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(a);
  double c[3];
  for (int k = 0; k < 3; ++k) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = j == k ? r[i] : a[i][j];
    c[k] = det(m) / d;
  }
  double signal = 0, noise = 0;
  for (size_t n = 0; n < y.size(); ++n) {
    const double fit = c[0] * std::sin(2 * kPi * f * double(n) / fs) + c[1] * std::cos(2 * kPi * f * double(n) / fs);
    signal += fit * fit;
    noise += (y[n] - fit - c[2]) * (y[n] - fit - c[2]);
  }
  return 10 * std::log10(signal / noise);
}

// The strongest spectral line away from the tone at f, in dB below the tone (Hann
// window, radix-2 FFT of y's 2^k samples).
double WorstSpur(std::vector<double> y, double f, double fs) {
  const size_t n = y.size();
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = y[i] * (0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n)));
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
  const double toneBin = f / fs * double(n);
  double tone = 0, spur = 0;
  for (size_t k = 4; k < n / 2; ++k) {
    const double p = std::norm(x[k]);
    if (std::abs(double(k) - toneBin) <= 6)
      tone = std::max(tone, p);
    else
      spur = std::max(spur, p);
  }
  return 10 * std::log10(spur / tone);
}

struct Quality {
  double snr, spur;
};

Quality Measure(const std::vector<int16_t>& out) {
  // The middle of the second: away from both ends of the filters.
  std::vector<double> mid(out.begin() + 16000, out.begin() + 16000 + 16384);
  return {SineSNR(mid, 1000, 48000), WorstSpur(mid, 1000, 48000)};
}

TEST(ResamplerQuality, SineFrom44100To48000NextToSox) {
  VELMORA_REQUIRE_MACHINE(access("/usr/bin/sox", X_OK) == 0 ? "" : "sox is missing (scripts/deps.sh installs it)");
  char dir[] = "/tmp/velmora-resample-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.raw", ref = std::string(dir) + "/sox.raw";
  const std::string raw = " -t raw -e signed-integer -b 16 -c 1 ";
  RunCommand("sox -n -r 44100" + raw + in + " synth 1 sine 1000 vol 0.7 2>&1");
  RunCommand("sox -r 44100" + raw + in + " -r 48000" + raw + ref + " 2>&1");
  const std::vector<int16_t> sine = ReadRaw(in), soxOut = ReadRaw(ref);
  RunCommand(std::string("rm -rf ") + dir);
  ASSERT_EQ(sine.size(), 44100u);
  ASSERT_GE(soxOut.size(), 48000u - 2);

  std::vector<int16_t> ours;
  {
    ScopedServices services;
    Var<CVelmoraMediaPCMSampleRateConverter> c(VelmoraNew<CVelmoraMediaPCMSampleRateConverter>());
    ASSERT_EQ(c->SetMediaType(PCMType(44100, 16, 1)), 0);
    ASSERT_EQ(c->SetDestMediaType(PCMType(48000, 16, 1)), 0);
    ours.resize(48000);
    ASSERT_EQ(c->ConvertFrame(sine.data(), 44100, ours.data()), 0);
  }
  const Quality q = Measure(ours), s = Measure(soxOut);
  std::printf("1 kHz sine 44.1 -> 48 kHz: SNR %.1f dB (sox %.1f dB); strongest spur %.1f dBc (sox %.1f dBc)\n",
              q.snr, s.snr, q.spur, s.spur);
  RecordProperty("snr_db", std::to_string(q.snr));
  RecordProperty("sox_snr_db", std::to_string(s.snr));
  RecordProperty("spur_dbc", std::to_string(q.spur));
  RecordProperty("sox_spur_dbc", std::to_string(s.spur));
  EXPECT_GT(s.snr, 60) << "the reference itself";
  EXPECT_GT(q.snr, 30);
  EXPECT_LT(q.spur, -40);
}

}  // namespace
}  // namespace velmora::test
