// PPStreamToGHAL, the translation driver: creates the stage shader of a GL program for one variant,
// reads the options, matrix rows and samplers, builds the variant's constant table, declares the
// registers, then drives processOperations over the program between the code the GL state adds.
// Called by the variant cache on a miss; the caller compiles the shader it returns.
#include <string.h>

#include <vector>

#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/context/Integer.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "kstd/GfxMem.h"

using namespace GHAL3D;

namespace
{

// Parameter kinds as the stream encodes them. FillParameterEntries has cases for some of them;
// matrix rows and state parameters reach glrPPParameterOffset through its default case.
constexpr uint32_t kParameterLocal = 1;
constexpr uint32_t kParameterUniform = 2;
constexpr uint32_t kParameterMatrixRow = 17;
constexpr uint32_t kParameterVertexCount = 20;
constexpr uint32_t kParameterState = 21;

// Texture targets the sampler scan looks at.
enum : uint32_t
{
    kTargetRect = 2,
    kTargetShadowRect = 5,
    kTargetShadow2D = 6,
    kTargetShadow1D = 7,
    kTargetShadowCube = 8,
    kTargetShadowArray1D = 11,
    kTargetShadowArray2D = 12,
    kTargetBuffer = 13,
};

// A count of 0 gives null, the same result as a failed allocation. Callers that treat null as out
// of memory must therefore rule out 0 first, or ask for at least one element as DeclareTemporaries
// does with its + 1.
template <typename T> T* AllocZeroed(uint32_t count)
{
    if (count == 0)
        return nullptr;
    void* p = gfxAllocMem(uint64_t(count) * sizeof(T), __FILE__, __LINE__);
    if (p)
        memset(p, 0, size_t(count) * sizeof(T));
    return static_cast<T*>(p);
}

// Unit lists gathered by ScanSamplers. The arrays start uninitialised, so just the first count
// bytes of each are meaningful.
struct Scan
{
    uint8_t shadowUnits[64];
    uint8_t bufferSizeUnits[64];
    uint8_t integerUnits[64];
    uint32_t shadowCount = 0, bufferSizeCount = 0, integerCount = 0;
};

// Frees the working arrays that are needed while a program is being translated. They hang partly
// off the program record and partly off the variant; each pointer is reset so that a later call
// does not free the same block again.
void FreeTranslationState(ShaderInfoRec* variant)
{
    GLRProgramTranslation& f = variant->program->translation;
    gfxFreeMem(f.inputRegisters, __FILE__, __LINE__);
    gfxFreeMem(f.outputRegisters, __FILE__, __LINE__);
    gfxFreeMem(f.outputFlags, __FILE__, __LINE__);
    gfxFreeMem(f.temporaryInfo, __FILE__, __LINE__);
    f.inputRegisters = f.outputRegisters = nullptr;
    f.outputFlags = nullptr;
    f.temporaryInfo = nullptr;
    gfxFreeMem(variant->writtenTemporaries, __FILE__, __LINE__);
    gfxFreeMem(variant->writtenOutputs, __FILE__, __LINE__);
    variant->writtenTemporaries = variant->writtenOutputs = nullptr;
    variant->writtenTemporaryWords = variant->writtenOutputWords = 0;
}

// Frees the tables that outlive a successful translation: constants, unit lists and input
// declarations. The counts are cleared along with the pointers so that no loop over entries runs
// on a freed table.
void FreeVariantTables(ShaderInfoRec* variant)
{
    gfxFreeMem(variant->constants, __FILE__, __LINE__);
    gfxFreeMem(variant->shadowUnits, __FILE__, __LINE__);
    gfxFreeMem(variant->integerTextureUnits, __FILE__, __LINE__);
    gfxFreeMem(variant->bufferSizeUnits, __FILE__, __LINE__);
    gfxFreeMem(const_cast<uint32_t*>(variant->inputDeclarations), __FILE__, __LINE__);
    variant->constants = nullptr;
    variant->shadowUnits = variant->integerTextureUnits = variant->bufferSizeUnits = nullptr;
    variant->constantEntries = variant->constantRegisters = variant->bufferElements = 0;
    variant->inputDeclarations = nullptr;
    variant->inputDeclarationCount = 0;
}

// Common exit for a failed translation: the variant's tables and the shader object are both
// released, and the null can be returned directly. Any error state must be read before this call.
CShader* Fail(CShader* shader, ShaderInfoRec* variant)
{
    glrReleaseTranslation(variant);
    ShaderObjectDelete(shader);
    return nullptr;
}

} // namespace

// Any stage other than fragment and geometry makes a vertex shader, so callers check the stage's
// range first. Each branch creates through a pointer of its own class and then widens it to the
// common base.
CShader* glrCreateStageShader(uint32_t stage, bool version2)
{
    const SHADER_VERSION_TYPE version = version2 ? SHADER_VERSION_2 : SHADER_VERSION_1;
    RETVAL r = RETVAL_FAILURE;
    CShader* shader = nullptr;
    if (stage == kGLRStageFragment)
    {
        CPixelShader* s = nullptr;
        r = CPixelShader::Create(version, s);
        shader = s;
    }
    else if (stage == kGLRStageGeometry)
    {
        CGeometryShader* s = nullptr;
        r = CGeometryShader::Create(version, s);
        shader = s;
    }
    else
    {
        CVertexShader* s = nullptr;
        r = CVertexShader::Create(version, s);
        shader = s;
    }
    // A failed create may have left an object behind, so the pointer is passed to the delete
    // before null is returned.
    if (!Succeeded(r))
    {
        ShaderObjectDelete(shader);
        return nullptr;
    }
    return shader;
}

