// Operand translation: stream destination and source words turned into IR operand descriptions
// through the variant's register maps and constant table, literal parameters folded into
// immediates, the scratch-temporary pool, and instruction assembly from operand descriptions.
#include <cstring>

#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramTranslation.h"

using namespace GHAL3D;

namespace
{

constexpr uint32_t kInputPrimitiveId = 21; // input-map value of the primitive ID

const GLRProgramTranslation& Fields(const ShaderInfoRec* variant)
{
    return variant->program->translation;
}

// A program without an attached object counts as a vertex program, so later stage tests never
// dereference a null object.
uint32_t ProgramStage(const ShaderInfoRec* variant)
{
    const GLDPipelineProgramObjectRec* object = variant->program->object;
    return object ? uint32_t(object->stage) : uint32_t(kGLRStageVertex);
}

// Swizzle composition: component i takes the selector that `inner` has at `outer`'s selector i.
uint8_t Compose(uint8_t inner, uint8_t outer)
{
    // Reading through the outer selectors first makes the result equal to applying `inner` and
    // then `outer`. With inner (2,3,0,1) and outer (0,0,1,1), the result is (2,2,3,3).
    const SShaderSwizzle in{inner}, out{outer};
    return SShaderSwizzle::Make(in.Get(out.Get(0)), in.Get(out.Get(1)), in.Get(out.Get(2)), in.Get(out.Get(3))).Value;
}

uint8_t Replicate(unsigned channel)
{
    return SShaderSwizzle::Make(channel, channel, channel, channel).Value;
}

// Address registers live in ordinary temporaries that start at addressRegisterBase. The one chosen
// component is replicated, so each channel of the token reads the same index value.
SShaderSourceRegisterToken AddressRegisterToken(const ShaderInfoRec* variant, uint32_t number, uint32_t component)
{
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    t.SetFile(SHADER_FILE_TEMPORARY);
    t.SetRegister(unsigned(Fields(variant).addressRegisterBase) + number);
    t.SetSwizzle(SShaderSwizzle{Replicate(component)});
    return t;
}

// Null means there is no table or the number is past its end. Callers then treat the temporary as
// a plain register instead of an array member.
const GLRTemporaryInfo* TemporaryInfo(const ShaderInfoRec* variant, uint32_t temporary)
{
    const GLRProgramTranslation& f = Fields(variant);
    if (f.temporaryInfo == nullptr || int64_t(temporary) >= int64_t(f.temporaryCount))
        return nullptr;
    return &f.temporaryInfo[temporary];
}

// Literal values of a folded parameter. Value types are the instruction's letters (0 F, 2 I,
// 3 B, 4 U): a version-1 variant converts every integer type to float; a version-2 variant
// converts booleans and keeps signed and unsigned values as integers.
bool FoldLiteral(shdrSourceRegister* s, const ShaderInfoRec* variant, const GLRConstantEntry& entry, uint32_t lo,
                 uint8_t swizzle, int flags)
{
    const PPStreamReader& reader = variant->program->streamReader;
    // The entry's offset is turned into a token index and then into a literal number, two tokens
    // per literal. With a literal base of 10, offset 96 gives word 12 and literal 1. An offset
    // that is not a multiple of 8, lies before the base or lands in the middle of a literal is
    // refused.
    const uint32_t word = entry.offset / 8;
    const uint32_t base = reader.GetHeader().LiteralOffset;
    if (entry.offset % 8 != 0 || word < base || (word - base) % 2 != 0)
        return false;
    uint32_t v[4];
    if (!reader.GetLiteral((word - base) / 2, v))
        return false;
    // Only signed and unsigned entries of a version-2 variant stay integers. This choice also
    // decides below whether the modifiers use integer arithmetic or float sign bits.
    const bool integerForm = variant->version2 && (entry.valueType == 2 || entry.valueType == 4);
    for (uint32_t& x : v)
    {
        if (integerForm || entry.valueType == 0)
            continue;
        // Signed entries must pass through int32_t: 0xFFFFFFFF becomes -1.0 for type 2, but about
        // 4.29e9 for the other converted types. The float's bits go back into the same word, so
        // the rest of the function handles one array of raw words.
        float f = entry.valueType == 2 ? float(int32_t(x)) : float(x);
        std::memcpy(&x, &f, 4);
    }
    // The source's absolute value comes before its negation; forcing the absolute value wins.
    const bool absolute = (lo >> 5) & 1u;
    // The invert flag toggles the word's own negation instead of forcing it, so a source that is
    // already negated comes out positive.
    const bool negate = (((lo >> 4) & 1u) != 0) != ((flags & kShdrSourceInvertNegate) != 0);
    // Modifiers are applied to the values themselves, because the immediate's token is rebuilt
    // below without any. For a float -2.0 with the word's absolute and negate bits set, the steps
    // give 2.0, then -2.0, and a forced absolute value turns that back into 2.0.
    for (uint32_t& x : v)
    {
        if (integerForm)
        {
            int32_t i = int32_t(x);
            // Negating in unsigned arithmetic avoids signed overflow. The smallest integer,
            // 0x80000000, has no positive counterpart and stays as it is.
            if (absolute && i < 0)
                i = int32_t(0u - uint32_t(i));
            if (negate)
                i = int32_t(0u - uint32_t(i));
            if ((flags & kShdrSourceAbsolute) && i < 0)
                i = int32_t(0u - uint32_t(i));
            x = uint32_t(i);
        }
        else
        {
            if (absolute)
                x &= 0x7FFFFFFFu;
            if (negate)
                x ^= 0x80000000u;
            if (flags & kShdrSourceAbsolute)
                x &= 0x7FFFFFFFu;
        }
    }
    const SShaderSwizzle sw{swizzle};
    s->form = integerForm ? kShdrFormUnsignedImmediate : kShdrFormFloatImmediate;
    for (unsigned c = 0; c < 4; ++c)
    {
        // The swizzle is baked in here, so the token keeps its default one. Literal (1,2,3,4) with
        // selectors (3,3,0,1) is stored as (4,4,1,2). Both value arrays receive the same bits,
        // whichever form is chosen.
        s->intValues[c] = v[sw.Get(c)];
        std::memcpy(&s->floatValues[c], &s->intValues[c], 4);
    }
    s->token = g_cInitShaderSourceRegisterToken;
    s->token.SetFile(SHADER_FILE_IMMEDIATE);
    // For an immediate the register field carries the number of components. setupSource reads it
    // to decide how many values to emit.
    s->token.SetRegister(4);
    return true;
}

void ResetSource(shdrSourceRegister* s)
{
    // Descriptors may be uninitialized stack memory or reused, so everything is cleared before the
    // default tokens go in. Helpers that never assign a form rely on the zero left here.
    std::memset(s, 0, sizeof(*s));
    s->token = g_cInitShaderSourceRegisterToken;
    s->indirectRegister = g_cInitShaderSourceRegisterToken;
    s->accessRegister = g_cInitShaderSourceRegisterToken;
}

// Relative addressing through an address register: the form gains the indirect register; a
// non-zero relative offset of the word is added to the indirect offset.
void MakeRelative(uint16_t& form, int32_t& offset, SShaderSourceRegisterToken& reg, const ShaderInfoRec* variant,
                  uint32_t number, uint32_t component, int32_t relativeOffset)
{
    reg = AddressRegisterToken(variant, number, component);
    if (relativeOffset != 0)
    {
        // An offset already present, such as an array member's position, is kept and added to:
        // position 5 with relative offset -2 gives 3. In any other form the old offset has no
        // meaning, so the sum starts at 0.
        offset = (form == kShdrFormIndirectOffset ? offset : 0) + relativeOffset;
        form = kShdrFormIndirectRegisterAndOffset;
        return;
    }
    // With no extra offset, an existing one must still survive, so the form that carries both is
    // chosen for it. A plain register gains only the indirect register.
    form = form == kShdrFormIndirectOffset ? kShdrFormIndirectRegisterAndOffset : kShdrFormIndirectRegister;
}

// Bit position of a temporary in the written-temporaries map: an array member counts as its array.
uint32_t WrittenTemporaryBit(const ShaderInfoRec* variant, uint32_t temporary)
{
    // All members share the bit of the array's first temporary, since a relative write can reach a
    // member that is not known during translation. A member with arrayFirst 6 and position 2
    // therefore marks and tests bit 6.
    const GLRTemporaryInfo* info = TemporaryInfo(variant, temporary);
    return (info && info->kind == 1) ? info->arrayFirst : temporary;
}

// A missing map or a bit beyond its end is ignored. Bit 37 is bit 5 of word 1 and needs a map of
// at least two words.
void SetBit(uint32_t* words, uint32_t count, uint32_t bit)
{
    if (words && bit / 32 < count)
        words[bit / 32] |= 1u << (bit % 32);
}

// Anything the map cannot hold reads as not written, which matches SetBit dropping such bits.
bool TestBit(const uint32_t* words, uint32_t count, uint32_t bit)
{
    return words && bit / 32 < count && ((words[bit / 32] >> (bit % 32)) & 1u);
}

} // namespace

