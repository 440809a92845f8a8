// The GL layer's fuzz seeds, and (built as gen6_fuzz_seeds) the program that writes them into a
// corpus folder: <folder>/<target>/<name>.
#include "tests/gen6/fuzz/FuzzSeeds.h"

#include <cstring>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/records/ProgramRecords.h"
#include "tests/gen6/fuzz/FuzzTargets.h"
#include "tests/shader/support/PPStreamText.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace gen6fuzz
{

namespace
{
// Appends the value's bytes as they lie in memory, padding and host byte order included, because
// the targets copy them back with memcpy. T must be trivially copyable, and its size sets how far
// the input grows, so callers choose the type with care.
template <class T>
void Append(std::vector<uint8_t>& bytes, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}
} // namespace

// Adds 20 seeds to the list without clearing it: eight assembled programs and two hand-built
// streams, each for both render cores. On failure the seeds made so far stay in the list.
bool ProgramSeeds(std::vector<FuzzSeed>& seeds, std::string* error)
{
    const std::string vertex = "input p position\noutput o position\n";
    const std::string fragment = "input c primary\noutput o color\n";
    // Three parameters, numbered from 0 in order of declaration; the geometry program reads the
    // second and third as P[1] and P[2].
    const std::string small = "literal 0.0 0.0 0.0 0.0\nliteral 1.0 1.0 1.0 1.0\nliteral 2.0 2.0 2.0 2.0\n";
    // Follows one literal in vertex-address, so the four locals become parameters 1 to 4, the
    // range the paramarray line names. There ARL rounds 2.9 down to 2, and P[2+A0.x] reads P[4],
    // the last of the array.
    const std::string array = "local 0\nlocal 1\nlocal 2\nlocal 3\nparamarray 1 4\n";
    // Sets bits 44 to 59 of the key word. The ull suffix is needed because the shift goes past 32
    // bits.
    const uint64_t allTextureSets = 0xFFFFull << 44;
    struct Program
    {
        // Stem of the seed's file name, and the name put before the assembler's message on
        // failure.
        const char* name;
        // Stage in the low bits. For geometry, the bits from 4 up also choose the input primitive
        // and output topology in RunProgramStream. The render core bit must stay clear here, as
        // the loop below adds it.
        uint8_t control;
        uint64_t key;
        std::string text;
    };
    const Program programs[] = {
        {"vertex-move", kGLRStageVertex, allTextureSets, vertex + "MOV.MAIN O[o], I[p]"},
        {"vertex-address", kGLRStageVertex, allTextureSets,
         "literal 2.9 0 0 0\n" + array + vertex + "address 1\nARL.MAIN A0.x, P[0]\nMOV O[o], P[2+A0.x]"},
        {"vertex-texture", kGLRStageVertex, 0, "temps 1\nlocal 3\nTEX.MAIN T0, P[0], texture[1], RECT"},
        {"fragment-move", kGLRStageFragment, 1ull << 27, fragment + "MOV.MAIN O[o], I[c]"},
        {"fragment-kill", kGLRStageFragment, 1ull << 27,
         "option NV_fragment_program\n" + fragment + "temps 1\nMOV.MAIN.CC0 T0, I[c]\nKIL (LT0.y)\nMOV O[o], I[c]"},
        {"fragment-shadow", kGLRStageFragment, allTextureSets,
         "input t texcoord\noutput c color\nTEX.MAIN O[c], I[t], texture[1], SHADOW2D"},
        {"fragment-buffers", kGLRStageFragment, 1ull << 27,
         "option ARB_draw_buffers\ninput c primary\noutput o0 color 0\noutput o1 color 2\nMOV.MAIN O[o0], I[c]\n"
         "MOV O[o1], I[c]"},
        {"geometry-emit", uint8_t(kGLRStageGeometry | (2u << 4)), allTextureSets,
         "output o position\n" + small + "MOV.MAIN O[o], P[1]\nEMITVERTEX\nMOV O[o], P[2]\nEMITVERTEX\nENDPRIMITIVE"},
    };
    for (const Program& p : programs)
    {
        std::vector<uint64_t> words;
        std::string why;
        // Assembled once per program; the words do not depend on the render core, so both seeds
        // share them.
        if (!shadertest::AssemblePPStream(p.text, &words, &why))
        {
            // The caller may pass null when it does not want the message.
            if (error)
                *error = std::string(p.name) + ": " + why;
            return false;
        }
        for (const bool core8 : {false, true})
        {
            std::vector<uint8_t> bytes;
            // From here the pushes follow the header RunProgramStream reads: control at byte 0,
            // the two variant key words at 1 and 9, the stage key at 17, then the stream. Changing
            // a size or the order here means changing the reader too.
            bytes.push_back(uint8_t(p.control | (core8 ? kProgramRenderCore8 : 0)));
            Append(bytes, p.key);
            // The second key word. The cast makes it eight bytes; a plain 0 would append four and
            // shift everything after it.
            Append(bytes, uint64_t(0));
            // The stage key as a draw of the first triangle sets it: fragment inputs interpolated by
            // mode 4 on render core 8 (colours, fog and texture coordinates); on render core 7 the
            // flags of that draw, perspective barycentrics and no position input.
            uint8_t key[kProgramKernelKeyBytes] = {};
            // Indices into key are byte offsets in the pixel shader's cache key, which the target
            // fills by memcpy. The two cores use different key types, hence different offsets; a
            // layout change in either type moves them.
            if ((p.control & kProgramStageMask) == kGLRStageFragment)
            {
                if (core8)
                    key[10] = 0x44, key[11] = 0x04;
                else
                {
                    key[9] = 0x18, key[10] = 0x20;
                    // The shift binds before the or: 1 | 64 = 65, which fits the byte.
                    key[33] = 1 | 32u << 1;
                }
            }
            // The whole key goes in, zeros included, so that the stream starts at the fixed header
            // length.
            bytes.insert(bytes.end(), key, key + sizeof key);
            for (uint64_t w : words)
                Append(bytes, w);
            // The suffix keeps the two cores' files apart in one folder, as in vertex-move-7 and
            // vertex-move-8.
            seeds.emplace_back(std::string(p.name) + (core8 ? "-8" : "-7"), bytes);
        }
    }
    // Streams whose last instruction lacks a source it reads (found by the fuzzer): an addition with
    // one source, a kill without one. Both are refused.
    for (const bool kill : {false, true})
        for (const bool core8 : {false, true})
        {
            shadertest::PPStreamWriter w;
            // The kill flag picks both this target and the stage in the control byte below, so the
            // two must change together.
            w.Target = kill ? 0x8804 : 0x8620;
            w.Inputs = {shadertest::PPWord(1u << 10, 0)};
            w.Outputs = {shadertest::PPWord(1u << 8, 0)};
            // A complete first instruction with its one source; only the instruction after it is
            // short of sources.
            w.Instruction(0, shadertest::PPDestination(3, 0), {shadertest::PPSource(0, 0)}, 0, 0, 1u << 14);
            if (kill)
                w.Instruction(79, shadertest::PPDestination(3, 0), {});
            else
                w.Instruction(31, shadertest::PPDestination(3, 0), {shadertest::PPSource(0, 0)});
            // Starts from an all-zero header of the full length, so only the control byte needs
            // setting and both keys stay zero.
            std::vector<uint8_t> bytes(kProgramHeaderBytes, 0);
            bytes[0] = uint8_t((kill ? kGLRStageFragment : kGLRStageVertex) | (core8 ? kProgramRenderCore8 : 0));
            for (uint64_t word : w.Build())
                Append(bytes, word);
            seeds.emplace_back(std::string(kill ? "found-kill-no-source" : "found-add-one-source") +
                                   (core8 ? "-8" : "-7"),
                               bytes);
        }
    return true;
}

// The lists carry no terminator, since RunPixelFormat appends two 0 words itself; the empty one
// therefore still gives a valid, ended list. That target sets up both cores at once, display mask
// 0x1 on render core 7 and 0x2 on 8, so these seeds need no core suffix.
std::vector<FuzzSeed> PixelFormatSeeds()
{
    const std::pair<const char*, std::vector<uint32_t>> lists[] = {
        {"empty", {}},
        {"double-depth", {kGLDAttrDoubleBuffer, kGLDAttrColorSize, 32, kGLDAttrDepthSize, 24}},
        {"multisample", {kGLDAttrDepthSize, 16, kGLDAttrSampleBuffers, 1, kGLDAttrSamples, 4}},
        {"float", {kGLDAttrColorFloat, kGLDAttrColorSize, 128, kGLDAttrSampleBuffers, 1, kGLDAttrSamples, 4}},
        {"full-screen", {kGLDAttrFullScreen, kGLDAttrDisplayMask, 0x1}},
        {"display-2", {kGLDAttrDisplayMask, 0x2, kGLDAttrAccumSize, 64, kGLDAttrStencilSize, 8}},
        {"policy", {kGLDAttrMinimumPolicy, kGLDAttrAlphaSize, 8, kGLDAttrAuxBuffers, 2, kGLDAttrWindow}},
        {"off-screen", {kGLDAttrOffScreen, kGLDAttrDepthSize, 16}},
    };
    std::vector<FuzzSeed> seeds;
    for (const auto& l : lists)
    {
        std::vector<uint8_t> bytes;
        // Four bytes a word, so double-depth with its five words becomes 20 bytes.
        for (uint32_t w : l.second)
            Append(bytes, w);
        seeds.emplace_back(l.first, bytes);
    }
    return seeds;
}

namespace
{
// A texture input: the control byte, the level-data record, the state's head and the level records
// of every face in turn, each level with image data (the even levels' images of their pixel bytes).
std::vector<uint8_t> TextureInput(bool core8, const GLDTextureLevelDataRec& levelData,
                                  const GLDTextureStateRec& state, unsigned faces, unsigned levels)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(core8 ? 1 : 0);
    Append(bytes, levelData);
    // Only the head of the state is copied here; the level records follow one by one at their own
    // stride.
    const uint8_t* head = reinterpret_cast<const uint8_t*>(&state);
    bytes.insert(bytes.end(), head, head + kTextureHeadBytes);
    for (unsigned f = 0; f < kGLDTextureMaxFaces && f < faces; ++f)
        for (unsigned l = 0; l < kGLDTextureLevels; ++l)
        {
            GLDTextureLevelRec level = state.levels[f][l];
            // Bit 0 asks the target for image data and bit 1 sizes it by the pixel format; without
            // bit 1 a texel takes 16 bytes. In bgra8-mipmaps, level 0 (32x16 at 4 bytes) and level
            // 1 (16x8 at 16 bytes) both get 2048 bytes.
            if (l < levels)
                level.reserved10[0] = l % 2 == 0 ? 3 : 1; // with image data, even levels sized to their pixels
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&level);
            bytes.insert(bytes.end(), p, p + kTextureLevelBytes);
        }
    return bytes;
}
} // namespace

