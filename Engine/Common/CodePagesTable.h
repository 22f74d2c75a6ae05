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

// The names the IANA character-set registry gives the table's code pages (preferred
// names and aliases), for formats that declare their encoding by such a name (XML).
struct SCodePageAlias {
  int codePage;
  const char16_t* name;
};

inline constexpr SCodePageAlias kCodePageAliases[] = {
    {65000, u"UTF-7"},           {65000, u"csUTF7"},
    {65001, u"UTF-8"},           {65001, u"csUTF8"},
    {1200, u"UTF-16"},           {1200, u"UTF-16LE"},        {1200, u"csUTF16"},     {1200, u"csUTF16LE"},
    {1201, u"UTF-16BE"},         {1201, u"csUTF16BE"},
    {1251, u"windows-1251"},     {1251, u"cswindows1251"},
    {20866, u"KOI8-R"},          {20866, u"csKOI8R"},
    {1252, u"windows-1252"},     {1252, u"cswindows1252"},   {1252, u"ISO-8859-1"},  {1252, u"ISO_8859-1:1987"},
    {1252, u"ISO_8859-1"},       {1252, u"iso-ir-100"},      {1252, u"latin1"},      {1252, u"l1"},
    {1252, u"IBM819"},           {1252, u"CP819"},           {1252, u"csISOLatin1"},
    {28592, u"ISO-8859-2"},      {28592, u"ISO_8859-2:1987"}, {28592, u"ISO_8859-2"}, {28592, u"iso-ir-101"},
    {28592, u"latin2"},          {28592, u"l2"},             {28592, u"csISOLatin2"},
    {1255, u"windows-1255"},     {1255, u"cswindows1255"},   {1255, u"ISO-8859-8"},  {1255, u"ISO_8859-8:1988"},
    {1255, u"ISO_8859-8"},       {1255, u"iso-ir-138"},      {1255, u"hebrew"},      {1255, u"csISOLatinHebrew"},
};

// Index of the first row with that code page, or -1.
int GetCPIndex(int codePage);
// Code page of the first row whose name equals `name` with ASCII letters compared
// without regard to case; -1 for none, a null or an empty name.
int CodePageFromName(const char16_t* name);
// Code page of a table name (as CodePageFromName) or of an IANA name or alias of one of
// the table's code pages, ASCII letters compared without regard to case; -1 for none.
int CodePageFromDeclaredName(const char16_t* name);
// -1 unknown, 0 for the flagged rows (65000, 65001), 1 for every other listed page.
int CodePageIsMBCS(int codePage);

}  // namespace velmora
