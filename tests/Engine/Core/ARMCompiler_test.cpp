/*
 * Checks the constants, data instructions and branches that CARMCompiler emits. The fixture gives
 * the compiler a fake code buffer that stores plain words; a test fills it, passes the words to
 * the ARM objdump and compares the text that comes back. Constant loads are also replayed from
 * that text, so what counts is the value left in the register. Indexes count words while label
 * positions count bytes, four to a word. The immediate encoding and the compiler without a buffer
 * are tested without objdump.
 */
#include "Engine/Core/ARMCompiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace {

constexpr const char* kObjdump = "arm-linux-gnueabihf-objdump";

// A label of the fake compiler: a plain counted object (labels have no interface id).
class FakeLabel final : public IVelmoraCodeLabel {
 public:
  explicit FakeLabel(int position) : m_position(position) { VelmoraBindCounter(&m_rc); }
  void Suicide() override { delete this; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override { return id == GID_IVelmoraObject ? this : nullptr; }
  int GetCodePosition() override { return m_position; }

 private:
  // Private, so a label can only live on the heap and end through Suicide.
  ~FakeLabel() = default;
  TRefCounter m_rc;
  int m_position;
};

// A code buffer: one word per instruction, positions 4 bytes apart.
class CFakeDynamicCompiler
    : public CImplements1<IVelmoraDynamicCompiler, CVIDTemplate<GID_IVelmoraDynamicCompiler>, CSimpleVelmoraObject> {
 public:
  int AddInstruction(const SDynamicInstruction& i) override {
    EXPECT_EQ(i.size, 8);
    code.push_back(i.word);
    return 0;
  }
  IVelmoraCodeLabel* GetCurrentLabel() override {
    // The position is that of the next instruction: with three words stored the label stands at
    // 12. The count is raised before returning, so the caller gets a reference of its own to give
    // back.
    auto* label = new FakeLabel(int(code.size()) * 4);
    VelmoraAddRef(label);
    return label;
  }
  int GetInstructionIndex() override { return int(code.size()); }
  uint32_t GetInstruction(int index) override { return code.at(size_t(index)); }
  int SetInstruction(int index, uint32_t word) override {
    // at() throws on an index outside the buffer, so a wrong patch position fails the test instead
    // of overwriting memory.
    code.at(size_t(index)) = word;
    return 0;
  }

  std::vector<uint32_t> code;
};

class ARMCompilerTest : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    m_fake = Var<IVelmoraDynamicCompiler, CVIDTemplate<GID_IVelmoraDynamicCompiler>>(VelmoraNew<CFakeDynamicCompiler>());
  }
  void TearDown() override {
    // Let go before the base TearDown, so the fixture no longer holds the buffer when the services
    // are taken down.
    m_fake = nullptr;
    ServicesTest::TearDown();
  }
  // The cast holds because SetUp puts nothing but a CFakeDynamicCompiler into m_fake; it must not
  // be used after TearDown.
  CFakeDynamicCompiler& Fake() { return *static_cast<CFakeDynamicCompiler*>(m_fake.get()); }
  std::vector<uint32_t>& Code() { return Fake().code; }

  Var<IVelmoraDynamicCompiler, CVIDTemplate<GID_IVelmoraDynamicCompiler>> m_fake;
};

struct Disassembled {
  uint32_t word;
  std::string mnemonic;  // e.g. "mov", "orr", "bleq"
  std::string operands;  // without the trailing "@" comment
};

bool HaveObjdump() { return std::system((std::string("command -v ") + kObjdump + " >/dev/null 2>&1").c_str()) == 0; }

// The disassembler scripts/deps.sh installs; empty when it is here.
std::string ObjdumpProblem() {
  return HaveObjdump() ? std::string() : std::string(kObjdump) + " is not installed (binutils-arm-linux-gnueabihf)";
}

