// Deblocking of a macroblock: boundary strengths on synthetic neighbourhoods (intra
// edges, coefficients, motion 3 and 4 quarter samples apart, B blocks compared by the
// pictures they use whichever list names them), and the filtering at picture edges,
// next to I_PCM, and through the chroma QP table. Every strength case is checked on the
// fast form too, and the two forms are compared on random neighbourhoods.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_deblock_mb.h"

namespace {

uint32_t Mv(int ref, int x, int y) {
  return (uint32_t(ref) & 0xff) | (uint32_t(x) & 0xfff) << 8 | (uint32_t(y) & 0xfff) << 20;
}

// A neighbourhood: counts and two motion caches, all blocks list 0 reference 0, no motion.
struct SHood {
  uint8_t nz[48] = {};
  uint32_t mv[2][30];
  const void* pictures[2][16];
  int picA = 0, picB = 0, picC = 0;
  SH264DeblockMb mb;

  explicit SHood(bool bSlice) {
    for (auto& e : mv[0]) e = Mv(0, 0, 0);
    for (auto& e : mv[1]) e = Mv(-1, 0, 0);
    // List 0: A, B, C; list 1: B, A (the same pictures under other indices).
    const void* l0[3] = {&picA, &picB, &picC};
    const void* l1[2] = {&picB, &picA};
    for (int i = 0; i < 16; ++i) pictures[0][i] = i < 3 ? l0[i] : nullptr;
    for (int i = 0; i < 16; ++i) pictures[1][i] = i < 2 ? l1[i] : nullptr;
    mb.qp = 30;
    mb.leftClass = mb.topClass = kH264DbInter;
    mb.leftQp = mb.topQp = 30;
    mb.nz = nz;
    mb.mv[0] = mv[0];
    mb.mv[1] = bSlice ? mv[1] : nullptr;
    mb.refs[0] = pictures[0];
    mb.refs[1] = pictures[1];
    mb.refCount[0] = 3;
    mb.refCount[1] = 2;
  }
  uint32_t& At(int list, int row, int col) { return mv[list][6 * (row + 1) + col + 1]; }
  uint8_t& Nz(int row, int col) { return nz[8 * (row + 1) + 4 + col]; }
};

struct SStrengths {
  uint8_t s[2][4][4];
};

// The plain strengths; the fast form must give the same on every neighbourhood.
SStrengths Strengths(const SHood& h) {
  SStrengths r, fast;
  h264_BoundaryStrengths_c(h.mb, r.s);
  h264_BoundaryStrengthsFast(h.mb, fast.s);
  EXPECT_EQ(0, std::memcmp(r.s, fast.s, sizeof r.s)) << "fast strengths differ from the plain ones";
  return r;
}

TEST(H264DeblockMb, IntraEdgesAndCoefficients) {
  SHood h(false);
  h.mb.mbClass = kH264DbIntra;
  h.mb.topClass = kH264DbNone;
  SStrengths r = Strengths(h);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r.s[0][0][k], 4);
    EXPECT_EQ(r.s[1][0][k], 0) << "no top macroblock";
    for (int e = 1; e < 4; ++e) {
      EXPECT_EQ(r.s[0][e][k], 3);
      EXPECT_EQ(r.s[1][e][k], 3);
    }
  }
  // An inter macroblock beside an I_PCM one: 4 on the common edge only.
  SHood p(false);
  p.mb.leftClass = kH264DbPcm;
  p.Nz(1, 2) = 3;   // a coded block inside
  p.Nz(-1, 3) = 1;  // a coded block in the macroblock above
  r = Strengths(p);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r.s[0][0][k], 4);
  for (int dir = 0; dir < 2; ++dir)
    for (int e = 0; e < 4; ++e)
      for (int k = 0; k < 4; ++k) {
        if (dir == 0 && e == 0) continue;
        const bool touches = dir == 0 ? (k == 1 && (e == 2 || e == 3)) : (k == 2 && (e == 1 || e == 2)) || (k == 3 && e == 0);
        EXPECT_EQ(r.s[dir][e][k], touches ? 2 : 0) << "dir " << dir << " edge " << e << " segment " << k;
      }
}

TEST(H264DeblockMb, MotionDifferencesInPSlices) {
  const struct {
    const char* what;
    uint32_t p, q;
    int bS;
  } cases[] = {
      {"same motion", Mv(0, 5, -7), Mv(0, 5, -7), 0},
      {"3 apart horizontally", Mv(0, 5, 0), Mv(0, 8, 0), 0},
      {"4 apart horizontally", Mv(0, 5, 0), Mv(0, 9, 0), 1},
      {"4 apart vertically, negative", Mv(0, 0, -2), Mv(0, 0, 2), 1},
      {"3 apart vertically", Mv(0, 0, -1), Mv(0, 0, 2), 0},
      {"other picture", Mv(0, 0, 0), Mv(1, 0, 0), 1},
      {"wrapped 12-bit components", Mv(0, -2048, 0), Mv(0, 2047, 0), 1},
  };
  for (const auto& c : cases) {
    SHood h(false);
    h.At(0, 1, 0) = c.p;  // p of vertical edge 1, segment 1
    h.At(0, 1, 1) = c.q;
    const SStrengths r = Strengths(h);
    EXPECT_EQ(r.s[0][1][1], c.bS) << c.what;
    EXPECT_EQ(r.s[0][1][0], 0) << c.what;
  }
}