// Scratch pool ------------------------------------------------------------------------------------

uint16_t allocTemporaryRegister(CShader* shader, ShaderInfoRec* variant, uint8_t extra)
{
    GLRProgramTranslation& f = variant->program->translation;
    // `extra` counts the registers wanted after the first, so 0 asks for a single one. The run is
    // always consecutive, and the returned number is that of its first register.
    const uint32_t length = uint32_t(extra) + 1;
    if (length > kGLRScratchTemporaries)
        return kShdrNoTemporary;
    // Shifting a 32-bit value by 32 is undefined, so a full-width run gets its mask directly.
    const uint32_t run = (length >= 32 ? 0xFFFFFFFFu : ((1u << length) - 1u));
    // First fit from the bottom of the pool. With slots 0 and 2 taken and a length of 2, the runs
    // at 0, 1 and 2 each collide, and the one at 3 is used. The bound on k keeps the run inside
    // the pool.
    for (uint32_t k = 0; k + length <= kGLRScratchTemporaries; ++k)
    {
        const uint32_t mask = run << k;
        if ((f.scratchAllocated & mask) != 0)
            continue;
        for (uint32_t i = k; i < k + length; ++i)
            if (!((f.scratchDeclared >> i) & 1u))
            {
                // Scratch registers are numbered after the program's own temporaries. Each is
                // declared on first use only; the declared bit survives a release, so reusing a
                // slot does not declare it twice.
                shader->DeclareTemporaryRegister(unsigned(f.temporaryCount) + i);
                f.scratchDeclared |= 1u << i;
            }
        f.scratchAllocated |= mask;
        // The mask that frees the whole run is stored under its first slot, so the release needs
        // no length.
        f.scratchRelease[k] = ~mask;
        return uint16_t(uint32_t(f.temporaryCount) + k);
    }
    return kShdrNoTemporary;
}

