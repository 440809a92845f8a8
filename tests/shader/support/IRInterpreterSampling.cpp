// Test-only IR interpreter: the texture instructions over the test's fake textures. LD, LD_MS,
// RESINFO, 148 and 150 (148 with the dimension channels replaced by their reciprocals) read the
// texture by integer coordinates and level; the SAMPLE forms hand what
// the texture unit would see (coordinate, level or bias, reference, offsets, derivatives) to the
// test's function, so that no filtering model is invented here.
#include <string>

#include "GHAL3D/shader/ShaderDecl.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRInterpreterValues.h"

using namespace GHAL3D;

namespace shadertest
{

namespace
{
using namespace irvalues;

// Opcodes used by number here. Both return sizes and level count as floats, where RESINFO returns
// integers.
constexpr unsigned kResinfoFloat = 148;
constexpr unsigned kResinfoReciprocal = 150;

bool IsQuery(unsigned op)
{
    return op == SHADER_OPCODE_RESINFO || op == kResinfoFloat || op == kResinfoReciprocal;
}

// The returned channels of a size query that are dimensions of the resource (x width, y height, z
// depth); the layer count of an array and the level count are not.
unsigned DimensionChannels(unsigned type)
{
    // One bit per channel. A 2D array gives 3, so the layer count in z is not inverted by the
    // reciprocal query; a 1D array gives 1 for the same reason, its layer count being in y.
    switch (type)
    {
    case SHADER_RESOURCE_BUFFER:
    case SHADER_RESOURCE_1D:
    case SHADER_RESOURCE_1D_ARRAY:
        return 1;
    case SHADER_RESOURCE_3D:
        return 7;
    default:
        return 3;
    }
}

bool IsSample(unsigned op)
{
    switch (op)
    {
    case SHADER_OPCODE_SAMPLE:
    case SHADER_OPCODE_SAMPLE_B:
    case SHADER_OPCODE_SAMPLE_D:
    case SHADER_OPCODE_SAMPLE_L:
    case SHADER_OPCODE_SAMPLE_C:
    case SHADER_OPCODE_SAMPLE_C_B:
    case SHADER_OPCODE_SAMPLE_C_L:
        return true;
    default:
        return false;
    }
}

// For these opcodes TextureLane reads the reference value from the x component of source 3.
bool HasReference(unsigned op)
{
    return op == SHADER_OPCODE_SAMPLE_C || op == SHADER_OPCODE_SAMPLE_C_B || op == SHADER_OPCODE_SAMPLE_C_L;
}


// Address offsets the type applies to its coordinates.
unsigned OffsetAxes(unsigned type)
{
    // An array's layer index takes no offset, so a 2D array has two axes although it has three
    // coordinates. Types in the default case have their offsets ignored by loads.
    switch (type)
    {
    case SHADER_RESOURCE_1D:
    case SHADER_RESOURCE_1D_ARRAY:
        return 1;
    case SHADER_RESOURCE_2D:
    case SHADER_RESOURCE_2D_ARRAY:
        return 2;
    case SHADER_RESOURCE_3D:
        return 3;
    default:
        return 0;
    }
}

// Whether source 0's w carries the level or bias.
bool ReadsLevel(unsigned op, unsigned type)
{
    switch (op)
    {
    case SHADER_OPCODE_LD:
    case SHADER_OPCODE_LD_MS:
        return type != SHADER_RESOURCE_BUFFER;
    case SHADER_OPCODE_SAMPLE_L:
    case SHADER_OPCODE_SAMPLE_C_L:
    case SHADER_OPCODE_SAMPLE_B:
    case SHADER_OPCODE_SAMPLE_C_B:
        return true;
    default:
        return false;
    }
}

// The instruction with source `i` read only in the components of `needed` (bit c): the other
// selectors repeat the first needed one; source 0 loses its address offsets (they are read apart).
CShaderInstruction Narrowed(const CShaderInstruction& ins, unsigned i, unsigned needed)
{
    // Works on a copy, so the caller's instruction keeps its swizzle and offsets for the next
    // lane.
    CShaderInstruction copy = ins;
    SShaderSourceRegisterToken t = ins.GetSourceRegister(i);
    const SShaderSwizzle sw = t.GetSwizzle();
    // Finds the lowest needed component; the search stops at 3, so `first` is a valid index even
    // for an empty mask.
    unsigned first = 0;
    while (first < 3 && !((needed >> first) & 1u))
        ++first;
    // With needed = 3 and the identity swizzle the selectors become x, y, x, x, so ReadSource is
    // not asked for a component the opcode doesn't use.
    unsigned sel[4];
    for (unsigned c = 0; c < 4; ++c)
        sel[c] = ((needed >> c) & 1u) ? sw.Get(c) : sw.Get(first);
    t.SetSwizzle(SShaderSwizzle::Make(sel[0], sel[1], sel[2], sel[3]));
    if (i == 0)
        t.SetAddressOffsets(false);
    copy.SetSourceRegister(i, t);
    return copy;
}

} // namespace

// Counts the array layer as a coordinate: 2 for a 1D array, 3 for a 2D array and 4 for a cube
// array. TextureLane turns the count into the mask of components to read.
unsigned ResourceCoordinates(unsigned type)
{
    switch (type)
    {
    case SHADER_RESOURCE_BUFFER:
    case SHADER_RESOURCE_1D:
        return 1;
    case SHADER_RESOURCE_1D_ARRAY:
    case SHADER_RESOURCE_2D:
        return 2;
    case SHADER_RESOURCE_CUBE_ARRAY:
        return 4;
    default:
        return 3;
    }
}

// Builds one level per entry of `sizes`, a missing dimension counting as 1. Each texel is filled
// with its own (x, y, z, level), so a test can tell from a loaded value which texel was read. All
// samples of a texel start equal. The layers of a 1D array go in the height, those of a 2D array
// in the depth.
SIRTexture SIRTexture::Make(SHADER_RESOURCE_TYPE type, std::vector<std::vector<uint32_t>> sizes, uint32_t samples)
{
    SIRTexture t;
    t.type = type;
    t.samples = samples;
    for (uint32_t l = 0; l < sizes.size(); ++l)
    {
        SIRTextureLevel level;
        const std::vector<uint32_t>& s = sizes[l];
        level.width = s.size() > 0 ? s[0] : 1;
        level.height = s.size() > 1 ? s[1] : 1;
        level.depth = s.size() > 2 ? s[2] : 1;
        // Four words per sample; the multiplication starts from size_t so that the product isn't
        // formed in 32 bits.
        level.texels.resize(size_t(level.width) * level.height * level.depth * samples * 4);
        // The level has to be in `t` before the loops, because Set looks it up there.
        t.levels.push_back(level);
        for (uint32_t z = 0; z < level.depth; ++z)
            for (uint32_t y = 0; y < level.height; ++y)
                for (uint32_t x = 0; x < level.width; ++x)
                    for (uint32_t k = 0; k < samples; ++k)
                        t.Set(l, x, y, z, SIRVec4::Ints(x, y, z, l), k);
    }
    return t;
}

// The coordinates must lie inside the level: at() checks the level number and the final word
// index, not each coordinate.
void SIRTexture::Set(uint32_t level, uint32_t x, uint32_t y, uint32_t z, const SIRVec4& v, uint32_t sample)
{
    SIRTextureLevel& l = levels.at(level);
    // Samples vary fastest, then x, y and z, with four words each. In a level 4 wide with one
    // sample, (1, 1, 0) starts at word (4 + 1) * 4 = 20. TextureLane uses the same formula, so the
    // two must change together.
    const size_t at = ((((size_t(z) * l.height + y) * l.width + x) * samples) + sample) * 4;
    for (unsigned c = 0; c < 4; ++c)
        l.texels.at(at + c) = v.w[c];
}

// The number range takes in more opcodes than Texture models; those end there in a fault that
// names the opcode.
bool CIRInterpreter::IsTextureOpcode(unsigned op)
{
    return op == SHADER_OPCODE_LD || op == SHADER_OPCODE_LD_MS || IsSample(op) || IsQuery(op) ||
           (op >= 138 && op <= 150);
}

// Checks everything that is the same for all lanes first, then runs TextureLane for each active
// one. TextureLane relies on these checks: it looks up the texture and calls m_Sample without
// testing them again.
bool CIRInterpreter::Texture(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    const bool load = op == SHADER_OPCODE_LD || op == SHADER_OPCODE_LD_MS;
    const bool query = IsQuery(op);
    if (!load && !query && !IsSample(op))
        return Fault("texture opcode " + std::to_string(op) + " is not modelled");
    const SShaderSourceRegisterToken& res = ins.GetSourceRegister(1);
    if (res.GetFile() != SHADER_FILE_RESOURCE || res.HasIndirectRegister() || res.HasIndirectOffset())
        return Fault("source 1 is not a plain resource operand");
    const unsigned slot = res.GetRegister();
    const CShaderResourceDecl* resources = m_Shader.GetResourceDeclarations();
    if (resources == nullptr || !resources->IsDeclared(slot))
        return Fault("resource " + std::to_string(slot) + " is not declared");
    const unsigned type = resources->GetRecord(slot).GetResourceType();
    if (IsSample(op))
    {
        const SShaderSourceRegisterToken& smp = ins.GetSourceRegister(2);
        const CShaderDecl* samplers = m_Shader.GetSamplerDeclarations();
        if (smp.GetFile() != SHADER_FILE_SAMPLER || samplers == nullptr || !samplers->IsDeclared(smp.GetRegister()))
            return Fault("source 2 is not a declared sampler");
        if (!m_Sample)
            return Fault("the test gave no sample function");
    }
    // A sample may do without a fake texture, since m_Sample supplies its result, but if one is
    // given its type must match the declaration. Loads and queries read the texture itself and
    // therefore need it.
    auto tex = m_Textures.find(slot);
    if (tex != m_Textures.end() && tex->second.type != type)
        return Fault("the fake texture of resource " + std::to_string(slot) + " has type " +
                     std::to_string(tex->second.type) + ", the shader declares " + std::to_string(type));
    if ((load || query) && tex == m_Textures.end())
        return Fault("the test gave no texture for resource " + std::to_string(slot));
    if (type == SHADER_RESOURCE_CUBE && load)
        return Fault("a load from a cube resource");
    if (ins.GetDestinationCount() != 1)
        return Fault("texture opcode " + std::to_string(op) + " without its destination");
    for (unsigned l = 0; l < m_Lanes; ++l)
    {
        // Bit l of m_Active stands for lane l: a value of 5 runs lanes 0 and 2 and leaves the
        // destinations of the others alone.
        if (!((m_Active >> l) & 1u))
            continue;
        SIRVec4 raw, out;
        if (!TextureLane(ins, l, type, raw))
            return false;
        // The swizzle on the resource operand reorders the result, not the coordinates: with .yxzw
        // the x of the destination receives the y of the texel.
        const SShaderSwizzle sw = res.GetSwizzle();
        for (unsigned c = 0; c < 4; ++c)
            out.w[c] = raw.w[sw.Get(c)];
        if (!Write(ins, 0, l, out))
            return false;
    }
    return true;
}

bool CIRInterpreter::TextureLane(const CShaderInstruction& ins, unsigned lane, unsigned type, SIRVec4& out)
{
    const unsigned op = ins.GetOpcode();
    const bool query = IsQuery(op);
    const unsigned coordinates = ResourceCoordinates(type);
    // Mask of the components of source 0 that matter. A query reads only the level in x. A 2D load
    // needs 3 for x and y, plus 8 for the level in w, which makes 11.
    unsigned needed = query ? 1u : (1u << coordinates) - 1u;
    if (!query && ReadsLevel(op, type))
        needed |= 8u;
    SIRTextureAccess a;
    a.opcode = op;
    a.lane = lane;
    a.resource = ins.GetSourceRegister(1).GetRegister();
    SIRVec4 c;
    if (!ReadSource(Narrowed(ins, 0, needed), 0, lane, c))
        return false;
    // Components that were not needed are recorded as zero, so the access a test examines doesn't
    // depend on the repeated selectors.
    for (unsigned k = 0; k < 4; ++k)
        a.coordinate.w[k] = ((needed >> k) & 1u) ? c.w[k] : 0u;
    // Taken from the original instruction, because Narrowed clears the flag in its copy. A sample
    // passes them on separately; a load adds them to its coordinates below.
    if (ins.GetSourceRegister(0).HasAddressOffsets())
        for (unsigned k = 0; k < 3; ++k)
            a.offsets[k] = ins.GetSourceAddressOffset(k);

    if (IsSample(op))
    {
        a.sampler = ins.GetSourceRegister(2).GetRegister();
        if (HasReference(op))
        {
            SIRVec4 r;
            if (!ReadSource(Narrowed(ins, 3, 1), 3, lane, r))
                return false;
            a.hasReference = true;
            a.reference = r.F(0);
        }
        if (op == SHADER_OPCODE_SAMPLE_D)
        {
            // Derivatives have at most three axes, so the fourth coordinate of a cube array is
            // left out. They come from sources 3 and 4.
            const unsigned axes = (1u << (coordinates > 3 ? 3 : coordinates)) - 1u;
            if (!ReadSource(Narrowed(ins, 3, axes), 3, lane, a.ddx) ||
                !ReadSource(Narrowed(ins, 4, axes), 4, lane, a.ddy))
                return false;
        }
        m_TextureAccesses.push_back(a);
        out = m_Sample(a);
        return true;
    }

    const SIRTexture& t = m_Textures.at(a.resource);
    if (query)
    {
        // The level is compared unsigned, so a negative one counts as too large. A level out of
        // range is no fault: the sizes stay 0 and the level count is still returned.
        const uint32_t level = c.w[0];
        a.level = int32_t(level);
        m_TextureAccesses.push_back(a);
        uint32_t s[3] = {0, 0, 0};
        if (level < t.levels.size())
        {
            const SIRTextureLevel& l = t.levels[level];
            s[0] = l.width;
            // For a 1D array the height is the layer count, so only buffers and plain 1D textures
            // leave y at 0.
            if (type != SHADER_RESOURCE_BUFFER && type != SHADER_RESOURCE_1D)
                s[1] = l.height;
            if (type == SHADER_RESOURCE_2D_ARRAY || type == SHADER_RESOURCE_3D)
                s[2] = l.depth;
        }
        const uint32_t levels = uint32_t(t.levels.size());
        if (op == SHADER_OPCODE_RESINFO)
        {
            out = SIRVec4::Ints(s[0], s[1], s[2], levels);
            return true;
        }
        float f[3] = {float(s[0]), float(s[1]), float(s[2])};
        // For 150 a 2D array of 4 by 2 texels with 3 layers and one level gives (0.25, 0.5, 3, 1).
        // For 148 the loop does not run at all.
        for (unsigned k = 0; k < 3 && op == kResinfoReciprocal; ++k)
            if ((DimensionChannels(type) >> k) & 1u)
                f[k] = 1.0f / f[k];
        out = SIRVec4::Floats(f[0], f[1], f[2], float(levels));
        return true;
    }

    // LD and LD_MS.
    int64_t xyz[3] = {0, 0, 0};
    // Coordinates are signed so that an offset can bring them back into range: x = -1 with offset
    // 1 reads column 0.
    for (unsigned k = 0; k < 3 && k < coordinates; ++k)
        xyz[k] = int32_t(c.w[k]) + (k < OffsetAxes(type) ? a.offsets[k] : 0);
    // A buffer has no level operand, so it reads level 0.
    const int32_t level = ReadsLevel(op, type) ? int32_t(c.w[3]) : 0;
    a.level = level;
    if (op == SHADER_OPCODE_LD_MS)
    {
        SIRVec4 s;
        if (!ReadSource(Narrowed(ins, 2, 1), 2, lane, s))
            return false;
        a.sample = s.w[0];
    }
    // Recorded before the range checks, so a load that faults still shows up in the list of
    // accesses.
    m_TextureAccesses.push_back(a);
    if (level < 0 || size_t(level) >= t.levels.size())
        return Fault("a load from level " + std::to_string(level) + " of a texture with " +
                     std::to_string(t.levels.size()) + " levels");
    const SIRTextureLevel& l = t.levels[size_t(level)];
    // An axis the type doesn't have keeps coordinate 0 and passes. The offsets are already added,
    // so the limits apply to the texel really read.
    const int64_t limits[3] = {l.width, l.height, l.depth};
    for (unsigned k = 0; k < 3; ++k)
        if (xyz[k] < 0 || xyz[k] >= limits[k])
            return Fault("a load at (" + std::to_string(xyz[0]) + ", " + std::to_string(xyz[1]) + ", " +
                         std::to_string(xyz[2]) + ") outside level " + std::to_string(level));
    if (a.sample >= t.samples)
        return Fault("a load of sample " + std::to_string(a.sample) + " of a texture with " +
                     std::to_string(t.samples) + " samples");
    // The same layout as in SIRTexture::Set. The checks on level, coordinates and sample above are
    // what keep the unchecked index below in range.
    const size_t at = ((((size_t(xyz[2]) * l.height + size_t(xyz[1])) * l.width + size_t(xyz[0])) * t.samples) +
                       a.sample) * 4;
    for (unsigned k = 0; k < 4; ++k)
        out.w[k] = l.texels[at + k];
    return true;
}

} // namespace shadertest
