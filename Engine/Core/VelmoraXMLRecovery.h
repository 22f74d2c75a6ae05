// What can still be read of an XML file of ours that the reader refused (cut short,
// overwritten in part): the whole top-level elements at the start of its root, up to the
// first thing that is not one.
//
//   RecoverWholeElements: the bytes are decoded as the file's byte-order mark says
//     (UTF-16 either way, else UTF-8). After the root's start tag ("<root ...>"), child
//     elements of the given names are taken while each is complete ("<name .../>", or a
//     start tag with its "</name>") and the XML reader accepts it on its own; the first
//     that is not ends the walk. The result is a new root element of that name holding
//     the taken children in order (*count of them), or null when none was whole.
//     Nothing is guessed: an element is taken whole or not at all. Inputs larger than
//     kRecoverMaxBytes are not looked at.
//
// No state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "Engine/API/IVelmoraXML.h"

namespace velmora::xml {

inline constexpr size_t kRecoverMaxBytes = size_t(16) << 20;

VVelmoraXMLTag RecoverWholeElements(const uint8_t* bytes, size_t size, std::u16string_view root,
                                    std::initializer_list<std::u16string_view> children, int* count);

}  // namespace velmora::xml
