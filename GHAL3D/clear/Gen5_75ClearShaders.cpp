// CGen5_75ClearProcessor's separate-stencil copy shaders: built from the shader IR on first use and kept by
// table index. They convert between a depth level's (x, y) and the separate stencil buffer's view, in which
// each 8 x 8 block of stencil values is a 16 x 4 block of bytes.
#include "GHAL3D/clear/ClearShaderBuilder.h"
#include "GHAL3D/clear/Gen5_75ClearProcessor.h"

#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

namespace
{

using namespace clearShader;

constexpr unsigned kOpAnd = 91;
constexpr unsigned kOpOr = 93;
constexpr unsigned kOpShl = 95;
constexpr unsigned kOpUshr = 96;

// One scalar operand: a component of a register, or an immediate.
struct SOperand
{
    // Selects which fields count: an immediate uses value alone, so negate has no effect on it; a
    // register operand uses file, reg, component and negate.
    bool immediate;
    unsigned file;
    unsigned reg;
    unsigned component;
    uint32_t value;
    bool negate;
};

SOperand R(unsigned reg, unsigned component = 0)
{
    return {false, SHADER_FILE_TEMPORARY, reg, component, 0, false};
}

SOperand K(uint32_t value)
{
    return {true, SHADER_FILE_IMMEDIATE, 0, 0, value, false};
}

// Takes a copy, so the operand passed in keeps its sign. An integer add with a negated operand is
// how these shaders subtract.
SOperand Negated(SOperand o)
{
    o.negate = true;
    return o;
}

// Scalar integer code on the first component of temporaries; r0 keeps the integer texture coordinate.
class CScalarCode
{
public:
    explicit CScalarCode(CShader* shader) : m_P(shader) {}

    // dst.c = a op b (component c of the destination register).
    void Op(unsigned opcode, unsigned dst, SOperand a, SOperand b, unsigned c = 0)
    {
        // m_Ins is the instruction under construction, and Source writes through it. Each emitter
        // therefore sets it with Begin before giving operands, and closes the instruction with
        // Add.
        m_Ins = &m_P.Begin(opcode);
        // The mask has a single bit, so the other components of the destination register keep
        // their values.
        m_Ins->SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, dst, 1u << c));
        Source(0, a);
        Source(1, b);
        m_P.Add();
    }
    // dst.c = a, into any register file.
    void Move(unsigned file, unsigned dst, unsigned c, SOperand a)
    {
        m_Ins = &m_P.Begin(kOpMov);
        m_Ins->SetDestinationRegister(0, Dst(file, dst, 1u << c));
        Source(0, a);
        m_P.Add();
    }
    // r0 = the texture coordinate as integers.
    void Coordinate()
    {
        m_Ins = &m_P.Begin(kOpFtoi);
        m_Ins->SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
        m_Ins->SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1));
        m_P.Add();
    }
    // dst = the texel of resource slot at the coordinate register; with a sample, the multisampled load.
    void Load(unsigned dst, unsigned coordinate, unsigned slot, bool multisampled, SOperand sample)
    {
        m_Ins = &m_P.Begin(multisampled ? kOpLdMs : kOpLd);
        m_Ins->SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, dst));
        m_Ins->SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, coordinate));
        m_Ins->SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, slot));
        // Without multisampling the sample operand is never read, so callers may pass a register
        // or input that was not set up.
        if (multisampled)
        {
            Source(2, sample);
        }
        m_P.Add();
    }
    // dst = (a >> shift) & mask.
    void Field(unsigned dst, SOperand a, unsigned shift, uint32_t mask)
    {
        // A zero shift emits no instruction. Otherwise the mask has to read the shifted value,
        // which is why a is redirected to dst. For a = 6, shift 1 and mask 1, dst becomes 3 and
        // then 1.
        if (shift != 0)
        {
            Op(kOpUshr, dst, a, K(shift));
            a = R(dst);
        }
        Op(kOpAnd, dst, a, K(mask));
    }
    // acc += ((a >> shift) & mask) << up, through the scratch register.
    void AddField(unsigned acc, unsigned scratch, SOperand a, unsigned shift, uint32_t mask, unsigned up)
    {
        // The accumulator must already hold a value and must not be the scratch register, which is
        // overwritten. For a = 13, shift 2, mask 1 and up 1, the extracted bit is 1 and 2 is
        // added.
        Field(scratch, a, shift, mask);
        if (up != 0)
        {
            Op(kOpShl, scratch, R(scratch), K(up));
        }
        Op(kOpIadd, acc, R(acc), R(scratch));
    }
    // acc = (a >> shift) << up.
    void Scaled(unsigned acc, SOperand a, unsigned shift, unsigned up)
    {
        // Starts an accumulator by dropping the low bits and scaling what is left: 21 with shift 3
        // and up 4 gives 2 and then 32.
        Op(kOpUshr, acc, a, K(shift));
        Op(kOpShl, acc, R(acc), K(up));
    }
    // The coordinate (x, y, z, w) of a load into register dst, each a scalar operand.
    void Gather(unsigned dst, SOperand x, SOperand y, SOperand z, SOperand w)
    {
        // The components are written one after another, so no operand should come from register
        // dst itself: an earlier move could already have replaced it.
        Move(SHADER_FILE_TEMPORARY, dst, 0, x);
        Move(SHADER_FILE_TEMPORARY, dst, 1, y);
        Move(SHADER_FILE_TEMPORARY, dst, 2, z);
        Move(SHADER_FILE_TEMPORARY, dst, 3, w);
    }
    void End() { m_P.Plain(kOpEnd); }
    RETVAL Result() const { return m_P.Result(); }

