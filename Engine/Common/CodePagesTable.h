// The fixed table of code pages the engine knows by name: code-page number, whether
// it is handled as a multi-byte set (UTF-7, UTF-8), and its names. Several names map
// to one code page; the first row of a code page gives its canonical name. Constant;
// any thread may read it.
#pragma once

namespace velmora {

struct SCodePageRow {
  int codePage;
  int flag;  // 1 for the UTF-7 and UTF-8 rows
  const char16_t* name;
};

inline constexpr SCodePageRow kCodePagesTable[] = {
    {0, 0, u"ansii"},
    {65000, 1, u"utf-7"},
    {65001, 1, u"utf-8"},
    {1200, 0, u"utf-16"},
    {1201, 0, u"utf-16BE"},
    {1251, 0, u"windows-1251"},
    {20866, 0, u"koi-8r"},
    {1252, 0, u"iso8859-1"},
    {1252, 0, u"iso_8859-1"},
    {1252, 0, u"iso_8859-1:1987"},
    {28592, 0, u"iso8859-2"},
    {28592, 0, u"iso_8859-2"},
    {28592, 0, u"iso_8859-2:1987"},
    {1255, 0, u"iso_8859-8"},
    {1255, 0, u"iso_8859-8:1988"},
};
inline constexpr int kCodePagesCount = int(sizeof(kCodePagesTable) / sizeof(kCodePagesTable[0]));

// Index of the first row with that code page, or -1.
int GetCPIndex(int codePage);
// Code page of the first row whose name equals `name` with ASCII letters compared
// without regard to case; -1 for none, a null or an empty name.
int CodePageFromName(const char16_t* name);
// -1 unknown, 0 for the flagged rows (65000, 65001), 1 for every other listed page.
int CodePageIsMBCS(int codePage);

}  // namespace velmora