std::vector<FuzzSeed> TextureSeeds()
{
    struct Texture
    {
        const char* name;
        uint16_t flags;
        uint8_t dimensions;
        uint16_t internalFormat, format, type;
        uint16_t width, height, depth;
        // At least 1 each: with 0 levels, lastLevel below would wrap to 255.
        unsigned faces, levels;
        uint8_t clientFlags;
    };
    // GL internal formats, formats and types of the texture and copy tests.
    const Texture textures[] = {
        {"rgba8-2d", kGLDTarget2D, 0x04, 0x8058, 0x1908, 0x1401, 16, 16, 1, 1, 1, 0},
        {"bgra8-mipmaps", kGLDTarget2D, 0x04, 0x8058, 0x80E1, 0x8367, 32, 16, 1, 1, 6, 0},
        {"rgba8-client", kGLDTarget2D, 0x04, 0x8058, 0x80E1, 0x8367, 64, 8, 1, 1, 1, 0x08},
        {"rgba8-rectangle", kGLDTarget2D, 0x05, 0x8058, 0x80E1, 0x8367, 20, 10, 1, 1, 1, 0},
        {"depth16", kGLDTarget2D, 0x04, 0x81A5, 0x1902, 0x1403, 8, 8, 1, 1, 1, 0},
        {"luminance", kGLDTarget2D, 0x04, 0x1909, 0x1909, 0x1401, 4, 4, 1, 1, 3, 0},
        {"rgba-3d", kGLDTarget3D, 0x0C, 0x8058, 0x1908, 0x1401, 8, 8, 4, 1, 4, 0},
        {"rgba-cube", kGLDTargetCube, 0x04, 0x8058, 0x1908, 0x1401, 8, 8, 1, 6, 4, 0},
        {"rgba-array", kGLDTarget2D, 0x24, 0x8058, 0x1908, 0x1401, 8, 8, 3, 1, 1, 0},
        {"rgba16f", kGLDTarget2D, 0x04, 0x881A, 0x1908, 0x140B, 8, 8, 1, 1, 1, 0},
        // Beyond the largest surface (found by the fuzzer: it overflowed the layout arithmetic).
        {"huge-3d", kGLDTarget3D, 0x0C, 0x8058, 0x1908, 0x1401, 8, 65535, 65535, 1, 1, 0},
    };
    std::vector<FuzzSeed> seeds;
    for (const Texture& t : textures)
    {
        GLDTextureStateRec state{};
        state.flags = t.flags;
        // BGRA is only an order of client pixels, so the base format becomes RGBA; other formats
        // serve as their own base.
        state.baseFormat = t.format == 0x80E1 ? 0x1908 : t.format;
        state.internalFormat = t.internalFormat;
        state.format = t.format;
        state.type = t.type;
        state.dimensions = t.dimensions;
        state.faceCount = uint8_t(t.faces);
        state.levelCount = uint8_t(t.levels);
        state.lastLevel = uint8_t(t.levels - 1);
        state.maxLevel = 1000;
        state.depthMode = 0x1909;
        state.clientFlags = t.clientFlags;
        state.minFilter = 0x2601;
        state.magFilter = 0x2601;
        state.wrap[0] = state.wrap[1] = state.wrap[2] = 0x2901;
        for (unsigned f = 0; f < t.faces; ++f)
        {
            // One bit per level from bit 0 up: six levels give 0x3F, one level gives 1.
            state.levelsPresent[f] = uint16_t((1u << t.levels) - 1);
            state.levelsNew[f] = state.levelsPresent[f];
            for (unsigned l = 0; l < t.levels; ++l)
            {
                GLDTextureLevelRec& level = state.levels[f][l];
                // Halves per level but stops at 1. For 32x16 at level 5, the width is 32 >> 5 = 1,
                // while the height 16 >> 5 = 0 is raised to 1.
                level.width = uint16_t(t.width >> l ? t.width >> l : 1);
                level.height = uint16_t(t.height >> l ? t.height >> l : 1);
                level.depth = uint16_t(t.flags == kGLDTarget3D && (t.depth >> l) ? t.depth >> l : t.depth);
                if (t.flags == kGLDTarget3D && level.depth == 0)
                    level.depth = 1;
                level.format = t.format;
                level.type = t.type;
            }
        }
        GLDTextureLevelDataRec levelData{};
        // Asks for the upload of exactly the levels the state marks present, so the two records
        // agree.
        for (unsigned f = 0; f < t.faces; ++f)
            levelData.levelsToUpload[f] = state.levelsPresent[f];
        levelData.dirty = kGLDTextureNeedsLoad;
        for (const bool core8 : {false, true})
            seeds.emplace_back(std::string(t.name) + (core8 ? "-8" : "-7"),
                               TextureInput(core8, levelData, state, t.faces, t.levels));
    }
    return seeds;
}