// Pass the number that the allocation returned: the release mask belongs to the first slot of a
// run, and a number from its middle would pick up another slot's mask. The whole run is freed at
// once. Numbers outside the pool, including kShdrNoTemporary, are ignored.
void releaseTemporaryRegister(ShaderInfoRec* variant, uint16_t temporary)
{
    GLRProgramTranslation& f = variant->program->translation;
    const int64_t k = int64_t(temporary) - f.temporaryCount;
    if (temporary == kShdrNoTemporary || k < 0 || k >= int64_t(kGLRScratchTemporaries))
        return;
    f.scratchAllocated &= f.scratchRelease[k];
}

// initDestinationRegister sets these bits, and does so only when option bit 8, 9 or 11 is on. For
// an array member the answer covers the whole array.
bool glrTemporaryWritten(const ShaderInfoRec* variant, uint32_t temporary)
{
    return TestBit(variant->writtenTemporaries, variant->writtenTemporaryWords, WrittenTemporaryBit(variant, temporary));
}

// `output` is the stream's output index, not the register it maps to, because that is how the bits
// are recorded.
bool glrOutputWritten(const ShaderInfoRec* variant, uint32_t output)
{
    return TestBit(variant->writtenOutputs, variant->writtenOutputWords, output);
}

// Only the GLSL targets carry a swizzle in the destination word, in bits 23 to 30. The others get
// 0xE4, the identity, which callers can test to skip the composition.
uint8_t glrDestinationSwizzle(const _PPStreamToken* instruction, const ShaderInfoRec* variant)
{
    const uint32_t target = variant->program->streamReader.GetHeader().Target;
    const bool glsl = target == kPPStreamTargetGLSLFragment || target == kPPStreamTargetGLSLVertex ||
                      target == kPPStreamTargetGLSLGeometry;
    return glsl ? uint8_t(instruction[1].Lo() >> 23) : uint8_t(0xE4);
}

// Sources -----------------------------------------------------------------------------------------

