// CGen6PSWriteRTInstruction: the render core 8 write state table, creation, operand layouts and the
// conversion into payload moves and sendc.
#include "GHAL3D/lir/instructions/Gen6PSWriteRTInstruction.h"
#include "GHAL3D/lir/instructions/PSALUEmission.h"

#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"

namespace GHAL3D
{

using namespace G4HDL;

// Columns: source-0 alpha, source depth, output mask, colour, clear, dual source.
const SWriteRTStateGen6 g_cWriteRTStateTable_Gen6[kWriteRTStateRowsGen6] = {
    {0, 0, 0, 1, 0, 0}, // 66 WRITERT_SIMD16_C
    {1, 0, 0, 1, 0, 0}, // 67 WRITERT_SIMD16_S0A_C
    {0, 1, 0, 1, 0, 0}, // 68 WRITERT_SIMD16_C_SD
    {1, 1, 0, 1, 0, 0}, // 69 WRITERT_SIMD16_S0A_C_SD
    {0, 0, 1, 1, 0, 0}, // 70 WRITERT_SIMD16_OM_C
    {1, 0, 1, 1, 0, 0}, // 71 WRITERT_SIMD16_S0A_OM_C
    {0, 1, 1, 1, 0, 0}, // 72 WRITERT_SIMD16_OM_C_SD
    {1, 1, 1, 1, 0, 0}, // 73 WRITERT_SIMD16_S0A_OM_C_SD
    {0, 0, 0, 1, 1, 0}, // 74 WRITERT_SIMD16_REPDATA_C
    {0, 0, 1, 1, 1, 0}, // 75 WRITERT_SIMD16_REPDATA_OM_C
    {0, 0, 0, 1, 0, 1}, // 76 WRITERT_SIMD8_DUALSRC_LO_C
    {0, 1, 0, 1, 0, 1}, // 77 WRITERT_SIMD8_DUALSRC_LO_C_SD
    {0, 0, 1, 1, 0, 1}, // 78 WRITERT_SIMD8_DUALSRC_LO_OM_C
    {0, 1, 1, 1, 0, 1}, // 79 WRITERT_SIMD8_DUALSRC_LO_OM_C_SD
    {0, 0, 0, 1, 0, 1}, // 80 WRITERT_SIMD8_DUALSRC_HI_C
    {0, 1, 0, 1, 0, 1}, // 81 WRITERT_SIMD8_DUALSRC_HI_C_SD
    {0, 0, 1, 1, 0, 1}, // 82 WRITERT_SIMD8_DUALSRC_HI_OM_C
    {0, 1, 1, 1, 0, 1}, // 83 WRITERT_SIMD8_DUALSRC_HI_OM_C_SD
    {0, 0, 0, 1, 0, 0}, // 84 WRITERT_SIMD8_C
    {1, 0, 0, 1, 0, 0}, // 85 WRITERT_SIMD8_S0A_C
    {0, 1, 0, 1, 0, 0}, // 86 WRITERT_SIMD8_C_SD
    {1, 1, 0, 1, 0, 0}, // 87 WRITERT_SIMD8_S0A_C_SD
    {0, 0, 1, 1, 0, 0}, // 88 WRITERT_SIMD8_OM_C
    {1, 0, 1, 1, 0, 0}, // 89 WRITERT_SIMD8_S0A_OM_C
    {0, 1, 1, 1, 0, 0}, // 90 WRITERT_SIMD8_OM_C_SD
    {1, 1, 1, 1, 0, 0}, // 91 WRITERT_SIMD8_S0A_OM_C_SD
    {0, 0, 0, 0, 0, 0}, // 92 WRITERT_SIMD16
    {1, 0, 0, 0, 0, 0}, // 93 WRITERT_SIMD16_S0A
    {0, 1, 0, 0, 0, 0}, // 94 WRITERT_SIMD16_SD
    {1, 1, 0, 0, 0, 0}, // 95 WRITERT_SIMD16_S0A_SD
    {0, 0, 1, 0, 0, 0}, // 96 WRITERT_SIMD16_OM
    {1, 0, 1, 0, 0, 0}, // 97 WRITERT_SIMD16_S0A_OM
    {0, 1, 1, 0, 0, 0}, // 98 WRITERT_SIMD16_OM_SD
    {1, 1, 1, 0, 0, 0}, // 99 WRITERT_SIMD16_S0A_OM_SD
    {0, 0, 0, 0, 1, 0}, // 100 WRITERT_SIMD16_REPDATA
    {0, 0, 1, 0, 1, 0}, // 101 WRITERT_SIMD16_REPDATA_OM
    {0, 0, 0, 0, 0, 0}, // 102 WRITERT_SIMD8
    {1, 0, 0, 0, 0, 0}, // 103 WRITERT_SIMD8_S0A
    {0, 1, 0, 0, 0, 0}, // 104 WRITERT_SIMD8_SD
    {1, 1, 0, 0, 0, 0}, // 105 WRITERT_SIMD8_S0A_SD
    {0, 0, 1, 0, 0, 0}, // 106 WRITERT_SIMD8_OM
    {1, 0, 1, 0, 0, 0}, // 107 WRITERT_SIMD8_S0A_OM
    {0, 1, 1, 0, 0, 0}, // 108 WRITERT_SIMD8_OM_SD
    {1, 1, 1, 0, 0, 0}, // 109 WRITERT_SIMD8_S0A_OM_SD
};

namespace
{

constexpr uint32_t kDataPortWriteSharedFunction = 5;
// Passed as the compression argument for words that should carry no compression control at all.
constexpr int kNoCompression = -1;
// Message control: bits 0-2 the form, 8 the second half of a SIMD32 dispatch, 16 the pixel
// scoreboard clear.
constexpr uint32_t kControlSimd16 = 0;
// The form is a number and not a set of flags: 1 and 2 together would name the upper dual-source
// write. Only the values 8 and 16 are added on top of a form.
constexpr uint32_t kControlReplicated = 1;
constexpr uint32_t kControlDualSourceLower = 2;
constexpr uint32_t kControlDualSourceUpper = 3;
constexpr uint32_t kControlSimd8 = 4;
constexpr uint32_t kControlSimd32SecondHalf = 8;
constexpr uint32_t kControlScoreboardClear = 16;
// Header dword 0: source-0 alpha present.
constexpr uint32_t kHeaderSource0Alpha = 0x800;
// With a header the data starts at M+2; Initialize and the conversions both count from this.
constexpr uint32_t kHeaderRegisters = 2;

// Register-source indices of the layout; kNone where the write has no such source.
constexpr unsigned int kNone = ~0u;
// Since kNone is the largest unsigned value, comparing a source index with an absent field never
// matches, and loops over the sources need no extra test.
struct SLayout
{
    unsigned int Source0Alpha = kNone;
    unsigned int OMask = kNone;
    unsigned int Colour = kNone; // r, then g, b, a (and r', g', b', a')
    unsigned int Clear = kNone;
    unsigned int SourceDepth = kNone;
    unsigned int Header = kNone;
    unsigned int Mask = kNone;
    unsigned int Count = 0;
};

// Numbers the sources in the order Initialize allocates them. The header pair comes last here
// although it is first in the message. A write with source-0 alpha, output mask, colour, depth and
// header gets alpha 0, mask 1, colours 2-5, depth 6, header 7 and pixel mask 8, so Count is 9.
// Initialize and the conversions must pass the same header value, or the indices no longer fit the
// allocated operands.
SLayout LayoutOf(const SWriteRTStateGen6& row, bool header)
{
    SLayout l;
    unsigned int n = 0;
    if (row.HasSource0Alpha != 0)
    {
        l.Source0Alpha = n++;
    }
    if (row.HasOMask != 0)
    {
        l.OMask = n++;
    }
    // A clear write carries its whole colour in one source of two registers, in place of four or
    // eight separate channels.
    if (row.HasColor != 0 && row.IsClearPrimitive != 0)
    {
        l.Clear = n++;
    }
    else if (row.HasColor != 0)
    {
        l.Colour = n;
        n += row.DualSourceBlending != 0 ? 8 : 4;
    }
    if (row.HasSourceDepth != 0)
    {
        l.SourceDepth = n++;
    }
    if (header)
    {
        l.Header = n++;
        l.Mask = n++;
    }
    l.Count = n;
    return l;
}

// The payload moves, the header and the sendc of one write, in the context's Align1 encoder.
class CWriteEmitter
{
public:
    // The layout is held by reference, so it has to outlive the emitter; the conversions declare
    // it just before.
    CWriteEmitter(const CGen6PSWriteRTInstruction& i, CGen4CodeGeneratorContext& context,
                  const SLayout& layout)
        : m_I(i), m_Context(context), m_E(i, context), m_Layout(layout), m_M(i.GetSendPayloadFirstRegIndex())
    {
    }
    // Must hold before any other step: the moves need the Align1 encoder, and Send uses the
    // descriptor library without a further test.
    bool Ready() const { return m_E.Ready() && m_Context.m_pMessageDescriptorLibrary != nullptr; }
    RETVAL Result() const { return m_Result; }
    uint32_t First() const { return m_M; }