// The words through the ARM objdump (raw binary, ARM state, little-endian).
std::vector<Disassembled> Disassemble(const std::vector<uint32_t>& words) {
  velmora::test::ScratchDir dir;
  const std::string bin = dir.file("code.bin"), out = dir.file("code.txt");
  {
    std::ofstream f(bin, std::ios::binary);
    for (uint32_t w : words) {
      // Low byte first, to agree with -EL below: 0xE12FFF1E goes out as 1E FF 2F E1.
      const char b[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
      f.write(b, 4);
    }
  }
  // A raw binary has no load address, so objdump counts from 0 and printed branch targets equal
  // buffer positions. reg-names-raw keeps every register in the form rN, which the patterns in
  // Simulate rely on.
  const std::string cmd = std::string(kObjdump) + " -D -b binary -marm -EL -M reg-names-raw " + bin + " > " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out);
  std::vector<Disassembled> result;
  // Captures the word, the mnemonic and the operands up to any "@". Headers and other lines that
  // do not match are skipped silently, so callers compare the number of results with the number
  // they expect.
  const std::regex line(R"(^\s*[0-9a-f]+:\s+([0-9a-f]{8})\s+(\S+)\s*([^@]*?)\s*(@.*)?$)");
  std::string s;
  while (std::getline(in, s)) {
    std::smatch m;
    if (std::regex_match(s, m, line))
      result.push_back({uint32_t(std::stoul(m[1], nullptr, 16)), m[2], m[3]});
  }
  return result;
}

// Runs the disassembled constant load and returns the value left in rd.
uint32_t Simulate(const std::vector<Disassembled>& code, int rd) {
  const std::string r = "r" + std::to_string(rd);
  const std::regex one(R"(^(r\d+), #(-?\d+)$)"), two(R"(^(r\d+), (r\d+), #(-?\d+)$)");
  // Not zero, so a sequence that lacks its leading mov or mvn does not give the right answer by
  // luck.
  uint32_t value = 0xDEADBEEF;
  for (const Disassembled& d : code) {
    std::smatch m;
    if (std::regex_match(d.operands, m, one)) {
      EXPECT_EQ(m[1], r) << d.operands;
      // objdump may print a large immediate as a negative decimal; the cast folds both forms
      // together, so -16777216 becomes 0xFF000000.
      const uint32_t imm = uint32_t(std::stoll(m[2]));
      if (d.mnemonic == "mov")
        value = imm;
      else if (d.mnemonic == "mvn")
        value = ~imm;
      else
        ADD_FAILURE() << d.mnemonic << " " << d.operands;
    } else if (std::regex_match(d.operands, m, two)) {
      // Target and source must both be rd: a load may not touch another register.
      EXPECT_EQ(m[1], r);
      EXPECT_EQ(m[2], r);
      const uint32_t imm = uint32_t(std::stoll(m[3]));
      if (d.mnemonic == "sub")
        value -= imm;
      else if (d.mnemonic == "orr")
        value |= imm;
      else
        ADD_FAILURE() << d.mnemonic << " " << d.operands;
    } else {
      ADD_FAILURE() << "unexpected " << d.mnemonic << " " << d.operands;
    }
  }
  return value;
}

