// The registers and pass rules that the channel-serial sampling handlers of every generation share:
// the operand groups of a pass, the message, split, join and init builders over the step emitter,
// and the write-back by the resource swizzle.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <bit>
#include <vector>

namespace GHAL3D
{
namespace cslowering
{

using CRegisters = std::vector<uint32_t>;

inline uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The texel offsets used and the coordinates loaded (n) and carried (m) by a resource type.
struct SShape
{
    bool cube = false;
    unsigned int n = 0, m = 0;
    bool synthetic = false; // a 1D resource sampled as 2D at v = 0.5
    int64_t offsets[3] = {0, 0, 0};
};

// The registers and pass rules of the sampling handlers over the step emitter's result.
class CSampling
{
public:
    CSampling(CGen4ChannelSerialShaderDecomposer& decomposer, const CShaderInstruction& instruction,
              CGen4LIRInstructionList* list)
        : m_D(decomposer), m_I(instruction), m_pList(list), m_E(decomposer, instruction, list),
          m_pTable(decomposer.GetChannelSerialSymbolTable())
    {
    }

    CStepEmitter& E() { return m_E; }
    // Messages without a sampler (texel loads, size queries), and without source 0's address
    // modifiers (size queries).
    void WithoutSampler() { m_SamplerMessage = false; }
    void WithoutAddressModifiers() { m_AddressModifiers = false; }
    bool Ok() const { return m_E.Ok(); }
    RETVAL Result() const { return m_E.Result(); }
    unsigned int Passes() const { return m_E.Passes(); }
    unsigned int Width() const { return m_pTable != nullptr ? m_pTable->m_RegistersPerChannel : 0; }
    unsigned int Sampler() const { return m_I.GetSourceRegister(2).GetRegister(); }

    // Register r of source slot s, component c, pass p.
    uint32_t Slot(unsigned int s, unsigned int c, unsigned int p, unsigned int r) const
    {
        return m_pTable != nullptr && s < 9 && c < 4 && p < 2 && r < 2 ? m_pTable->m_ConstantBroadcastPool[s][c][p][r]
                                                                       : 0;
    }
    CRegisters Group(unsigned int s, unsigned int c, unsigned int p, unsigned int count) const
    {
        CRegisters registers;
        for (unsigned int r = 0; r < count; ++r)
        {
            registers.push_back(Slot(s, c, p, r));
        }
        return registers;
    }
    // The four returned channels of pass p, `count` registers each, x first.
    CRegisters Channels(unsigned int p, unsigned int count) const
    {
        CRegisters registers;
        for (unsigned int c = 0; c < 4; ++c)
        {
            const CRegisters group = Group(0, c, p, count);
            registers.insert(registers.end(), group.begin(), group.end());
        }
        return registers;
    }
    uint32_t Header(unsigned int p) const
    {
        if (m_pTable == nullptr)
        {
            return 0;
        }
        return p == 0 || m_pTable->m_Gen6SIMD32WithControlFlow != 0 ? m_pTable->m_HeaderRegister
                                                                      : m_pTable->m_PassHeaderRegisters[1];
    }
    static unsigned int PassQuarter(unsigned int p, unsigned int size) { return p == 0 ? 0 : (size <= 16 ? 2 : 0); }

