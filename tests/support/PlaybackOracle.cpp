/*
 * Gives tests an independent view of a media file by running the ffprobe and ffmpeg commands, and
 * measures how closely pictures or sound agree with it. The decoders build a shell command,
 * collect its whole output in memory and cut it into packed 24-bit RGB frames or 16-bit samples.
 * Paths are quoted on the way to the shell, and a failed command or an empty or wrongly sized
 * result comes back as false. The measuring functions work only on buffers the caller passes, so
 * they take frames from these decoders or from elsewhere. Nothing is kept between calls.
 */
#include "tests/support/PlaybackOracle.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstdio>

namespace velmora::test {
namespace {

// The boxes of make_codec_fixtures.py's numbered pattern: 32x24 at x = 8 + 38 i, y = 4.
constexpr int kBoxes = 8;
// Box 0 is centred at x = 24 and box 7 at x = 290, in the pattern's unstretched coordinates.
int BoxCentreX(int i) { return 8 + 38 * i + 16; }
constexpr int kBoxCentreY = 16;

// Reads a whole pipe of a command; false when it fails or exits with an error.
bool ReadCommand(const std::string& command, std::vector<uint8_t>* out) {
  // popen hands the text to the shell, so a path in it must have gone through Quoted.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out->insert(out->end(), chunk, chunk + n);
  // pclose returns the exit state of the command, so output that was cut short by an error is
  // refused; the bytes read so far stay in *out.
  return pclose(pipe) == 0;
}

// Wraps s as one shell word. Nothing is special inside single quotes except the quote itself,
// which closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The first video stream's coded size and sample aspect (1:1 when it gives none), as
// ffprobe reads them; false when it cannot.
bool ProbePicture(const std::string& path, int* w, int* h, int* sarX, int* sarY) {
  std::vector<uint8_t> probe;
  if (!ReadCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio "
                   "-of csv=p=0 " + Quoted(path),
                   &probe))
    return false;
  // sscanf needs a terminated string, and the bytes from the pipe have no end mark.
  probe.push_back(0);
  *sarX = *sarY = 1;
  // "720,576,16:15" fills four fields; "720,576,N/A" fills two, which is still a success with the
  // aspect at 1:1.
  const int got = std::sscanf(reinterpret_cast<const char*>(probe.data()), "%d,%d,%d:%d", w, h, sarX, sarY);
  if (got < 2 || *w <= 0 || *h <= 0) return false;
  // A half-read or zero aspect such as 0:1 is replaced as a pair, so callers can divide by either
  // part.
  if (got < 4 || *sarX <= 0 || *sarY <= 0) *sarX = *sarY = 1;
  return true;
}

using Complex = std::complex<double>;

// In-place iterative radix-2 transform; size a power of two.
void Fft(std::vector<Complex>& a, bool inverse) {
  const size_t n = a.size();
  // Puts the elements in bit-reversed order, with j counting as i does but from the top bit down.
  // For n = 8, index 1 trades places with 4 and 3 with 6; the test i < j makes each pair swap once
  // rather than back again.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    // The inverse only turns the other way and is not divided by n, so its results are n times too
    // large. AlignAudio can use them as they are because it looks only for the largest.
    const double angle = 2 * M_PI / double(len) * (inverse ? 1 : -1);
    const Complex step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      Complex w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const Complex u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Averages the channels of each interleaved frame. channels must be above zero; samples of an
// incomplete last frame are dropped.
std::vector<double> Mix(const std::vector<int16_t>& s, int channels) {
  std::vector<double> m(s.size() / size_t(channels));
  for (size_t f = 0; f < m.size(); ++f) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += s[f * size_t(channels) + size_t(c)];
    m[f] = sum / channels;
  }
  return m;
}

}  // namespace

int ReadFrameNumber(const uint8_t* rgb, int width, int height, int drawnWidth) {
  // A picture drawn for drawnWidth but shown at another width has its boxes moved sideways: at 640
  // for a drawn 320, box 0 is centred at x = 48. Only x is scaled, so the height must be the drawn
  // one.
  const double stretch = drawnWidth > 0 ? double(width) / drawnWidth : 1.0;
  // Keeps every 5x5 patch inside the buffer; unstretched, this asks for at least 294 by 20 pixels.
  if (width < int(BoxCentreX(kBoxes - 1) * stretch) + 4 || height < kBoxCentreY + 4) return -1;
  int number = 0;
  for (int i = 0; i < kBoxes; ++i) {
    const int centreX = int(std::lround(BoxCentreX(i) * stretch));
    // The mean of a 5x5 patch at the box's centre rides over coding noise.
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const uint8_t* p = rgb + (size_t(kBoxCentreY + dy) * size_t(width) + size_t(centreX + dx)) * 3;
        sum += p[0] + p[1] + p[2];
      }
    // 25 pixels of three components make 75 values. A mean above 170 sets the bit, one up to 85
    // leaves it clear, and anything between makes the whole number unreadable. Bright boxes 0 and
    // 2 alone give 1 + 4 = 5.
    const int mean = sum / 75;
    if (mean > 170)
      number |= 1 << i;
    else if (mean > 85)
      return -1;
  }
  return number;
}