TEST(ARMImmediate, Encoding) {
  // Bit 25 marks an immediate, bits 8 to 11 hold half the right rotation and the low byte holds
  // the value. For 0xFF00 the field is 0xC, a rotation by 24.
  EXPECT_EQ(CARM_Rm_Num(42).word, 0x200002Au);
  EXPECT_EQ(CARM_Rm_Num(0xFF00).word, 0x2000CFFu);      // 0xFF ror 24
  EXPECT_EQ(CARM_Rm_Num(0x3FC).word, 0x2000FFFu);       // 0xFF ror 30
  EXPECT_EQ(CARM_Rm_Num(int(0xF000000F)).word, 0x20002FFu);  // wraps around the top
  // A value fits when its set bits lie in an 8-bit window starting at an even bit, wrapping
  // allowed. 0x3FC starts at bit 2 and passes; 0x1FE is as narrow but starts at bit 1 and fails;
  // 0x101 spans nine bits.
  struct { unsigned v; bool ok; } cases[] = {{0, true}, {255, true}, {256, true}, {257, false}, {0xFF000000, true},
                                             {0x1FE, false}, {0x3FC, true}, {0x1FF, false}, {0xF000000F, true}, {0x101, false},
                                             {0xFFFFFFFF, false}};
  for (auto c : cases) EXPECT_EQ(CheckArmNum(c.v), c.ok) << std::hex << c.v;
  // Every value the checker accepts decodes back from its word.
  std::mt19937 rng(119);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t imm = rng() & 0xFF, rot = rng() & 0xF;
    // Rotation 0 is handled apart because a shift by 32 is undefined.
    const uint32_t v = rot ? (imm >> (2 * rot)) | (imm << (32 - 2 * rot)) : imm;
    ASSERT_TRUE(CheckArmNum(v));
    const uint32_t w = CARM_Rm_Num(int(v)).word;
    const uint32_t r = (w >> 8) & 0xF, b = w & 0xFF;
    // Compares decoded values, not fields, since one value can have several encodings: 4 rotated
    // right by 2 is 1, which is also a plain 1.
    ASSERT_EQ(r ? (b >> (2 * r)) | (b << (32 - 2 * r)) : b, v);
  }
}

TEST(ARMImmediate, NoCompilerInThisApplication) {
  velmora::test::ScopedServices services;
  CARMCompiler c;
  EXPECT_FALSE(c.IsReady());
  c.Load(0, 12345);  // nothing to emit into; must not crash
  // Without a buffer a forward branch still yields index 0, which resolves, while the index 1 that
  // was not handed out is refused.
  EXPECT_EQ(c.BranchForward(), 0);
  EXPECT_EQ(c.ResolveForward(0), 0);
  EXPECT_EQ(c.ResolveForward(1), -1);
}

TEST_F(ARMCompilerTest, ConstantLoadsDisassembleAndComputeTheValue) {
  VELMORA_REQUIRE_MACHINE(ObjdumpProblem());
  CARMCompiler c(m_fake.get());
  EXPECT_TRUE(c.IsReady());
  // The mnemonics are expected in this exact order. Where no short form fits, zero bytes cost
  // nothing: 0x00120034 takes a mov and one orr, 0x12345678 a mov and three.
  struct Case {
    unsigned v;
    int rd;
    std::vector<std::string> mnemonics;
  } cases[] = {
      {42, 1, {"mov"}},
      {0xFF000000, 2, {"mov"}},
      {0xFFFFFFFF, 3, {"mvn"}},
      {0xFFFF00FF, 4, {"mvn"}},
      {0xFFFFFF01, 5, {"mvn"}},         // ~v = 0xFE comes before -v = 0xFF
      {0xFFFF0100, 10, {"mov", "sub"}},  // only -v = 0xFF00 encodes
      {0x12345678, 6, {"mov", "orr", "orr", "orr"}},
      {0x00120034, 7, {"mov", "orr"}},
      {0x1200, 8, {"mov"}},
      {0x00010001, 9, {"mov", "orr"}},
      {0, 12, {"mov"}},
  };
  for (const Case& k : cases) {
    Code().clear();
    c.Load(k.rd, k.v);
    const std::vector<Disassembled> d = Disassemble(Code());
    ASSERT_EQ(d.size(), k.mnemonics.size()) << std::hex << k.v;
    for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].mnemonic, k.mnemonics[i]) << std::hex << k.v;
    EXPECT_EQ(Simulate(d, k.rd), k.v) << std::hex << k.v;
  }
  // Random constants: the disassembled sequence loads the value, and is never longer
  // than four instructions.
  std::mt19937 rng(41);
  // All 300 loads share one buffer so that objdump runs once; spans remembers each value and the
  // index of its first word.
  Code().clear();
  std::vector<std::pair<uint32_t, size_t>> spans;
  for (int i = 0; i < 300; ++i) {
    uint32_t v = rng();
    // One third stays fully random, one third gets leading zeros and one third leading ones, which
    // brings up the short forms that plain random words rarely reach.
    if (i % 3 == 1) v >>= rng() % 32;
    if (i % 3 == 2) v = ~(v >> (rng() % 32));
    const size_t start = Code().size();
    // Registers 0 to 12 only, leaving out the stack pointer, link register and program counter.
    c.Load(int(rng() % 13), v);
    ASSERT_LE(Code().size() - start, 4u);
    spans.push_back({v, start});
  }
  const std::vector<Disassembled> all = Disassemble(Code());
  // The spans index words but are used on the disassembled list, so the two must match one to one.
  ASSERT_EQ(all.size(), Code().size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const size_t end = i + 1 < spans.size() ? spans[i + 1].second : all.size();
    const std::vector<Disassembled> part(all.begin() + long(spans[i].second), all.begin() + long(end));
    const std::regex rd(R"(^r(\d+),)");
    std::smatch m;
    // The register was not recorded; it is read from the first instruction, and Simulate then
    // holds the rest to it.
    ASSERT_TRUE(std::regex_search(part[0].operands, m, rd));
    EXPECT_EQ(Simulate(part, std::stoi(m[1])), spans[i].first) << std::hex << spans[i].first;
  }
}