bool initSourceRegister(shdrSourceRegister* s, const _PPStreamToken* instruction, ShaderInfoRec* variant, int word,
                        int indexOffset, int swizzle, int flags)
{
    ResetSource(s);
    // The low three bits of the first token give the number of sources. Token 1 is the
    // destination, so sources start at token 2: with two sources, words 2 and 3 are valid and 4 is
    // refused.
    const uint32_t count = instruction[0].Lo() & 7u;
    if (word < 2 || uint32_t(word - 2) >= count)
        return false;
    const GLRProgramTranslation& f = Fields(variant);
    const PPStreamHeader& header = variant->program->streamReader.GetHeader();
    const uint32_t lo = instruction[word].Lo();
    const uint32_t index = instruction[word].Hi() >> 16;
    // The sum is kept in 64 bits and signed, so that a negative offset shows up as a negative
    // index and fails the range checks below instead of wrapping.
    const int64_t n = int64_t(index) + indexOffset;
    const bool relative = lo & 1u;
    // The top byte is a signed offset from -128 to 127; 0xFE means -2.
    const int32_t relativeOffset = int8_t(uint8_t(lo >> 24));

    // Swizzle.
    uint8_t sw = uint8_t(lo >> 9);
    // The meaning of `swizzle` depends on the flag: a channel number for replication, a packed set
    // of selectors for composition. Replicating channel 0 of (2,1,0,3) gives (2,2,2,2). The order
    // matters, since each step selects from the result of the one before it.
    if (flags & kShdrSourceReplicate)
        sw = Replicate(SShaderSwizzle{sw}.Get(unsigned(swizzle) & 3u));
    if (flags & kShdrSourceComposeSwizzle)
        sw = Compose(sw, uint8_t(swizzle));
    const uint8_t destinationSwizzle = glrDestinationSwizzle(instruction, variant);
    if ((flags & kShdrSourceDestinationSwizzle) && destinationSwizzle != 0xE4)
        sw = Compose(sw, destinationSwizzle);

    s->form = kShdrFormPlain;
    switch ((lo >> 6) & 7u)
    {
    case kPPStreamRegisterInput:
    {
        if (n < 0 || n >= int64_t(header.InputCount) || f.inputRegisters == nullptr)
            return false;
        const int32_t r = f.inputRegisters[n];
        // The primitive ID has its own register file, so it gets no register number and, in a
        // geometry program, no vertex selection either.
        if (uint32_t(r) == kInputPrimitiveId)
            s->token.SetFile(SHADER_FILE_PRIMITIVE_ID);
        else
        {
            s->token.SetFile(SHADER_FILE_INPUT);
            s->token.SetRegister(unsigned(r));
        }
        // Geometry inputs exist once per vertex, so the token must also say which vertex to read:
        // either a fixed number or the first component of a temporary that holds the vertex index.
        if (ProgramStage(variant) == kGLRStageGeometry && uint32_t(r) != kInputPrimitiveId)
        {
            if (f.geometryUseFixedVertex)
            {
                s->token.SetAccessOffset(true);
                s->accessOffset = f.geometryFixedVertex;
            }
            else
            {
                s->token.SetAccessRegister(true);
                s->accessRegister = g_cInitShaderSourceRegisterToken;
                s->accessRegister.SetFile(SHADER_FILE_TEMPORARY);
                s->accessRegister.SetRegister(unsigned(f.geometryVertexTemporary));
                s->accessRegister.SetSwizzle(SShaderSwizzle{Replicate(0)});
            }
        }
        break;
    }
    case kPPStreamRegisterTemporary:
    {
        if (n < 0 || n >= int64_t(header.TemporaryCount))
            return false;
        const GLRTemporaryInfo* info = TemporaryInfo(variant, uint32_t(n));
        s->token.SetFile(SHADER_FILE_TEMPORARY);
        // An array member is addressed as the array's first register plus its position, so member
        // 2 of an array starting at 6 becomes register 6 with offset 2. A later relative access
        // then adds to that offset.
        if (info && info->kind == 1)
        {
            s->token.SetRegister(info->arrayFirst);
            s->form = kShdrFormIndirectOffset;
            s->indirectOffset = int32_t(info->arrayPosition);
        }
        else
            s->token.SetRegister(unsigned(n));
        break;
    }
    case kPPStreamRegisterParameter:
    {
        if (n < 0 || n >= int64_t(variant->constantEntries) || variant->constants == nullptr)
            return false;
        const GLRConstantEntry& entry = variant->constants[n];
        // This returns early because the swizzle and the sign modifiers are already folded into
        // the values. Running the common tail as well would apply them twice.
        if (entry.kind == 2)
            return FoldLiteral(s, variant, entry, lo, sw, flags);
        if (entry.kind == 0)
        {
            s->token.SetFile(SHADER_FILE_CONSTANT_REGISTER);
            s->token.SetRegister(entry.index);
        }
        else if (entry.kind == 1)
        {
            s->token.SetFile(SHADER_FILE_CONSTANT_BUFFER);
            s->token.SetRegister(ProgramStage(variant));
            s->form = kShdrFormIndirectOffset;
            // The stage number selects the constant buffer. The offset is the buffer base plus the
            // entry's index, plus the word's own offset only when it is relative: 16 + 4 - 2 gives
            // 18.
            s->indirectOffset = int32_t(entry.bufferBase) + int32_t(entry.index) + (relative ? relativeOffset : 0);
        }
        else
            return false;
        break;
    }
    case kPPStreamRegisterOutput:
        if (n < 0 || n >= int64_t(header.OutputCount) || f.outputRegisters == nullptr)
            return false;
        s->token.SetFile(SHADER_FILE_OUTPUT);
        s->token.SetRegister(unsigned(f.outputRegisters[n]));
        break;
    case kPPStreamRegisterAddress:
        if (n < 0 || n >= int64_t(header.AddressCount))
            return false;
        s->token.SetFile(SHADER_FILE_TEMPORARY);
        s->token.SetRegister(unsigned(f.addressRegisterBase + n));
        sw = 0xE4;
        break;
    default:
        return false;
    }

    if (relative)
    {
        // The constant-buffer offset above already holds the word's relative offset.
        const bool parameter = ((lo >> 6) & 7u) == kPPStreamRegisterParameter;
        // Bit 1 of the word picks the address register and bits 2 and 3 its component.
        MakeRelative(s->form, s->indirectOffset, s->indirectRegister, variant, (lo >> 1) & 1u, (lo >> 2) & 3u,
                     parameter ? 0 : relativeOffset);
    }
    s->token.SetSwizzle(SShaderSwizzle{sw});
    const bool negate = (((lo >> 4) & 1u) != 0) != ((flags & kShdrSourceInvertNegate) != 0);
    const bool absolute = ((lo >> 5) & 1u) || (flags & kShdrSourceAbsolute);
    // Negation acts after the absolute value, so a forced absolute value has to drop it; otherwise
    // the operand would read as -|x|. The word's own absolute bit leaves the negation in place.
    // FoldLiteral follows the same rule for literals.
    s->token.SetNegate(negate && !(flags & kShdrSourceAbsolute));
    s->token.SetAbsolute(absolute);
    return true;
}