private:
    void Source(unsigned i, SOperand o)
    {
        if (o.immediate)
        {
            const uint32_t values[4] = {o.value, o.value, o.value, o.value};
            m_P.Immediate(i, values);
            return;
        }
        // Repeats the chosen component in all four lanes, so the value arrives whichever
        // destination component is written, as when Move takes component 0 into output component
        // 3.
        SShaderSourceRegisterToken t =
            Src(o.file, o.reg, SShaderSwizzle::Make(o.component, o.component, o.component, o.component));
        t.SetNegate(o.negate);
        m_Ins->SetSourceRegister(i, t);
    }

    CProgram m_P;
    CShaderInstruction* m_Ins = nullptr;
};

SOperand SampleNumber()
{
    // Input 2 exists only after DeclareCopyInputs was called for a multisampled shader.
    return {false, SHADER_FILE_INPUT, 2, 0, 0, false};
}

// The separate stencil view's (u, v) of the depth position (x, y): u into register u, v into register v,
// using the four scratch registers from s.
void StencilAddress(CScalarCode& c, SOperand x, SOperand y, unsigned u, unsigned v, unsigned s)
{
    // Overwrites registers s to s + 2. The inputs must lie outside those registers and outside u,
    // because y is read again after u has been written.
    const unsigned lowX = s;
    const unsigned lowY = s + 1;
    const unsigned scratch = s + 2;
    c.Field(lowX, x, 0, 7);
    c.Field(lowY, y, 0, 7);
    // u = 16 (X >> 3) + (x & 1) + 2 (y & 1) + 4 ((x >> 1) & 1) + 8 ((y >> 1) & 1)
    c.Scaled(u, x, 3, 4);
    // For x = 13 and y = 6, the low bits are 5 and 6: u is 16 + 1 + 0 + 0 + 8 = 25.
    c.AddField(u, scratch, R(lowX), 0, 1, 0);
    c.AddField(u, scratch, R(lowY), 0, 1, 1);
    c.AddField(u, scratch, R(lowX), 1, 1, 2);
    c.AddField(u, scratch, R(lowY), 1, 1, 3);
    // v = 4 (Y >> 3) + (x >> 2) + 2 (y >> 2)
    c.Scaled(v, y, 3, 2);
    // The same position (13, 6) gives v = 0 + 1 + 2 = 3, so its stencil byte lies at (25, 3), in
    // the second 16 x 4 block of the first row.
    c.AddField(v, scratch, R(lowX), 2, 1, 0);
    c.AddField(v, scratch, R(lowY), 2, 1, 1);
}