namespace
{

// Whether matrix `which` is read whole (rows 0-3 at consecutive positions).
void FindMatrixRows(const PPStreamReader& reader, uint32_t which, uint8_t& full, int32_t& firstRow)
{
    const PPStreamHeader& h = reader.GetHeader();
    int32_t first = -1;
    uint32_t rows = 0;
    for (uint32_t i = 0; i < h.ParameterCount; ++i)
    {
        PPStreamParameter p;
        reader.GetParameter(i, p);
        // Only unmodified rows count: bits 8-9 select transpose and inverse and must be 0, and
        // bits 12-14 must name the wanted matrix.
        if (p.Kind != kParameterMatrixRow || ((p.Data >> 8) & 3u) != 0 || ((p.Data >> 12) & 7u) != which)
            continue;
        const uint32_t row = (p.Data >> 10) & 3u;
        // Row 0 fixes where the other rows must stand. With row 0 at parameter 6, rows 1, 2 and 3
        // count just at 7, 8 and 9; the mask then reaches 0xF and firstRow is 6. A row elsewhere
        // leaves its bit clear.
        if (row == 0)
        {
            first = int32_t(i);
            rows = 1;
        }
        else if (first >= 0 && i == uint32_t(first) + row)
            rows |= 1u << row;
    }
    full = (first >= 0 && rows == 0xF) ? 1 : 0;
    firstRow = full ? first : -1;
}

// Appends without looking for duplicates, so a unit listed by two instructions appears twice while
// its mask bit is set once. Table sizes are worked out from the list lengths, not from the masks.
// The caller keeps count below 64.
void ListUnit(uint8_t* list, uint32_t& count, uint64_t& mask, uint32_t unit)
{
    list[count++] = uint8_t(unit);
    mask |= uint64_t(1) << unit;
}

// Sampler scan. False for a sampler unit past the per-unit tables.
bool ScanSamplers(GLRDriver& d, Scan& scan)
{
    ShaderInfoRec* v = d.variant;
    _GLRKorvaCompiler* c = d.compiler;
    PPStreamCursor cursor;
    PPStreamInstruction ins;
    while (d.reader->NextInstruction(cursor, ins))
    {
        if (ins.Opcode == 78) // FTR
            d.program->translation.fixedFunctionPosition = 1;
        // These opcodes are treated as texture instructions in version 2 variants alone; in other
        // variants the scan passes over them.
        const bool v2Only = ins.Opcode == PPSTREAM_TXD || ins.Opcode == PPSTREAM_TXPD ||
                            ins.Opcode == PPSTREAM_TEXEL_FETCH || ins.Opcode == PPSTREAM_TEXTURE_SIZE;
        const bool texture = (ins.Opcode >= PPSTREAM_TEX && ins.Opcode <= PPSTREAM_TXPL) || (v2Only && v->version2);
        if (!texture || ins.SourceCount == 0)
            continue;
        // The texture operand is the last source. When the sampler comes from a parameter, that
        // parameter is the source just before it, which is why two sources are required below.
        const PPStreamSource& t = ins.Sources[ins.SourceCount - 1];
        if (t.Role != kPPStreamSourceTexture)
            continue;
        uint32_t unit = t.TextureUnit;
        if (ins.SamplerParameter)
        {
            // The unit is the first word of a local parameter's value; a sampler in a temporary
            // is not known here.
            const GLDPipelineProgramObjectRec* object = d.program->object;
            if (ins.SourceCount < 2 || ins.Sources[ins.SourceCount - 2].Kind != kPPStreamRegisterParameter ||
                !object || !object->locals)
                continue;
            PPStreamParameter p;
            if (!d.reader->GetParameter(ins.Sources[ins.SourceCount - 2].Index, p) || p.Kind != kParameterLocal)
                continue;
            memcpy(&unit, object->locals + 4 * (p.Data & 0x3FFFu), sizeof(unit));
        }
        // The unit may come from program data, so it is checked before it indexes the remap table
        // or the per-unit arrays, and the remapped unit is checked again.
        if (unit >= kGLRProgramUnits)
            return false;
        // The remapped number is used just to look into the variant key. The lists and masks keep
        // the program's own unit number, which is also what indexes the per-unit constants.
        const uint32_t keyUnit = v->samplerRemapFlag ? v->samplerRemap[unit] : unit;
        if (keyUnit >= kGLRProgramUnits)
            return false;
        // The second key word holds three bits per unit: unit 5 is read from bits 15-17, and a
        // nonzero field marks an integer texture. Units past the key's range count as not integer.
        const bool integer = keyUnit < kGLRKeyTextureUnits && ((v->key.words[1] >> (3 * keyUnit)) & 7u) != 0;
        if (integer && scan.integerCount < 64)
            scan.integerUnits[scan.integerCount++] = uint8_t(unit);
        const uint64_t bit = uint64_t(1) << unit;
        switch (t.TextureTarget)
        {
        // A shadow rectangle needs both the depth-mode constants and the rectangle scale, hence
        // the fall through.
        case kTargetShadowRect:
            ListUnit(scan.shadowUnits, scan.shadowCount, v->shadowUnitMask, unit);
            [[fallthrough]];
        case kTargetRect:
            // The count rises once per distinct unit, however many instructions use it.
            // BuildConstantTable sizes the table from the count while AppendGenerated walks the
            // mask, so the two must agree.
            if (!(c->rectangleUnitMask & bit))
            {
                c->rectangleUnitMask |= bit;
                ++c->rectangleUnitCount;
            }
            break;
        // Cube shadow targets are listed for version 2 variants only; otherwise the unit gets no
        // depth-mode constants.
        case kTargetShadowCube:
            if (!v->version2)
                break;
            [[fallthrough]];
        case kTargetShadow2D:
        case kTargetShadow1D:
        case kTargetShadowArray1D:
        case kTargetShadowArray2D:
            ListUnit(scan.shadowUnits, scan.shadowCount, v->shadowUnitMask, unit);
            break;
        case kTargetBuffer:
            // The size bounds TEXTURE_SIZE and the integer-texture fetch.
            if (ins.Opcode == PPSTREAM_TEXTURE_SIZE || (ins.Opcode == PPSTREAM_TEXEL_FETCH && integer))
                ListUnit(scan.bufferSizeUnits, scan.bufferSizeCount, v->bufferSizeUnitMask, unit);
            break;
        default:
            break;
        }
        // One instruction adds at most one entry to each list, so stopping as soon as a list
        // reaches 64 keeps the next append inside the array.
        if (scan.shadowCount >= 64 || scan.bufferSizeCount >= 64)
            return false;
    }
    return true;
}

// Builds an entry for a constant the program did not declare. The offset is in bytes and the
// stride in 32-bit words. Source 0 is the GL state record and source 1 the context's constant
// vectors; kind stays 0, so AssignRegisters gives the entry a constant register while any are
// left.
GLRConstantEntry Generated(uint8_t source, uint8_t stride, uint32_t offset, uint8_t valueType = 0)
{
    GLRConstantEntry e = {};
    e.source = source;
    e.stride = stride;
    e.offset = offset;
    e.valueType = valueType;
    return e;
}

// The entries' kinds and sources, then the generated entries. False on a uniform-buffer
// table overflow.
bool FillParameterEntries(GLRDriver& d, GLRConstantEntry* table)
{
    const PPStreamReader& reader = *d.reader;
    const PPStreamHeader& h = reader.GetHeader();
    GLRProgramTranslation& f = d.program->translation;
    for (uint32_t i = 0; i < h.ParameterCount; ++i)
    {
        PPStreamParameter p;
        reader.GetParameter(i, p);
        GLRConstantEntry& e = table[i];
        e = {};
        e.valueType = uint8_t(p.ValueType);
        switch (p.Kind)
        {
        case kParameterLocal:
            e.stride = 1;
            e.source = 2;
            // A local parameter is four 32-bit words, so number 5 begins at byte 80.
            e.offset = 16 * (p.Data & 0x3FFFu);
            break;
        case kParameterUniform:
        {
            const uint8_t buffer = uint8_t(p.Data & 0xFFu);
            // Uniform buffer b is declared at slot b + 3, so buffer 2 takes slot 5. The variant's
            // own constant buffer is declared under the stage number in PPStreamToGHAL.
            d.shader->DeclareConstantBuffer(unsigned(buffer) + 3);
            bool known = false;
            // Several parameters can name one buffer, but it gets a single record. A new buffer
            // that finds the table full fails the translation.
            for (uint32_t b = 0; b < f.uniformBufferCount; ++b)
                known = known || f.uniformBuffers[b][0] == buffer;
            if (!known)
            {
                if (f.uniformBufferCount >= kGLRUniformBufferRecords)
                    return false;
                memset(f.uniformBuffers[f.uniformBufferCount], 0, kGLRUniformBufferRecordBytes);
                f.uniformBuffers[f.uniformBufferCount++][0] = buffer;
            }
            break;
        }
        case kPPStreamParameterLiteral:
            e.stride = 1;
            e.source = 3;
            // A literal takes two 8-byte stream tokens. With the literals starting at token 10,
            // literal 3 is at token 16, which is byte 128 of the stream.
            e.offset = 8 * (h.LiteralOffset + 2 * p.Data);
            break;
        case kParameterVertexCount:
            e.source = 4;
            break;
        default:
        {
            uint32_t offset = 0, stride = 4;
            // The parameter is packed back into one token, its data in the high half. The stride
            // comes back multiplied by four and is divided again below. A kind the function does
            // not place leaves the zero offset set above.
            glrPPParameterOffset(_PPStreamToken{(uint64_t(p.Data) << 32) | p.Lo}, &offset, &stride,
                                 d.stage == kGLRStageVertex);
            e.source = 0;
            e.offset = offset;
            e.stride = uint8_t(stride / 4);
            if (p.Kind != 0)
                d.variant->readsTransformState = 1;
            break;
        }
        }
        e.kind = p.Kind == kPPStreamParameterLiteral ? 2 : 0;
    }
    // This pass must follow the first one, because it overrides the kind set there. Members of an
    // indexed array need consecutive places in the constant buffer: an array over parameters 4 to
    // 6 gets indices 0, 1 and 2, and index 0 is what starts a new base in AssignRegisters.
    for (uint32_t a = 0; a < h.ParameterArrayCount; ++a)
    {
        PPStreamArray arr;
        reader.GetParameterArray(a, arr);
        for (uint32_t i = arr.First; i <= arr.Last && i < h.ParameterCount; ++i)
        {
            table[i].kind = 1;
            table[i].index = i - arr.First;
        }
    }
    return true;
}

// Adds the entries the GL state calls for after the program's own parameters. Each block stores
// the current n where the code emitter will look for it, then appends. The conditions must match
// those that BuildConstantTable uses for the size, as there is no bounds check on the table here.
void AppendGenerated(GLRDriver& d, GLRConstantEntry* table, uint32_t& n, const Scan& scan)
{
    ShaderInfoRec* v = d.variant;
    GLRProgramTranslation& f = d.program->translation;
    _GLRKorvaCompiler* c = d.compiler;
    const bool vertexLike = d.stage != kGLRStageFragment;
    // The rows are generated when the program does not already read the whole matrix itself; in
    // that case mvpFirstRow points at the program's own parameters. Starts 4 bytes apart with a
    // stride of 4 words pick the rows out of a matrix stored by columns.
    if (f.fixedFunctionPosition && !f.readsFullMVP)
    {
        f.mvpFirstRow = int32_t(n);
        for (uint32_t r = 0; r < 4; ++r)
            table[n++] = Generated(0, 4, kGLRStateModelViewProjection + 4 * r);
    }
    // Needed when user clip planes are enabled for a position-invariant vertex program: the planes
    // are eye-space ones, and such a program need not have read the model-view matrix.
    if (d.stage == kGLRStageVertex && glrClipPlaneBits(v) && (f.optionFlags & kGLROptionPositionInvariant) &&
        !f.readsFullModelView)
    {
        f.modelViewFirstRow = int32_t(n);
        for (uint32_t r = 0; r < 4; ++r)
            table[n++] = Generated(0, 4, kGLRStateModelView + 4 * r);
    }
    for (uint32_t u = 0; u < kGLRProgramUnits; ++u)
        if ((c->rectangleUnitMask >> u) & 1u)
        {
            f.rectangleConstant[u] = int32_t(n);
            table[n++] = Generated(1, 1, uint32_t(offsetof(GLRContextConstantVectors, rectangleScale) + 16 * u));
        }
    // Counts enabled planes only, so the distances are packed four to an output. With planes 0, 2
    // and 5 enabled, plane 5 is the third and gets component mask 4 of output 15; a fifth enabled
    // plane would get mask 1 of output 16.
    uint32_t plane = 0;
    for (uint32_t i = 0; vertexLike && i < kGLRClipPlanes; ++i)
    {
        if (!((glrClipPlaneBits(v) >> i) & 1u))
            continue;
        GLRClipPlaneRec& rec = c->clipPlanes[i];
        rec.enabled = 1;
        rec.componentMask = uint8_t(1u << (plane & 3));
        rec.distanceOutput = uint16_t(15 + plane / 4);
        rec.constantIndex = int32_t(n);
        c->clipDistanceOutputs[plane / 4] = 15 + plane / 4;
        ++plane;
        table[n++] = Generated(0, 1, kGLRStateEyeClipPlanes + 16 * i);
    }
    for (uint32_t s = 0; s < scan.shadowCount; ++s)
    {
        const uint32_t u = scan.shadowUnits[s];
        // Three consecutive vectors per unit: unit 2 uses vectors 6, 7 and 8 of depthTextureMode,
        // starting 96 bytes into it.
        for (uint32_t k = 0; k < 3; ++k)
        {
            f.depthModeConstant[u][k] = int32_t(n);
            table[n++] = Generated(1, 1, uint32_t(offsetof(GLRContextConstantVectors, depthTextureMode) + 16 * (3 * u + k)));
        }
    }
    for (uint32_t s = 0; s < scan.bufferSizeCount; ++s)
    {
        const uint32_t u = scan.bufferSizeUnits[s];
        f.bufferSizeConstant[u] = int32_t(n);
        table[n++] = Generated(1, 1, uint32_t(offsetof(GLRContextConstantVectors, bufferSize) + 16 * u), 4);
    }
    for (uint32_t s = 0; s < scan.integerCount; ++s)
    {
        const uint32_t u = scan.integerUnits[s];
        // Two vectors per unit: unit 3 uses vectors 6 and 7 of integerTexture. The list was built
        // with the same unit numbers, so the array can be indexed by u directly.
        for (uint32_t k = 0; k < 2; ++k)
        {
            f.integerTextureConstant[u][k] = int32_t(n);
            table[n++] = Generated(1, 1, uint32_t(offsetof(GLRContextConstantVectors, integerTexture) + 16 * (2 * u + k)), 4);
        }
    }
    // Key bit 9 adds two point-smoothing vectors. Vertex and fragment shaders read different
    // vectors and keep the first index in separate fields; the geometry stage gets none.
    if (d.stage != kGLRStageGeometry && glrKeyBit(v, 9))
    {
        const bool vertex = d.stage == kGLRStageVertex;
        (vertex ? c->vertexWindowConstant : c->fragmentWindowConstant) = int32_t(n);
        for (uint32_t k = 0; k < 2; ++k)
            table[n++] = Generated(1, 1,
                                   uint32_t((vertex ? offsetof(GLRContextConstantVectors, vertexPointSmooth)
                                                    : offsetof(GLRContextConstantVectors, fragmentPointSmooth)) +
                                            16 * k));
    }
}

// Register assignment: constant registers, then buffer elements. False past the buffer's size.
bool AssignRegisters(ShaderInfoRec* v)
{
    // Plain entries take registers in table order until they run out, and the rest move to the
    // constant buffer. Literals have kind 2 and receive neither, unless an array turned them into
    // kind 1.
    uint32_t registers = 0, elements = 0;
    uint16_t base = 0;
    for (uint32_t i = 0; i < v->constantEntries; ++i)
    {
        GLRConstantEntry& e = v->constants[i];
        if (e.kind == 0)
        {
            if (registers < kGLRMaxConstantRegisters)
            {
                e.index = registers++;
                continue;
            }
            // A spilled entry becomes a one-element array: index 0 makes the next free element its
            // base.
            e.kind = 1;
            e.index = 0;
        }
        if (e.kind != 1)
            continue;
        // The base is shared by the entries that follow until the next index 0. After one spilled
        // entry at element 0, an array of three gets base 1 with indices 0, 1 and 2, and so
        // occupies elements 1 to 3.
        if (e.index == 0)
            base = uint16_t(elements);
        e.bufferBase = base;
        if (++elements > kGLRMaxBufferElements)
            return false;
    }
    v->constantRegisters = uint16_t(registers);
    v->bufferElements = uint16_t(elements);
    return true;
}

// Sizes, allocates and fills the variant's constant table: the program's parameters first, at
// their own numbers, then the generated entries. Sampler scanning and the matrix-row search must
// be finished, since both decide what is generated.
bool BuildConstantTable(GLRDriver& d, Scan& scan)
{
    ShaderInfoRec* v = d.variant;
    GLRProgramTranslation& f = d.program->translation;
    _GLRKorvaCompiler* c = d.compiler;
    const uint32_t planes = uint32_t(__builtin_popcount(glrClipPlaneBits(v)));
    uint32_t size = d.reader->GetHeader().ParameterCount;
    // From here each addition mirrors one block of AppendGenerated. A new generated constant has
    // to be added in both places under the same condition.
    if (f.fixedFunctionPosition && !f.readsFullMVP)
        size += 4;
    if (d.stage == kGLRStageVertex && planes && (f.optionFlags & kGLROptionPositionInvariant) &&
        !f.readsFullModelView)
        size += 4;
    if (d.stage != kGLRStageFragment)
        size += planes;
    size += c->rectangleUnitCount + 3 * scan.shadowCount + scan.bufferSizeCount + 2 * scan.integerCount;
    if (d.stage != kGLRStageGeometry && glrKeyBit(v, 9))
        size += 2;
    // A program without constants keeps a null table and is not an error; it also keeps a
    // zero-sized request away from AllocZeroed, whose null would look like a failed allocation.
    if (size == 0)
        return true;
    // The entry count is stored in 16 bits.
    if (size > 0xFFFF)
        return false;
    v->constants = AllocZeroed<GLRConstantEntry>(size);
    if (!v->constants)
        return glrTranslationOutOfMemory(d);
    v->constantEntries = uint16_t(size);
    if (!FillParameterEntries(d, v->constants))
        return false;
    uint32_t n = d.reader->GetHeader().ParameterCount;
    AppendGenerated(d, v->constants, n, scan);
    // Generated rows and planes of the GL state record (the fixed-function transform, clip planes).
    for (uint32_t i = d.reader->GetHeader().ParameterCount; i < n; ++i)
        if (v->constants[i].source == 0)
            v->readsTransformState = 1;
    // A mismatch means the sizing and the appending disagree about some constant, and the
    // translation is rejected before registers are assigned.
    return n == size && AssignRegisters(v);
}

// Gives the variant its own copies, because the scan lives on the caller's stack. An empty list
// stays null and counts as success. Lists copied before a failure are left for
// glrReleaseTranslation to free.
bool CopyUnitLists(ShaderInfoRec* v, const Scan& scan)
{
    auto copy = [](uint8_t*& to, const uint8_t* from, uint32_t count) {
        if (count == 0)
            return true;
        to = AllocZeroed<uint8_t>(count);
        if (!to)
            return false;
        memcpy(to, from, count);
        return true;
    };
    return copy(v->shadowUnits, scan.shadowUnits, scan.shadowCount) &&
           copy(v->bufferSizeUnits, scan.bufferSizeUnits, scan.bufferSizeCount) &&
           copy(v->integerTextureUnits, scan.integerUnits, scan.integerCount);
}

// The temporaries past the program's own, then the declaration.
bool DeclareTemporaries(GLRDriver& d)
{
    ShaderInfoRec* v = d.variant;
    GLRProgramTranslation& f = d.program->translation;
    const PPStreamHeader& h = d.reader->GetHeader();
    const uint32_t options = f.optionFlags;
    const uint64_t key = v->key.words[0];
    // Extra temporaries are numbered on from the program's own, so the program's register numbers
    // stay unchanged. Each feature below takes its share by advancing next, and a field left at -1
    // means it was not needed.
    int32_t next = int32_t(h.TemporaryCount);
    if (options & (kGLROptionNVFragment | kGLROptionNVFragment2 | kGLROptionNVVertex2 | kGLROptionNVVertex3))
    {
        // One bit per register, rounded up to whole words plus one spare: 33 temporaries need two
        // words and get three. The spare also keeps the request above zero when the program has
        // none.
        v->writtenTemporaryWords = (h.TemporaryCount + 31) / 32 + 1;
        v->writtenOutputWords = (h.OutputCount + 31) / 32 + 1;
        v->writtenTemporaries = AllocZeroed<uint32_t>(v->writtenTemporaryWords);
        v->writtenOutputs = AllocZeroed<uint32_t>(v->writtenOutputWords);
        if (!v->writtenTemporaries || !v->writtenOutputs)
            return glrTranslationOutOfMemory(d);
    }
    const bool vertexLike = d.stage != kGLRStageFragment;
    // Key bits 44-59 form a 16-bit mask. When any of them is clear, or bit 60 is set, writes to
    // dropped outputs need somewhere to go.
    if (d.stage == kGLRStageVertex && (((key >> 44) & 0xFFFFu) != 0xFFFFu || glrKeyBit(v, 60)))
        f.droppedOutputTemporary = next++;
    if ((vertexLike && (glrClipPlaneBits(v) || f.clipVertexOutput >= 0)) || f.clipDistanceOutput >= 0)
    {
        f.clipTemporary = next;
        next += 2;
    }
    if (d.stage == kGLRStageFragment && glrKeyBit(v, 9))
        f.color0Replacement = next++;
    if (vertexLike && glrKeyBit(v, 9) && glrKeyBit(v, 10))
        f.pointSizeReplacement = next++;
    // Nine draw-buffer bits, taken from key bits 27-35.
    const uint32_t buffers = uint32_t((key >> 27) & 0x1FFu);
    // Without the draw-buffers option, a single output needs the temporary as soon as a buffer
    // other than the first is enabled: mask 3 qualifies, mask 1 does not. With the option, it is
    // needed just when bit 8 alone is set.
    if (d.stage == kGLRStageFragment && ((!(options & kGLROptionDrawBuffers) && h.OutputCount == 1 && (buffers & ~1u)) ||
                                         ((options & kGLROptionDrawBuffers) && buffers == 0x100u)))
        f.broadcastColorTemporary = next++;
    // The frame keeps condition codes for every NV option, NV_vertex_program2 included.
    if (options & (kGLROptionNVFragment | kGLROptionNVFragment2 | kGLROptionNVVertex2 | kGLROptionNVVertex3))
    {
        f.conditionTemporaries = next;
        next += 2;
    }
    if (options & kGLROptionNVVertex3)
    {
        // Four registers for the stack and one for its pointer: starting at 10, the stack is
        // 10-13, the pointer 14, and next becomes 15.
        f.addressStackTemporaries = next;
        f.addressStackPointer = next + 4;
        next += 5;
    }
    f.addressRegisterBase = next;
    next += int32_t(h.AddressCount);
    f.temporaryCount = next;
    // The total must be final before it is declared, so every reservation comes above this line.
    d.shader->DeclareTemporaryRegisters(unsigned(next));
    // The address stack is indexed by its pointer.
    if (f.addressStackTemporaries >= 0)
        d.shader->DeclareIndexedTemporaryArray(unsigned(f.addressStackTemporaries), 4);
    // One element more than the temporaries, so the request cannot be zero and a null can only
    // mean a failed allocation.
    f.temporaryInfo = AllocZeroed<GLRTemporaryInfo>(uint32_t(next) + 1);
    if (!f.temporaryInfo)
        return glrTranslationOutOfMemory(d);
    // Indexed temporary arrays.
    for (uint32_t a = 0; a < h.TemporaryArrayCount; ++a)
    {
        PPStreamArray arr;
        d.reader->GetTemporaryArray(a, arr);
        // The range comes from the stream and is checked before it indexes temporaryInfo. An array
        // must lie within the program's own temporaries, not the ones added above.
        if (arr.First > arr.Last || arr.Last >= h.TemporaryCount)
            return false;
        d.shader->DeclareIndexedTemporaryArray(arr.First, arr.Last - arr.First + 1);
        // Each member records the array's first register and its own position: in an array over 4
        // to 6, register 5 gets first 4 and position 1.
        for (uint32_t t = arr.First; t <= arr.Last; ++t)
            f.temporaryInfo[t] = GLRTemporaryInfo{1, uint16_t(arr.First), t - arr.First};
    }
    return true;
}

// Adds one instruction that carries nothing but an opcode and a label; CALL, RET and LABEL all go
// through here. Label 0 stands for main, and other labels are the branch target numbers of the
// stream.
bool AddLabelled(CShader* shader, unsigned opcode, unsigned label)
{
    CShaderInstruction ins;
    ins.Init();
    SShaderOpcodeToken token = {0};
    token.SetOpcode(opcode);
    ins.SetHeader(token);
    ins.SetLabel(label);
    return Succeeded(shader->AddInstruction(ins));
}

// The function labels and the per-instruction translation.
bool TranslateInstructions(GLRDriver& d)
{
    const PPStreamHeader& h = d.reader->GetHeader();
    const _PPStreamToken* stream = d.program->stream;
    // Targets count instructions from 1: a target of 5 means the instruction at n = 4 and becomes
    // label 5, which leaves 0 free for main. A whole pass marks them first, since a call may refer
    // to code further on.
    std::vector<bool> targets(size_t(h.InstructionCount) + 2, false);
    bool mainFound = false;
    {
        PPStreamCursor cursor;
        PPStreamInstruction ins;
        while (d.reader->NextInstruction(cursor, ins))
        {
            mainFound = mainFound || ins.BeginsMain;
            if ((ins.Opcode == PPSTREAM_CAL || ins.Opcode == PPSTREAM_BRA) && ins.Target < targets.size())
                targets[ins.Target] = true;
        }
    }
    if (h.InstructionCount == 0)
        return true;
    const bool firstBeginsMain = ((stream[h.InstructionOffset].Lo() >> 14) & 1u) != 0;
    if (!firstBeginsMain && !mainFound) // the call to main would have no label
        return false;
    // When subroutines stand before main, the shader starts with a call to label 0 and a return,
    // so execution does not run into the first subroutine.
    if (!firstBeginsMain && (!AddLabelled(d.shader, SHADER_OPCODE_CALL, 0) ||
                             !AddLabelled(d.shader, SHADER_OPCODE_RET, 0)))
        return false;
    uint64_t samplerMask = 0;
    uint32_t at = h.InstructionOffset;
    // Whether the code since the last label is a subroutine's (main's runs on as before).
    bool inSubroutine = false;
    for (uint32_t n = 0; n < h.InstructionCount;)
    {
        const _PPStreamToken* ins = stream + at;
        // Bit 14 of the first word marks the start of main. Instruction 0 is excluded because a
        // main that comes first is entered directly and needs no label.
        const bool beginsMain = n != 0 && ((ins[0].Lo() >> 14) & 1u);
        if (beginsMain && !AddLabelled(d.shader, SHADER_OPCODE_LABEL, 0))
            return false;
        inSubroutine = inSubroutine && !beginsMain;
        if (n + 1 < targets.size() && targets[n + 1])
        {
            // A subroutine that has not returned runs on into the label: it calls the label's
            // function and returns where that one returns.
            CShaderInstruction last;
            last.Init();
            const unsigned count = d.shader->GetInstructionCount();
            // A predicated return does not count, as execution can pass it.
            const bool returned = count != 0 && Succeeded(d.shader->GetInstruction(count - 1, last)) &&
                                  last.GetOpcode() == SHADER_OPCODE_RET && !last.GetHeader().IsPredicated();
            if (inSubroutine && !returned &&
                (!AddLabelled(d.shader, SHADER_OPCODE_CALL, n + 1) || !AddLabelled(d.shader, SHADER_OPCODE_RET, 0)))
                return false;
            if (!AddLabelled(d.shader, SHADER_OPCODE_LABEL, n + 1))
                return false;
            // A target that is also the start of main has both labels, and the code after it
            // belongs to main.
            inSubroutine = !beginsMain;
        }
        uint32_t words = 0, extra = 0;
        if (!processOperations(d.compiler, d.shader, d.variant, ins, h.InstructionCount, n, samplerMask, words,
                               extra))
            return false;
        // The two positions advance separately: at moves over stream tokens, n over instructions.
        // An operation may take further tokens and may consume instructions after its own, which
        // extra reports.
        at += words + 1;
        n += extra + 1;
    }
    // Main, when it is not first, is a function the program's start calls: it returns at its end.
    return firstBeginsMain || AddLabelled(d.shader, SHADER_OPCODE_RET, 0);
}

} // namespace