TEST(H264DeblockMb, BBlocksAreComparedByPicturesAndVectorCounts) {
  const uint32_t none = Mv(-1, 0, 0);
  const struct {
    const char* what;
    uint32_t p0, p1, q0, q1;
    int bS;
  } cases[] = {
      // List 1 index 1 is picture A, list 0 index 0 too.
      {"one picture named through either list", Mv(0, 3, 3), none, none, Mv(1, 3, 3), 0},
      {"list 1 only, other pictures", none, Mv(0, 0, 0), none, Mv(1, 0, 0), 1},
      {"one vector against two", Mv(0, 0, 0), none, Mv(0, 0, 0), Mv(0, 0, 0), 1},
      {"two pictures, same vectors", Mv(0, 1, 1), Mv(0, 9, 9), Mv(0, 1, 1), Mv(0, 9, 9), 0},
      {"two pictures, list 1 vector far", Mv(0, 1, 1), Mv(0, 9, 9), Mv(0, 1, 1), Mv(0, 13, 9), 1},
      // p: A (l0) + B (l1 0); q: B (l0 1) + A (l1 1): vectors matched by picture.
      {"two pictures swapped between lists", Mv(0, 1, 1), Mv(0, 9, 9), Mv(1, 9, 9), Mv(1, 1, 1), 0},
      {"two pictures swapped, one far", Mv(0, 1, 1), Mv(0, 9, 9), Mv(1, 9, 9), Mv(1, 5, 1), 1},
      // Both vectors of both blocks use picture A: either pairing may match.
      {"one picture twice, crossed vectors", Mv(0, 1, 1), Mv(1, 20, 20), Mv(0, 20, 20), Mv(1, 1, 1), 0},
      {"one picture twice, no pairing matches", Mv(0, 1, 1), Mv(1, 20, 20), Mv(0, 20, 24), Mv(1, 1, 1), 1},
      {"different picture sets", Mv(0, 0, 0), Mv(0, 0, 0), Mv(2, 0, 0), Mv(0, 0, 0), 1},
  };
  for (const auto& c : cases) {
    SHood h(true);
    h.At(0, 2, 1) = c.p0;  // p of horizontal edge 3, segment 1
    h.At(1, 2, 1) = c.p1;
    h.At(0, 3, 1) = c.q0;
    h.At(1, 3, 1) = c.q1;
    const SStrengths r = Strengths(h);
    EXPECT_EQ(r.s[1][3][1], c.bS) << c.what;
  }
}

// Random neighbourhoods drawn so that every path of the fast form is taken: whole edges of
// equal entries with and without coefficients, entries that differ only in bits a
// reference index of -1 leaves unused, indices past the list's end, one picture under
// two indices, every class on both sides.
TEST(H264DeblockMb, FastStrengthsEqualPlainOnRandomNeighbourhoods) {
  std::mt19937 rng(29);
  const int classes[] = {kH264DbInter, kH264DbInter, kH264DbIntra, kH264DbPcm, kH264DbNone};
  int counts[5] = {};  // strengths seen, so that the draw keeps reaching every value
  for (int round = 0; round < 4000; ++round) {
    const bool bSlice = round & 1;
    SHood h(bSlice);
    h.mb.mbClass = classes[rng() % 4];  // the macroblock itself exists
    h.mb.leftClass = classes[rng() % 5];
    h.mb.topClass = classes[rng() % 5];
    h.mb.refCount[0] = 1 + int(rng() % 3);
    // A few motions, so that neighbours often share theirs.
    uint32_t palette[2][4];
    for (int list = 0; list < 2; ++list)
      for (uint32_t& m : palette[list]) {
        const int ref = int(rng() % 5) - 1;  // -1 (unused) .. 3 (past the list for some counts)
        m = Mv(ref, int(rng() % 9) - 4, int(rng() % 9) - 4);
      }
    const int spread = 1 + int(rng() % 4);  // how many palette entries this round uses
    for (int list = 0; list < 2; ++list)
      for (int i = 0; i < 30; ++i) {
        uint32_t m = palette[list][rng() % unsigned(spread)];
        if (rng() % 16 == 0) m = (m & 0xffu) | (uint32_t(rng()) & 0xffffff00u);  // vector bits of any value
        h.mv[list][i] = m;
      }
    const unsigned coded = rng() % 3;  // none, few or many coded blocks
    for (uint8_t& n : h.nz) n = coded == 0 ? 0 : uint8_t(rng() % (coded == 1 ? 12 : 2) == 0 ? 1 + rng() % 16 : 0);
    const SStrengths r = Strengths(h);
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
    for (const auto& dir : r.s)
      for (const auto& edge : dir)
        for (uint8_t v : edge) counts[v]++;
  }
  for (int v = 0; v < 5; ++v) EXPECT_GT(counts[v], 100) << "strength " << v << " too rarely drawn";
}

