// What a player put on the screen and out of the loudspeaker, against what the ffmpeg
// command-line tool makes of the same file.
//
// Pictures: the end-to-end clips (make_codec_fixtures.py, "e2e_*") carry their frame number
// in eight boxes along the top edge, so a screenshot taken at any moment tells which frame
// it shows, and that frame of ffmpeg's decode is the reference.
// Sound: the clips carry a rising sweep, which lines up with its reference at one offset
// only; the played samples (SDL's disk driver) are aligned by cross-correlation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

// The frame number the boxes of an RGB picture (rows from the top, 3 bytes a pixel) show,
// or -1 when a box is neither clearly lit nor clearly dark. A pattern drawn drawnWidth
// wide and shown width wide (pixels that are not square) has its boxes stretched alike.
int ReadFrameNumber(const uint8_t* rgb, int width, int height, int drawnWidth = 0);

// Peak signal-to-noise ratio of two RGB pictures of the same size, in dB (99 when equal).
double RgbPsnr(const uint8_t* a, const uint8_t* b, int width, int height);

// Every picture of the file's first video stream as RGB, decoded by ffmpeg; false when
// ffmpeg fails. Width and height are the stream's.
bool DecodeRgbFrames(const std::string& path, int* width, int* height, std::vector<std::vector<uint8_t>>* frames);

// Frame n (counted from 0) of the file's first video stream as RGB, decoded by ffmpeg;
// false when ffmpeg fails or the picture is not width x height.
bool DecodeRgbFrame(const std::string& path, int n, int width, int height, std::vector<uint8_t>* rgb);

// The rectangle [left, right) x [top, bottom) of an RGB picture `width` wide.
std::vector<uint8_t> CropRgb(const std::vector<uint8_t>& rgb, int width, int left, int top, int right, int bottom);

// The share of the pixels of two RGB pictures of one size, outside the rectangle
// [left, right) x [top, bottom), whose channels differ by more than 2.
double RgbDifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                         int left, int top, int right, int bottom);

// The pictures as a player shows them: ffmpeg's, scaled (bilinear) to the display size
// that the stream's sample aspect gives them (their height, and an even width).
bool DecodeShownRgbFrames(const std::string& path, int* width, int* height,
                          std::vector<std::vector<uint8_t>>* frames);

// The file's first picture as it shows in an area of width x height: fitted (its display
// aspect, sample aspect included, kept: the largest that fits, centred over bands of
// ground, 0xRRGGBB) or stretched over the whole area; ffmpeg's bilinear scaling, RGB rows.
bool AreaPicture(const std::string& path, int width, int height, bool fitted, uint32_t ground,
                 std::vector<uint8_t>* rgb);

// The mean absolute difference of the channel values of two RGB pictures of one size; 255
// when the sizes differ or are 0.
double RgbMeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// ffmpeg's pictures through a filter chain (such as two scales) that ends at width ×
// height.
bool DecodeFilteredRgbFrames(const std::string& path, const std::string& filters, int width, int height,
                             std::vector<std::vector<uint8_t>>* frames);

// The file's first audio stream as interleaved signed 16-bit samples at the given rate and
// channel count, decoded by ffmpeg.
bool DecodeS16(const std::string& path, int rate, int channels, std::vector<int16_t>* samples);

// How played sound lines up with its reference (both interleaved, same channel count):
// played[i + lag] matches reference[i]. correlation is the normalised correlation of the
// channel-mixed signals over the overlap at that lag.
struct AudioAlignment {
  long lag = 0;            // in sample frames
  double correlation = 0;  // -1..1
  long overlap = 0;        // sample frames compared
};
AudioAlignment AlignAudio(const std::vector<int16_t>& played, const std::vector<int16_t>& reference, int channels);

}  // namespace velmora::test
