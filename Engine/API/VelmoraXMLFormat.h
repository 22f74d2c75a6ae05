// How an XML element tree is written (IVelmoraXMLTag::Save, SaveA).
#pragma once

// 0 texts escaped and attribute lists wrapped at 74 columns; 1 text nodes written
// unchanged (values stay escaped); 2 attribute lists never wrapped.
enum EVelmoraXMLFormat : int {
  kXMLFormatEscaped = 0,
  kXMLFormatRawText = 1,
  kXMLFormatNoWrap = 2,
};