    // Whether register `k` of source i already lies in its message registers (`offset` from M, one
    // or `registers` of them); a replicated source has one slot.
    bool InPlace(unsigned int i, unsigned int k, uint32_t offset, uint32_t registers) const
    {
        // A source is in place when its slot is marked or when the instruction reports that no
        // payload move is needed. The mask has one bit per slot in 32-bit words, so slot 37 is bit
        // 5 of word 1; slots from 64 on count as unmarked.
        const unsigned int s = m_I.RegSource(i);
        const uint32_t slot = AllocatedSlot(i) + (m_I.m_pReplicateScalar[s] != 0 ? 0 : k);
        const bool marked = slot < 64 && ((m_I.m_DirectMRFSlotMask[slot / 32] >> (slot % 32)) & 1u) != 0;
        return marked || !m_I.IsSendPayloadMovRequired(offset, registers);
    }
    // The first slot source i had when the message registers were allocated: the mask counts those
    // slots, and dropping the sources written in place shifts the later ones down, so the slot is
    // counted from the layout's sizes rather than read.
    uint32_t AllocatedSlot(unsigned int i) const
    {
        if (m_I.m_pReplicateScalar[m_I.RegSource(i)] != 0)
        {
            // Nothing is written in place into a write with a replicated source.
            return m_I.m_pSourceFirstSlot[m_I.RegSource(i)];
        }
        // The registers of a per-pixel source, from the message length Initialize gave.
        const uint32_t units = (m_Layout.Source0Alpha != kNone ? 1 : 0) + (m_Layout.SourceDepth != kNone ? 1 : 0) +
                               (m_Layout.Colour != kNone ? m_Layout.Count - m_Layout.Colour -
                                                               (m_Layout.SourceDepth != kNone ? 1 : 0) -
                                                               (m_Layout.Header != kNone ? 2 : 0)
                                                         : 0);
        // The registers whose number does not depend on the execution size; what remains of the
        // message is shared out among the per-pixel elements.
        const uint32_t fixed = (m_Layout.Header != kNone ? kHeaderRegisters : 0) + (m_Layout.OMask != kNone ? 1 : 0);
        // For a 16-wide write of source-0 alpha, colour and depth with a header, m_MRFCount is 14,
        // fixed is 2 and units is 1 + 1 + 4 = 6, so per is 2. Depth, source 5, then starts at slot
        // 10, after alpha and four colours. The fallback of 1 avoids a division by zero and an
        // unsigned wrap.
        const uint32_t per = units != 0 && m_I.m_MRFCount > fixed ? (m_I.m_MRFCount - fixed) / units : 1;
        uint32_t slot = 0;
        for (unsigned int j = 0; j < i; ++j)
        {
            // These sizes must agree with those Initialize hands to AllocateRegSources.
            slot += j == m_Layout.OMask || j == m_Layout.Header || j == m_Layout.Mask ? 1
                    : j == m_Layout.Clear                                            ? 2
                                                                                     : per;
        }
        return slot;
    }