namespace
{

// Turns an index past the end into the last valid one: index 9 of 8 becomes 7. The count must not
// be 0, since count - 1 would wrap.
uint32_t Clamped(uint32_t index, uint32_t count)
{
    return index < count ? index : count - 1;
}

// The matrix slot of a matrix-row parameter's matrix (bits 12-14) and index (bits 0-7); an index
// past the kind's matrices reads its last.
uint32_t MatrixSlot(uint32_t data)
{
    const uint32_t index = data & 0xFFu;
    // Matrices 0 to 2 exist once and ignore the index; values 6 and 7 both reach the palette.
    switch ((data >> 12) & 7u)
    {
    case 0: return kGLDMatrixSlotMVP;
    case 1: return kGLDMatrixSlotProjection;
    case 2: return kGLDMatrixSlotColor;
    case 3: return kGLDMatrixSlotModelView + Clamped(index, kGLDModelViewMatrices);
    case 4: return kGLDMatrixSlotTexture + Clamped(index, kGLDTextureMatrices);
    case 5: return kGLDMatrixSlotProgram + Clamped(index, kGLDProgramMatrices);
    default: return kGLDMatrixSlotPalette + Clamped(index, kGLDPaletteMatrices);
    }
}

// Byte position and stride (words) in the GL state record of a parameter of a GL state kind
// (3-17, 19); the program-state block's layout is in GLDRecords.h.
void StatePlace(uint32_t kind, uint32_t data, bool vertex, uint32_t& offset, uint32_t& stride)
{
    stride = 1;
    switch (kind)
    {
    case 3: // program environment
        offset = (vertex ? kGLDStateVertexEnv : kGLDStateFragmentEnv) + 16 * Clamped(data & 0x3FFFu, kGLDEnvParameters);
        break;
    case 4: // light property
        offset = kGLDStateLights +
                 16 * (kGLDLightVectors * Clamped(data & 0xFFu, kGLDLights) + Clamped((data >> 8) & 0xFu, kGLDLightVectors));
        break;
    case 5: // bit 16: product of light (bits 0-7) and material property (bits 9-11); bit 8 back face
    {
        const uint32_t face = (data >> 8) & 1u, property = (data >> 9) & 7u;
        // Products are stored as three vectors per face, two faces per light. Light 2, back face,
        // property 1 is vector 3 * (2 * 2 + 1) + 1 = 16, so it lies 256 bytes into the block.
        if (data & (1u << 16))
            offset = kGLDStateLightProducts +
                     16 * (3 * (2 * Clamped(data & 0xFFu, kGLDLights) + face) + Clamped(property, 3));
        else
            offset = kGLDStateMaterial + 16 * (kGLDMaterialVectors * face + Clamped(property, kGLDMaterialVectors));
        break;
    }
    case 6: // light-model scene colour, bit 8 back face
        offset = kGLDStateSceneColor + 16 * ((data >> 8) & 1u);
        break;
    case 7:
        offset = kGLDStateLightModelAmbient;
        break;
    case 8: // eye-linear and object-linear planes: unit bits 0-6, coordinate bits 7-9
    case 9:
        // Four planes per unit: unit 2 with coordinate 3 is vector 11, which is 176 bytes into its
        // block.
        offset = (kind == 8 ? kGLDStateEyePlanes : kGLDStateObjectPlanes) +
                 16 * (4 * Clamped(data & 0x7Fu, kGLDTexGenUnits) + ((data >> 7) & 3u));
        break;
    case 10:
        offset = kGLDStateTexEnvColor + 16 * Clamped(data & 0x7Fu, kGLDTexGenUnits);
        break;
    case 11:
        offset = kGLDStateClipPlanes + 16 * Clamped(data & 0xFFu, kGLDClipPlanes);
        break;
    case 12:
        offset = kGLDStateFogColor;
        break;
    case 13: // density, start, end, linear scale
        offset = kGLDStateFogDensity;
        break;
    case 14:
        offset = kGLDStatePointVector;
        break;
    case 15:
        offset = kGLDStatePointAttenuation;
        break;
    case 16:
        offset = kGLDStateDepthRangeVector;
        break;
    case 17: // matrix row: modifier bits 8-9 (bit 0 transpose, bit 1 inverse), row bits 10-11
    {
        const uint32_t modifier = (data >> 8) & 3u, row = (data >> 10) & 3u;
        // The inverse is stored 64 bytes after the matrix itself, which is the size of one matrix
        // of sixteen floats.
        offset = kGLDStateMatrices + kGLDMatrixBytes * MatrixSlot(data) + ((modifier & 2u) ? 64 : 0);
        // A row of the transpose is a column of the stored matrix.
        offset += (modifier & 1u) ? 16 * row : 4 * row;
        // Row 2 of the plain matrix starts at byte 8 and reads words 2, 6, 10 and 14. Row 2 of the
        // transpose starts at byte 32 and reads words 8 to 11 in sequence.
        stride = (modifier & 1u) ? 1 : 4;
        break;
    }
    case 19:
        offset = kGLDStateNormalScale;
        break;
    default:
        break;
    }
}

} // namespace