void DeclareCopyInputs(CPixelShader* ps, bool multisampled)
{
    ps->DeclareInput(0, static_cast<SHADER_USAGE>(0), 0, SHADER_MASK_XYZW, static_cast<SHADER_INTERPOLATION_MODE>(2));
    // Input 1 is the texture coordinate that Coordinate turns into integers; its interpolation
    // mode differs for multisampled shaders.
    ps->DeclareInput(1, static_cast<SHADER_USAGE>(8), 0, SHADER_MASK_XYZW,
                     static_cast<SHADER_INTERPOLATION_MODE>(multisampled ? 7 : 3));
    if (multisampled)
    {
        ps->DeclareInput(2, static_cast<SHADER_USAGE>(28), 0, static_cast<SHADER_MASK>(1),
                         static_cast<SHADER_INTERPOLATION_MODE>(3));
    }
}

void DeclareResource(CPixelShader* ps, unsigned slot, unsigned type)
{
    ps->DeclareResource(slot, static_cast<SHADER_RESOURCE_TYPE>(type), static_cast<SHADER_RESOURCE_RETURN_TYPE>(0));
}

uint32_t SeparateStencilIndex(uint32_t type, bool bpp32, bool multisampled)
{
    // The one-dimensional case is decided first because the table has no multisampled entry for
    // it. Getter and builder both use this function, so they agree on the slot.
    if (type == RESOURCE_TYPE_SURFACE_1D)
    {
        return bpp32 ? SEPARATE_STENCIL_PS_TO_COMBINED_1D_32 : SEPARATE_STENCIL_PS_TO_COMBINED_1D_64;
    }
    if (multisampled)
    {
        return bpp32 ? SEPARATE_STENCIL_PS_TO_COMBINED_2D_32_MS : SEPARATE_STENCIL_PS_TO_COMBINED_2D_64_MS;
    }
    return bpp32 ? SEPARATE_STENCIL_PS_TO_COMBINED_2D_32 : SEPARATE_STENCIL_PS_TO_COMBINED_2D_64;
}

uint32_t DepthSeparateStencilIndex(uint32_t type, bool bpp32, bool multisampled)
{
    if (type == RESOURCE_TYPE_SURFACE_1D)
    {
        return bpp32 ? SEPARATE_STENCIL_PS_DEPTH_1D_32 : SEPARATE_STENCIL_PS_DEPTH_1D_64;
    }
    if (multisampled)
    {
        return bpp32 ? SEPARATE_STENCIL_PS_DEPTH_2D_32_MS : SEPARATE_STENCIL_PS_DEPTH_2D_64_MS;
    }
    return bpp32 ? SEPARATE_STENCIL_PS_DEPTH_2D_32 : SEPARATE_STENCIL_PS_DEPTH_2D_64;
}

// Destination types the stencil shaders exist for: one- and two-dimensional and cube.
bool HasStencilShader(uint32_t type)
{
    // Cube destinations share the slots of two-dimensional ones, since the index functions set
    // apart only the one-dimensional type.
    return type == RESOURCE_TYPE_SURFACE_1D || type == RESOURCE_TYPE_SURFACE_2D || type == 4;
}

} // namespace

