// The geometry bit sets and output containers (see Gen4GSDataContainerInstruction.h).
#include "GHAL3D/lir/instructions/Gen4GSDataContainerInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/GSEmission.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using GSEmission::Map;
using GSEmission::SGrf;
using KernelLibraryInstructions::SetImmediate;

namespace
{

// The byte address of an allocated register in the register file.
uint32_t ByteAddress(const CGen4CodeGeneratorContext& context, uint32_t reg)
{
    // Registers are 32 bytes wide and byteSub picks the half, so a vec4 in the upper half of g5
    // gives 32 * 5 + 16 = 176. The indirect operands below use a zero offset, so a0 has to hold
    // this full address.
    const SGrf g = Map(context, reg);
    return 32 * g.reg + g.byteSub;
}

// Align1 words at execution size 1 (4 for the vec4 moves), NoMask, through a0.0 and a0.1.
class CIndirect
{
public:
    explicit CIndirect(CGen4CodeGeneratorContext& context) : m_Context(context), m_pEncoder(context.m_pAlign1Encoder) {}

    // The encoder comes from the context and may be null. Both converters test this before they
    // emit, because every other method dereferences it.
    bool Ready() const { return m_pEncoder != nullptr; }
    SEUInstruction& Word() { return m_pEncoder->Instruction(); }
    void Begin(uint32_t op, uint32_t n = 1)
    {
        LIRFlow::Begin(*m_pEncoder, op, n);
        // With one channel enabled at most, a disabled channel 0 would leave a0 stale, so the
        // execution mask is ignored. That covers the final store or load too: it happens whatever
        // the channel mask says.
        m_pEncoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    }
    // a0.k:uw as destination or source.
    void AddressDest(unsigned int k)
    {
        // The subregister is given in bytes and a0 is split into words, so a0.1 sits at byte 2.
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, LIRFlow::kAddress, 2 * k, EU_REGISTER_TYPE_UW, false);
    }
    void AddressSrc(unsigned int p, unsigned int k)
    {
        LIRFlow::SetSource(Word(), p, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, 2 * k, EU_REGISTER_TYPE_UW);
        LIRFlow::SetRegion(Word(), p, 0, 1, 0);
    }
    void GrfDest(SGrf at, uint32_t type) { LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_GRF, at.reg, at.byteSub, type, false); }
    void GrfSrc(unsigned int p, SGrf at, uint32_t type, uint32_t v, uint32_t w, uint32_t h)
    {
        LIRFlow::SetSource(Word(), p, EU_REGISTER_FILE_GRF, at.reg, at.byteSub, type);
        // The arguments are vertical stride, width and horizontal stride: 0, 1, 0 repeats one
        // element, while 4, 4, 1 reads four in a row.
        LIRFlow::SetRegion(Word(), p, v, w, h);
    }
    // g[a0.k] as destination or source p.
    void IndirectDest(unsigned int k, uint32_t type)
    {
        Word().Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        Word().Set(EUField::DstType, type);
        Word().Set(EUField::DstAddrMode, 1);
        // Here k counts address words, not bytes as in AddressDest, so a0.1 is 1 and not 2.
        Word().Set(EUField::DstIndirectAddrSubReg, k);
        Word().Set(EUField::DstIndirectImm, 0);
        Word().Set(EUField::DstHorzStride, 1);
    }
    void IndirectSrc(unsigned int p, unsigned int k, uint32_t type, uint32_t v, uint32_t w, uint32_t h)
    {
        Word().Set(p == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_GRF);
        Word().Set(p == 0 ? EUField::Src0Type : EUField::Src1Type, type);
        Word().Set(EUField::SrcField(p, EUField::Src::AddrMode), 1);
        Word().Set(EUField::SrcField(p, EUField::Src::IndirectAddrSubReg), k);
        Word().Set(EUField::SrcField(p, EUField::Src::IndirectImm), 0);
        LIRFlow::SetRegion(Word(), p, v, w, h);
    }
    // A word immediate has to fill both halves of the dword field, so 7 is encoded as 0x00070007.
    // Anything above 16 bits is dropped.
    void Immediate1(uint32_t value) { SetImmediate(Word(), 1, EU_REGISTER_TYPE_UW, (value & 0xFFFF) | ((value & 0xFFFF) << 16)); }
    RETVAL Append() { return LIRFlow::Append(m_Context, *m_pEncoder); }

    // add (1) a0.k:uw a0.k-or-register:uw value:uw.
    RETVAL AddToAddress(unsigned int k, unsigned int from, uint32_t value)
    {
        // Computes a0.k = a0.from + value. The two may differ: the output path keeps its offset in
        // a0.1 and puts the sum in a0.0.
        Begin(EU_OPCODE_ADD);
        AddressDest(k);
        AddressSrc(0, from);
        Immediate1(value);
        return Append();
    }