double RgbPsnr(const uint8_t* a, const uint8_t* b, int width, int height) {
  const size_t n = size_t(width) * size_t(height) * 3;
  double sse = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sse += d * d;
  }
  // Equal pictures would divide by zero, so they get a fixed 99. For comparison, a difference of 1
  // in every component gives about 48.1 dB.
  if (sse == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(n) / sse);
}

bool DecodeRgbFrames(const std::string& path, int* width, int* height, std::vector<std::vector<uint8_t>>* frames) {
  std::vector<uint8_t> probe;
  if (!ReadCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                       Quoted(path),
                   &probe))
    return false;
  probe.push_back(0);
  if (std::sscanf(reinterpret_cast<const char*>(probe.data()), "%d,%d", width, height) != 2 || *width <= 0 ||
      *height <= 0)
    return false;
  std::vector<uint8_t> raw;
  if (!ReadCommand("ffmpeg -v error -i " + Quoted(path) +
                       " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -",
                   &raw))
    return false;
  const size_t size = size_t(*width) * size_t(*height) * 3;
  frames->clear();
  // Takes whole frames only; leftover bytes at the end are ignored.
  for (size_t at = 0; at + size <= raw.size(); at += size) frames->emplace_back(raw.begin() + long(at), raw.begin() + long(at + size));
  return !frames->empty();
}

bool DecodeRgbFrame(const std::string& path, int n, int width, int height, std::vector<uint8_t>* rgb) {
  rgb->clear();
  // n counts from 0. The comma is escaped because ffmpeg would otherwise read it as the start of
  // another filter.
  if (!ReadCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:v:0 -vf 'select=eq(n\\," + std::to_string(n) +
                       ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                   rgb))
    return false;
  // A number past the last frame yields no picture, which the size check turns into false.
  return rgb->size() == size_t(width) * size_t(height) * 3;
}

// right and bottom are exclusive, and an empty rectangle gives an empty result. The rectangle must
// lie inside the picture, as the offsets are not checked.
std::vector<uint8_t> CropRgb(const std::vector<uint8_t>& rgb, int width, int left, int top, int right, int bottom) {
  std::vector<uint8_t> out;
  if (right <= left || bottom <= top) return out;
  out.reserve(size_t(right - left) * size_t(bottom - top) * 3);
  for (int y = top; y < bottom; ++y)
    out.insert(out.end(), rgb.begin() + (ptrdiff_t(y) * width + left) * 3, rgb.begin() + (ptrdiff_t(y) * width + right) * 3);
  return out;
}

double RgbDifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                         int left, int top, int right, int bottom) {
  long differ = 0, counted = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The rectangle is left out of the comparison, so this measures what changed around it.
      if (x >= left && x < right && y >= top && y < bottom) continue;
      ++counted;
      const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
      for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(a[i + c]) - int(b[i + c])) > 2) {
          // One component more than 2 apart is enough, and the break keeps a pixel from counting
          // more than once.
          ++differ;
          break;
        }
    }
  // With no pixel left to compare the answer is 1.0, so an empty comparison cannot pass as a
  // match.
  return counted ? double(differ) / double(counted) : 1.0;
}

bool DecodeShownRgbFrames(const std::string& path, int* width, int* height,
                          std::vector<std::vector<uint8_t>>* frames) {
  int w = 0, h = 0, sarX = 1, sarY = 1;
  if (!ProbePicture(path, &w, &h, &sarX, &sarY)) return false;
  // As ffplay sizes its window: the height kept, the width from the display aspect.
  *height = h;
  *width = sarX == sarY ? w : int(std::lround(double(w) * sarX / sarY)) / 2 * 2;
  // The width is rounded and then lowered to an even number: 720x480 at 32:27 gives 853, then 852.
  // The same size goes to the scaler and to the frame splitter, which must agree.
  return DecodeFilteredRgbFrames(path, "scale=" + std::to_string(*width) + ":" + std::to_string(*height) + ":flags=bilinear",
                                 *width, *height, frames);
}