    // Step 2 to 4 of every form: the coordinates of the type and the synthetic v of a 1D resource.
    void LoadCoordinates(const SShape& shape)
    {
        for (unsigned int c = 0; c < shape.n; ++c)
        {
            m_E.LoadSource(0, c);
        }
        if (shape.synthetic)
        {
            m_E.Round(MoveImmediate(Src(0, 1), m_I.GetSourceRegister(0).GetNegate() ? 0xBF000000u : 0x3F000000u));
        }
    }
    void LoadDestinations()
    {
        for (unsigned int c = 0; c < 4 && m_E.Predicated(); ++c)
        {
            m_E.LoadDestination(0, c);
        }
    }
    void Cube(bool signFromW) { Call(m_D.CubeMapTextureCoordinates(m_I, signFromW, m_pList)); }
    // S0.w = 1 / S0.w with source 0's modifiers, then the first `count` coordinates times it.
    void Reciprocal()
    {
        SStep reciprocal = Alu(GEN4_CSIL_FINV);
        reciprocal.dest[0] = Src(0, 3);
        reciprocal.source[0] = m_E.AsStands(Src(0, 3), 0);
        m_E.Round(reciprocal);
    }
    // A projective comparison: the cube projection signed by q, 1/q, the first `count` coordinates
    // times it unless a cube, the reference in slot `reference` times it.
    void ProjectiveCompare(bool cube, unsigned int count, unsigned int reference)
    {
        if (cube)
        {
            Cube(true);
        }
        Reciprocal();
        if (!cube)
        {
            Scale(count);
        }
        m_E.Round(Binary(GEN4_CSIL_MUL_F, Src(reference, 0), Src(reference, 0), Src(0, 3)));
    }
    void Scale(unsigned int count)
    {
        for (unsigned int k = 0; k < count; ++k)
        {
            m_E.Round(Binary(GEN4_CSIL_MUL_F, Src(0, k), Src(0, k), Src(0, 3)));
        }
    }
    void Call(RETVAL result)
    {
        if (Ok() && !Succeeded(result))
        {
            m_Failure = result;
            m_E.Refuse();
        }
    }
    RETVAL Final() const { return m_Failure != 0 ? m_Failure : m_E.Result(); }

    // A message with its registers, quarter control and flag byte, appended.
    void Message(uint32_t opcode, unsigned int size, unsigned int width, const CRegisters& destination,
                 const std::vector<CRegisters>& sources, unsigned int quarter, bool secondHalf,
                 const SShape& shape, unsigned int referenceSource, unsigned int* channelRegisters = nullptr)
    {
        if (!Ok())
        {
            return;
        }
        CGen4CSSampleInstruction* message = nullptr;
        const RETVAL made =
            CGen4CSSampleInstruction::Create(m_D.GetPlatform(), GEN4_CSIL_OPCODE(opcode), size, width, message);
        if (!Succeeded(made) || message == nullptr)
        {
            Call(Succeeded(made) ? RETVAL_FAILURE : made);
            return;
        }
        message->SetAddressNegate(m_AddressModifiers && m_I.GetSourceRegister(0).GetNegate());
        message->SetAddressAbsolute(m_AddressModifiers && m_I.GetSourceRegister(0).GetAbsolute());
        message->SetAddressOffsetImmediate(shape.offsets[0], shape.offsets[1], shape.offsets[2]);
        unsigned int position = 0;
        if (CGen4CSSampleInstruction::ReferencePosition(GEN4_CSIL_OPCODE(opcode), position))
        {
            message->SetReferenceNegate(m_I.GetSourceRegister(referenceSource).GetNegate());
            message->SetReferenceAbsolute(m_I.GetSourceRegister(referenceSource).GetAbsolute());
        }
        message->SetResourceIndex(m_I.GetSourceRegister(1).GetRegister());
        if (m_SamplerMessage)
        {
            message->SetSamplerIndex(Sampler());
        }
        if (channelRegisters != nullptr)
        {
            *channelRegisters = message->GetChannelRegisterCount();
        }
        Finish(message, {destination}, sources, quarter, secondHalf);
    }
    // A split of `source` into parts of `part` registers (each part its own destination).
    // `gen6`: the generation 6 class, pruning its parts with `prune`.
    void Split(uint32_t opcode, unsigned int size, const CRegisters& source, unsigned int part, unsigned int quarter,
               bool secondHalf = false, bool gen6 = false, bool prune = false, bool noMask = false)
    {
        if (!Ok())
        {
            return;
        }
        CGen4CommonSplitInstruction* split = nullptr;
        RETVAL made = RETVAL_FAILURE;
        if (gen6)
        {
            CGen6CommonSplitInstruction* six = nullptr;
            made = CGen6CommonSplitInstruction::Create(m_D.GetPlatform(), GEN4_COMMONIL_OPCODE(opcode), size,
                                                       unsigned(source.size()), part, prune, six);
            split = six;
        }
        else
        {
            made = CGen4CommonSplitInstruction::Create(m_D.GetPlatform(), GEN4_COMMONIL_OPCODE(opcode), size,
                                                       unsigned(source.size()), part, split);
        }
        if (!Succeeded(made) || split == nullptr)
        {
            Call(Succeeded(made) ? RETVAL_FAILURE : made);
            return;
        }
        std::vector<CRegisters> parts;
        for (size_t k = 0; k + part <= source.size(); k += part)
        {
            parts.emplace_back(source.begin() + long(k), source.begin() + long(k + part));
        }
        Finish(split, parts, {source}, quarter, secondHalf, noMask);
    }
    void Join(unsigned int size, const CRegisters& parts, unsigned int quarter)
    {
        if (!Ok())
        {
            return;
        }
        CGen4CommonJoinInstruction* join = nullptr;
        const RETVAL made = CGen4CommonJoinInstruction::Create(m_D.GetPlatform(), GEN4_COMMONIL_JOINREG, size, 1,
                                                               unsigned(parts.size()), join);
        if (!Succeeded(made) || join == nullptr)
        {
            Call(Succeeded(made) ? RETVAL_FAILURE : made);
            return;
        }
        std::vector<CRegisters> sources;
        for (uint32_t reg : parts)
        {
            sources.push_back({reg});
        }
        Finish(join, {parts}, sources, quarter, false);
    }
    // An eight-pixel ALU or comparison instruction of one register per operand.
    void Single(CGen4LIRInstruction* made, RETVAL result, const CRegisters& destination,
                const std::vector<CRegisters>& sources, unsigned int quarter, bool secondHalf, bool noMask = false)
    {
        if (!Succeeded(result) || made == nullptr)
        {
            Call(Succeeded(result) ? RETVAL_FAILURE : result);
            return;
        }
        std::vector<CRegisters> destinations;
        if (!destination.empty())
        {
            destinations.push_back(destination);
        }
        Finish(made, destinations, sources, quarter, secondHalf, noMask);
    }

