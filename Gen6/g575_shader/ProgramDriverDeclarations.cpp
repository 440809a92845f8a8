// The translation driver's stage declarations: which IR register, usage, usage index and
// interpolation mode each stream input and output kind receives per stage, the variant flags they
// set, and what the key adds. Fills the input and output register maps of the pipeline program.
#include <string.h>

#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "kstd/GfxMem.h"

using namespace GHAL3D;

namespace
{

constexpr int32_t kNoRegister = -1;
constexpr int32_t kPrimitiveIdInput = 21; // input-map value the operands read as the primitive ID
// This limit and the next two are the highest register accepted, not a count: Claim takes 33 here
// and refuses 34.
constexpr uint32_t kVertexLimit = 33;
constexpr uint32_t kFragmentInputLimit = 17;
constexpr uint32_t kFragmentOutputLimit = 8;
// Texture coordinate 8 (8 + 7) and generic 11 also map to register 15, so Claim refuses them once
// the point coordinate has been declared.
constexpr uint32_t kPointCoordRegister = 15;

// Generic attribute n of the vertex outputs and fragment inputs.
int32_t GenericRegister(uint32_t n)
{
    // Vertex outputs and fragment inputs must use the same table, or the two stages would not meet
    // in the same register. Generics 0 to 7 share registers 7 to 14 with texture coordinates 0 to
    // 7, and generics 14, 10, 13 and 9 land on the colour registers 2, 3, 4 and 5. Register 0 is
    // never given out, as it belongs to the position. Numbers from 15 up yield kNoRegister.
    static const int32_t table[15] = {7, 8, 9, 10, 11, 12, 13, 14, 1, 5, 3, 15, 6, 4, 2};
    return n < 15 ? table[n] : kNoRegister;
}

SHADER_USAGE Usage(uint32_t u)
{
    return SHADER_USAGE(u);
}

// Records register r in a bit set and fails if it is beyond the limit or already taken, so two
// stream entries cannot silently share a register. The test against 64 keeps the shift defined
// whatever limit is passed.
bool Claim(uint64_t& declared, uint32_t r, uint32_t limit)
{
    if (r > limit || r >= 64 || ((declared >> r) & 1u))
        return false;
    declared |= uint64_t(1) << r;
    return true;
}

// Flat wins over the other two flags. The combination of centroid and no-perspective has to be
// tested before either flag alone, or one of them would be lost.
SHADER_INTERPOLATION_MODE Interpolation(const PPStreamInput& in)
{
    if (in.Flat)
        return SHADER_INTERPOLATION_CONSTANT;
    if (in.Centroid && in.NoPerspective)
        return SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE_CENTROID;
    if (in.Centroid)
        return SHADER_INTERPOLATION_LINEAR_CENTROID;
    if (in.NoPerspective)
        return SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE;
    return SHADER_INTERPOLATION_LINEAR;
}

// Appends one input declaration to the variant's list for the draw path: the stream's first word
// (kind in bits 10-14) and the index n.
void HandOverInput(ShaderInfoRec* v, uint32_t first, uint32_t n)
{
    // Each entry takes two words, so with a count of 3 it fills words 6 and 7. There is no bounds
    // check: DeclareVertexInputs must have allocated enough room beforehand.
    uint32_t* list = const_cast<uint32_t*>(v->inputDeclarations);
    list[2 * v->inputDeclarationCount] = first;
    list[2 * v->inputDeclarationCount + 1] = n;
    ++v->inputDeclarationCount;
}

bool DeclareVertexInputs(GLRDriver& d, int32_t* map)
{
    const PPStreamHeader& h = d.reader->GetHeader();
    ShaderInfoRec* v = d.variant;
    // Room for every stream input and the position a position-invariant program adds.
    const uint64_t words = 2 * (uint64_t(h.InputCount) + 1);
    // Three stream inputs need 2 * (3 + 1) = 8 words. The product is formed in 64 bits so that a
    // large input count cannot wrap. The list is stored in the variant at once, so a later failure
    // in this function does not lose the pointer.
    auto* list = static_cast<uint32_t*>(gfxAllocMem(words * sizeof(uint32_t), __FILE__, __LINE__));
    if (!list)
        return glrTranslationOutOfMemory(d);
    v->inputDeclarations = list;
    v->inputDeclarationCount = 0;
    // The position is fixed to register 0 and the other inputs are numbered from 1 in stream
    // order. Kinds 2, 1, 7 therefore get registers 1, 0, 2. Entries of kind 0 use up no number and
    // are not handed over.
    uint32_t next = 1;
    for (uint32_t i = 0; i < h.InputCount; ++i)
    {
        PPStreamInput in;
        d.reader->GetInput(i, in);
        // A readBit of 64 means that the input has no bit in inputsRead. It is left that way for
        // kinds without one and for indices outside the ranges tested below.
        uint32_t usage = 0, readBit = 64, reg = next;
        SHADER_MASK mask = SHADER_MASK_XYZW;
        switch (in.Kind)
        {
        case 0:
            map[i] = kNoRegister;
            continue;
        case 1: usage = 1, readBit = 8, reg = 0; break;
        case 2: usage = (in.Index & 1u) ? 17 : 12, readBit = 10; break;
        case 3: usage = (in.Index & 1u) ? 18 : 13, readBit = 11; break;
        case 4: usage = 6, readBit = 9; break;
        case 5: usage = 14, readBit = 13; break;
        case 6: usage = 4; break;
        case 7: usage = 8, readBit = in.Index < 8 ? 24 + in.Index : 64; break;
        case 8: usage = 5; break;
        case 9: usage = 0, readBit = in.Index < 32 ? 32 + in.Index : 64; break;
        case 10: usage = 0; break;
        case 14: usage = 7, readBit = 14, mask = SHADER_MASK_X; break;
        case 17:
        case 18:
            if (!v->version2)
                return false;
            usage = in.Kind == 17 ? 25 : 27;
            break;
        default:
            return false;
        }
        if (reg != 0)
            ++next;
        // A second position input fails here, because register 0 is already claimed.
        if (!Claim(d.declaredInputs, reg, kVertexLimit))
            return false;
        d.shader->DeclareInput(reg, Usage(usage), mask);
        if (reg == 0)
        {
            d.hasPositionInput = true;
            d.program->translation.positionInput = 0;
        }
        if (readBit < 64)
            v->inputsRead |= uint64_t(1) << readBit;
        map[i] = int32_t(reg);
        // The draw path fetches the inputs in this order: position into element 0, the others into
        // the elements from 1 upward, as their registers are numbered here.
        HandOverInput(v, in.Kind << 10, in.Index);
    }
    // glrEmitFixedFunctionPosition multiplies the position input by the matrix even if the program
    // never reads it, so it is declared here when the stream did not. Its list entry comes last,
    // in the extra slot allocated above, and has the same form as a stream input of kind 1.
    if ((d.program->translation.optionFlags & kGLROptionPositionInvariant) && !d.hasPositionInput)
    {
        if (!Claim(d.declaredInputs, 0, kVertexLimit))
            return false;
        d.shader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        d.program->translation.positionInput = 0;
        d.hasPositionInput = true;
        HandOverInput(v, 1u << 10, 0);
    }
    return true;
}

bool DeclareOutput(GLRDriver& d, uint32_t reg, uint32_t usage, uint32_t index, SHADER_MASK mask = SHADER_MASK_XYZW)
{
    if (!Claim(d.declaredOutputs, reg, kVertexLimit))
        return false;
    d.shader->DeclareOutput(reg, Usage(usage), index, mask);
    return true;
}

// Vertex and geometry outputs share their table but for generics, drops and the primitive outputs.
bool DeclareVertexLikeOutputs(GLRDriver& d, int32_t* map)
{
    // A map entry ends up as a register, as kGLRDroppedOutput for an output the key removes, or as
    // kNoRegister. The last also covers clip outputs, which are remembered by stream index in the
    // translation record.
    const PPStreamHeader& h = d.reader->GetHeader();
    ShaderInfoRec* v = d.variant;
    GLRProgramTranslation& f = d.program->translation;
    const bool vertex = d.stage == kGLRStageVertex;
    for (uint32_t i = 0; i < h.OutputCount; ++i)
    {
        PPStreamOutput out;
        d.reader->GetOutput(i, out);
        map[i] = kNoRegister;
        if (out.Kind == 0)
            continue;
        // With key bit 60 set, a vertex variant keeps nothing but the position from the stream.
        // Dropped outputs claim no register and set none of the flags below.
        if (vertex && glrKeyBit(v, 60) && out.Kind != 1)
        {
            map[i] = int32_t(kGLRDroppedOutput);
            continue;
        }
        int32_t reg = kNoRegister;
        uint32_t usage = 0, index = 0;
        SHADER_MASK mask = SHADER_MASK_XYZW;
        switch (out.Kind)
        {
        case 1: reg = 0, usage = 1; break;
        case 2: reg = 6, usage = 14; break;
        case 3: reg = 1, usage = 7, mask = SHADER_MASK_X; break;
        case 4:
            reg = (out.Index & 1u) ? 3 : 2, usage = (out.Index & 1u) ? 17 : 12;
            break;
        case 5: reg = (out.Index & 1u) ? 5 : 4, usage = (out.Index & 1u) ? 18 : 13; break;
        case 6:
        {
            const uint32_t n = out.Index & 0x7Fu;
            // A vertex variant keeps texture coordinate n only if n is below 16 and key bit 44 + n
            // is set; a geometry variant has no such filter. Coordinate n goes to register n + 7,
            // so number 3 uses register 10 and bit 3 of textureSets.
            if (vertex && (n >= 16 || !glrKeyBit(v, 44 + n)))
            {
                map[i] = int32_t(kGLRDroppedOutput);
                continue;
            }
            if (n < 16)
                v->textureSets = uint16_t(v->textureSets | (1u << n));
            reg = int32_t(n + 7), usage = 8, index = 1;
            break;
        }
        case 8:
            // Stores the stream index i, not a register, and claims nothing. The distances are
            // written to registers of their own, declared after the loop.
            f.clipVertexOutput = int32_t(i);
            continue;
        case 9:
            if (!vertex)
                return false;
            reg = GenericRegister(out.Index & 0x7Fu), usage = 8, index = out.Index & 0x7Fu;
            if (reg == kNoRegister)
                return false;
            break;
        case 10:
            if (vertex)
                return false;
            reg = 20, usage = 26;
            break;
        case 11:
            if (vertex)
                return false;
            reg = 19, usage = 23;
            break;
        case 13:
            if (!vertex)
                return false;
            ((out.Index == 0) ? f.clipVertexOutput : f.clipDistanceOutput) = int32_t(i);
            continue;
        default:
            return false;
        }
        if (!DeclareOutput(d, uint32_t(reg), usage, index, mask))
            return false;
        // Kind 1 alone leads to register 0. positionOutput keeps the stream index, while
        // hasPositionOutput stops the position from being declared again after the loop.
        if (reg == 0)
        {
            d.hasPositionOutput = true;
            f.writesPosition = 1;
            f.positionOutput = int32_t(i);
        }
        if (out.Kind == 4 && reg == 2)
            v->writesFrontColor = 1;
        // Generics 14 and 10 land on registers 2 and 3, generics 13 and 9 on 4 and 5. Those
        // registers then hold generic data, so the matching colour clamp is switched off.
        if (out.Kind == 9 && (reg == 2 || reg == 3))
            f.clampFrontColor = 0;
        if (out.Kind == 9 && (reg == 4 || reg == 5))
            f.clampSecondaryColor = 0;
        map[i] = reg;
    }
    // These additions come after the loop so that they see what the stream declared. With key bit
    // 61 set, a front colour is declared even if the program writes none.
    if (vertex && glrKeyBit(v, 61) && !v->writesFrontColor && !DeclareOutput(d, 2, 12, 0))
        return false;
    // The position is also needed when the driver generates it or when key bit 9 asks for the
    // window position, even if the stream has no such output.
    if (vertex && ((f.optionFlags & kGLROptionPositionInvariant) || glrKeyBit(v, 9)) && !d.hasPositionOutput &&
        !DeclareOutput(d, 0, 1, 0))
        return false;
    // Usage 8 with index 1 in register 14 matches the TEXCOORD 1 input that the fragment
    // declarations add for the same key bit. The two must change together.
    if (glrKeyBit(v, 9) && !DeclareOutput(d, 14, 8, 1))
        return false;
    // Four distances fit in one register: up to 4 enabled planes need register 15, and 5 or more
    // need register 16 as well.
    const uint32_t planes = uint32_t(__builtin_popcount(glrClipPlaneBits(v)));
    if (planes != 0 && !DeclareOutput(d, 15, 19, 0))
        return false;
    if (planes > 4 && !DeclareOutput(d, 16, 19, 1))
        return false;
    return true;
}

bool DeclareGeometryInputs(GLRDriver& d, int32_t* map)
{
    const PPStreamHeader& h = d.reader->GetHeader();
    auto* gs = static_cast<CGeometryShader*>(d.shader);
    for (uint32_t i = 0; i < h.InputCount; ++i)
    {
        PPStreamInput in;
        d.reader->GetInput(i, in);
        uint32_t reg = 0, usage = 0;
        switch (in.Kind)
        {
        case 0:
            map[i] = kNoRegister;
            continue;
        case 1: reg = 0, usage = 1; break;
        // Odd and even indices differ in usage but share register 2, and kind 3 does the same with
        // register 4. A stream that declares both therefore fails at Claim.
        case 2: reg = 2, usage = (in.Index & 1u) ? 17 : 12; break;
        case 3: reg = 4, usage = (in.Index & 1u) ? 18 : 13; break;
        case 5: reg = 6, usage = 14; break;
        case 7: reg = (in.Index & 0x7Fu) + 7, usage = 8; break;
        case 13: reg = 18, usage = 20; break;
        case 14: reg = 1, usage = 7; break;
        case 15:
            // The primitive ID has no input register, so bit 63 of declaredInputs stands for it
            // and catches a second declaration. Claim stops at register 33 in this stage and never
            // touches that bit.
            if ((d.declaredInputs >> 63) & 1u)
                return false;
            d.declaredInputs |= uint64_t(1) << 63;
            gs->DeclarePrimitiveID();
            map[i] = kPrimitiveIdInput;
            continue;
        case 19: reg = 15, usage = 19; break;
        default:
            return false;
        }
        if (!Claim(d.declaredInputs, reg, kVertexLimit))
            return false;
        d.shader->DeclareInput(reg, Usage(usage), usage == 7 ? SHADER_MASK_X : SHADER_MASK_XYZW);
        map[i] = int32_t(reg);
    }
    return true;
}

bool DeclareFragmentInputs(GLRDriver& d, int32_t* map)
{
    const PPStreamHeader& h = d.reader->GetHeader();
    ShaderInfoRec* v = d.variant;
    auto* ps = static_cast<CPixelShader*>(d.shader);
    // Bit n of this 8-bit field, taken from bits 36 to 43 of the key word, replaces texture
    // coordinate n with the point coordinate. A field of 0x04 sends coordinate 2 to register 15.
    const uint32_t pointCoordUnits = uint32_t((v->key.words[0] >> 36) & 0xFFu);
    const bool hasPointCoord = pointCoordUnits != 0 || (h.Flags & kPPStreamFlagReadsPointCoord);
    // Declared once before the loop, because several stream inputs may map to this register and
    // they skip Claim. Setting the bit here keeps other inputs off it.
    if (hasPointCoord)
    {
        d.declaredInputs |= uint64_t(1) << kPointCoordRegister;
        ps->DeclareInput(kPointCoordRegister, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW,
                         SHADER_INTERPOLATION_LINEAR);
    }
    for (uint32_t i = 0; i < h.InputCount; ++i)
    {
        PPStreamInput in;
        d.reader->GetInput(i, in);
        map[i] = kNoRegister;
        uint32_t reg = 0, usage = 0, index = 0;
        SHADER_INTERPOLATION_MODE mode = SHADER_INTERPOLATION_LINEAR;
        switch (in.Kind)
        {
        case 0:
            continue;
        case 1:
            reg = 0, usage = 1;
            ps->SetIsYPositionInverted((h.Flags & kPPStreamFlagOriginUpperLeft) != 0);
            ps->SetIsPositionCenter(!(h.Flags & kPPStreamFlagPixelCenterInteger));
            d.program->translation.readsPosition = 1;
            break;
        case 2: reg = 2, usage = 12, mode = SHADER_INTERPOLATION_DEFAULT; break;
        case 3: reg = 4, usage = 13, mode = SHADER_INTERPOLATION_DEFAULT; break;
        case 5: reg = 6, usage = 14; break;
        case 7:
        {
            const uint32_t n = in.Index & 0x7Fu;
            // A replaced coordinate leaves the loop body here, so it does not count as a texture
            // set or an input that the program reads.
            if (n < 8 && ((pointCoordUnits >> n) & 1u))
            {
                map[i] = int32_t(kPointCoordRegister);
                continue;
            }
            // The usage index is 1 for each texture coordinate, as on the vertex side; the
            // register tells them apart. Coordinate 10 reaches the last register, 17, and 11 is
            // refused.
            reg = n + 7, usage = 8, index = 1, mode = Interpolation(in);
            break;
        }
        case 9:
        {
            const int32_t r = GenericRegister(in.Index & 0x7Fu);
            if (r == kNoRegister)
                return false;
            reg = uint32_t(r), usage = 8, index = in.Index & 0x7Fu, mode = Interpolation(in);
            break;
        }
        case 11: reg = 17, usage = 21, mode = SHADER_INTERPOLATION_CONSTANT; break;
        case 12:
            if (!hasPointCoord)
                return false;
            map[i] = int32_t(kPointCoordRegister);
            continue;
        case 15: reg = 20, usage = 26, mode = SHADER_INTERPOLATION_CONSTANT; break;
        default:
            return false;
        }
        if (!Claim(d.declaredInputs, reg, kFragmentInputLimit))
            return false;
        ps->DeclareInput(reg, Usage(usage), index, SHADER_MASK_XYZW, mode);
        map[i] = int32_t(reg);
        // What the program reads, for the vertex variant that follows it: the colours and the fog
        // coordinate, and the texture-coordinate registers (as sets) through either input kind.
        static const uint8_t kReadBit[6] = {0, 8, 10, 11, 0, 13};
        // A zero in the table means no bit. The bit numbers match those DeclareVertexInputs uses
        // for the same kinds, so the two masks can be compared directly.
        if (in.Kind < 6 && kReadBit[in.Kind])
            v->inputsRead |= uint64_t(1) << kReadBit[in.Kind];
        // Generics count as well when they land on a texture register, while one in a colour
        // register does not. Register 10 is set 3, which sets bit 3 of textureSets and bit 27 of
        // inputsRead; sets from 8 up have no inputsRead bit.
        if (reg >= 7 && reg < 7 + 16 && (in.Kind == 7 || in.Kind == 9))
        {
            v->textureSets = uint16_t(v->textureSets | (1u << (reg - 7)));
            if (reg < 7 + 8)
                v->inputsRead |= uint64_t(1) << (24 + reg - 7);
        }
    }
    // Bit 13 is the one that reading the fog input sets, so a variant with a fog mode asks for the
    // coordinate even when its program does not mention it.
    if (v->fogMode != 0)
        v->inputsRead |= uint64_t(1) << 13;
    // Smoothing reads the fragment position from register 0 and the point's centre, radius and
    // squared radius from register 14.
    if (glrKeyBit(v, 9))
    {
        if (!Claim(d.declaredInputs, 0, kFragmentInputLimit) || !Claim(d.declaredInputs, 14, kFragmentInputLimit))
            return false;
        ps->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        ps->DeclareInput(14, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR);
    }
    return true;
}

bool DeclareFragmentOutputs(GLRDriver& d, int32_t* map, uint32_t* flags)
{
    const PPStreamHeader& h = d.reader->GetHeader();
    ShaderInfoRec* v = d.variant;
    auto claim = [&](uint32_t reg) { return Claim(d.declaredOutputs, reg, kFragmentOutputLimit); };
    bool colorWritten = false;
    for (uint32_t i = 0; i < h.OutputCount; ++i)
    {
        PPStreamOutput out;
        d.reader->GetOutput(i, out);
        map[i] = kNoRegister;
        if (out.Kind == 0)
            continue;
        if (out.Kind == 7)
        {
            if (!claim(8))
                return false;
            d.shader->DeclareOutput(8, SHADER_USAGE_DEPTH, 0, SHADER_MASK_X);
            v->writesDepth = 1;
            map[i] = 8;
            continue;
        }
        if (out.Kind != 4)
            return false;
        // The buffer number sits above the lowest index bit, so indices 6 and 7 both mean buffer
        // 3.
        const uint32_t buffer = (out.Index >> 1) & 7u;
        v->colorBuffersWritten = uint8_t(v->colorBuffersWritten | (1u << buffer));
        colorWritten = true;
        map[i] = int32_t(buffer);
        // An output whose buffer is off in the key is flagged and left undeclared, but it keeps
        // its map entry and its bit in colorBuffersWritten.
        if (!glrKeyBit(v, 27 + buffer))
        {
            flags[i] = kGLRDisabledColorOutput;
            continue;
        }
        if (!claim(buffer))
            return false;
        d.shader->DeclareOutput(buffer, SHADER_USAGE_COLOR, buffer, SHADER_MASK_XYZW);
    }
    // Without the draw-buffers option one colour goes to every enabled buffer, so buffers 1 to 7
    // are declared here as well. Buffer 0 is left to the loop above.
    if (!(d.program->translation.optionFlags & kGLROptionDrawBuffers) && colorWritten)
        for (uint32_t b = 1; b < 8; ++b)
        {
            if (!glrKeyBit(v, 27 + b))
                continue;
            if (!claim(b))
                return false;
            d.shader->DeclareOutput(b, SHADER_USAGE_COLOR, b, SHADER_MASK_XYZW);
        }
    return true;
}

} // namespace