void glrPPParameterOffset(_PPStreamToken parameter, uint32_t* offset, uint32_t* strideTimesFour, bool vertex)
{
    *strideTimesFour = 4;
    // For kinds not handled below, the offset is not written and the stride stays at one word, so
    // callers must set the offset beforehand.
    const uint32_t kind = (parameter.Lo() >> 8) & 0x1Fu;
    // A state parameter carries its own place: the upper 16 bits of the low half are a word offset
    // and the low three bits of the high half the stride. Word 12 with stride 4 gives byte 48 and
    // a returned 16.
    if (kind == kParameterState)
    {
        *offset = 4 * (parameter.Lo() >> 16);
        *strideTimesFour = 4 * (parameter.Hi() & 7u);
    }
    else if ((kind >= 3 && kind <= 17) || kind == 19)
    {
        uint32_t place = *offset, stride = 1;
        StatePlace(kind, parameter.Hi(), vertex, place, stride);
        *offset = place;
        *strideTimesFour = 4 * stride;
    }
}

// Makes a source operand that reads one entry of the constant table. It relies on the places given
// by AssignRegisters, so it is valid only after BuildConstantTable has succeeded.
void glrConstantSource(const ShaderInfoRec* variant, uint32_t entry, shdrSourceRegister* s)
{
    initSourceRegisterUsingTemporary(s, 0, 0, 0);
    const GLRConstantEntry& e = variant->constants[entry];
    if (e.kind == 1)
    {
        const GLDPipelineProgramObjectRec* object = variant->program->object;
        s->token.SetFile(SHADER_FILE_CONSTANT_BUFFER);
        // The buffer is named by the stage number, the same slot PPStreamToGHAL declares when the
        // variant has buffer elements.
        s->token.SetRegister(object ? unsigned(object->stage) : 0u);
        s->form = kShdrFormIndirectOffset;
        s->indirectOffset = int32_t(e.bufferBase) + int32_t(e.index);
    }
    else
    {
        s->token.SetFile(SHADER_FILE_CONSTANT_REGISTER);
        s->token.SetRegister(e.index);
    }
}

