// Test doubles for the XML reader and writer cores: a decoder over bytes that
// follows the stream-to-text contract (byte-order marks, default code page), a
// plain tree that is both a build sink and a writer view, and the tree text that
// tools/xml_corpus.py writes for comparison.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Common/CodePagesTable.h"
#include "Engine/Core/VelmoraXMLStreamSaver.h"
#include "Engine/Core/VelmoraXMLStringRead.h"
#include "tests/support/TestData.h"

namespace velmora::test {

// Settles the encoding once in Detect, then lets Decode turn bytes into UTF-16 units from pos_
// onwards. While codePage_ is -1 each byte becomes one unit, so an ASCII declaration can be read
// first and the code page set afterwards, without rewinding.
class ByteUnitSource : public IXMLUnitSource {
 public:
  // chunkSeed != 0: blocks come in random sizes, to move the window's refills.
  explicit ByteUnitSource(std::string bytes, unsigned chunkSeed = 0) : bytes_(std::move(bytes)), rng_(chunkSeed) {
    chunky_ = chunkSeed != 0;
  }
  char16_t GetUChar() override {
    Detect();
    return Decode();
  }
  // Returns the number of units written, or -1 when none were. minUnits is ignored, so a block may
  // be shorter than the caller asked for.
  int GetUStringRange(char16_t* dst, int minUnits, int maxUnits) override {
    Detect();
    int want = maxUnits;
    if (chunky_) want = std::uniform_int_distribution<int>(1, maxUnits > 1 ? maxUnits : 1)(rng_);
    (void)minUnits;
    int n = 0;
    while (n < want) {
      // A four-byte UTF-8 sequence makes two units, so with one slot left the block ends early
      // instead of splitting the pair: a block of 4 holding 3 units stops at 3. A low half already
      // waiting may still take the last slot.
      if (n + 1 == want && pendingLow_ == 0 && NextIsPair()) break;
      char16_t c = Decode();
      // A zero with input still to come is a real U+0000 and is kept; a zero with nothing after it
      // ends the block.
      if (c == 0 && AtEnd()) break;
      dst[n++] = c;
    }
    return n == 0 ? -1 : n;
  }
  int GetCodePage() override {
    Detect();
    return codePage_;
  }
  // Only an undecided code page can be set. After the mark FF FE, which gives 1200, asking for
  // 1200 returns 0 and asking for 65001 returns -1.
  int SetDefaultCodePage(int cp) override {
    Detect();
    if (codePage_ < 0) {
      codePage_ = cp;
      return 0;
    }
    return codePage_ == cp ? 0 : -1;
  }
  int CodePageFromName(const char16_t* name, int length) override {
    // The copy supplies the terminator that the lookup needs, since it receives no length.
    std::u16string n(name, size_t(length));
    return velmora::CodePageFromDeclaredName(n.c_str());
  }

 private:
  void Detect() {
    if (detected_) return;
    detected_ = true;
    // Past the end this gives 0x100, which no byte can equal, so inputs shorter than a mark fail
    // the tests below without extra bounds checks.
    auto b = [&](size_t i) { return i < bytes_.size() ? uint8_t(bytes_[i]) : 0x100; };
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
      codePage_ = 65001;
      pos_ = 3;
    } else if (b(0) == 0xFF && b(1) == 0xFE) {
      codePage_ = 1200;
      pos_ = 2;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
      codePage_ = 1201;
      pos_ = 2;
    } else {
      // As the reader's decoding wrapper does: without a mark and without a
      // declaration at the start the text is UTF-8 before any unit is decoded.
      size_t i = 0;
      while (i < bytes_.size() && (b(i) == 9 || b(i) == 10 || b(i) == 13 || b(i) == 32)) ++i;
      // An empty or all-blank input also counts as having no declaration. When there is one,
      // codePage_ stays -1 until SetDefaultCodePage is called.
      if (bytes_.compare(i, 5, "<?xml") != 0) codePage_ = 65001;
    }
  }
  // The bytes can run out while the low half of a pair is still owed, so both are checked.
  bool AtEnd() const { return pendingLow_ == 0 && pos_ >= bytes_.size(); }
  bool NextIsPair() const {
    if (codePage_ != 65001 || pos_ >= bytes_.size()) return false;
    return (uint8_t(bytes_[pos_]) & 0xF8) == 0xF0;
  }
  // Gives 0 past the end, so a cut sequence decodes with zero bits: a lone E2 becomes U+2000.
  uint8_t Byte() { return pos_ < bytes_.size() ? uint8_t(bytes_[pos_++]) : 0; }
  char16_t Decode() {
    // This must come before the end check, or a pair at the very end of the input would lose its
    // second unit.
    if (pendingLow_) {
      char16_t c = pendingLow_;
      pendingLow_ = 0;
      return c;
    }
    if (pos_ >= bytes_.size()) return 0;
    if (codePage_ == 1200 || codePage_ == 1201) {
      uint8_t a = Byte(), b = Byte();
      return codePage_ == 1200 ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    }
    uint8_t a = Byte();
    if (codePage_ != 65001 || a < 0x80) return a;  // before a code page: one byte, one unit
    if ((a & 0xE0) == 0xC0) return char16_t(((a & 0x1F) << 6) | (Byte() & 0x3F));
    if ((a & 0xF0) == 0xE0) {
      uint32_t v = (a & 0x0F) << 12;
      v |= (Byte() & 0x3F) << 6;
      v |= Byte() & 0x3F;
      return char16_t(v);
    }
    // F0 9F 98 80 gives 0x1F600; less 0x10000 that is 0xF600, whose top bits make D83D, returned
    // now, and whose low ten bits make DE00, kept for the next call.
    uint32_t v = (a & 0x07) << 18;
    v |= (Byte() & 0x3F) << 12;
    v |= (Byte() & 0x3F) << 6;
    v |= Byte() & 0x3F;
    v -= 0x10000;
    pendingLow_ = char16_t(0xDC00 + (v & 0x3FF));
    return char16_t(0xD800 + (v >> 10));
  }