    // mov (channels) M+offset:type = source i, <8;8,1> from its first register (<0;1,0> at its
    // component when replicated), or `region` at `element` when given.
    void Move(unsigned int i, uint32_t channels, int compression, bool noMask, bool saturate, uint32_t offset,
              uint32_t byteSub, uint32_t type, const uint32_t* region = nullptr, uint32_t element = 0)
    {
        // The first failure is kept and turns the later steps into no-ops, so a conversion can
        // emit its moves in a row and return Result at the end.
        if (Failed(m_Result))
        {
            return;
        }
        m_E.Begin(EU_OPCODE_MOV, channels, compression, noMask);
        if (saturate)
        {
            m_E.Saturate();
        }
        // The destination is counted from the first message register, in whichever register file
        // the encoder uses for send payloads.
        LIRFlow::SetDestination(m_E.Word(), m_E.Encoder().GetSendPayloadRegisterFile(), m_M + offset, byteSub,
                                type, false);
        const unsigned int s = m_I.RegSource(i);
        const uint32_t reg = m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[s]];
        // An explicit region wins over the replicated form, which is why OMask passes the
        // replicated component itself as the starting element.
        if (region != nullptr)
        {
            m_E.Src(0, reg, element, type, region[0], region[1], region[2]);
        }
        else if (m_I.m_pReplicateScalar[s] != 0)
        {
            m_E.Scalar(0, reg, m_I.m_pReplicatedComponent[s], type);
        }
        else
        {
            m_E.Rows(0, reg, type);
        }
        m_Result = m_E.Append();
    }