RETVAL CGen5_75ClearProcessor::GetCombinedToSeparateStencilPixelShaderHandle(bool multisampled, HANDLE_TYPE& out)
{
    const uint32_t index = multisampled ? SEPARATE_STENCIL_PS_FROM_COMBINED_MS : SEPARATE_STENCIL_PS_FROM_COMBINED;
    // On a miss the slot is null, so out is already null if building fails.
    out = m_SeparateStencilShaders[index];
    if (out != nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const RETVAL result = CreateCombinedToSeparateStencilPixelShader(multisampled);
    if (Succeeded(result))
    {
        out = m_SeparateStencilShaders[index];
    }
    return result;
}

RETVAL CGen5_75ClearProcessor::GetSeparateStencilPixelShaderHandle(RESOURCE_TYPE destinationType, unsigned bpp,
                                                                   HANDLE_TYPE& out, bool multisampled)
{
    out = nullptr;
    if ((bpp != 32 && bpp != 64) || !HasStencilShader(destinationType))
    {
        return RETVAL_FAILURE;
    }
    // Multisampling is dropped for one-dimensional destinations here just as in the builder, so
    // the slot read after building is the slot that was filled.
    const bool ms = multisampled && destinationType != RESOURCE_TYPE_SURFACE_1D;
    const uint32_t index = SeparateStencilIndex(destinationType, bpp == 32, ms);
    if (m_SeparateStencilShaders[index] != nullptr)
    {
        out = m_SeparateStencilShaders[index];
        return RETVAL_SUCCESS;
    }
    const RETVAL result = CreateSeparateStencilPixelShaders(destinationType, bpp == 32, ms);
    if (Succeeded(result))
    {
        // The builder returns just a status; the new handle is read back from the cache slot.
        out = m_SeparateStencilShaders[index];
    }
    return result;
}

RETVAL CGen5_75ClearProcessor::GetDepthSeparateStencilPixelShaderHandle(RESOURCE_TYPE destinationType, unsigned bpp,
                                                                        HANDLE_TYPE& out, bool multisampled)
{
    out = nullptr;
    if ((bpp != 32 && bpp != 64) || !HasStencilShader(destinationType))
    {
        return RETVAL_FAILURE;
    }
    const bool ms = multisampled && destinationType != RESOURCE_TYPE_SURFACE_1D;
    const uint32_t index = DepthSeparateStencilIndex(destinationType, bpp == 32, ms);
    if (m_SeparateStencilShaders[index] != nullptr)
    {
        out = m_SeparateStencilShaders[index];
        return RETVAL_SUCCESS;
    }
    const RETVAL result = CreateDepthSeparateStencilPixelShaders(destinationType, bpp == 32, ms);
    if (Succeeded(result))
    {
        out = m_SeparateStencilShaders[index];
    }
    return result;
}

// Works the other way round from StencilAddress: the pixel drawn is a byte of the stencil view,
// and the shader computes which depth position belongs to it.
RETVAL CGen5_75ClearProcessor::CreateCombinedToSeparateStencilPixelShader(bool multisampled)
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    DeclareCopyInputs(ps, multisampled);
    // The count has to exceed the highest temporary in use, which is r5 here, r17 in the stencil
    // shader and r9 in the depth and stencil shader. A new register beyond the count needs a
    // larger number.
    ps->DeclareTemporaryRegisters(15);
    DeclareResource(ps, 0, 5);
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, static_cast<SHADER_MASK>(1));
    CScalarCode c(ps);
    c.Coordinate();
    const SOperand x = R(0, 0);
    const SOperand y = R(0, 1);
    // u = 8 (X >> 4) + 4 (Y & 1) + 2 ((X >> 2) & 1) + (X & 1)
    c.Scaled(1, x, 4, 3);
    // The byte at (25, 3) gives u = 8 + 4 + 0 + 1 = 13, undoing the example at StencilAddress.
    c.AddField(1, 3, y, 0, 1, 2);
    c.AddField(1, 3, x, 2, 1, 1);
    c.AddField(1, 3, x, 0, 1, 0);
    // v = 8 (Y >> 2) + 4 ((Y >> 1) & 1) + 2 ((X >> 3) & 1) + ((X >> 1) & 1)
    c.Scaled(2, y, 2, 3);
    // For the same byte v = 0 + 4 + 2 + 0 = 6, so the texel read is (13, 6). A change to either
    // mapping has to be matched in the other.
    c.AddField(2, 3, y, 1, 1, 2);
    c.AddField(2, 3, x, 3, 1, 1);
    c.AddField(2, 3, x, 1, 1, 0);
    // The third and fourth components pass through from the interpolated coordinate, so the
    // vertices choose the source slice.
    c.Gather(4, R(1), R(2), R(0, 2), R(0, 3));
    c.Load(5, 4, 0, multisampled, SampleNumber());
    // Stencil is taken from the second component of the combined texel and written to the single
    // output component.
    c.Move(SHADER_FILE_OUTPUT, 0, 0, R(5, 1));
    c.End();
    const uint32_t index = multisampled ? SEPARATE_STENCIL_PS_FROM_COMBINED_MS : SEPARATE_STENCIL_PS_FROM_COMBINED;
    // Finish gets the cache slot itself, which the getter reads once this method has returned
    // success.
    return Finish(sp, ps, c.Result(), m_SeparateStencilShaders[index]);
}