  std::string bytes_;
  size_t pos_ = 0;
  bool detected_ = false;
  int codePage_ = -1;
  // Zero means nothing is waiting, which works because a low surrogate is at least 0xDC00.
  char16_t pendingLow_ = 0;
  bool chunky_ = false;
  std::mt19937 rng_;
};

// Serves for both elements and text runs: with element false only text is used. hasName tells an
// unnamed element from one with an empty name, and the attribute vector keeps the order of
// arrival.
struct PlainNode {
  bool element = true;
  bool hasName = false;
  std::u16string name;
  std::vector<std::pair<std::u16string, std::u16string>> attributes;
  std::u16string text;
  std::vector<std::shared_ptr<PlainNode>> children;
};

// Build sink over PlainNode (handles are heap-held shared_ptr boxes).
class PlainSink : public IXMLBuildSink {
 public:
  using Box = std::shared_ptr<PlainNode>;
  Handle CreateElement() override { return new Box(std::make_shared<PlainNode>()); }
  // Deletes the box, not necessarily the node: AppendElement copied the shared_ptr, so a child
  // already appended lives on in its parent.
  void ReleaseElement(Handle h) override { delete static_cast<Box*>(h); }
  int SetName(Handle h, const char16_t* n, int l) override {
    (*B(h))->name.assign(n, size_t(l));
    (*B(h))->hasName = true;
    return 0;
  }
  int SetParameter(Handle h, const char16_t* n, int nl, const char16_t* v, int vl) override {
    std::u16string name(n, size_t(nl));
    for (auto& a : (*B(h))->attributes)
      if (a.first == name) {
        // A repeated name replaces the value but keeps its first position: a=1, b=2, a=3 leaves
        // a=3, b=2.
        a.second.assign(v, size_t(vl));
        return 4;
      }
    (*B(h))->attributes.emplace_back(name, std::u16string(v, size_t(vl)));
    return 5;
  }
  int AppendElement(Handle parent, Handle child) override {
    (*B(parent))->children.push_back(*B(child));
    return 0;
  }
  int AppendText(Handle parent, const char16_t* t, int l) override {
    // Each call adds its own child, so neighbouring text runs are not merged.
    auto node = std::make_shared<PlainNode>();
    node->element = false;
    node->text.assign(t, size_t(l));
    (*B(parent))->children.push_back(node);
    return 0;
  }
  static Box* B(Handle h) { return static_cast<Box*>(h); }
};

// Nodes and strings are handed out as raw pointers into the tree, so the tree must outlive the
// view's results and stay unchanged while they are used. Strings go by length, not by terminator.
struct PlainView {
  using Node = const PlainNode*;
  bool Name(Node n, const char16_t*& s, int& l) const {
    if (!n->hasName) return false;
    s = n->name.data();
    l = int(n->name.size());
    return true;
  }
  int AttributeCount(Node n) const { return int(n->attributes.size()); }
  bool Attribute(Node n, int i, const char16_t*& an, int& anl, const char16_t*& av, int& avl) const {
    const auto& a = n->attributes[size_t(i)];
    an = a.first.data();
    anl = int(a.first.size());
    av = a.second.data();
    avl = int(a.second.size());
    return true;
  }
  int ChildCount(Node n) const { return int(n->children.size()); }
  Node Child(Node n, int i) const { return n->children[size_t(i)].get(); }
  bool IsElement(Node n) const { return n->element; }
  bool Text(Node n, const char16_t*& s, int& l) const {
    if (n->element) return false;
    s = n->text.data();
    l = int(n->text.size());
    return true;
  }
};

