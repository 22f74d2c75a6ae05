// The XML reader behind IVelmoraXMLTag::Load: a small, forgiving reader that turns
// decoded 16-bit text into a tree of elements and text nodes.
//
// What it accepts: elements with attributes in single or double quotes, text, the
// declaration (its encoding settles the code page), other processing instructions
// with attributes, ten references ("&lt;" "&gt;" "&quot;" "&apos;" "&amp;" "&#160;"
// "&nbsp;" (both read as a plain space) "&#13;" "&#10;" "&#9;"), tried first, and then
// any other decimal or hexadecimal character reference ("&#1078;", "&#x1F4FA;"),
// which reads as its character. Anything else after '&' stays literal. A character a
// reference gives is never folded as white space. White space (9, 10, 13, 32, 0x85, 0x2028,
// 0x2029) is folded while reading: a run reads as one space, leading white space of
// a text or value is dropped, one trailing space stays; white space between
// elements makes no text node. Comments are removed wherever they stand and read
// as white space. "<!...>" constructs (document types, character-data sections) are
// skipped up to their first '>'.
//
// Limits on untrusted input: elements nested deeper than kXMLMaxDepth fail the
// parse (-1); Load refuses a source longer than kXMLMaxDocumentBytes (-1). An
// unclosed comment or "<!" ends the scan at the end of the input (-1).
//
// The reader is used by one thread for one parse; it keeps no global state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

inline constexpr int kXMLMaxDepth = 512;
inline constexpr int64_t kXMLMaxDocumentBytes = int64_t(256) << 20;

// Results of reading one start tag, and of reading a whole element.
inline constexpr int kXMLTitleOpen = 7;   // start tag read, content follows
inline constexpr int kXMLComplete = 8;    // element read up to its end
inline constexpr int kXMLFailed = -1;

// The error texts of Load.
inline constexpr const char16_t* kXMLParseErrorText = u"Unknown XML parse error";
inline constexpr const char16_t* kXMLNullSourceText = u"Source is NULL";

// Decoded text for the reader. Before the code page is settled the reader takes
// single units (GetUChar); afterwards blocks (GetUStringRange).
class IXMLUnitSource {
 public:
  virtual ~IXMLUnitSource() = default;
  virtual char16_t GetUChar() = 0;  // next unit, 0 at the end
  // Up to maxUnits units into dst (room for maxUnits); the count, or -1 at the end.
  virtual int GetUStringRange(char16_t* dst, int minUnits, int maxUnits) = 0;
  virtual int GetCodePage() = 0;  // -1 while none is in force
  virtual int SetDefaultCodePage(int codePage) = 0;
  virtual int CodePageFromName(const char16_t* name, int length) = 0;  // -1 unknown
};

// Where the reader puts what it reads. Handles are the sink's own objects.
class IXMLBuildSink {
 public:
  using Handle = void*;
  virtual ~IXMLBuildSink() = default;
  virtual Handle CreateElement() = 0;  // a new element, owned by the reader; null on failure
  virtual void ReleaseElement(Handle element) = 0;
  virtual int SetName(Handle element, const char16_t* name, int length) = 0;
  virtual int SetParameter(Handle element, const char16_t* name, int nameLength,
                           const char16_t* value, int valueLength) = 0;
  // The parent takes its own reference; negative on failure.
  virtual int AppendElement(Handle parent, Handle child) = 0;
  virtual int AppendText(Handle parent, const char16_t* text, int length) = 0;
};

class CVelmoraXMLStringRead {
 public:
  CVelmoraXMLStringRead(IXMLUnitSource& source, IXMLBuildSink& sink);
  CVelmoraXMLStringRead(const CVelmoraXMLStringRead&) = delete;
  CVelmoraXMLStringRead& operator=(const CVelmoraXMLStringRead&) = delete;

  // Reads the document's root element into root: its name is replaced, its
  // attributes set, its children appended after those it has. 0 on success, -1 on
  // any failure (the root keeps what was already put into it).
  int Parse(IXMLBuildSink::Handle root);

 private:
  static constexpr int kWindow = 1014;

  bool Init();
  void ReadChars();
  // True when the units pos_ .. pos_ + units - 1 are in the window (refilling it if needed).
  bool Avail(int units) { return pos_ + units <= end_ || Refill(units); }
  bool Refill(int units);
  void NextChar();
  void SkipWhite();
  bool SkipComment();
  bool CmpStrings(const char16_t* s, int length);
  bool CmpSkipStrings(const char16_t* s, int length);
  int NumericReference(char16_t* out, int* span);
  void ReadWord(std::u16string& out);
  bool ScanText(char16_t quote, std::u16string& out);
  int ReadTitle(IXMLBuildSink::Handle target, std::u16string* nameOut);
  int ReadTag(IXMLBuildSink::Handle element, int depth);
  int ProcessPI();

  IXMLUnitSource& source_;
  IXMLBuildSink& sink_;

  char16_t window_[kWindow + 1];
  int pos_ = 0;  // index of the current unit in the window
  int end_ = 0;  // units of valid data in the window
  char16_t cur_ = 0;         // the current unit after folding; 0 at the end
  bool curWhite_ = false;    // the current unit stands for white space (or a comment)
  bool ended_ = false;       // the end of the input was reached by the cursor
  bool eof_ = false;         // the source has nothing more
  bool block_ = false;       // decode in blocks (code page settled)

  std::u16string word_;
  std::u16string value_;
  std::vector<std::u16string> names_;  // element names by depth, for end tags
  std::u16string piName_;
  std::vector<std::pair<std::u16string, std::u16string>> piParams_;
};

}  // namespace velmora