RETVAL CGen5_75ClearProcessor::CreateSeparateStencilPixelShaders(RESOURCE_TYPE destinationType, bool bpp32,
                                                                 bool multisampled)
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    const bool oneDimensional = destinationType == RESOURCE_TYPE_SURFACE_1D;
    const bool ms = multisampled && !oneDimensional;
    DeclareCopyInputs(ps, ms);
    ps->DeclareTemporaryRegisters(25);
    DeclareResource(ps, 0, 4);
    // The mask has to reach the component that receives stencil below: the fourth for 32 bits and
    // the second for 64 bits.
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, static_cast<SHADER_MASK>(bpp32 ? 15 : 3));
    CScalarCode c(ps);
    c.Coordinate();
    if (oneDimensional)
    {
        // A one-dimensional surface has a single row, so y must be 0 before the stencil address is
        // computed; whatever the coordinate carries there would select a wrong byte.
        c.Move(SHADER_FILE_TEMPORARY, 0, 1, K(0));
    }
    SOperand x = R(0, 0);
    SOperand y = R(0, 1);
    if (ms)
    {
        // X = 2 (X - (X & 1)) + (X & 1) + 2 (S & 1); Y = 2 (Y - (Y & 1)) + (Y & 1) + 2 (S >> 1)
        c.Field(1, x, 0, 1);
        // Spreads each 2 x 2 pixel group over 4 x 4 sample positions. For pixel (5, 2) and sample
        // 3, the x part runs 5 - 1 = 4, doubled to 8, plus 1, plus 2 for the sample's low bit,
        // which gives 11.
        c.Op(kOpIadd, 2, x, Negated(R(1)));
        c.Op(kOpShl, 2, R(2), K(1));
        c.Op(kOpIadd, 2, R(2), R(1));
        c.AddField(2, 3, SampleNumber(), 0, 1, 1);
        c.Field(4, y, 0, 1);
        c.Op(kOpIadd, 5, y, Negated(R(4)));
        c.Op(kOpShl, 5, R(5), K(1));
        c.Op(kOpIadd, 5, R(5), R(4));
        // The mask keeps every bit above the lowest. In the same example y runs 2, doubled to 4,
        // plus 0, plus 2 for sample 3 >> 1 = 1, which gives 6.
        c.AddField(5, 3, SampleNumber(), 1, 0xFFFFFFFFu, 1);
        // From here on x and y are positions in the grid of samples, so the address below is that
        // of one sample's stencil byte.
        x = R(2);
        y = R(5);
    }
    StencilAddress(c, x, y, 6, 7, 8);
    SOperand u = R(6);
    SOperand v = R(7);
    if (ms)
    {
        // sample = ((u & 3) >> 1) + 2 ((v & 3) >> 1); u = 2 (u >> 2) + (u & 1); v likewise
        c.Field(12, u, 1, 1);
        // Folds the address back into a pixel and a sample of the multisampled view. Position (11,
        // 6) has the address (29, 2): the sample is 0 + 2 = 2, u is 14 + 1 = 15 and v is 0, so
        // sample 2 of pixel (15, 0) is read.
        c.AddField(12, 13, v, 1, 1, 1);
        c.Scaled(14, u, 2, 1);
        c.AddField(14, 13, u, 0, 1, 0);
        c.Scaled(15, v, 2, 1);
        c.AddField(15, 13, v, 0, 1, 0);
        u = R(14);
        v = R(15);
    }
    // The slice is fixed at 0 because the stencil is read through a one-slice view.
    c.Gather(16, u, v, K(0), R(0, 3));
    // Register 12 is written only in the multisampled branch; the plain load does not look at it.
    c.Load(17, 16, 0, ms, R(12));
    c.Move(SHADER_FILE_OUTPUT, 0, bpp32 ? 3 : 1, R(17, 0));
    c.End();
    return Finish(sp, ps, c.Result(), m_SeparateStencilShaders[SeparateStencilIndex(destinationType, bpp32, ms)]);
}