    // The output mask: mov (channels) M+offset:UW from its words at <16;8,2>, all channels written.
    void OMask(uint32_t channels, uint32_t offset, uint32_t byteSub)
    {
        // A mask already in its message register needs no move. The caller advances its register
        // count either way.
        const unsigned int i = m_Layout.OMask;
        if (i == kNone || InPlace(i, 0, offset, 1))
        {
            return;
        }
        // Takes every second word: from element 0, eight channels read words 0, 2, 4 up to 14, the
        // low halves of eight dwords, and pack them into eight adjacent words.
        static const uint32_t kWords[3] = {16, 8, 2};
        Move(i, channels, EU_COMPRESSION_CONTROL_NONE, true, false, offset, byteSub, EU_REGISTER_TYPE_UW,
             kWords, m_I.m_pReplicatedComponent[m_I.RegSource(i)]);
    }

    // The header, after the data: M+1 from the pixel-mask register, M from the payload header.
    void Header()
    {
        // Copies whole registers, so changes to single dwords of M, by SetSrc0AlphaInHeader and
        // ColourBufferIndex, have to come afterwards or this copy would erase them.
        if (m_Layout.Header == kNone || Failed(m_Result))
        {
            return;
        }
        if (!InPlace(m_Layout.Mask, 0, 1, 1))
        {
            Move(m_Layout.Mask, 8, kNoCompression, true, false, 1, 0, EU_REGISTER_TYPE_UD);
        }
        if (Succeeded(m_Result) && !InPlace(m_Layout.Header, 0, 0, 1))
        {
            // Register M itself goes through the encoder's send move, from the physical register
            // of the header source.
            m_E.Encoder().EncodeGen6SendMove(m_M, m_Context.GetPhysicalRegister(HeaderReg()), 0, 8,
                                             EU_REGISTER_TYPE_UD, false, false, nullptr);
            m_Result = m_E.Append();
        }
    }
    uint32_t HeaderReg() const
    {
        // Valid only for a layout with a header, because kNone is no source index; callers check
        // that first.
        return m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(m_Layout.Header)]];
    }
    // mov (1) M.2:UD = the colour buffer index, for a header and an index other than 0.
    void ColourBufferIndex()
    {
        // Index 0 needs no write here. Any other index makes IsHeaderRequired true, so a header is
        // there to hold it.
        if (m_Layout.Header == kNone || m_I.GetColorBufferIndex() == 0 || Failed(m_Result))
        {
            return;
        }
        m_E.Begin(EU_OPCODE_MOV, 1, kNoCompression, true);
        LIRFlow::SetDestination(m_E.Word(), m_E.Encoder().GetSendPayloadRegisterFile(), m_M, 2 * 4,
                                EU_REGISTER_TYPE_UD, false);
        m_E.Immediate(0, EU_REGISTER_TYPE_UD, m_I.GetColorBufferIndex());
        m_Result = m_E.Append();
    }
    // Records the result of a step emitted elsewhere.
    void Take(RETVAL result) { m_Result = result; }

    // sendc (channels) null:type M:type, the descriptor of a `length`-register write (the SIMD32
    // quarter when `quarter`); with `grfPayload` the payload register is the GRF `length` registers
    // before the GRF limit.
    void Send(uint32_t channels, bool quarter, uint32_t type, uint32_t length, uint32_t control,
              bool grfPayload)
    {
        if (Failed(m_Result))
        {
            return;
        }
        // The message length is never 0; an empty payload is sent as one register.
        const uint32_t messageLength = length == 0 ? 1 : length;
        // The header argument must match the payload already built: it says whether the first two
        // registers are a header or data. The colour buffer index selects the binding table entry.
        const uint32_t descriptor = m_Context.m_pMessageDescriptorLibrary->DataPortWrite(
            messageLength, 0, m_I.IsHeaderRequired(), false, m_I.GetLastWrite(),
            EU_DATA_PORT_WRITE_MESSAGE_TYPE_RENDER_TARGET, control,
            m_Context.GetColorBufferBindingTableIndex(m_I.GetColorBufferIndex()));
        CGen4EUInstructionEncoder_Align1& a1 = m_E.Encoder();
        // Reuses the encoder of the moves, so the moves must all have been appended by now;
        // InitSend starts the word afresh.
        a1.InitSend();
        SEUInstruction& word = a1.Instruction();
        // The conditional send waits for earlier threads that depend on the same pixels, which
        // keeps render target writes in order.
        word.Set(EUField::Opcode, EU_OPCODE_SENDC);
        word.Set(EUField::ExecSize, EUExecSizeCode(channels));
        a1.SetSharedFunctionID(kDataPortWriteSharedFunction);
        // Set for the 16-wide single-source writes only; the other conversions pass false.
        if (quarter)
        {
            a1.SetQtrControl(static_cast<EU_QTR_CONTROL>(m_I.m_QuarterControl));
        }
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, type, false);
        if (grfPayload)
        {
            // Nothing to send: the last registers of the GRF stand in for a payload.
            a1.SetSendSrc0NoMove(m_Context.RegisterAllocator()->GetGRFLimit() - messageLength,
                                 static_cast<EU_REGISTER_TYPE>(type));
            // Set after SetSendSrc0NoMove, so the register number chosen above is read as a
            // general register. With a limit of 128 and a length of 8, the payload would start at
            // register 120.
            word.Set(EUField::Src0RegFile, EU_REGISTER_FILE_GRF);
        }
        else
        {
            a1.SetSendSrc0NoMove(m_M, static_cast<EU_REGISTER_TYPE>(type));
        }
        // The descriptor travels as the immediate second source of the send.
        KernelLibraryInstructions::SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
        m_Result = LIRFlow::Append(m_Context, a1);
    }