// Resets both structures. Since 0 is a usable register or table index, fields holding one are set
// to -1 afterwards, and later tests such as addressStackTemporaries >= 0 depend on that.
void glrStartTranslationFields(GLRProgramTranslation& f, _GLRKorvaCompiler& compiler)
{
    compiler = {};
    compiler.vertexWindowConstant = compiler.fragmentWindowConstant = -1;
    compiler.clipDistanceOutputs[0] = compiler.clipDistanceOutputs[1] = 0xFFFF;

    // The window orientation is the drawable's, set by the caller before the translation.
    const uint8_t flipWindowY = f.flipWindowY;
    const int32_t windowHeight = f.windowHeight;
    // This drops the pointers held in f without freeing them, so FreeTranslationState has to run
    // first, as glrPrepareTranslation does.
    f = {};
    f.flipWindowY = flipWindowY;
    f.windowHeight = windowHeight;
    f.clipVertexOutput = f.clipDistanceOutput = -1;
    f.clipTemporary = f.broadcastColorTemporary = f.conditionTemporaries = -1;
    f.addressStackTemporaries = f.addressStackPointer = -1;
    f.color0Replacement = f.pointSizeReplacement = f.droppedOutputTemporary = -1;
    f.geometryVertexTemporary = f.geometryFixedVertex = f.geometryInputPrimitive = -1;
    f.positionOutput = f.positionInput = -1;
    f.mvpFirstRow = f.modelViewFirstRow = -1;
    for (uint32_t u = 0; u < kGLRProgramUnits; ++u)
    {
        f.rectangleConstant[u] = f.bufferSizeConstant[u] = -1;
        f.depthModeConstant[u][0] = f.depthModeConstant[u][1] = f.depthModeConstant[u][2] = -1;
        f.integerTextureConstant[u][0] = f.integerTextureConstant[u][1] = -1;
    }
}