void initSourceRegisterUsingDestination(shdrSourceRegister* s, const _PPStreamToken* instruction, ShaderInfoRec*)
{
    ResetSource(s);
    const uint32_t lo = instruction[1].Lo();
    if (((lo >> 12) & 7u) == kPPStreamRegisterTemporary)
    {
        s->token.SetFile(SHADER_FILE_TEMPORARY);
        s->token.SetRegister(instruction[1].Hi() >> 16);
    }
}

// `swizzle` counts only with the compose flag, and then it replaces the default instead of being
// combined with another. Both sign flags are passed on independently, so together they give -|x|,
// unlike in initSourceRegister.
void initSourceRegisterUsingTemporary(shdrSourceRegister* s, int temporary, int swizzle, int flags)
{
    ResetSource(s);
    s->token.SetFile(SHADER_FILE_TEMPORARY);
    s->token.SetRegister(unsigned(temporary));
    if (flags & kShdrSourceComposeSwizzle)
        s->token.SetSwizzle(SShaderSwizzle{uint8_t(swizzle)});
    s->token.SetAbsolute(flags & kShdrSourceAbsolute);
    s->token.SetNegate((flags & kShdrSourceInvertNegate) != 0);
}

void initSourceRegisterUsingPredicate(shdrSourceRegister* s)
{
    ResetSource(s);
    s->token.SetFile(SHADER_FILE_PREDICATE);
}