private:
    const CGen6PSWriteRTInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CPSEmitter m_E;
    const SLayout& m_Layout;
    uint32_t m_M;
    RETVAL m_Result = RETVAL_SUCCESS;
};

} // namespace

CGen6PSWriteRTInstruction::CGen6PSWriteRTInstruction(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode,
                                                     unsigned int executionSize,
                                                     unsigned int colorBufferIndex, bool headerForced)
    : CGen4PSWriteRTInstruction(platform, opcode, executionSize), m_bHeaderForced(headerForced)
{
    // The index has to be known before Initialize runs, because a nonzero one adds the header
    // sources to the layout.
    SetColorBufferIndex(colorBufferIndex);
}

// The size is the number of registers of one per-pixel source: the conversions count 2 for a
// 16-wide write and 1 for an 8-wide one, and Initialize must have been given the same.
RETVAL CGen6PSWriteRTInstruction::Create(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode,
                                         unsigned int executionSize, unsigned int size,
                                         unsigned int colorBufferIndex, bool headerForced,
                                         CGen6PSWriteRTInstruction*& out)
{
    out = nullptr;
    // Another render core gives this result code and a null pointer; nothing has been allocated by
    // then.
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CGen6PSWriteRTInstruction* instruction =
        new CGen6PSWriteRTInstruction(platform, opcode, executionSize, colorBufferIndex, headerForced);
    return FinishCreate(
        instruction, [size](CGen6PSWriteRTInstruction& i) { return i.Initialize(size); }, out);
}

