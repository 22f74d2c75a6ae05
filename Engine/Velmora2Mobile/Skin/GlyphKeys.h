// The glyph key bit of a focus command (the second field of a key action, see
// EGlyphActionKind): left 147, right 148, up 149, down 150 and enter 151 give 0x08,
// 0x10, 0x20, 0x40 and 0x80; any other command 0.
#pragma once

namespace velmora {

constexpr int GlyphKeyBit(unsigned command) { return command >= 147 && command <= 151 ? 8 << (command - 147) : 0; }

}  // namespace velmora