// Tree text in the format of tools/xml_corpus.py, over any writer view.
inline void AppendEscaped(std::string& out, const char16_t* s, int l) {
  static const char* hex = "0123456789ABCDEF";
  for (int i = 0; i < l; ++i) {
    char16_t c = s[i];
    // Doubling the backslash keeps a literal backslash followed by n distinct from an escaped line
    // feed.
    if (c == u'\\') out += "\\\\";
    else if (c == 10) out += "\\n";
    else if (c == 13) out += "\\r";
    else if (c == 9) out += "\\t";
    else if (c >= 32 && c < 127) out += char(c);
    else {
      out += "\\u";
      // Shifts of 12, 8, 4 and 0 write four digits, highest first, so U+00E9 ends in 00E9. A
      // surrogate pair comes out as two escapes.
      for (int k = 12; k >= 0; k -= 4) out += hex[(c >> k) & 15];
    }
  }
}

// Writes an opening line with the name, one line per attribute, then the children in order by
// recursion, and a closing line. Escaping keeps line breaks in the data from splitting a record.
template <class View>
void DumpTreeText(const View& v, typename View::Node n, std::string& out) {
  const char16_t* s = nullptr;
  int l = 0;
  out += "<";
  if (v.Name(n, s, l)) AppendEscaped(out, s, l);
  out += "\n";
  for (int i = 0; i < v.AttributeCount(n); ++i) {
    const char16_t *an, *av;
    int anl = 0, avl = 0;
    if (!v.Attribute(n, i, an, anl, av, avl)) continue;
    out += "@";
    AppendEscaped(out, an, anl);
    out += "=";
    AppendEscaped(out, av, avl);
    out += "\n";
  }
  for (int i = 0; i < v.ChildCount(n); ++i) {
    auto c = v.Child(n, i);
    if (v.IsElement(c)) {
      DumpTreeText(v, c, out);
    } else if (v.Text(c, s, l)) {
      out += "#";
      AppendEscaped(out, s, l);
      out += "\n";
    }
  }
  out += ">\n";
}

// Parses bytes with the reader core into a plain tree; the result of Parse.
inline int ParsePlain(const std::string& bytes, std::shared_ptr<PlainNode>& root, unsigned chunkSeed = 0) {
  ByteUnitSource source(bytes, chunkSeed);
  PlainSink sink;
  root = std::make_shared<PlainNode>();
  // This box shares its node with root, so what the sink builds shows up there. It lives on the
  // stack and must never reach ReleaseElement, which would delete it.
  PlainSink::Box box = root;
  CVelmoraXMLStringRead reader(source, sink);
  return reader.Parse(&box);
}

inline std::string PlainTreeText(const std::shared_ptr<PlainNode>& root) {
  std::string out;
  DumpTreeText(PlainView{}, root.get(), out);
  return out;
}

// UTF-16 bytes with the byte-order mark of the chosen byte order.
inline std::string Utf16Bytes(const std::u16string& text, bool bigEndian = false) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  // Goes unit by unit, so surrogate pairs need no special case: U+20AC becomes AC 20, or 20 AC in
  // big-endian order.
  for (char16_t c : text) {
    char lo = char(c & 0xFF), hi = char(c >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// Writes count documents and their xml.etree trees (tools/xml_corpus.py) into folder;
// true when the script ran.
inline bool MakeXMLCorpus(const std::string& folder, int count, unsigned seed) {
  std::string cmd = "python3 " + velmora::test::SourceTreePath("tools/xml_corpus.py") + " " + folder + " --count " +
                    std::to_string(count) + " --seed " + std::to_string(seed);
  // Zero requires the script to exit with success, so one that starts and then fails also gives
  // false.
  return std::system(cmd.c_str()) == 0;
}

// Joins the blocks it is given and counts the calls, so a test can check the text and also how
// many pieces it came in.
class U16Collector : public IXMLUnitWriter {
 public:
  void AddUBuffer(const char16_t* units, int count) override {
    text.append(units, size_t(count));
    ++calls;
  }
  std::u16string text;
  int calls = 0;
};

}  // namespace velmora::test