// The integer array holds the bits of the floats, not converted numbers, because setupSource emits
// from that array for both immediate forms.
void initSourceRegisterFloat4(shdrSourceRegister* s, float x, float y, float z, float w)
{
    ResetSource(s);
    s->form = kShdrFormFloatImmediate;
    s->token.SetFile(SHADER_FILE_IMMEDIATE);
    s->token.SetRegister(4);
    const float v[4] = {x, y, z, w};
    for (unsigned c = 0; c < 4; ++c)
    {
        s->floatValues[c] = v[c];
        std::memcpy(&s->intValues[c], &v[c], 4);
    }
}

void initSourceRegisterFloat(shdrSourceRegister* s, float value)
{
    initSourceRegisterFloat4(s, value, value, value, value);
    // Lowering the component count to 1 makes setupSource emit only the first value; the other
    // three copies stay unused there.
    s->token.SetRegister(1);
}

void initSourceRegisterUnsigned(shdrSourceRegister* s, uint32_t value)
{
    ResetSource(s);
    s->form = kShdrFormUnsignedImmediate;
    s->token.SetFile(SHADER_FILE_IMMEDIATE);
    s->token.SetRegister(1);
    for (unsigned c = 0; c < 4; ++c)
    {
        s->intValues[c] = value;
        // This copies bits and does not convert, so the float view of 1 is a tiny denormal and not
        // 1.0.
        std::memcpy(&s->floatValues[c], &value, 4);
    }
}

// Destinations ------------------------------------------------------------------------------------

uint32_t glrStreamWriteMask(const _PPStreamToken* instruction)
{
    const uint32_t lo = instruction[1].Lo();
    // The stream stores the mask in reverse, with x at bit 18 and w at bit 15, while the result
    // has x at bit 0. Bits 18 and 15 set give 0b1001, that is x and w.
    return ((lo >> 18) & 1u) | (((lo >> 17) & 1u) << 1) | (((lo >> 16) & 1u) << 2) | (((lo >> 15) & 1u) << 3);
}