bool AreaPicture(const std::string& path, int width, int height, bool fitted, uint32_t ground,
                 std::vector<uint8_t>* rgb) {
  int w = 0, h = 0, sarX = 1, sarY = 1;
  if (width <= 0 || height <= 0 || !ProbePicture(path, &w, &h, &sarX, &sarY)) return false;
  // The display aspect is (w sarX) : (h sarY); the picture fills the width or the height.
  const int64_t ax = int64_t(w) * sarX, ay = int64_t(h) * sarY;
  // Without fitted the picture is stretched over the whole area. With it, the aspects are compared
  // by cross-multiplying in 64 bits: a 320x240 square-pixel picture in a 640x360 area has 640 *
  // 240 > 360 * 320, so the height is filled and pw becomes 480.
  int pw = width, ph = height;
  if (fitted && int64_t(width) * ay > int64_t(height) * ax)
    pw = int(std::lround(double(height) * double(ax) / double(ay)));
  else if (fitted)
    ph = int(std::lround(double(width) * double(ay) / double(ax)));
  // Centres the picture; in the 640x360 example, 80 columns of ground remain on each side.
  const int left = (width - pw) / 2, top = (height - ph) / 2;
  char colour[16];
  // The mask drops the top byte of ground, which keeps the colour at six digits.
  std::snprintf(colour, sizeof colour, "0x%06X", unsigned(ground & 0xFFFFFF));
  rgb->clear();
  return ReadCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:v:0 -frames:v 1 -vf scale=" + std::to_string(pw) +
                         ":" + std::to_string(ph) + ":flags=bilinear,pad=" + std::to_string(width) + ":" +
                         std::to_string(height) + ":" + std::to_string(left) + ":" + std::to_string(top) + ":" + colour +
                         " -f rawvideo -pix_fmt rgb24 -",
                     rgb) &&
         rgb->size() == size_t(width) * size_t(height) * 3;
}

double RgbMeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Buffers that cannot be compared get 255, the largest mean difference possible.
  if (a.size() != b.size() || a.empty()) return 255;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
  return double(sum) / double(a.size());
}

bool DecodeFilteredRgbFrames(const std::string& path, const std::string& filters, int width, int height,
                             std::vector<std::vector<uint8_t>>* frames) {
  std::vector<uint8_t> raw;
  if (!ReadCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:v:0 -fps_mode passthrough -vf " + Quoted(filters) +
                       " -f rawvideo -pix_fmt rgb24 -",
                   &raw))
    return false;
  // width and height must be the size the filters put out; they only serve to cut the stream, so
  // another size would shift every frame after the first.
  const size_t size = size_t(width) * size_t(height) * 3;
  frames->clear();
  for (size_t at = 0; at + size <= raw.size(); at += size) frames->emplace_back(raw.begin() + long(at), raw.begin() + long(at + size));
  return !frames->empty();
}

bool DecodeS16(const std::string& path, int rate, int channels, std::vector<int16_t>* samples) {
  std::vector<uint8_t> raw;
  if (!ReadCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:a:0 -f s16le -ac " + std::to_string(channels) +
                       " -ar " + std::to_string(rate) + " -",
                   &raw))
    return false;
  samples->resize(raw.size() / 2);
  // Joins the bytes low one first, whatever the host's byte order: 0x34, 0x12 gives 0x1234.
  for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
  return !samples->empty();
}

AudioAlignment AlignAudio(const std::vector<int16_t>& played, const std::vector<int16_t>& reference, int channels) {
  AudioAlignment r;
  const std::vector<double> x = Mix(played, channels), y = Mix(reference, channels);
  if (x.empty() || y.empty()) return r;
  // The transform is circular, so its size must hold both signals end to end; otherwise positive
  // and negative lags would fall on the same index.
  size_t n = 1;
  while (n < x.size() + y.size()) n <<= 1;
  std::vector<Complex> fx(n), fy(n);
  for (size_t i = 0; i < x.size(); ++i) fx[i] = x[i];
  for (size_t i = 0; i < y.size(); ++i) fy[i] = y[i];
  Fft(fx, false);
  Fft(fy, false);
  // Multiplying by the conjugate spectrum gives, after the inverse, the correlation at all lags at
  // once instead of one sum per lag.
  for (size_t i = 0; i < n; ++i) fx[i] *= std::conj(fy[i]);
  Fft(fx, true);
  // fx[k] is sum x[i + k] y[i]; negative lags wrap to the top.
  double best = -1e300;
  for (size_t k = 0; k < n; ++k) {
    const long lag = k < x.size() ? long(k) : long(k) - long(n);
    // Skips lags with no overlap. With 5 played and 3 reference frames n is 8: k = 0 to 4 are lags
    // 0 to 4, k = 5 is lag -3 and skipped, and 6 and 7 are lags -2 and -1.
    if (lag <= -long(y.size())) continue;
    if (fx[k].real() > best) {
      best = fx[k].real();
      r.lag = lag;
    }
  }
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    // A positive lag means the reference begins that many frames into the played sound.
    const long j = long(i) + r.lag;
    if (j < 0 || j >= long(x.size())) continue;
    xy += x[size_t(j)] * y[i];
    xx += x[size_t(j)] * x[size_t(j)];
    yy += y[i] * y[i];
    ++r.overlap;
  }
  // Dividing by the energy of the overlapping part alone makes the value independent of volume: a
  // copy at half level still gives about 1. Silence on either side gives 0. A short overlap can
  // also score high, so overlap should be read along with it.
  r.correlation = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
  return r;
}

}  // namespace velmora::test