TEST_F(ARMCompilerTest, DataProcessingAndBranches) {
  VELMORA_REQUIRE_MACHINE(ObjdumpProblem());
  CARMCompiler c(m_fake.get());
  c.Process(ARM_AL, false, ARM_ADD, 0, 1, CARM_Rm_Plain::Register(2));    // 0
  c.Process(ARM_NE, true, ARM_SUB, 3, 3, CARM_Rm_Num(1));                  // 4
  c.Process(ARM_AL, true, ARM_CMP, 0, 4, CARM_Rm_Num(100));                // 8
  IVelmoraCodeLabel* top = Fake().GetCurrentLabel();                       // position 12
  VarBaseShort hold;
  // Keeps the label alive for the two backward branches below.
  hold.Attach(VelmoraToObject(top));
  c.Process(ARM_AL, false, ARM_EOR, 5, 6, CARM_Rm_Plain::Register(7));    // 12
  const int fwd = c.BranchForward(ARM_EQ, false);                          // 16 -> 32
  const int call = c.BranchForward(ARM_AL, true);                          // 20 -> 32
  c.Branch(top, ARM_GT, false);                                            // 24 -> 12 (backward)
  c.Branch(top, ARM_AL, true);                                             // 28 -> 12
  // Eight words are stored by now, so both branches are bound to position 32, where the next
  // instruction goes.
  EXPECT_EQ(c.ResolveForward(fwd), 0);
  EXPECT_EQ(c.ResolveForward(call), 0);
  EXPECT_EQ(c.ResolveForward(call + 1), -1);
  EXPECT_EQ(c.ResolveForward(-1), -1);
  c.Process(0xE12FFF1Eu);                                                  // 32: bx lr

  const std::vector<Disassembled> d = Disassemble(Code());
  // Targets are absolute. ARM counts a branch from its own address plus 8, so the one at 16 to 32
  // stores (32 - 16 - 8) / 4 = 2 and the one at 24 to 12 stores -5; a slip in that offset shows as
  // another address here.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"add", "r0, r1, r2"},   {"subsne", "r3, r3, #1"}, {"cmp", "r4, #100"},  {"eor", "r5, r6, r7"},
      {"beq", "0x20"},         {"bl", "0x20"},           {"bgt", "0xc"},        {"bl", "0xc"},
      {"bx", "r14"},
  };
  ASSERT_EQ(d.size(), expected.size());
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].mnemonic, expected[i].first) << i;
    EXPECT_EQ(d[i].operands, expected[i].second) << i;
  }
}

}  // namespace