std::vector<FuzzSeed> FramebufferSeeds()
{
    // Format rows of the framebuffer tests: RGBA8, sRGB8 A8, depth 16, stencil 8, depth-stencil,
    // RGBA16F, RGBA32F.
    constexpr uint8_t kRGBA8 = 4, kSRGB8A8 = 43, kDepth16 = 22, kStencil8 = 20,
                      kDepthStencil = 21, kRGBA16F = 75, kRGBA32F = 76;
    struct Slot
    {
        uint32_t slot;
        // The four bytes MakeAttachment decodes. Size holds the powers of two, width in the low
        // nibble and height in the high one: 0x44 is 16x16, 0x33 is 8x8. In levels, 0x11 means one
        // level, multisampled.
        uint8_t row, size, levels, target;
    };
    struct Framebuffer
    {
        const char* name;
        uint16_t width, height;
        std::vector<Slot> slots;
        uint32_t level; // of every placement
    };
    const Framebuffer framebuffers[] = {
        {"colour", 16, 16, {{0, kRGBA8, 0x44, 1, 0}}, 0},
        {"colour-depth", 32, 32, {{0, kRGBA8, 0x55, 3, 0}, {kGLDAttachmentDepth, kDepth16, 0x55, 3, 0}}, 1},
        {"depth-stencil", 8, 8,
         {{0, kRGBA8, 0x33, 1, 0}, {kGLDAttachmentDepth, kDepthStencil, 0x33, 1, 0},
          {kGLDAttachmentStencil, kDepthStencil, 0x33, 1, 0}},
         0},
        {"separate-stencil", 8, 8, {{kGLDAttachmentDepth, kDepth16, 0x33, 1, 0}, {kGLDAttachmentStencil, kStencil8, 0x33, 1, 0}},
         0},
        {"multisampled", 16, 16, {{0, kRGBA8, 0x44, 0x11, 0}}, 0},
        {"srgb-float", 16, 16, {{0, kSRGB8A8, 0x44, 1, 0}, {1, kRGBA16F, 0x44, 1, 0}, {2, kRGBA32F, 0x44, 1, 0}}, 0},
        {"cube-3d", 8, 8, {{0, kRGBA8, 0x33, 1, 1}, {1, kRGBA8, 0x33, 1, 2}}, 0},
    };
    std::vector<FuzzSeed> seeds;
    for (const Framebuffer& f : framebuffers)
    {
        GLDFramebufferStateRec state{};
        state.width = f.width;
        state.height = f.height;
        // Set for every framebuffer, also for separate-stencil, which has no colour attachment.
        state.drawBuffers[0] = kGLDColorAttachment0;
        state.readBuffer = kGLDColorAttachment0;
        uint8_t slots[kGLDFramebufferAttachments][kFramebufferSlotBytes] = {};
        for (const Slot& s : f.slots)
        {
            state.attachmentMask |= 1u << s.slot;
            state.placements[s.slot].level = f.level;
            // Slot 0 was set above. The upper bound keeps slots from 8 up out of the draw buffer
            // list.
            if (s.slot > 0 && s.slot < 8)
                state.drawBuffers[s.slot] = uint16_t(kGLDColorAttachment0 + s.slot);
            slots[s.slot][0] = s.row;
            slots[s.slot][1] = s.size;
            slots[s.slot][2] = s.levels;
            slots[s.slot][3] = s.target;
        }
        for (const bool core8 : {false, true})
        {
            std::vector<uint8_t> bytes;
            bytes.push_back(core8 ? 1 : 0);
            Append(bytes, state);
            // The slots of all attachments are written, since the target refuses a shorter input;
            // those left zero have format row 0, which stands for no attachment.
            bytes.insert(bytes.end(), &slots[0][0], &slots[0][0] + sizeof slots);
            seeds.emplace_back(std::string(f.name) + (core8 ? "-8" : "-7"), bytes);
        }
    }
    return seeds;
}