// Returns false for an index out of range or an unsupported register file, and the description is
// then incomplete. `component` matters only together with the one-component flag. Besides filling
// the description, a call can mark its target as written in the variant.
bool initDestinationRegister(shdrDestinationRegister* d, const _PPStreamToken* instruction, ShaderInfoRec* variant,
                             int component, int flags)
{
    std::memset(d, 0, sizeof(*d));
    d->token = g_cInitShaderDestinationRegisterToken;
    d->indirectRegister = g_cInitShaderSourceRegisterToken;
    const GLRProgramTranslation& f = Fields(variant);
    const PPStreamHeader& header = variant->program->streamReader.GetHeader();
    const uint32_t lo = instruction[1].Lo(), hi = instruction[1].Hi();
    const uint32_t index = hi >> 16;
    const uint32_t stage = ProgramStage(variant);
    const bool tracksWrites = (f.optionFlags & ((1u << 8) | (1u << 9) | (1u << 11))) != 0;
    bool saturate = (flags & kShdrDestinationSaturate) || ((instruction[0].Hi() >> 11) & 1u);

    d->form = kShdrFormPlain;
    // Temporary is the default file because address registers and redirected outputs live there
    // too. Only an output written directly switches to the output file.
    d->token.SetFile(SHADER_FILE_TEMPORARY);
    switch ((lo >> 12) & 7u)
    {
    case kPPStreamRegisterAddress:
        if (index >= header.AddressCount)
            return false;
        d->token.SetRegister(unsigned(f.addressRegisterBase) + index);
        break;
    case kPPStreamRegisterTemporary:
    {
        if (index >= header.TemporaryCount)
            return false;
        const GLRTemporaryInfo* info = TemporaryInfo(variant, index);
        if (info && info->kind == 1)
        {
            d->token.SetRegister(info->arrayFirst);
            d->form = kShdrFormIndirectOffset;
            d->indirectOffset = int32_t(info->arrayPosition);
        }
        else
            d->token.SetRegister(index);
        // The mark is made for the array's bit, through the same mapping that glrTemporaryWritten
        // uses.
        if (tracksWrites)
            SetBit(variant->writtenTemporaries, variant->writtenTemporaryWords, WrittenTemporaryBit(variant, index));
        break;
    }
    case kPPStreamRegisterOutput:
    {
        if (index >= header.OutputCount || f.outputRegisters == nullptr)
            return false;
        const int32_t mapped = f.outputRegisters[index];
        const bool broadcast = stage == kGLRStageFragment && !(f.optionFlags & (1u << 12)) &&
                               header.OutputCount == 1 && ((variant->key.words[0] >> 28) & 0x7Fu) != 0;
        // The order of these tests matters. A dropped output has no real register and must be
        // caught first; the clip tests then compare the stream index, while the last two compare
        // the mapped register. An output redirected to a temporary is not recorded as written.
        if (uint32_t(mapped) == kGLRDroppedOutput)
            d->token.SetRegister(unsigned(f.droppedOutputTemporary));
        else if (f.clipVertexOutput >= 0 && index == uint32_t(f.clipVertexOutput))
            d->token.SetRegister(unsigned(f.clipTemporary));
        else if (f.clipDistanceOutput >= 0 && index == uint32_t(f.clipDistanceOutput))
            d->token.SetRegister(unsigned(f.clipTemporary) + 1);
        else if (mapped == 1 && f.pointSizeReplacement >= 0)
            d->token.SetRegister(unsigned(f.pointSizeReplacement));
        else if (mapped == 0 && f.color0Replacement >= 0)
            d->token.SetRegister(unsigned(f.color0Replacement));
        else
        {
            if (broadcast)
                d->token.SetRegister(unsigned(f.broadcastColorTemporary));
            else
            {
                d->token.SetFile(SHADER_FILE_OUTPUT);
                d->token.SetRegister(unsigned(mapped));
                if (tracksWrites)
                    SetBit(variant->writtenOutputs, variant->writtenOutputWords, index);
            }
            // Color clamping is done by saturating the write itself. It applies outside the
            // fragment stage and only when none of the redirections above took the output.
            if (stage != kGLRStageFragment && ((f.clampFrontColor && (mapped == 2 || mapped == 3)) ||
                                               (f.clampSecondaryColor && (mapped == 4 || mapped == 5))))
                saturate = true;
        }
        break;
    }
    default:
        return false;
    }
    d->token.SetSaturate(saturate);

    // The relative fields sit in the high half here: the flag in bit 0, the address register in
    // bit 1, the component in bits 2 and 3 and a signed offset in bits 4 to 11. For an array
    // temporary that offset adds to the member's position.
    if (hi & 1u)
    {
        MakeRelative(d->form, d->indirectOffset, d->indirectRegister, variant, (hi >> 1) & 1u, (hi >> 2) & 3u,
                     int8_t(uint8_t(hi >> 4)));
    }

    const uint32_t streamMask = glrStreamWriteMask(instruction);
    uint32_t mask = streamMask;
    // Keeps only the first enabled channel at or after `component`. For mask 0b1010, component 0
    // gives 0b0010 and component 2 gives 0b1000. If no enabled channel remains, the mask is empty.
    if (flags & kShdrDestinationOneComponent)
    {
        mask = 0;
        for (int c = component; c < 4; ++c)
            if (c >= 0 && ((streamMask >> c) & 1u))
            {
                mask = 1u << c;
                break;
            }
    }
    // This restriction comes after the one-component choice, so asking for another channel of this
    // output leaves an empty mask.
    if (stage == kGLRStageFragment && d->token.GetFile() == SHADER_FILE_OUTPUT && d->token.GetRegister() == 8)
        mask &= 1u;
    d->token.SetWriteMask(mask);
    return true;
}

// The write mask stays at the default of the initial token; a caller that needs fewer channels has
// to set it afterwards.
void initDestinationRegisterUsingTemporary(shdrDestinationRegister* d, int temporary, bool saturate)
{
    std::memset(d, 0, sizeof(*d));
    d->token = g_cInitShaderDestinationRegisterToken;
    d->indirectRegister = g_cInitShaderSourceRegisterToken;
    d->token.SetFile(SHADER_FILE_TEMPORARY);
    d->token.SetRegister(unsigned(temporary));
    d->token.SetSaturate(saturate);
}

// Instruction assembly ----------------------------------------------------------------------------

