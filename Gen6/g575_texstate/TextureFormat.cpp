// Choosing a texture's format index: the fixed-format, IOSurface, drawable-buffer and internal-format
// rules, and the lookup of a row by index.
#include "Gen6/g575_texstate/TextureFormat.h"

#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/TextureRec.h"
#include "platform/IOKit.h"

namespace
{

// Sets a texture's formatIndex, a one-based row number in the format table, with 0 for no match.
// glrSetTextureDataType tests the state's flags in a fixed order, and the first case that applies
// decides. The drawable case asks the kernel driver which buffers the surface has; the other cases
// use the texture's own record and constant tables. Ordinary textures go through a few special
// pairs, then kRules, then the integer rows.
struct FormatRule
{
    uint16_t internal;
    // One-based like every index here: 4 means the table's row 3.
    uint8_t index;
};

// Internal format to format index (formats 0x2A10, 0x804F, 0x8050 and the integer formats are
// handled apart).
constexpr FormatRule kRules[] = {
    {0x3, 3},     {0x1907, 3},  {0x8051, 3},  {0x4, 4},     {0x1908, 4},  {0x8055, 4},  {0x8056, 4},
    {0x8058, 4},  {0x805A, 4},  {0x8059, 6},  {0x8057, 9},  {0x805B, 17}, {0x1901, 20}, {0x8D46, 20},
    {0x8D47, 20}, {0x8D48, 20}, {0x8D49, 20}, {0x84F9, 21}, {0x88F0, 21}, {0x81A5, 22}, {0x1902, 23},
    {0x81A6, 23}, {0x81A7, 24}, {0x8CAC, 59}, {0x8CAD, 60}, {0x1906, 25}, {0x803B, 25}, {0x803C, 25},
    {0x84E9, 25}, {0x803D, 26}, {0x803E, 26}, {0x8049, 27}, {0x804A, 27}, {0x804B, 27}, {0x84EC, 27},
    {0x804C, 28}, {0x804D, 28}, {0x1, 29},    {0x1909, 29}, {0x803F, 29}, {0x8040, 29}, {0x84EA, 29},
    {0x8041, 30}, {0x8042, 30}, {0x2, 31},    {0x190A, 31}, {0x8043, 31}, {0x8044, 31}, {0x8045, 31},
    {0x84EB, 31}, {0x8837, 31}, {0x8046, 32}, {0x8047, 32}, {0x8048, 32}, {0x83F0, 33}, {0x84ED, 33},
    {0x83F1, 34}, {0x83F2, 35}, {0x84EE, 35}, {0x83F3, 36}, {0x8C46, 41}, {0x8C47, 41}, {0x8C4A, 41},
    {0x8C44, 42}, {0x8C45, 42}, {0x8C4B, 42}, {0x8C40, 43}, {0x8C41, 43}, {0x8C42, 44}, {0x8C43, 44},
    {0x8C48, 45}, {0x8C4C, 45}, {0x8C4D, 46}, {0x8C49, 47}, {0x8C4E, 47}, {0x8C4F, 48}, {0x8DBB, 49},
    {0x8DBC, 50}, {0x8DBD, 51}, {0x8DBE, 52}, {0x1903, 53}, {0x8229, 53}, {0x822A, 54}, {0x8227, 55},
    {0x822B, 55}, {0x822C, 56}, {0x8C3D, 57}, {0x8C3A, 58}, {0x822D, 61}, {0x822F, 62}, {0x822E, 72},
    {0x8230, 73}, {0x8052, 63}, {0x8053, 63}, {0x8054, 63}, {0x8F94, 64}, {0x8F98, 65}, {0x8F95, 66},
    {0x8F99, 67}, {0x8F96, 68}, {0x8F9A, 69}, {0x8F97, 70}, {0x8F9B, 71}, {0x881B, 74}, {0x881A, 75},
    {0x8815, 76}, {0x8814, 77}, {0x881C, 78}, {0x881D, 79}, {0x881E, 80}, {0x881F, 81}, {0x8816, 82},
    {0x8817, 83}, {0x8818, 84}, {0x8819, 85},
};

constexpr uint16_t kDepthBase = 0x1902;
constexpr uint16_t kBufferAux0 = 0x409;
constexpr uint16_t kBufferAux1 = 0x40A;
constexpr uint16_t kBufferAux2 = 0x40B;
constexpr uint16_t kBufferAux3 = 0x40C;
constexpr uint32_t kDrawableDepthExtra = 0x2000;

// Integer rows are the rows whose format column equals the internal format.
uint8_t IntegerIndex(uint32_t internal)
{
    // Two closed ranges of GL integer formats. Anything outside them gives 0 without a search.
    const bool integer =
        (internal >= 0x8D70 && internal <= 0x8D93) || (internal >= 0x8231 && internal <= 0x823C);
    if (!integer)
        return 0;
    // Row 85 is index 86, just past 85, the highest index kRules hands out, so the search skips
    // the rows those rules cover. A match in row 85 returns 86.
    for (uint32_t i = 85; i < kGLRTextureFormats; ++i)
        if (sKorvaTextureInfo[i].internal == internal)
            return static_cast<uint8_t>(i + 1);
    return 0;
}

uint8_t InternalFormatIndex(const GLDTextureStateRec& state)
{
    const uint32_t internal = state.internalFormat;
    // For these three formats the client's layout decides: BGRA with 1-5-5-5 reversed words gives
    // 9, every other pair gives 7.
    if (internal == 0x2A10 || internal == 0x804F || internal == 0x8050)
        return state.format == 0x80E1 && state.type == 0x8366 ? 9 : 7;
    for (const FormatRule& rule : kRules)
        if (rule.internal == internal)
            return rule.index;
    return IntegerIndex(internal);
}

// A row matches on format, type and either of its two internal formats. Its `row` field counts
// from zero, hence the added 1.
uint8_t IOSurfaceIndex(const GLDTextureStateRec& state)
{
    for (const KorvaIOSurfaceTextureFormat& row : sKorvaIOSurfaceTextureFormats)
        if (row.format == state.format && row.type == state.type &&
            (row.internalA == state.internalFormat || row.internalB == state.internalFormat))
            return static_cast<uint8_t>(row.row + 1);
    return 0;
}

// Looks at four bits of the surface word together, so a combination not listed, such as
// 0x05000000, gives 0. The results agree with kRules: 0x01000000 gives 22, the index of internal
// format 0x81A5.
uint8_t DrawableDepthIndex(uint32_t word)
{
    switch (word & 0x17000000u)
    {
    case 0x01000000u:
        return 22;
    case 0x02000000u:
        return 24;
    case 0x03000000u:
        return 21;
    case 0x04000000u:
        return 59;
    case 0x07000000u:
        return 60;
    case 0x10000000u:
        return 23;
    default:
        return 0;
    }
}

// The low four bits hold a code, not flags. Code 0xC gives 75 and 0xD gives 77, the indices kRules
// has for 0x881A and 0x8814.
uint8_t DrawableColourIndex(uint32_t word)
{
    switch (word & 0xF)
    {
    case 0x3:
        return 9;
    case 0x4:
        return 4;
    case 0x6:
        return 37;
    case 0x9:
        return 38;
    case 0xC:
        return 75;
    case 0xD:
        return 77;
    default:
        return 0;
    }
}

void DrawableIndex(GLDSharedRec* shared, GLDTextureRec* texture)
{
    const GLDTextureStateRec& state = *texture->state;
    // Cleared first, so that a failed query or an absent buffer leaves no index from an earlier
    // call.
    texture->formatIndex = 0;
    const uint64_t in[1] = {state.surfaceId};
    uint64_t out[5] = {};
    // Passes in the room in `out`, as IOConnectCallMethod requires.
    uint32_t outCount = 5;
    if (IOConnectCallMethod(shared->connection, kGLRSharedSelectorSurfaceInfo, in, 1, nullptr, 0, out,
                            &outCount, nullptr, nullptr) != kIOReturnSuccess)
        return;
    const uint32_t word = static_cast<uint32_t>(out[0]);
    const uint16_t buffer = state.drawableBuffer;
    // The first two auxiliary buffers need their bit in the surface word, and the third and fourth
    // are refused whatever the word says. Other buffer names pass unchecked.
    if ((buffer == kBufferAux1 && !(word & 0x200)) || (buffer == kBufferAux0 && !(word & 0x100)) ||
        buffer == kBufferAux2 || buffer == kBufferAux3)
        return;
    if (state.baseFormat == kDepthBase)
    {
        // This mark is set nowhere else here; the caller clears it before each choice.
        if (word & kDrawableDepthExtra)
            texture->auxiliaryDepth = 1;
        texture->formatIndex = DrawableDepthIndex(word);
    }
    else
        texture->formatIndex = DrawableColourIndex(word);
}

} // namespace