// Reads depth from slot 0 and stencil from slot 1 and joins them in one output, so both resources
// must be bound in that order when the shader draws.
RETVAL CGen5_75ClearProcessor::CreateDepthSeparateStencilPixelShaders(RESOURCE_TYPE destinationType, bool bpp32,
                                                                      bool multisampled)
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    const bool oneDimensional = destinationType == RESOURCE_TYPE_SURFACE_1D;
    const bool ms = multisampled && !oneDimensional;
    DeclareCopyInputs(ps, ms);
    ps->DeclareTemporaryRegisters(15);
    DeclareResource(ps, 0, oneDimensional ? 3 : 5);
    DeclareResource(ps, 1, 4);
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, static_cast<SHADER_MASK>(bpp32 ? 1 : 3));
    CScalarCode c(ps);
    c.Coordinate();
    // Depth is loaded before y is zeroed below, so a one-dimensional load still sees the
    // coordinate as it was interpolated.
    c.Load(1, 0, 0, ms, SampleNumber());
    if (oneDimensional)
    {
        c.Move(SHADER_FILE_TEMPORARY, 0, 1, K(0));
    }
    if (bpp32)
    {
        // Clears the top 8 bits so that the stencil can be joined in with a plain OR.
        c.Op(kOpAnd, 1, R(1), K(0xFFFFFFu));
    }
    // Takes registers 2 and 3 for the result and 4 to 6 as scratch, leaving the depth in register
    // 1 intact.
    StencilAddress(c, R(0, 0), R(0, 1), 2, 3, 4);
    c.Gather(7, R(2), R(3), K(0), R(0, 3));
    c.Load(8, 7, 1, ms, SampleNumber());
    if (bpp32)
    {
        // A depth of 0x123456 and a stencil of 0xAB become 0xAB000000 and then 0xAB123456.
        c.Op(kOpShl, 9, R(8), K(24));
        c.Op(kOpOr, 9, R(9), R(1));
        c.Move(SHADER_FILE_OUTPUT, 0, 0, R(9));
    }
    else
    {
        // With 64 bits per pixel, depth and stencil have a component each, so neither is masked
        // nor shifted.
        c.Move(SHADER_FILE_OUTPUT, 0, 0, R(1));
        c.Move(SHADER_FILE_OUTPUT, 0, 1, R(8));
    }
    c.End();
    return Finish(sp, ps, c.Result(),
                  m_SeparateStencilShaders[DepthSeparateStencilIndex(destinationType, bpp32, ms)]);
}

} // namespace GHAL3D
