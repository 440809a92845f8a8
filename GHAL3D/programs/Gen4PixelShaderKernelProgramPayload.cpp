// The pixel kernel program's symbol table: the thread payload (physical registers from r0), the
// constant rows, the setup data and the numbering of the virtual registers above them.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

constexpr uint32_t kBit(unsigned int n)
{
    return 1u << n;
}

constexpr unsigned int kUsagePosition = 1;
constexpr unsigned int kUsageClipDistance = 19;

} // namespace

// Hands out physical registers through one counter, so the order of the Take calls is itself the
// payload layout, and moving one renumbers everything after it. Although const, the method also
// stores URB read offsets and lengths in the program. A null table changes nothing and succeeds.
RETVAL CGen4PixelShaderCompiledProgram::LoadShaderSymbolTable(CGen4PixelShaderSymbolTable* table) const
{
    if (table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CGen4PixelShaderSymbolTable& t = *table;
    const unsigned int halves = t.m_PassCount;
    const unsigned int width = t.m_RegistersPerChannel;
    const uint32_t flags = m_Key.Flags;
    SRegisterCounter physical{0};
    // 1, 2. Header and the per-half payload.
    t.m_HeaderRegister = physical.Take();
    t.m_PassHeaderRegisters[0] = t.m_HeaderRegister;
    // Each half repeats the same sequence of optional payload registers, so both halves have equal
    // length. With two halves and only source depth in use, half 0 takes r1 to r3 and half 1 takes
    // r4 to r6.
    for (unsigned int h = 0; h < halves; ++h)
    {
        t.m_DispatchRegisters[h] = physical.Take();
        if (m_bUsesSourceDepth || (flags & kBit(0)) != 0)
        {
            t.m_DepthPayload[h][0] = physical.Take();
            t.m_DepthPayload[h][1] = physical.Take();
        }
        if ((flags & (kBit(3) | kBit(4))) != 0)
        {
            t.m_AntialiasPayload[h] = physical.Take();
        }
        if ((flags & kBit(2)) != 0)
        {
            t.m_SecondPayload[h][0] = physical.Take();
            t.m_SecondPayload[h][1] = physical.Take();
        }
    }
    // 3. The first constant register.
    const uint32_t granule = 2 * halves;
    // Constants start on a multiple of 2 * halves. Continuing with two halves and a next register
    // of 7, the granule is 4 and the start becomes (7 + 3) / 4 * 4 = 8.
    physical.next = (physical.next + granule - 1) / granule * granule;
    const uint32_t start = physical.next;
    // 4. Constant rows: skipped ones count in the offset until the first one read.
    uint32_t offset = 0, length = 0;
    // Rows ahead of the first one read take no register and only move the read offset. If the
    // position row is unread and the next one is read, the offset is 1 and the length 1; if
    // position is read, both rows are, giving offset 0 and length 2.
    const auto row = [&](bool read, uint32_t* reg) {
        if (!read && length == 0)
        {
            ++offset;
            return;
        }
        if (reg != nullptr)
        {
            *reg = physical.Take();
        }
        else
        {
            physical.Take();
        }
        ++length;
    };
    const bool position = m_pShader->DeclaresInputPosition();
    row(position, &t.m_PositionRegister);
    row(position || (flags & kBit(6)) != 0 || ((flags & kBit(23)) != 0 && (flags & (kBit(19) | kBit(20))) != 0),
        &t.m_FogAlphaTestRegister);
    LayOutConstantPairs(m_pShader->GetConstantRegisterDeclarations(), t, physical.next, offset, length);
    // With no row read, the offset would only count skipped rows, so it is cleared.
    if (length == 0)
    {
        offset = 0;
    }
    // Figures of the windower state: mutable through the program itself.
    auto& self = const_cast<CGen4PixelShaderCompiledProgram&>(*this);
    self.m_ConstantURBEntryReadOffset = offset;
    self.m_ConstantURBEntryReadLength = length;
    // 5. Setup data.
    const uint32_t setupBase = physical.next;
    const uint32_t positionSetup = physical.Take();
    // Every setup entry first points at the position plane, so an entry that gets nothing of its
    // own still names a valid register.
    for (uint32_t& reg : t.m_SetupRegisters)
    {
        reg = positionSetup;
    }
    if (GetBarycentricInterpolationMode() != 0)
    {
        // The setup kernel's barycentric element: its x and y planes (first register) are the weights of
        // vertices 1 and 2 over w, its z and w planes (second register) the plain weights.
        const uint32_t b = physical.Take(2);
        t.m_BarycentricRegisters[0][0] = b;
        t.m_BarycentricRegisters[0][1] = b;
        t.m_BarycentricRegisters[1][0] = b + 1;
    }
    // The low four bits of key word 10 give the number of clip distance blocks, capped at the two
    // the loop fills. Each block takes two registers, x and y sharing the first, z and w the
    // second.
    const unsigned int blocks = (KeyWord(10) & 15u) < 2 ? (KeyWord(10) & 15u) : 2;
    for (unsigned int g = 0; g < blocks; ++g)
    {
        const uint32_t b = physical.Take(2);
        t.m_ClipDistanceRegisters[g][0] = t.m_ClipDistanceRegisters[g][1] = b;
        t.m_ClipDistanceRegisters[g][2] = t.m_ClipDistanceRegisters[g][3] = b + 1;
    }
    const CShaderInputDecl* inputs = m_pShader->GetInputDeclarations();
    // The shift binds tighter than the mask, so this is bits 9 to 14 of key word 8: 0x0A00 gives
    // input 5.
    const unsigned int reuse = KeyWord(8) >> 9 & 63u;
    for (unsigned int r = 0; r < 32; ++r)
    {
        uint32_t* setup = t.m_InputSetupRegisters[r];
        if (inputs == nullptr || !inputs->IsDeclared(r))
        {
            // Fog may need an input that the shader does not declare, and that input still gets
            // its own setup pair. Other undeclared inputs take no register.
            if (GetFogEnabled() && r == GetFogSourceIndex())
            {
                const uint32_t b = physical.Take(2);
                setup[0] = setup[1] = b;
                setup[2] = setup[3] = b + 1;
            }
            continue;
        }
        const SShaderInputDeclType record = inputs->GetRecord(r);
        // An input uses the position plane if any component has the position usage, or if it is
        // the reuse input and its first component has usage 0. This test wins over clip distance
        // below.
        bool onPosition = record.GetUsage(0) == 0 && r == reuse;
        int block = -1;
        for (unsigned int c = 0; c < 4; ++c)
        {
            onPosition = onPosition || record.GetUsage(c) == kUsagePosition;
            if (record.GetUsage(c) == kUsageClipDistance && block < 0)
            {
                // The first clip distance component picks the block for the whole input, by the
                // low bit of its usage index.
                block = int(record.GetUsageIndex(c) & 1u);
            }
        }
        if (onPosition)
        {
            setup[0] = setup[1] = setup[2] = setup[3] = positionSetup;
        }
        else if (block >= 0)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                setup[c] = t.m_ClipDistanceRegisters[block][c];
            }
        }
        else
        {
            const uint32_t b = physical.Take(2);
            setup[0] = setup[1] = b;
            setup[2] = setup[3] = b + 1;
        }
    }
    self.m_URBEntryReadOffset = 1;
    // Covers everything taken since setupBase, so setup registers must be taken before this line
    // and other registers after it.
    self.m_URBEntryReadLength = physical.next - setupBase;
    // 6. Depth plane coefficients.
    self.m_DepthCoefficientURBReadOffset = positionSetup - length - start + 1;
    // 7. Return addresses.
    const uint32_t returns = ReturnAddressRegisterCount(m_pShader, *m_pCapabilities, 4);
    if (returns != 0)
    {
        // Call and function IP registers share one block of physical registers.
        t.m_FirstCallRegister = t.m_FirstFunctionIPRegister = physical.Take(returns);
    }
    t.m_CallRegisterCount = t.m_FunctionIPRegisterCount = returns;
    // Marks the border between physical and virtual registers; nothing physical may be taken after
    // it.
    t.m_FixedRegisterCount = physical.next;
    // 8. Virtual registers: the per-half working registers, the register maps, then the rest.
    uint32_t next = physical.next;
    // Address register use for indirect inputs is allowed only when compiling a single 8-pixel
    // half with one register per channel.
    NumberPixelVirtualRegisters(t, m_pShader,
                                CanUseAddressRegisterForIndirectInputs() && m_CompileExecutionSize == 8 &&
                                    halves == 1 && width == 1,
                                next);
    t.m_VirtualRegisterCounter = next - t.m_FixedRegisterCount;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