// Programs come first because they alone can fail. Their folder is added only after success, so on
// false the list is empty and the error names the program.
bool AllSeeds(std::vector<SeedFolder>& folders, std::string* error)
{
    folders.clear();
    SeedFolder program{"program", {}};
    if (!ProgramSeeds(program.seeds, error))
        return false;
    folders.push_back(std::move(program));
    // The folder names become directory names under the corpus root.
    folders.push_back({"pixelformat", PixelFormatSeeds()});
    folders.push_back({"texture", TextureSeeds()});
    folders.push_back({"framebuffer", FramebufferSeeds()});
    return true;
}

} // namespace gen6fuzz

#if defined(KORVA_FUZZ_SEEDS_MAIN)
#include <cstdio>

#include "tests/shader/fuzz/FuzzSupport.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder with one folder per target>\n", argv[0]);
        return 2;
    }
    std::vector<gen6fuzz::SeedFolder> folders;
    std::string error;
    // All seeds are built before anything is written, so a program that does not assemble leaves
    // the corpus folder untouched.
    if (!gen6fuzz::AllSeeds(folders, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Stops at the first folder that cannot be written; those before it stay on disk.
    for (const gen6fuzz::SeedFolder& f : folders)
        if (!fuzzsupport::WriteSeedFiles(std::string(argv[1]) + "/" + f.folder, f.seeds))
            return 1;
    return 0;
}
#endif