private:
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align1* m_pEncoder;
};

} // namespace

RETVAL CGen4GSDataContainerInstruction::Create(PLATFORM_STR, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                                               unsigned int size, CGen4GSDataContainerInstruction*& out)
{
    out = nullptr;
    // The opcode is not checked here; Initialize rejects one it does not know. The platform is
    // ignored.
    return FinishCreate(new CGen4GSDataContainerInstruction(opcode, executionSize),
                        [size](CGen4GSDataContainerInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4GSDataContainerInstruction::Delete(CGen4GSDataContainerInstruction*& instruction)
{
    // A reference to a derived pointer cannot bind to the base class parameter, so a base copy is
    // passed and the caller's pointer is cleared separately.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4GSDataContainerInstruction::Initialize(unsigned int size)
{
    // Sizes count vec4 slots of 16 bytes, so a bit set is 8 * 16 = 128 bytes, room for bits 0 to
    // 1023.
    constexpr unsigned int kBitSetSize = 8;
    unsigned int sources[3] = {0, 0, 0};
    unsigned int count = 3;
    unsigned int destination = 0;
    unsigned int immediates = 3;
    switch (m_Opcode)
    {
    // Sources are the bit index, the old set and the mask table. The new set is the destination.
    case GEN4_GSIL_SETBITSET:
        sources[0] = size;
        sources[1] = kBitSetSize;
        sources[2] = size;
        destination = kBitSetSize;
        break;
    case GEN4_GSIL_GETBITSET:
        sources[0] = size;
        sources[1] = kBitSetSize;
        sources[2] = size;
        destination = size;
        break;
    // Sources are the data vec4, the byte offset and the container. There is no destination, as
    // the container is changed in place through its source registers.
    case GEN4_GSIL_STOREOUTPUTDATA:
        sources[0] = 1;
        sources[1] = 1;
        sources[2] = size;
        break;
    case GEN4_GSIL_LOADOUTPUTDATA:
        sources[0] = size;
        sources[1] = 1;
        count = 2;
        destination = 1;
        immediates = 2;
        break;
    default:
        return RETVAL_FAILURE;
    }
    m_RegSourceCount = count;
    m_RegDestCount = destination > 0 ? 1 : 0;
    // The count is only ever raised, so a larger one set earlier survives.
    if (m_ImmediateCount < immediates)
    {
        m_ImmediateCount = immediates;
    }
    // The sizes can be filled in only once their arrays exist, and must be in place before the
    // operand arrays are allocated.
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int r = 0; r < count; ++r)
    {
        m_pSourceSize[RegSource(r)] = sources[r];
    }
    if (destination > 0)
    {
        m_pDestSize[RegDest(0)] = destination;
    }
    return AllocateOperandArrays();
}

RETVAL CGen4GSDataContainerInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_GSIL_SETBITSET:
    case GEN4_GSIL_GETBITSET:
        return ConvertBitSet(context);
    case GEN4_GSIL_STOREOUTPUTDATA:
    case GEN4_GSIL_LOADOUTPUTDATA:
        return ConvertOutputData(context);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4GSDataContainerInstruction::ConvertBitSet(CGen4CodeGeneratorContext& context) const
{
    CIndirect e(context);
    if (!e.Ready() || m_RegSourceCount < 3 || m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const bool set = m_Opcode == GEN4_GSIL_SETBITSET;
    const uint32_t bits = GSEmission::SourceReg(*this, 1);
    // The set is changed in its own registers: a new set elsewhere starts as a copy of the old one,
    // which stays as it was.
    uint32_t target = bits;
    RETVAL result = RETVAL_SUCCESS;
    // Physical addresses are compared, not register numbers, so two registers allocated to the
    // same place need no copy. A read never copies.
    if (set && ByteAddress(context, GSEmission::DestReg(*this, 0)) != ByteAddress(context, bits))
    {
        target = GSEmission::DestReg(*this, 0);
        const unsigned int first = m_pDestFirstSlot[RegDest(0)];
        const unsigned int from = m_pSourceFirstSlot[RegSource(1)];
        // The copy maps each slot by itself, but the indexing below adds a byte offset to the
        // address of the first slot alone. The slots of a set must therefore lie one after the
        // other in the register file.
        for (unsigned int k = 0; k < m_pDestSize[RegDest(0)] && Succeeded(result); ++k)
        {
            e.Begin(EU_OPCODE_MOV, 4);
            e.GrfDest(Map(context, m_pDestSlots[first + k]), EU_REGISTER_TYPE_UD);
            e.GrfSrc(0, Map(context, m_pSourceSlots[from + k]), EU_REGISTER_TYPE_UD, 4, 4, 1);
            result = e.Append();
        }
    }
    const SGrf index = Map(context, GSEmission::SourceReg(*this, 0));
    // a0.0 = byte i / 8 of the set, a0.1 = entry i mod 8 of the mask table.
    const uint32_t ops[2] = {EU_OPCODE_SHR, EU_OPCODE_AND};
    const uint32_t operands[2] = {3, 7};
    for (unsigned int k = 0; k < 2 && Succeeded(result); ++k)
    {
        // For i = 13 this gives a0.0 = 13 >> 3 = 1 and a0.1 = 13 & 7 = 5. With the set at g10 the
        // next step makes a0.0 = 320 + 1 = 321.
        e.Begin(ops[k]);
        e.AddressDest(k);
        e.GrfSrc(0, index, EU_REGISTER_TYPE_UW, 0, 1, 0);
        e.Immediate1(operands[k]);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // The base is that of target, not bits, so a set that was copied is marked in its copy.
        result = e.AddToAddress(0, 0, ByteAddress(context, target));
    }
    if (Succeeded(result))
    {
        result = e.AddToAddress(1, 1, ByteAddress(context, GSEmission::SourceReg(*this, 2)));
    }
    if (Succeeded(result))
    {
        if (set)
        {
            // Reads, changes and writes back a single byte, so the neighbouring marks keep their
            // values.
            e.Begin(EU_OPCODE_OR);
            e.IndirectDest(0, EU_REGISTER_TYPE_UB);
            e.IndirectSrc(0, 0, EU_REGISTER_TYPE_UB, 0, 1, 0);
        }
        else
        {
            // The result is the masked byte widened to a dword, so a set bit reads as its mask
            // value and not as 1. Only the first dword of the destination is written.
            e.Begin(EU_OPCODE_AND);
            e.GrfDest(Map(context, GSEmission::DestReg(*this, 0)), EU_REGISTER_TYPE_UD);
            e.IndirectSrc(0, 0, EU_REGISTER_TYPE_UB, 0, 1, 0);
        }
        e.IndirectSrc(1, 1, EU_REGISTER_TYPE_UB, 0, 1, 0);
        result = e.Append();
    }
    return result;
}

RETVAL CGen4GSDataContainerInstruction::ConvertOutputData(CGen4CodeGeneratorContext& context) const
{
    const bool store = m_Opcode == GEN4_GSIL_STOREOUTPUTDATA;
    CIndirect e(context);
    if (!e.Ready() || m_RegSourceCount < (store ? 3u : 2u) || (!store && m_RegDestCount == 0))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t container = GSEmission::SourceReg(*this, store ? 2 : 0);
    // a0.1 = the byte offset plus the fixed offset in vec4s, a0.0 = that within the container (at
    // its byte address, so a container starting in a high half is addressed there).
    e.Begin(EU_OPCODE_ADD);
    e.AddressDest(1);
    // With a register offset of 32 and an immediate of 3, a0.1 = 32 + 48 = 80. A container at g20
    // then gives a0.0 = 640 + 80 = 720, the upper half of g22. No bounds are checked.
    e.GrfSrc(0, Map(context, GSEmission::SourceReg(*this, 1)), EU_REGISTER_TYPE_UW, 0, 1, 0);
    e.Immediate1((m_pImmediates[0] * 16) & 0xFFFF);
    RETVAL result = e.Append();
    if (Succeeded(result))
    {
        result = e.AddToAddress(0, 1, ByteAddress(context, container));
    }
    if (Succeeded(result))
    {
        // One whole vec4 moves, and only a0.0 is used as the address; a0.1 was a stepping stone.
        e.Begin(EU_OPCODE_MOV, 4);
        if (store)
        {
            e.IndirectDest(0, EU_REGISTER_TYPE_UD);
            e.GrfSrc(0, Map(context, GSEmission::SourceReg(*this, 0)), EU_REGISTER_TYPE_UD, 4, 4, 1);
        }
        else
        {
            e.GrfDest(Map(context, GSEmission::DestReg(*this, 0)), EU_REGISTER_TYPE_UD);
            e.IndirectSrc(0, 0, EU_REGISTER_TYPE_UD, 4, 4, 1);
        }
        result = e.Append();
    }
    return result;
}

RETVAL CGen4GSDataContainerInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    // The opcode joins the operands in the key, so a set and a get with equal operands do not
    // count as the same value.
    return GSEmission::CreateOperandKey<CGen4GSDataContainerValueNumberingHashKey>(
        *this, key, [this](CGen4GSDataContainerValueNumberingHashKey& k) { k.Opcode = m_Opcode; });
}

} // namespace GHAL3D