    // An if on pass 0's flag F, or the end if.
    void Flow(GEN4_COMMONIL_OPCODE opcode)
    {
        if (!Ok())
        {
            return;
        }
        CGen4CommonFlowControlInstruction* flow = nullptr;
        const RETVAL made =
            CGen4CommonFlowControlInstruction::Create(m_D.GetPlatform(), opcode, m_D.GetExecutionSize(), 0, flow);
        if (!Succeeded(made) || flow == nullptr)
        {
            Call(Succeeded(made) ? RETVAL_FAILURE : made);
            return;
        }
        if (flow->m_FlagSourceCount != 0)
        {
            flow->m_pSourceSlots[flow->m_pSourceFirstSlot[0]] = m_pTable != nullptr ? m_pTable->m_FlagRegisters[0][0] : 0;
        }
        Call(m_pList != nullptr ? m_pList->AddInstruction(flow) : RETVAL_FAILURE);
    }

    // An init defining `registers` (no code).
    void Init(const CRegisters& registers)
    {
        if (!Ok())
        {
            return;
        }
        CGen4InitInstruction* init = nullptr;
        const RETVAL made =
            CGen4InitInstruction::Create(m_D.GetPlatform(), GEN4_INITIL_REG, unsigned(registers.size()), init);
        Single(init, made, registers, {}, 0, false);
    }