// A 3x3-macroblock picture of luma and chroma; the macroblock under test is the centre.
struct SPicture {
  static constexpr int kStrideY = 48, kStrideC = 24;
  std::vector<uint8_t> y = std::vector<uint8_t>(kStrideY * 48);
  std::vector<uint8_t> cb = std::vector<uint8_t>(kStrideC * 24), cr = cb;
  uint8_t* Y() { return y.data() + 16 * kStrideY + 16; }
  uint8_t* Cb() { return cb.data() + 8 * kStrideC + 8; }
  uint8_t* Cr() { return cr.data() + 8 * kStrideC + 8; }
  // A step of `jump` between the left/top neighbours and the centre macroblock.
  void Fill(int base, int jump) {
    for (int r = 0; r < 48; ++r)
      for (int c = 0; c < 48; ++c) y[r * kStrideY + c] = uint8_t(r >= 16 && c >= 16 ? base + jump : base);
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 24; ++c) cb[r * kStrideC + c] = cr[r * kStrideC + c] = uint8_t(r >= 8 && c >= 8 ? base + jump : base);
  }
};

TEST(H264DeblockMb, PictureEdgesPcmNeighboursAndChromaQp) {
  uint8_t identity[52];
  for (int i = 0; i < 52; ++i) identity[i] = uint8_t(i);
  const struct {
    const char* what;
    int leftClass, topClass;
    bool zeroChromaQp;
    bool leftFiltered, topFiltered, chromaFiltered;
  } cases[] = {
      {"intra neighbours", kH264DbIntra, kH264DbIntra, false, true, true, true},
      {"first macroblock of the picture", kH264DbNone, kH264DbNone, false, false, false, false},
      // QP 0 for the I_PCM side: qPav (0 + 30 + 1) >> 1 = 15, below the first QP that filters.
      {"I_PCM on the left", kH264DbPcm, kH264DbIntra, false, false, true, true},
      {"chroma QP table of zeros", kH264DbIntra, kH264DbIntra, true, true, true, false},
  };
  uint8_t zeros[52] = {};
  for (const auto& c : cases) {
    SHood h(false);
    h.mb.mbClass = kH264DbIntra;
    h.mb.leftClass = c.leftClass;
    h.mb.topClass = c.topClass;
    h.mb.chromaQp = c.zeroChromaQp ? zeros : identity;
    SPicture pic;
    pic.Fill(100, 8);
    const SPicture before = pic;
    h264_DeblockMacroblock(pic.Y(), pic.Cb(), pic.Cr(), SPicture::kStrideY, SPicture::kStrideC, h.mb);
    // Sample left of the macroblock's row 8 and above its column 8 (away from the corner).
    const int left = 24 * SPicture::kStrideY + 15, top = 15 * SPicture::kStrideY + 24;
    EXPECT_EQ(pic.y[left] != before.y[left], c.leftFiltered) << c.what;
    EXPECT_EQ(pic.y[top] != before.y[top], c.topFiltered) << c.what;
    const int cl = 12 * SPicture::kStrideC + 7, ct = 7 * SPicture::kStrideC + 12;
    EXPECT_EQ(pic.cb[cl] != before.cb[cl] || pic.cb[ct] != before.cb[ct], c.chromaFiltered) << c.what;
    EXPECT_EQ(pic.cr == pic.cb, true) << c.what << ": Cb and Cr filtered alike";
    // The neighbours outside the 3 samples a filter may change stay as they were.
    EXPECT_EQ(pic.y[24 * SPicture::kStrideY + 12], before.y[24 * SPicture::kStrideY + 12]) << c.what;
  }
}

TEST(H264DeblockMb, NothingChangesWhereEveryStrengthIsZero) {
  SHood h(false);
  uint8_t identity[52];
  for (int i = 0; i < 52; ++i) identity[i] = uint8_t(i);
  h.mb.chromaQp = identity;
  h.mb.qp = h.mb.leftQp = h.mb.topQp = 51;
  SPicture pic;
  for (size_t i = 0; i < pic.y.size(); ++i) pic.y[i] = uint8_t((i * 7) % 13 + 100);
  for (size_t i = 0; i < pic.cb.size(); ++i) pic.cb[i] = pic.cr[i] = uint8_t((i * 5) % 11 + 90);
  const SPicture before = pic;
  h264_DeblockMacroblock(pic.Y(), pic.Cb(), pic.Cr(), SPicture::kStrideY, SPicture::kStrideC, h.mb);
  EXPECT_EQ(pic.y, before.y);
  EXPECT_EQ(pic.cb, before.cb);
  // One block with coefficients: its edges now filter at QP 51.
  h.Nz(0, 0) = 1;
  h264_DeblockMacroblock(pic.Y(), pic.Cb(), pic.Cr(), SPicture::kStrideY, SPicture::kStrideC, h.mb);
  EXPECT_NE(pic.y, before.y);
}

}  // namespace