// Clears what an earlier translation left, then reads the options, matrix rows and samplers and
// builds the constant table. The working state sits in the program record that its variants share,
// so two variants of one program must not be translated at the same time.
bool glrPrepareTranslation(GLRDriver& d)
{
    ShaderInfoRec* variant = d.variant;
    _GLRKorvaCompiler& compiler = *d.compiler;
    GLRProgramTranslation& f = d.program->translation;
    FreeTranslationState(variant);
    glrStartTranslationFields(f, compiler);
    // The GL state's vertex-colour clamping, as the key holds it (0 for GLSL programs).
    f.clampFrontColor = glrKeyBit(variant, 7) ? 1 : 0;
    f.clampSecondaryColor = glrKeyBit(variant, 8) ? 1 : 0;
    FreeVariantTables(variant);
    // The sampler scan ORs into these masks, so bits from an earlier translation would otherwise
    // remain.
    variant->shadowUnitMask = variant->bufferSizeUnitMask = 0;
    variant->inputsRead = 0;
    variant->attributeMask = 0;
    variant->readsTransformState = 0;
    variant->textureSets = 0;
    variant->writesFrontColor = variant->writesDepth = variant->colorBuffersWritten = 0;
    variant->opcodeHash = 0;

    // Options.
    const PPStreamHeader& h = d.reader->GetHeader();
    for (uint32_t i = 0; i < h.OptionCount; ++i)
    {
        uint32_t kind = 0;
        d.reader->GetOption(i, kind);
        // Option 0 asks for the fixed-function position. Options 8 to 12 set the bit of their own
        // number, so option 9 sets 0x200; other numbers are ignored.
        if (kind == 0)
        {
            f.optionFlags |= kGLROptionPositionInvariant;
            f.fixedFunctionPosition = 1;
        }
        else if (kind >= 8 && kind <= 12)
            f.optionFlags |= 1u << kind;
    }
    {
        PPStreamCursor cursor;
        PPStreamInstruction ins;
        // Stops at the first call found, as the flag only tells whether there is one.
        while (f.hasCalls == 0 && d.reader->NextInstruction(cursor, ins))
            f.hasCalls = ins.Opcode == PPSTREAM_CAL ? 1 : 0;
    }
    // Matrix rows.
    FindMatrixRows(*d.reader, 0, f.readsFullMVP, f.mvpFirstRow);
    // 0 and 3 are the model-view-projection and model-view numbers that MatrixSlot uses. The
    // results decide whether BuildConstantTable must generate those rows.
    FindMatrixRows(*d.reader, 3, f.readsFullModelView, f.modelViewFirstRow);

    Scan scan;
    if (!ScanSamplers(d, scan))
        return false;
    compiler.shadowCount = scan.shadowCount;
    compiler.bufferSizeCount = scan.bufferSizeCount;
    compiler.integerTextureCount = scan.integerCount;
    if (!CopyUnitLists(variant, scan))
        return glrTranslationOutOfMemory(d); // its only failure is an allocation
    return BuildConstantTable(d, scan);
}

