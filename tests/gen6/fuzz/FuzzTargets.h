// Fuzz entry points over the GL layer's readers of the framework's input: a program token stream
// through translation, the front-end compile and a stage kernel program of render core 7 or 8; the
// pixel-format attribute list of gldChoosePixelFormat; a texture state and level-data record through
// gldCreateTexture and gldLoadTexture; a framebuffer state over attached textures through
// gldLoadFramebuffer. Each input either comes out as a kernel, a format, a loaded object, or as a
// clean refusal; anything else (a sanitizer report, a leak, a connection left open, a success
// without a kernel) stops the run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gen6fuzz
{

// Input bytes of the program target: a control byte, the two variant key words, the stage kernel
// program's key (its first bytes; the shader handles in it are set as the state caches set them),
// then the stream.
enum : uint8_t
{
    kProgramStageMask = 0x03, // 0 vertex, 1 geometry, 2 fragment, 3 fragment
    kProgramRenderCore8 = 0x04, // else render core 7
    kProgramVersion2 = 0x08,
};
constexpr size_t kProgramKernelKeyBytes = 48;
constexpr size_t kProgramHeaderBytes = 1 + 16 + kProgramKernelKeyBytes;

// Input bytes of the texture target: a control byte (bit 0: render core 8), the level-data record, the
// texture state up to its level records, then 24-byte level records (their data address excluded) in
// face-major order. A level record whose byte 0x10 has bit 0 set gets image data sized for it: at the
// pixel bytes of its format and type when bit 1 is set too, else at 16 bytes a texel.
constexpr size_t kTextureHeadBytes = 0xDC;
constexpr size_t kTextureLevelBytes = 24;

// Input bytes of the framebuffer target: a control byte (bit 0: render core 8), the framebuffer
// state, then per attachment slot 4 bytes describing its texture (format row, size, levels and
// multisampling, placement kind); a zero row leaves the slot empty.
constexpr size_t kFramebufferSlotBytes = 4;

// How far an input went: refused, or made (a kernel, a format and a context on it, a loaded texture
// or framebuffer).
enum class EOutcome
{
    Refused,
    Made,
};

EOutcome RunProgramStream(const uint8_t* data, size_t size);
EOutcome RunPixelFormat(const uint8_t* data, size_t size);
EOutcome RunTextureState(const uint8_t* data, size_t size);
EOutcome RunFramebufferState(const uint8_t* data, size_t size);

// A libFuzzer entry: one of the runs above, answering 0.
template <EOutcome (*Run)(const uint8_t*, size_t)>
int Fuzz(const uint8_t* data, size_t size)
{
    Run(data, size);
    return 0;
}

} // namespace gen6fuzz