void CGen6PSWriteRTInstruction::Delete(CGen6PSWriteRTInstruction*& instruction)
{
    // The base class function takes a reference to a base pointer, so a local copy is passed. It
    // cannot clear the caller's pointer, which is therefore set to null here.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

const SWriteRTStateGen6* CGen6PSWriteRTInstruction::Gen6StateRow() const
{
    // The row is the opcode's distance from the first write opcode: with 66 first, 68 is row 2,
    // colour with source depth. Callers test the result for null.
    return WriteRTStateRow(g_cWriteRTStateTable_Gen6, m_Opcode, kWriteRTFirstOpcodeGen6);
}

bool CGen6PSWriteRTInstruction::HasSource0Alpha() const
{
    return WriteRTStateColumn(Gen6StateRow(), &SWriteRTStateGen6::HasSource0Alpha);
}

bool CGen6PSWriteRTInstruction::HasSourceDepth() const
{
    return WriteRTStateColumn(Gen6StateRow(), &SWriteRTStateGen6::HasSourceDepth);
}

bool CGen6PSWriteRTInstruction::HasOMask() const
{
    return WriteRTStateColumn(Gen6StateRow(), &SWriteRTStateGen6::HasOMask);
}

bool CGen6PSWriteRTInstruction::HasColor() const
{
    return WriteRTStateColumn(Gen6StateRow(), &SWriteRTStateGen6::HasColor);
}

bool CGen6PSWriteRTInstruction::IsClearPrimitive() const
{
    return WriteRTStateColumn(Gen6StateRow(), &SWriteRTStateGen6::IsClearPrimitive);
}

bool CGen6PSWriteRTInstruction::DualSourceBlending() const
{
    return WriteRTStateColumn(Gen6StateRow(), &SWriteRTStateGen6::DualSourceBlending);
}

// The header carries the source-0 alpha bit and the colour buffer index, so either one needs it,
// and it can also be forced. Initialize and the conversions each ask again, so the answer must not
// change in between: moving the index from 0 to 1 after Initialize would make the conversion look
// for two sources that were never allocated.
bool CGen6PSWriteRTInstruction::IsHeaderRequired() const
{
    return HasSource0Alpha() || GetColorBufferIndex() != 0 || m_bHeaderForced;
}

// Derives the source sizes and the message length from the opcode's table row. The sources follow
// the layout's order, while the length is a plain sum and does not depend on order.
RETVAL CGen6PSWriteRTInstruction::Initialize(unsigned int size)
{
    const SWriteRTStateGen6* row = Gen6StateRow();
    if (row == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool header = IsHeaderRequired();
    const SLayout l = LayoutOf(*row, header);
    // Large enough for the longest layout in the table: a dual-source write with output mask,
    // depth and header has 1 + 8 + 1 + 2 = 12 sources.
    uint32_t sizes[16];
    for (unsigned int i = 0; i < l.Count; ++i)
    {
        uint32_t registers = size; // s0a, colour channels, sdepth
        if (i == l.OMask || i == l.Header || i == l.Mask)
        {
            registers = 1;
        }
        else if (i == l.Clear)
        {
            registers = 2;
        }
        sizes[i] = registers;
    }
    const RETVAL result = AllocateRegSources(sizes, l.Count);
    if (Failed(result))
    {
        return result;
    }
    // With size 2, a header, source-0 alpha, output mask and depth take 2 + 2 + 1 + 2 = 7
    // registers; four colours add 8, which gives 15. AllocatedSlot works back from this total to
    // the registers per element.
    uint32_t count = (header ? kHeaderRegisters : 0) + (row->HasSource0Alpha != 0 ? size : 0) +
                     (row->HasOMask != 0 ? 1 : 0) + (row->HasSourceDepth != 0 ? size : 0);
    if (row->IsClearPrimitive != 0)
    {
        count += row->HasColor != 0 ? 2 : 0;
    }
    else
    {
        // Rows without a colour still count the colour registers, just as ConvertSingleSource
        // steps over them.
        count += (row->DualSourceBlending != 0 ? 8 : 4) * size;
    }
    m_MRFCount = count;
    return RETVAL_SUCCESS;
}

// Chooses the conversion by opcode range, so it relies on the opcodes keeping the order of the
// state table. The single-source families each have two ranges, one with colour and one without.
// Any other opcode fails.
RETVAL CGen6PSWriteRTInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    const uint32_t op = m_Opcode;
    if ((op >= GEN4_PSIL_WRITERT_SIMD16_C && op <= GEN4_PSIL_WRITERT_SIMD16_S0A_OM_C_SD) ||
        (op >= GEN4_PSIL_WRITERT_SIMD16 && op <= GEN4_PSIL_WRITERT_SIMD16_S0A_OM_SD))
    {
        return Convert_SIMD16(context);
    }
    if (op == GEN4_PSIL_WRITERT_SIMD16_REPDATA_C || op == GEN4_PSIL_WRITERT_SIMD16_REPDATA_OM_C ||
        op == GEN4_PSIL_WRITERT_SIMD16_REPDATA || op == GEN4_PSIL_WRITERT_SIMD16_REPDATA_OM)
    {
        return Convert_SIMD16_REPDATA(context);
    }
    if ((op >= GEN4_PSIL_WRITERT_SIMD8_C && op <= GEN4_PSIL_WRITERT_SIMD8_S0A_OM_C_SD) ||
        (op >= GEN4_PSIL_WRITERT_SIMD8 && op <= GEN4_PSIL_WRITERT_SIMD8_S0A_OM_SD))
    {
        return Convert_SIMD8(context);
    }
    // The lower writes are table rows 76 to 79 and the upper ones 80 to 83; they differ in the
    // message form and in the half of the register that takes the output mask.
    if (op >= GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_C && op <= GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_OM_C_SD)
    {
        return Convert_SIMD8_DUALSRC(true, context);
    }
    if (op >= GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_C && op <= GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_OM_C_SD)
    {
        return Convert_SIMD8_DUALSRC(false, context);
    }
    return RETVAL_FAILURE;
}

RETVAL CGen6PSWriteRTInstruction::Convert_SIMD16(CGen4CodeGeneratorContext& context) const
{
    return ConvertSingleSource(true, context);
}

RETVAL CGen6PSWriteRTInstruction::Convert_SIMD8(CGen4CodeGeneratorContext& context) const
{
    return ConvertSingleSource(false, context);
}

// Builds the message in the order header, source-0 alpha, output mask, colour, depth, and then
// sends it. The data is moved first and the header afterwards, with k tracking the next free
// message register.
RETVAL CGen6PSWriteRTInstruction::ConvertSingleSource(bool simd16, CGen4CodeGeneratorContext& context) const
{
    const SWriteRTStateGen6* row = Gen6StateRow();
    const uint32_t width = m_ExecutionSize;
    // The opcode fixes the width, so an instruction created with another execution size is refused
    // rather than sent with the wrong form.
    if (row == nullptr || width != (simd16 ? 16u : 8u))
    {
        return RETVAL_FAILURE;
    }
    const bool header = IsHeaderRequired();
    const SLayout l = LayoutOf(*row, header);
    CWriteEmitter e(*this, context, l);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t per = simd16 ? 2 : 1; // registers of one per-pixel element
    const int compression = simd16 ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE;
    const bool colourSaturate = GetColorSaturate(), depthSaturate = GetDepthSaturate();
    // Saturation has to work on floats. Without it the UD type copies the bits unchanged.
    const uint32_t colourType = colourSaturate ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD;
    const uint32_t depthType = depthSaturate ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD;
    // For a 16-wide write with every part and a header: alpha at M+2, mask at M+4, colours at M+5,
    // 7, 9 and 11, depth at M+13, and a final k of 15, which equals the count from Initialize.
    uint32_t k = header ? kHeaderRegisters : 0;

    if (l.Source0Alpha != kNone)
    {
        if (!e.InPlace(l.Source0Alpha, 0, k, per))
        {
            e.Move(l.Source0Alpha, width, compression, false, false, k, 0, EU_REGISTER_TYPE_UD);
        }
        // Advances even when no move was emitted, since a value in place still occupies its
        // message registers.
        k += per;
    }
    if (l.OMask != kNone)
    {
        e.OMask(width, k, 0);
        k += 1;
    }
    if (l.Colour != kNone)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            if (!e.InPlace(l.Colour + c, 0, k + per * c, per))
            {
                e.Move(l.Colour + c, width, compression, false, colourSaturate, k + per * c, 0, colourType);
            }
        }
    }
    // Outside the test on purpose of the length: the four colour elements keep their room in the
    // message when the write has no colour source, so depth stays at the same distance.
    k += 4 * per;
    if (l.SourceDepth != kNone)
    {
        if (!e.InPlace(l.SourceDepth, 0, k, per))
        {
            e.Move(l.SourceDepth, width, compression, false, depthSaturate, k, 0, depthType);
        }
        k += per;
    }
    e.Header();
    // Take replaces the stored result, so success is tested first; otherwise an earlier failure
    // would be lost. The step follows Header because it changes dword 0 of the copied register.
    if (l.Source0Alpha != kNone && l.Header != kNone && Succeeded(e.Result()))
    {
        e.Take(SetSrc0AlphaInHeader(e.First(), e.HeaderReg(), context));
    }
    e.ColourBufferIndex();

    // The parts are added up: a 16-wide write of the second half with scoreboard clear gives 0 + 8
    // + 16 = 24, and an 8-wide one with clear gives 4 + 16 = 20.
    uint32_t control = kControlScoreboardClear * (GetPixelScoreboardClear() ? 1 : 0);
    control += simd16 ? kControlSimd16 + (m_bSIMD32SecondHalf ? kControlSimd32SecondHalf : 0) : kControlSimd8;
    // When true, no message register has been written. k is still 4 * per, so Send points at that
    // many registers at the end of the GRF.
    const bool carriesNothing =
        !header && l.Source0Alpha == kNone && l.OMask == kNone && l.Colour == kNone && l.SourceDepth == kNone;
    e.Send(width, simd16, simd16 ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_UD, k, control, carriesNothing);
    return e.Result();
}