    // Steps 9 to 11 of every form: the colour conversion (of a sampler's message), the write-back by
    // the resource swizzle and the stores. `passOuter` runs the passes outside the channels.
    // The result is read from source slot `from` by the swizzle of IR source `swizzleSource`.
    void WriteBack(bool passOuter, bool sampler = true, unsigned int swizzleSource = 1, unsigned int from = 0)
    {
        const bool saturate = m_E.Saturate();
        bool pending = saturate;
        if (Ok() && sampler && m_D.GetSamplerColorSpaceConversionEnable(Sampler()))
        {
            Call(m_D.ConvertYUVToRGB(saturate,
                                     SAMPLER_COLOR_SPACE_CONVERSION_MODE(m_D.GetSamplerColorSpaceConversionMode(Sampler())),
                                     m_pList));
            pending = false;
        }
        const unsigned int mask = m_E.Mask();
        const SShaderSwizzle swizzle = m_I.GetSourceRegister(swizzleSource).GetSwizzle();
        const auto one = [&](unsigned int c, unsigned int p) {
            const unsigned int sw = swizzle.Get(c);
            if (!pending && !m_E.Predicated())
            {
                SStep copy = Step(EFamily::Copy, GEN4_COMMONIL_COPYREG);
                copy.dest[0] = Dst(0, c);
                copy.source[0] = Src(from, sw);
                m_E.Emit(copy, p);
                return;
            }
            SStep move = m_E.LikeIR(Alu(GEN4_CSIL_MOV_F));
            move.dest[0] = Dst(0, c);
            move.source[0] = Src(from, sw);
            move.saturate[0] = saturate;
            m_E.Emit(move, p);
        };
        for (unsigned int outer = 0; outer < (passOuter ? Passes() : 4); ++outer)
        {
            for (unsigned int inner = 0; inner < (passOuter ? 4 : Passes()); ++inner)
            {
                const unsigned int c = passOuter ? inner : outer, p = passOuter ? outer : inner;
                if ((mask & (1u << c)) == 0)
                {
                    continue;
                }
                if (m_E.Predicated() && (passOuter || p == 0))
                {
                    m_E.LoadPredicate(c);
                }
                one(c, p);
            }
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((mask & (1u << c)) != 0)
            {
                m_E.Store(0, c);
            }
        }
    }

    // The registers into the operands (sizes must match, else 2 and the instruction released), the
    // flags and quarter control, appended.
    // `noMask`: every channel, whatever the pixels (the one-word kill mask of a half).
    void Finish(CGen4LIRInstruction* instruction, const std::vector<CRegisters>& destinations,
                const std::vector<CRegisters>& sources, unsigned int quarter, bool secondHalf, bool noMask = false)
    {
        CGen4LIRInstruction& i = *instruction;
        bool fits = i.m_RegDestCount == destinations.size() && i.m_RegSourceCount == sources.size();
        for (unsigned int j = 0; fits && j < destinations.size(); ++j)
        {
            const unsigned int operand = i.RegDest(j);
            fits = i.m_pDestSize[operand] == destinations[j].size();
            for (unsigned int r = 0; fits && r < destinations[j].size(); ++r)
            {
                i.m_pDestSlots[i.m_pDestFirstSlot[operand] + r] = destinations[j][r];
            }
        }
        for (unsigned int k = 0; fits && k < sources.size(); ++k)
        {
            const unsigned int operand = i.RegSource(k);
            fits = i.m_pSourceSize[operand] == sources[k].size();
            for (unsigned int r = 0; fits && r < sources[k].size(); ++r)
            {
                i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r] = sources[k][r];
            }
        }
        i.m_Flags = g_cInitGen4LIRInstructionFlags;
        if (secondHalf)
        {
            i.m_Flags.Value |= SGen4LIRInstructionFlags::kSecondHalf;
        }
        if (noMask)
        {
            i.m_Flags.Value |= SGen4LIRInstructionFlags::kNoMask;
        }
        i.m_QuarterControl = G4HDL::EU_QTR_CONTROL(quarter);
        if (!fits || m_pList == nullptr)
        {
            i.Release();
            Call(RETVAL_FAILURE);
            return;
        }
        Call(m_pList->AddInstruction(instruction));
    }

private:
    CGen4ChannelSerialShaderDecomposer& m_D;
    const CShaderInstruction& m_I;
    CGen4LIRInstructionList* m_pList;
    CStepEmitter m_E;
    const CGen4ChannelSerialShaderSymbolTable* m_pTable;
    RETVAL m_Failure = 0;
    bool m_AddressModifiers = true;
    bool m_SamplerMessage = true;
};

// The array index in source slot 0, `component`, limited to `bound` as the message sees it: the
// select keeps the coordinate's registers unmodified, so that the message's address modifiers
// apply once (per pass; flag slot 0).
RETVAL ClampIndexBelow(CGen4ChannelSerialShaderDecomposer& decomposer, CGen4LIRInstructionList* list,
                       unsigned int component, float bound, const SShaderSourceRegisterToken& coordinate);

} // namespace cslowering
} // namespace GHAL3D
