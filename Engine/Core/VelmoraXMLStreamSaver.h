// The XML writer behind IVelmoraXMLTag::Save and SaveA: gathers the output of one
// element tree in a buffer and hands it to a text writer in pieces.
//
// Layout: each element on its own line, indented with tabs, lines end in CR LF;
// attribute lists wrap at 74 columns (a tab counts 4) unless the format is
// kXMLFormatNoWrap; an element with only text is one line. Escaping mirrors the
// reader's reference table, so white space, line breaks and tabs in values and
// texts survive a save and a load: a leading space, and every space that follows a
// plain space, is written as "&#160;" (the reader turns it back into a space); the
// line and paragraph separators U+0085, U+2028 and U+2029, which the reader folds like
// white space, are written as character references.
//
// The saver is used by one thread for one save.
#pragma once

#include <string>
#include <vector>

#include "Engine/API/VelmoraXMLFormat.h"

namespace velmora {

inline constexpr int kXMLWrapColumn = 74;

// Receives the gathered units.
class IXMLUnitWriter {
 public:
  virtual ~IXMLUnitWriter() = default;
  virtual void AddUBuffer(const char16_t* units, int count) = 0;
};

class CVelmoraXMLStreamSaver {
 public:
  explicit CVelmoraXMLStreamSaver(IXMLUnitWriter& writer) : writer_(writer) { buffer_.reserve(1024); }
  ~CVelmoraXMLStreamSaver() { Flush(); }
  CVelmoraXMLStreamSaver(const CVelmoraXMLStreamSaver&) = delete;
  CVelmoraXMLStreamSaver& operator=(const CVelmoraXMLStreamSaver&) = delete;

  void PutChar(char16_t c) { buffer_.push_back(c); }
  void PutTabs(int n) { buffer_.append(size_t(n > 0 ? n : 0), u'\t'); }
  void PutDirectString(const char16_t* text, int length);
  void PutDirectString(const char16_t* text, int length, int& counter) {
    PutDirectString(text, length);
    counter += length;
  }
  // Escaped as the header says; counter grows by the units written.
  void PutXMLString(const char16_t* text, int length, int& counter);
  void Flush();

 private:
  IXMLUnitWriter& writer_;
  std::u16string buffer_;
};

// Writes the tree under root at the given indent. View gives read access to a tree:
//   typename View::Node                         (copyable handle; null-testable)
//   bool Name(Node, const char16_t*&, int&)      false when the element has no name
//   int AttributeCount(Node)
//   bool Attribute(Node, int i, const char16_t*& name, int& nameLength,
//                  const char16_t*& value, int& valueLength)  false: value is null
//   int ChildCount(Node)
//   Node Child(Node, int i)
//   bool IsElement(Node)                         an element (else a text node or other)
//   bool Text(Node, const char16_t*&, int&)      a text node's text; false otherwise
// Iterative, so the depth of the tree does not use the stack.
template <class View>
void XMLSaveTree(CVelmoraXMLStreamSaver& saver, const View& view, typename View::Node root, int indent,
                 int format) {
  using Node = typename View::Node;
  struct Frame {
    Node node;
    int indent;
    int next;
    int count;
    bool hasElements;
    const char16_t* name;
    int nameLength;
  };
  std::vector<Frame> stack;

  // Writes the start tag (or the whole empty element); true when the element's
  // children are to be written next.
  auto open = [&](Node node, int n) {
    const char16_t* name = nullptr;
    int nameLength = 0;
    if (!view.Name(node, name, nameLength)) return;
    saver.PutTabs(n);
    saver.PutChar(u'<');
    saver.PutDirectString(name, nameLength);
    int counter = 4 * n + 1 + nameLength;
    int count = view.ChildCount(node);
    bool hasElements = false;
    for (int i = 0; i < count && !hasElements; ++i) hasElements = view.IsElement(view.Child(node, i));
    int attributes = view.AttributeCount(node);
    for (int i = 0; i < attributes; ++i) {
      const char16_t* an;
      const char16_t* av;
      int anl = 0, avl = 0;
      if (!view.Attribute(node, i, an, anl, av, avl)) continue;
      if (format != kXMLFormatNoWrap && i > 0 && anl + counter + avl >= kXMLWrapColumn) {
        saver.PutDirectString(u"\r\n", 2);
        saver.PutTabs(n + 1);
        counter = 4 * (n + 1);
      }
      saver.PutChar(u' ');
      saver.PutDirectString(an, anl, counter);
      saver.PutDirectString(u"=\"", 2);
      saver.PutXMLString(av, avl, counter);
      saver.PutChar(u'"');
      counter += 4;
    }
    if (count == 0) {
      saver.PutDirectString(u"/>\r\n", 4);
      return;
    }
    saver.PutChar(u'>');
    if (hasElements) saver.PutDirectString(u"\r\n", 2);
    stack.push_back(Frame{node, n, 0, count, hasElements, name, nameLength});
  };

  open(root, indent);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.count) {
      Node child = view.Child(f.node, f.next++);
      int n = f.indent;
      if (view.IsElement(child)) {
        open(child, n + 1);  // may grow the stack: f is not used after this
      } else {
        const char16_t* text = nullptr;
        int length = 0;
        if (view.Text(child, text, length) && text) {
          int ignored = 0;
          if (format == kXMLFormatRawText)
            saver.PutDirectString(text, length);
          else
            saver.PutXMLString(text, length, ignored);
        }
      }
      continue;
    }
    if (f.hasElements && f.indent > 0) saver.PutTabs(f.indent);
    saver.PutDirectString(u"</", 2);
    saver.PutDirectString(f.name, f.nameLength);
    saver.PutDirectString(u">\r\n", 3);
    stack.pop_back();
  }
}

}  // namespace velmora