// Sends one colour for all pixels, so the colour takes a single message register whatever the
// width.
RETVAL CGen6PSWriteRTInstruction::Convert_SIMD16_REPDATA(CGen4CodeGeneratorContext& context) const
{
    const SWriteRTStateGen6* row = Gen6StateRow();
    const uint32_t width = m_ExecutionSize;
    if (row == nullptr || (width != 8 && width != 16))
    {
        return RETVAL_FAILURE;
    }
    const bool header = IsHeaderRequired();
    const SLayout l = LayoutOf(*row, header);
    CWriteEmitter e(*this, context, l);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    uint32_t k = header ? kHeaderRegisters : 0;
    if (l.OMask != kNone)
    {
        e.OMask(16, k, 0);
        k += 1;
    }
    if (l.Clear != kNone && !e.InPlace(l.Clear, 0, k, 1))
    {
        // Red, green, blue and alpha from dwords 3 and 7 of the two clear registers into channels 0-3.
        static const uint32_t kReplicated[3] = {8, 2, 4};
        const bool saturate = GetColorSaturate();
        // Region <8;2,4> from element 3 reads dwords 3 and 7, then 11 and 15, which are dwords 3
        // and 7 of the second register. The channel mask is off because the four channels are
        // colour components here, not pixels.
        e.Move(l.Clear, 4, kNoCompression, true, saturate, k, 0,
               saturate ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD, kReplicated, 3);
    }
    // The colour register is counted even when the row has no colour or the value is already in
    // place.
    k += 1;
    e.Header();
    const uint32_t control = kControlReplicated + (m_bSIMD32SecondHalf ? kControlSimd32SecondHalf : 0) +
                             (GetPixelScoreboardClear() ? kControlScoreboardClear : 0);
    e.Send(width, false, EU_REGISTER_TYPE_UW, k, control, false);
    return e.Result();
}