void setupDestination(CShaderInstruction& ins, const shdrDestinationRegister* d, unsigned slot)
{
    // A null description is allowed and leaves the instruction without a destination.
    if (d == nullptr)
        return;
    // The indirect flags are derived from the form on a copy, so the caller's description stays
    // unchanged and can be used for further instructions.
    SShaderDestinationRegisterToken t = d->token;
    t.SetIndirectRegister(d->form == kShdrFormIndirectRegister || d->form == kShdrFormIndirectRegisterAndOffset);
    t.SetIndirectOffset(d->form == kShdrFormIndirectRegisterAndOffset || d->form == kShdrFormIndirectOffset);
    ins.SetDestinationRegister(slot, t);
    if (t.HasIndirectRegister())
        ins.SetDestinationIndirectRegister(slot, d->indirectRegister);
    if (t.HasIndirectOffset())
        ins.SetDestinationIndirectOffset(slot, d->indirectOffset);
}

// Unlike the destination, the source must not be null. The form decides which extra values
// accompany the token, and the matching token flags are set on a local copy.
void setupSource(CShaderInstruction& ins, const shdrSourceRegister* s, unsigned short slot)
{
    SShaderSourceRegisterToken t = s->token;
    switch (s->form)
    {
    case kShdrFormIndirectRegister:
        t.SetIndirectRegister(true);
        ins.SetSourceIndirectRegister(slot, s->indirectRegister);
        break;
    case kShdrFormIndirectRegisterAndOffset:
        t.SetIndirectRegister(true);
        t.SetIndirectOffset(true);
        ins.SetSourceIndirectRegister(slot, s->indirectRegister);
        ins.SetSourceIndirectOffset(slot, s->indirectOffset);
        break;
    case kShdrFormIndirectOffset:
        t.SetIndirectOffset(true);
        ins.SetSourceIndirectOffset(slot, s->indirectOffset);
        break;
    case kShdrFormFloatImmediate:
    case kShdrFormUnsignedImmediate:
        // The register field holds the component count here: 4 emits four values, anything else
        // just one. Reading the integer array is right for floats too, since both arrays hold the
        // same bits.
        for (unsigned c = 0; c < (t.GetRegister() == 4 ? 4u : 1u); ++c)
            ins.SetSourceImmediateValue(slot, SHADER_CHANNEL(c), &s->intValues[c]);
        break;
    default:
        break;
    }
    ins.SetSourceRegister(slot, t);
    // A source has at most one kind of vertex selection, and the fixed offset takes precedence
    // over the register. initSourceRegister sets one of them for geometry inputs.
    if (t.HasAccessOffset())
        ins.SetSourceAccessOffset(slot, s->accessOffset);
    else if (t.HasAccessRegister())
        ins.SetSourceAccessRegister(slot, s->accessRegister);
}

namespace
{
// Init has to come first, since the header and operands are written into the instruction it
// prepares. The destination always takes slot 0.
void Begin(CShaderInstruction& ins, const SShaderOpcodeToken& op, const shdrDestinationRegister* d)
{
    ins.Init();
    ins.SetHeader(op);
    setupDestination(ins, d, 0);
}
} // namespace

void initInstruction1(CShaderInstruction& ins, const SShaderOpcodeToken& op, const shdrDestinationRegister* d,
                      const shdrSourceRegister* s0)
{
    Begin(ins, op, d);
    setupSource(ins, s0, 0);
}

// Each longer form builds on the shorter one, so the instruction is initialized exactly once and
// the sources fill their slots in argument order.
void initInstruction2(CShaderInstruction& ins, const SShaderOpcodeToken& op, const shdrDestinationRegister* d,
                      const shdrSourceRegister* s0, const shdrSourceRegister* s1)
{
    initInstruction1(ins, op, d, s0);
    setupSource(ins, s1, 1);
}

void initInstruction3(CShaderInstruction& ins, const SShaderOpcodeToken& op, const shdrDestinationRegister* d,
                      const shdrSourceRegister* s0, const shdrSourceRegister* s1, const shdrSourceRegister* s2)
{
    initInstruction2(ins, op, d, s0, s1);
    setupSource(ins, s2, 2);
}

void initInstruction4(CShaderInstruction& ins, const SShaderOpcodeToken& op, const shdrDestinationRegister* d,
                      const shdrSourceRegister* s0, const shdrSourceRegister* s1, const shdrSourceRegister* s2,
                      const shdrSourceRegister* s3)
{
    initInstruction3(ins, op, d, s0, s1, s2);
    setupSource(ins, s3, 3);
}