bool glrDeclareStageInputsOutputs(GLRDriver& d)
{
    const PPStreamHeader& h = d.reader->GetHeader();
    GLRProgramTranslation& f = d.program->translation;
    // Asks for at least one element, so a stream without inputs or outputs does not lead to a
    // zero-sized allocation.
    const uint32_t inputs = h.InputCount ? h.InputCount : 1, outputs = h.OutputCount ? h.OutputCount : 1;
    // The three pointers are stored in the translation record before they are tested, so if one
    // allocation fails the others can still be reached from there.
    f.inputRegisters = static_cast<int32_t*>(gfxAllocMem(uint64_t(inputs) * sizeof(int32_t), __FILE__, __LINE__));
    f.outputRegisters = static_cast<int32_t*>(gfxAllocMem(uint64_t(outputs) * sizeof(int32_t), __FILE__, __LINE__));
    f.outputFlags = static_cast<uint32_t*>(gfxAllocMem(uint64_t(outputs) * sizeof(uint32_t), __FILE__, __LINE__));
    if (!f.inputRegisters || !f.outputRegisters || !f.outputFlags)
        return glrTranslationOutOfMemory(d);
    // Only the fragment outputs write to the flags, and only for disabled buffers, so they must
    // start at zero. The register maps need no clearing, because a successful declaration pass
    // writes each entry.
    memset(f.outputFlags, 0, size_t(outputs) * sizeof(uint32_t));
    switch (d.stage)
    {
    case kGLRStageVertex:
        return DeclareVertexInputs(d, f.inputRegisters) && DeclareVertexLikeOutputs(d, f.outputRegisters);
    case kGLRStageGeometry:
        return DeclareGeometryInputs(d, f.inputRegisters) && DeclareVertexLikeOutputs(d, f.outputRegisters);
    default:
        return DeclareFragmentInputs(d, f.inputRegisters) &&
               DeclareFragmentOutputs(d, f.outputRegisters, f.outputFlags);
    }
}