// Writes eight pixels with two colours each, in the order output mask, eight colour registers,
// depth. With mask and depth but no header, the mask is at M, the colours at M+1 to M+8 and depth
// at M+9, which makes 10 registers.
RETVAL CGen6PSWriteRTInstruction::Convert_SIMD8_DUALSRC(bool lower, CGen4CodeGeneratorContext& context) const
{
    const SWriteRTStateGen6* row = Gen6StateRow();
    const uint32_t width = m_ExecutionSize;
    if (row == nullptr || width != 8)
    {
        return RETVAL_FAILURE;
    }
    const bool header = IsHeaderRequired();
    const SLayout l = LayoutOf(*row, header);
    CWriteEmitter e(*this, context, l);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    uint32_t k = header ? kHeaderRegisters : 0;
    if (l.OMask != kNone)
    {
        // The lower write's mask in the register's low half, the upper write's in its high half.
        e.OMask(8, k, lower ? 0 : 16);
        k += 1;
    }
    const bool colourSaturate = GetColorSaturate(), depthSaturate = GetDepthSaturate();
    // Channels 0-3 are the first colour and 4-7 the second, one register each. The test on the
    // layout skips the loop when there is no colour source.
    for (unsigned int c = 0; c < 8 && l.Colour != kNone; ++c)
    {
        if (!e.InPlace(l.Colour + c, 0, k + c, 1))
        {
            e.Move(l.Colour + c, 8, EU_COMPRESSION_CONTROL_NONE, false, colourSaturate, k + c, 0,
                   colourSaturate ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD);
        }
    }
    k += 8;
    if (l.SourceDepth != kNone)
    {
        if (!e.InPlace(l.SourceDepth, 0, k, 1))
        {
            e.Move(l.SourceDepth, width, EU_COMPRESSION_CONTROL_NONE, false, depthSaturate, k, 0,
                   depthSaturate ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD);
        }
        k += 1;
    }
    e.Header();
    // The form is 2 for the lower write and 3 for the upper; an upper write with scoreboard clear
    // gives 3 + 16 = 19.
    const uint32_t control = (lower ? kControlDualSourceLower : kControlDualSourceUpper) +
                             (m_bSIMD32SecondHalf ? kControlSimd32SecondHalf : 0) +
                             (GetPixelScoreboardClear() ? kControlScoreboardClear : 0);
    e.Send(width, false, EU_REGISTER_TYPE_UD, k, control, false);
    return e.Result();
}

// Sets the source-0 alpha bit in dword 0 of the message header. It must run after the header copy,
// and it writes that one dword only, so the rest of the copied register stays.
RETVAL CGen6PSWriteRTInstruction::SetSrc0AlphaInHeader(unsigned int firstMessageRegister,
                                                       unsigned int headerRegister,
                                                       CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* a1 = nullptr;
    // This word is built in an encoder of its own, which the function owns and must delete once
    // Create has succeeded.
    RETVAL result = CGen4EUInstructionEncoder_Align1::Create(context.Platform(), a1);
    if (Failed(result))
    {
        return result;
    }
    LIRFlow::Begin(*a1, EU_OPCODE_OR, 1);
    SEUInstruction& word = a1->Instruction();
    // With one channel and the mask on, a disabled channel 0 would drop the write and leave the
    // header without the bit.
    a1->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    LIRFlow::SetDestination(word, a1->GetSendPayloadRegisterFile(), firstMessageRegister, 0,
                            EU_REGISTER_TYPE_UD, false);
    // The OR reads the general register of the header source and not M, because message registers
    // cannot be read back.
    a1->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(headerRegister), 0, EU_REGISTER_TYPE_UD);
    LIRFlow::SetRegion(word, 0, 0, 1, 0);
    KernelLibraryInstructions::SetImmediate(word, 1, EU_REGISTER_TYPE_UD, kHeaderSource0Alpha);
    result = LIRFlow::Append(context, *a1);
    // Reached whether or not Append succeeded, so the encoder is released on both paths and the
    // result is still returned.
    CGen4EUInstructionEncoder_Align1::Delete(a1);
    return result;
}

} // namespace GHAL3D