void glrReleaseTranslation(ShaderInfoRec* variant)
{
    FreeTranslationState(variant);
    FreeVariantTables(variant);
}

CShader* PPStreamToGHAL(GLDContextRec* context, GLDProgramRec*, ShaderInfoRec* variant)
{
    // A program whose stream was missing or refused by the reader ends here with null and no GL
    // error.
    if (!variant || !variant->program || !variant->program->streamReader.IsOpen() || !variant->program->stream)
        return nullptr;
    GLDPipelineProgramRec* program = variant->program;
    const uint32_t stage = program->object ? uint32_t(program->object->stage) : uint32_t(kGLRStageVertex);
    if (stage > kGLRStageFragment)
        return nullptr;
    CShader* shader = glrCreateStageShader(stage, variant->version2 != 0);
    if (!shader)
    {
        if (context)
            glrSetError(context, kGLROutOfMemory);
        return nullptr;
    }
    _GLRKorvaCompiler compiler = {};
    GLRDriver d = {&compiler, shader, variant, program, &program->streamReader, stage, false, false, 0, 0};
    // The order matters: preparation resets the fields that the declarations fill, and temporaries
    // are numbered once the options, key and inputs and outputs are known.
    if (!glrPrepareTranslation(d) || !glrDeclareStageInputsOutputs(d) || !DeclareTemporaries(d))
    {
        // Only a failed allocation raises a GL error; other failures just return null. The flag is
        // read before Fail releases the translation.
        if (program->translation.outOfMemory && context)
            glrSetError(context, kGLROutOfMemory);
        return Fail(shader, variant);
    }
    // The framework-assisted path's vertex-attribute mask: the low 16 bits of the inputs read.
    if (stage == kGLRStageVertex)
        variant->attributeMask = uint16_t(variant->inputsRead & 0xFFFFu);

    // Constant registers and the stage's constant buffer.
    for (uint32_t r = 0; r < variant->constantRegisters; ++r)
        shader->DeclareConstantRegister(r);
    if (variant->bufferElements != 0)
        shader->DeclareConstantBuffer(stage);

    // The stages emit into one instruction list, so this is also the order of the code in the
    // shader: position and eye position, the program itself, then the closing code.
    if (!glrEmitFixedFunctionPosition(d) || !glrEmitEyePosition(d) || !TranslateInstructions(d) ||
        !glrEmitClosingCode(d))
    {
        if (program->translation.outOfMemory && context)
            glrSetError(context, kGLROutOfMemory);
        return Fail(shader, variant);
    }
    // On success the working arrays go, while the constant table and unit lists stay with the
    // variant. The shader now belongs to the caller.
    FreeTranslationState(variant);
    return shader;
}