// Needs texture->state to be set, as it is read without a test.
void glrSetTextureDataType(GLDSharedRec* shared, GLDTextureRec* texture)
{
    const GLDTextureStateRec& state = *texture->state;
    texture->auxiliaryDepth = 0;
    // A fixed format keeps the index it already has; only the auxiliary depth mark is reset.
    if (state.flags & kGLDTextureFixedFormat)
        return;
    if (state.flags & kGLDTextureIOSurface)
    {
        // Without an internal format the previous index stays, whereas one that matches no row
        // sets it to 0.
        if (state.internalFormat != 0)
            texture->formatIndex = IOSurfaceIndex(state);
        return;
    }
    if (state.flags & kGLDTextureDrawable)
    {
        DrawableIndex(shared, texture);
        return;
    }
    if (state.internalFormat == 0)
        return;
    // A buffer texture with 0x8058 takes index 2 only while a buffer is attached. Otherwise it
    // goes on to the tests below, where kRules would give 4. The two 4:2:2 client formats are
    // tested before the internal format, so for them the type alone selects the index.
    if ((state.flags & kGLDTextureTargetMask) == kGLDTargetBuffer && state.internalFormat == 0x8058 &&
        texture->levelData && texture->levelData->buffer)
        texture->formatIndex = 2;
    else if (state.format == 0x8A1F)
        texture->formatIndex = state.type == 0x85BB ? 39 : 40;
    else if (state.format == 0x85B9)
        texture->formatIndex = state.type == 0x85BB ? 37 : 38;
    else
        texture->formatIndex = InternalFormatIndex(state);
}
