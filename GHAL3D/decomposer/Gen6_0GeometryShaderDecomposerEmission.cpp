// CGen6_0GeometryShaderDecomposer: EMIT, CUT, the URB writes with the primitive control dword, FF_SYNC,
// the deferred URB protocol, the buffered vertices and the epilog.
#include "GHAL3D/decomposer/Gen6_0GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

#include <vector>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Write masks use one bit per component, so kY | kZ is 6. The swizzles below use two bits per
// component and repeat one component four times: 0x55 is 01 01 01 01 and reads y everywhere.
constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8;
constexpr uint32_t kSwizzleX = 0x00, kSwizzleY = 0x55, kSwizzleZ = 0xAA, kSwizzleW = 0xFF;
// Clears bit 31 and keeps the rest, so 0x80000012 becomes 0x00000012.
constexpr uint32_t kHandleMask = 0x7FFFFFFFu;
// Added as a 32-bit value this wraps and subtracts one, which turns a vertex count into the index
// of the last vertex.
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

} // namespace

// Vertex header.

RETVAL CGen6_0GeometryShaderDecomposer::CreateVertexHeader(CGen4LIRInstructionList* list, unsigned int positionRegister)
{
    // The optional parts come first and each one is skipped after a failure, so the first error is
    // the one returned. Position has its own header register 1; clip distances go to registers 2
    // and 3.
    RETVAL result = RETVAL_SUCCESS;
    if (m_bRenderTargetArrayIndex)
    {
        result = OutputRenderTargetArrayIndex(m_RenderTargetArrayIndexRegister, m_RenderTargetArrayIndexComponent, list);
    }
    if (Succeeded(result) && m_bViewportIndex)
    {
        result = OutputViewportArrayIndex(m_ViewportIndexRegister, m_ViewportIndexComponent, list);
    }
    if (Succeeded(result) && HasClipDistances())
    {
        result = OutputClipCullDistance(list);
    }
    if (Succeeded(result))
    {
        // Position is loaded last because OutputClipCullDistance uses URB slots 0 and 1 as
        // temporaries. By now their contents have been moved into the header, so slot 0 can be
        // reused.
        result = LoadRegister(list, SHADER_FILE_OUTPUT, positionRegister, 0);
    }
    return Succeeded(result) ? EmitCP(CP(GEN4_CPIL_FMOV, VUEHeaderRegister(1), kAll, URBSlot(0), kIdentity, 0), list)
                             : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::OutputClipCullDistance(CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    // At most two registers are taken, which fill header registers 2 and 3. A count of zero emits
    // nothing and returns success.
    const unsigned int count = m_ClipDistanceCount < 2 ? m_ClipDistanceCount : 2;
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        result = LoadRegister(list, SHADER_FILE_OUTPUT, m_ClipDistanceRegisters[k], k);
    }
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        // Only the components in the register's own mask are written, so the other components of
        // the header register keep what they held.
        result = EmitCP(CP(GEN4_CPIL_FMOV, VUEHeaderRegister(2 + k), m_ClipDistanceMasks[k], URBSlot(k), kIdentity, 0),
                        list);
    }
    return result;
}

// Messages.

RETVAL CGen6_0GeometryShaderDecomposer::MakeURBMessage(GEN4_GSIL_OPCODE opcode, unsigned int sources, bool response,
                                                       unsigned int offset, bool endOfThread, bool complete, bool used,
                                                       bool allocate, CGen4GSURBInstruction*& out) const
{
    // The last source is always the URB header pair, so callers fill sources 0 to sources - 2 with
    // data and must ask for at least one source. A message without data has exactly one.
    const RETVAL result =
        CGen4GSURBInstruction::Create(GetPlatform(), opcode, 8, sources, response ? 1 : 0, offset, endOfThread,
                                      complete, used, allocate, G4HDL::EU_URB_SWIZZLE_CONTROL_NONE, out);
    if (Succeeded(result))
    {
        Src(*out, sources - 1, 0) = URBHeader();
        Src(*out, sources - 1, 1) = URBHeader() + 1;
    }
    return result;
}

// Takes over the message: it is released here if the join fails and otherwise handed to Append, so
// the caller must not touch it afterwards. With a response, the result lands in spare registers 0
// and 1, and whatever they held is lost.
RETVAL CGen6_0GeometryShaderDecomposer::SendURBMessage(CGen4GSURBInstruction* message, bool response,
                                                       CGen4LIRInstructionList* list)
{
    if (response)
    {
        const RETVAL result = EmitJoin(WorkPair(), list);
        if (!Succeeded(result))
        {
            message->Release();
            return result;
        }
        Dst(*message, 0, 0) = Spare(0);
        Dst(*message, 0, 1) = Spare(1);
    }
    return Append(message, list);
}

// Moves the handle returned by an allocating message into x of the URB header; the other header
// components stay. The header pair is split for this single-register write and joined again,
// because the next message takes it as a pair. Call it right after the message, before spare
// register 0 is reused.
RETVAL CGen6_0GeometryShaderDecomposer::TakeURBHandle(CGen4LIRInstructionList* list)
{
    RETVAL result = EmitSplit(WorkPair(), list);
    if (Succeeded(result))
    {
        result = EmitSplit(Pair(URBHeader()), list);
    }
    if (Succeeded(result))
    {
        result = EmitGS(GS(GEN4_GSIL_AND_IMMEDIATE, URBHeader(), kX, Spare(0), kHandleMask), list);
    }
    return Succeeded(result) ? EmitJoin(Pair(URBHeader()), list) : result;
}

// Sends the vertex in as many messages as the register limit needs, or a single message with only
// the header when withVertex is false. The flags come from m_UrbWriteControl, so callers must set
// that first, and any start, end or count bits must already be in the header.
RETVAL CGen6_0GeometryShaderDecomposer::UrbWrite(bool withVertex, CGen4LIRInstructionList* list)
{
    const std::vector<unsigned int> outputs = DeclaredOutputs();
    const unsigned int headers = VUEHeaderCount();
    // The 2 stands for the header pair, which counts against the register limit of each message.
    // It also keeps n at 2 or more, so n - 2 below cannot wrap.
    unsigned int remaining = withVertex ? headers + unsigned(outputs.size()) + 2 : 2;
    unsigned int sent = 0;
    unsigned int nextOutput = 0;
    const unsigned int newest = NewestRow();
    RETVAL result = RETVAL_SUCCESS;
    while (remaining != 0 && Succeeded(result))
    {
        const unsigned int n = remaining < kMaxURBWriteRegisters ? remaining : kMaxURBWriteRegisters;
        remaining -= n;
        const bool last = remaining == 0;
        if (!last)
        {
            // The header goes again with the rest.
            remaining += 2;
        }
        // Allocation, completion and end of thread go only with the last message; earlier ones
        // would give up the entry while data is still to come. The used flag goes with each
        // message.
        const bool allocate = last && (m_UrbWriteControl & kAllocate) != 0;
        std::vector<uint32_t> data;
        while (data.size() < n - 2)
        {
            const unsigned int slot = sent + unsigned(data.size());
            // Buffered replay takes headers and outputs alike from the newest history row, where
            // ReadBufferedVertex put them. The slot order is the same in both modes: header
            // registers first, then the declared outputs.
            if (IsBufferedMode())
            {
                data.push_back(HistoryEntry(newest, slot));
            }
            else if (slot < headers)
            {
                data.push_back(VUEHeaderRegister(slot));
            }
            else if (nextOutput < outputs.size())
            {
                const unsigned int r = outputs[nextOutput++];
                // Each output gets the URB slot of its own register number, so outputs loaded
                // earlier for this message are not overwritten before it is sent.
                result = LoadRegister(list, SHADER_FILE_OUTPUT, r, r);
                if (!Succeeded(result))
                {
                    return result;
                }
                data.push_back(URBSlot(r));
            }
            else
            {
                return RETVAL_FAILURE;
            }
        }
        CGen4GSURBInstruction* write = nullptr;
        // There are n - 1 sources: n - 2 data registers and the header pair as one. The offset
        // counts pairs of registers. For example, with a limit of 14, 18 data registers go as 12
        // at offset 0 and then 6 at offset 12 / 2 = 6.
        result = MakeURBMessage(GEN4_GSIL_URB_WRITE, n - 1, allocate, last ? sent / 2 : 0,
                                last && (m_UrbWriteControl & kEndOfThread) != 0,
                                last && (m_UrbWriteControl & kComplete) != 0, (m_UrbWriteControl & kUsed) != 0,
                                allocate, write);
        if (!Succeeded(result))
        {
            return result;
        }
        for (unsigned int k = 0; k < data.size(); ++k)
        {
            Src(*write, k) = data[k];
        }
        result = SendURBMessage(write, allocate, list);
        // The entry just written is finished, so the header must get the new handle before any
        // further write uses it.
        if (Succeeded(result) && allocate)
        {
            result = TakeURBHandle(list);
        }
        sent += n - 2;
    }
    return result;
}

// Gets a fresh URB entry without writing data: the message has only the header, sets neither
// complete nor used, and leaves the returned handle in the header.
RETVAL CGen6_0GeometryShaderDecomposer::UrbAllocate(CGen4LIRInstructionList* list)
{
    CGen4GSURBInstruction* write = nullptr;
    RETVAL result = MakeURBMessage(GEN4_GSIL_URB_WRITE, 1, true, 0, false, false, false, true, write);
    if (Succeeded(result))
    {
        result = SendURBMessage(write, true, list);
    }
    return Succeeded(result) ? TakeURBHandle(list) : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::FFSync(CGen4LIRInstructionList* list)
{
    // The header is split here so that single components can be written, and joined again before
    // the message is built.
    RETVAL result = EmitSplit(Pair(URBHeader()), list);
    const bool passThrough = IsPassThroughShader();
    // x carries the counts for stream output and y the primitive count. A pass-through shader with
    // neither stream output nor URB output has an empty mask and sends the header as it is.
    const uint32_t mask = (HasStreamOutput() ? kX : 0) | (!passThrough || m_bURBOutput ? kY : 0);
    if (Succeeded(result) && mask != 0)
    {
        if (m_bDynamic)
        {
            // The run-time count is y of the primitive counter, which CountVertex raises, so each
            // vertex must have been counted before this point.
            SGSStep move = GS(GEN4_GSIL_MOV, URBHeader(), mask, PrimitiveCounter(), 0);
            move.swizzle = kSwizzleY;
            result = EmitGS(move, list);
        }
        else
        {
            result = MoveImmediate(URBHeader(), mask, m_StaticPrimitiveCount, list);
        }
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        if (m_bDynamic)
        {
            // The vertex count goes into the upper 16 bits of x by multiplying with the vertices
            // per primitive shifted left by 16. For 5 triangles, 5 * 0x30000 = 0xF0000, and the
            // merge gives 0x000F0005. URB slot 0 is only a temporary here and loses its contents.
            result = EmitCP(CP(GEN4_CPIL_IMUL_32BITRESULT_I, URBSlot(0), kAll, PrimitiveCounter(), kSwizzleY,
                               m_VerticesPerPrimitive << 16),
                            list);
            if (Succeeded(result))
            {
                SCPStep merge = CP(GEN4_CPIL_OR, URBHeader(), kX, URBHeader(), kIdentity, 0);
                merge.sourceCount = 2;
                merge.source[1] = URBSlot(0);
                result = EmitCP(merge, list);
            }
        }
        else
        {
            result = EmitGS(GS(GEN4_GSIL_OR_IMMEDIATE, URBHeader(), kX, URBHeader(),
                               (m_StaticPrimitiveCount * m_VerticesPerPrimitive) << 16),
                            list);
        }
    }
    if (Succeeded(result))
    {
        result = EmitJoin(Pair(URBHeader()), list);
    }
    CGen4GSURBInstruction* sync = nullptr;
    if (Succeeded(result))
    {
        // The response is always requested because the starting stream output indices come back in
        // it; a URB entry is allocated only when vertices go to the URB.
        result = MakeURBMessage(GEN4_GSIL_FF_SYNC, 1, true, 0, false, false, false, m_bURBOutput, sync);
    }
    if (Succeeded(result))
    {
        Dst(*sync, 0, 0) = Spare(0);
        Dst(*sync, 0, 1) = Spare(1);
        result = Append(sync, list);
    }
    if (Succeeded(result))
    {
        // TakeURBHandle splits the work pair itself. Without URB output there is no handle to
        // take, but the pair must still be split so the index moves below can read single
        // registers.
        result = m_bURBOutput ? TakeURBHandle(list) : EmitSplit(WorkPair(), list);
    }
    // The starting indices: component i + 1 of spare register 0 for slots 0 to 2, x of spare 1 for 3.
    static const uint32_t kIndexSwizzles[3] = {kSwizzleY, kSwizzleZ, kSwizzleW};
    for (unsigned int i = 0; Succeeded(result) && HasStreamOutput() && i < 4; ++i)
    {
        if (!m_pStreamOutput->IsSlotDeclared(i))
        {
            continue;
        }
        SGSStep index = GS(GEN4_GSIL_MOV, SVBIRegister(i), kY, i < 3 ? Spare(0) : Spare(1), 0);
        index.swizzle = i < 3 ? kIndexSwizzles[i] : kSwizzleX;
        result = EmitGS(index, list);
        if (Succeeded(result))
        {
            // x is filled from the payload, while y holds the running index that stream output
            // tests against the buffer limit and raises by one per vertex.
            SGSStep payload = GS(GEN4_GSIL_MOV, SVBIRegister(i), kX, PayloadHeader() + 1, 0);
            payload.swizzle = kSwizzleX;
            result = EmitGS(payload, list);
        }
    }
    return result;
}

// Counters.

RETVAL CGen6_0GeometryShaderDecomposer::CountVertex(CGen4LIRInstructionList* list)
{
    // y of the vertex counter counts all vertices and z those since the last cut. From the moment
    // z reaches the vertices per primitive, each vertex closes one more primitive of the strip: 5
    // vertices of a triangle strip give z = 3, 4, 5 and so 3 primitives. The add must come before
    // the test, as z has to include the current vertex.
    RETVAL result = AddImmediate(GEN4_CPIL_UADD_I, VertexCounter(), kY | kZ, VertexCounter(), kIdentity, 1, list);
    if (Succeeded(result))
    {
        result = IfCompare(SHADER_COMPARISON_GE, kSwizzleZ, VertexCounter(), m_VerticesPerPrimitive, list);
    }
    if (Succeeded(result))
    {
        result = AddImmediate(GEN4_CPIL_UADD_I, PrimitiveCounter(), kY, PrimitiveCounter(), kIdentity, 1, list);
    }
    return Succeeded(result) ? Endif(list) : result;
}

// Emission.

RETVAL CGen6_0GeometryShaderDecomposer::DecomposeEmitInstruction(bool, bool, const CShaderInstruction&,
                                                                 CGen4LIRInstructionList* list)
{
    // Nothing follows the end of the thread (a direct mode's EMIT at the maximum appended the epilog).
    if (IsSilent() || m_bThreadEnded || m_bEpilogSuppressed)
    {
        return RETVAL_SUCCESS;
    }
    // This counts EMIT instructions while compiling. Direct modes rely on it as the vertex number;
    // the other modes keep run-time counters.
    ++m_EmittedVertices;
    const unsigned int n = m_EmittedVertices;
    const unsigned int maximum = MaxOutputVertices();
    RETVAL result = RETVAL_SUCCESS;
    if (m_bURBOutput)
    {
        result = CreateVertexHeader(list, PositionRegister());
    }
    if (Succeeded(result) && m_bDirectStreamOutput)
    {
        const std::vector<unsigned int> outputs = DeclaredOutputs();
        for (unsigned int k = 0; k < outputs.size() && Succeeded(result); ++k)
        {
            const unsigned int r = outputs[k];
            result = LoadRegister(list, SHADER_FILE_OUTPUT, r, r);
            // The history rows move down by one, oldest first: row 1 must reach row 0 before row 2
            // overwrites it. The current vertex then takes the newest row, so StreamOutput finds a
            // whole primitive in order.
            if (Succeeded(result) && m_VerticesPerPrimitive > 1)
            {
                result = EmitCopy(HistoryEntry(0, k), HistoryEntry(1, k), list);
            }
            if (Succeeded(result) && m_VerticesPerPrimitive > 2)
            {
                result = EmitCopy(HistoryEntry(1, k), HistoryEntry(2, k), list);
            }
            if (Succeeded(result))
            {
                result = EmitCopy(HistoryEntry(NewestRow(), k), URBSlot(r), list);
            }
        }
        if (Succeeded(result))
        {
            // Set before StreamOutput, which uses it to ask for the write-back response on the
            // final vertex only.
            m_bLastEmit = n == m_StaticEmitCount;
            result = StreamOutput(list);
        }
        if (Succeeded(result))
        {
            // Prepares the count for the next vertex, so it must follow StreamOutput, which uses
            // the present value to tell whether a primitive is complete and which triangle order
            // applies. With a cut after vertex 3, vertex 4 starts again at 1.
            m_VerticesSinceCut = m_CutBits.Test(n) ? 1 : m_VerticesSinceCut + 1;
        }
    }
    if (Succeeded(result) && m_bDirectURB)
    {
        const bool cut = m_CutBits.Test(n);
        // Bit n means a cut after vertex n. The primitive also ends at the last EMIT and at the
        // maximum, where no cut need follow.
        if (cut || n == m_StaticEmitCount || n == maximum)
        {
            m_PrimitiveInfo |= kPrimitiveEnd;
        }
        result = WriteUrbPrimitiveInfo(list);
        if (Succeeded(result) && n == maximum)
        {
            // The write at the maximum ends the thread, so the number of streamed primitives must
            // be in the header before it. m_bThreadEnded then keeps AddEpilog from adding a second
            // ending write.
            if (m_bDirectStreamOutput)
            {
                result = SetNumSOPrimsWritten(list);
            }
            m_UrbWriteControl = kComplete | kUsed | kEndOfThread;
            m_bThreadEnded = true;
        }
        if (Succeeded(result))
        {
            result = UrbWrite(true, list);
        }
        // Changed only after the write, since these bits are for the next vertex: after a cut it
        // starts a primitive, otherwise it continues one.
        if (cut)
        {
            m_PrimitiveInfo = (m_PrimitiveInfo | kPrimitiveStart) & ~kPrimitiveEnd;
        }
        else
        {
            m_PrimitiveInfo &= ~kPrimitiveStart;
        }
    }
    // The epilog goes in at the vertex that reaches the maximum, and the flag makes later EMITs
    // emit nothing. When the write above already ended the thread, AddEpilog returns without
    // adding a write.
    if (Succeeded(result) && IsDirectMode() && n == maximum)
    {
        result = AddEpilog(list);
        m_bEpilogSuppressed = true;
    }
    if (!Succeeded(result) || IsDirectMode())
    {
        return result;
    }
    if (m_bDeferredURB)
    {
        return UrbOperate(kOperateEmit, list);
    }
    // Buffered: the vertex to scratch while the maximum is not reached.
    result = IfCompare(SHADER_COMPARISON_LT, kSwizzleY, VertexCounter(), maximum, list);
    if (Succeeded(result))
    {
        // Stored before it is counted, because the counter before the add is the zero-based place
        // of this vertex. The third vertex sees 2 and is stored at index 2. Vertices past the
        // maximum are neither stored nor counted.
        result = StoreOutputVertices(list);
    }
    if (Succeeded(result))
    {
        result = CountVertex(list);
    }
    return Succeeded(result) ? Endif(list) : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::DecomposeCutInstruction(const CShaderInstruction&, CGen4LIRInstructionList* list)
{
    // Direct modes need no code here, as they read the cuts from m_CutBits by vertex number.
    if (IsSilent() || IsDirectMode())
    {
        return RETVAL_SUCCESS;
    }
    if (m_bDeferredURB)
    {
        return UrbOperate(kOperateCut, list);
    }
    RETVAL result = MoveImmediate(VertexCounter(), kZ, 0, list);
    if (Succeeded(result))
    {
        // The bit index is the vertex count minus one, so a cut after 3 vertices sets bit 2. A cut
        // before any vertex is skipped, as its index would wrap. A second cut in a row sets the
        // same bit again and changes nothing.
        result = IfCompare(SHADER_COMPARISON_NE, kSwizzleY, VertexCounter(), 0, list);
    }
    if (Succeeded(result))
    {
        result = AddImmediate(GEN4_CPIL_IADD_I, Spare(0), kAll, VertexCounter(), kSwizzleY, kMinusOne, list);
    }
    if (Succeeded(result))
    {
        result = EmitBitSet(GEN4_GSIL_SETBITSET, 0, Spare(0), kIdentity, list);
    }
    return Succeeded(result) ? Endif(list) : result;
}

// A vertex is written without being completed and stays pending, marked by 1 in w of the primitive
// counter. Only the next EMIT, CUT or the epilog shows whether it ends its primitive, and that one
// completes the entry. Any operation other than emit or cut does nothing.
RETVAL CGen6_0GeometryShaderDecomposer::UrbOperate(unsigned int operation, CGen4LIRInstructionList* list)
{
    if (operation != kOperateEmit && operation != kOperateCut)
    {
        return RETVAL_SUCCESS;
    }
    const bool emit = operation == kOperateEmit;
    // Gives back a step instead of setting the member at once: the UrbWrite steps read
    // m_UrbWriteControl when they run, so each value must be set in its place in the sequence.
    const auto flags = [this](uint32_t bits) {
        return [this, bits] {
            m_UrbWriteControl = bits;
            return RETVAL(RETVAL_SUCCESS);
        };
    };
    // Drops a step by returning success when the condition is false, so EMIT and CUT share one
    // sequence. The pending vertex is counted before CUT clears z, so that it can still close a
    // primitive.
    const auto when = [](bool on, auto step) { return [on, step] { return on ? step() : RETVAL(RETVAL_SUCCESS); }; };
    // Complete the pending vertex (a CUT ends its primitive and starts the next).
    const RETVAL result = Steps(
        [&] { return IfCompare(SHADER_COMPARISON_EQ, kSwizzleW, PrimitiveCounter(), 1, list); },
        flags(kComplete | kUsed | kAllocate), when(!emit, [&] { return SetPrimEnd(true, list); }),
        [&] { return WriteUrbPrimitiveInfo(list); }, [&] { return UrbWrite(false, list); },
        [&] { return SetPrimStart(!emit, list); }, when(!emit, [&] { return SetPrimEnd(false, list); }),
        [&] { return CountVertex(list); }, when(!emit, [&] { return MoveImmediate(PrimitiveCounter(), kW, 0, list); }),
        when(!emit, [&] { return MoveImmediate(VertexCounter(), kZ, 0, list); }), [&] { return Endif(list); });
    // A CUT is finished here and leaves nothing pending. An EMIT continues with its own data. With
    // a maximum of 4, the fifth EMIT first completes vertex 4, finds the count at 4 and ends the
    // thread, so the fifth vertex is not written.
    if (!Succeeded(result) || !emit)
    {
        return result;
    }
    // Past the maximum the thread ends; then the new vertex's data.
    return Steps([&] { return IfCompare(SHADER_COMPARISON_GE, kSwizzleY, VertexCounter(), MaxOutputVertices(), list); },
                 flags(kComplete), [&] { return UrbWrite(false, list); }, [&] { return FFSync(list); },
                 flags(kComplete | kEndOfThread), [&] { return UrbWrite(false, list); }, [&] { return Endif(list); },
                 flags(kUsed), [&] { return UrbWrite(true, list); },
                 [&] { return MoveImmediate(PrimitiveCounter(), kW, 1, list); });
}

// Buffered vertices.

RETVAL CGen6_0GeometryShaderDecomposer::StoreOutputVertices(CGen4LIRInstructionList* list)
{
    // Spare register 0 holds the scratch address: base + vertex index * size, raised by one after
    // each register stored. With size 6, the third vertex fills base + 12 to base + 17. The number
    // of registers stored must equal the size, or neighbouring vertices would overlap.
    const unsigned int size = BufferedVertexSize();
    RETVAL result = m_bDynamic
                        ? AddImmediate(GEN4_CPIL_UMUL_32BITRESULT_I, Spare(0), kAll, VertexCounter(), kSwizzleY, size, list)
                        : MoveImmediate(Spare(0), kAll, (m_EmittedVertices - 1) * size, list);
    if (Succeeded(result))
    {
        result = AddImmediate(GEN4_CPIL_IADD_I, Spare(0), kAll, Spare(0), kIdentity, BufferedVertexBase(), list);
    }
    // Stores one register at the current address and moves the address on. The immediate offset
    // stays 0, as the whole address is in spare register 0.
    const auto store = [&](uint32_t reg) {
        CGen4CommonDataMovementInstruction* write = nullptr;
        RETVAL stored = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG,
                                                                   GetExecutionSize(), 1, write);
        if (!Succeeded(stored))
        {
            return stored;
        }
        for (unsigned int p = 0; p < write->m_pSourceSize[write->RegSource(0)]; ++p)
        {
            Src(*write, 0, p) = PayloadHeader() + p;
        }
        Src(*write, 1) = reg;
        Src(*write, 2) = Spare(0);
        write->m_pImmediates[0] = 0;
        stored = Append(write, list);
        return Succeeded(stored) ? AddImmediate(GEN4_CPIL_IADD_I, Spare(0), kAll, Spare(0), kIdentity, 1, list)
                                 : stored;
    };
    // Headers go before outputs, and only with URB output. UrbWrite counts its slots in this same
    // order when it sends the vertex from the history.
    for (unsigned int k = 0; Succeeded(result) && m_bURBOutput && k < VUEHeaderCount(); ++k)
    {
        result = store(VUEHeaderRegister(k));
    }
    for (const unsigned int r : DeclaredOutputs())
    {
        if (!Succeeded(result))
        {
            break;
        }
        result = LoadRegister(list, SHADER_FILE_OUTPUT, r, r);
        if (Succeeded(result))
        {
            result = store(URBSlot(r));
        }
    }
    return result;
}

// Loads one stored vertex into the newest history row. With run-time counting the index is x of
// the primitive counter and the vertex argument is ignored; otherwise the argument selects the
// vertex.
RETVAL CGen6_0GeometryShaderDecomposer::ReadBufferedVertex(unsigned int vertex, CGen4LIRInstructionList* list)
{
    const unsigned int size = BufferedVertexSize();
    RETVAL result =
        m_bDynamic ? AddImmediate(GEN4_CPIL_UMUL_32BITRESULT_I, Spare(0), kAll, PrimitiveCounter(), kSwizzleX, size, list)
                   : MoveImmediate(Spare(0), kAll, vertex * size, list);
    if (Succeeded(result))
    {
        result = AddImmediate(GEN4_CPIL_IADD_I, Spare(0), kAll, Spare(0), kIdentity, BufferedVertexBase(), list);
    }
    // All entries are first read into URB slots 0 to size - 1, using the same address steps as the
    // store, and then copied to the history.
    for (unsigned int j = 0; j < size && Succeeded(result); ++j)
    {
        result = ReadScratchEntry(nullptr, j, list);
        if (Succeeded(result))
        {
            result = AddImmediate(GEN4_CPIL_IADD_I, Spare(0), kAll, Spare(0), kIdentity, 1, list);
        }
    }
    for (unsigned int j = 0; j < size && Succeeded(result); ++j)
    {
        // Older vertices are kept only for stream output, which writes whole primitives. For URB
        // output alone the newest row is enough.
        if (HasStreamOutput() && m_VerticesPerPrimitive > 1)
        {
            result = EmitCopy(HistoryEntry(0, j), HistoryEntry(1, j), list);
        }
        if (Succeeded(result) && HasStreamOutput() && m_VerticesPerPrimitive > 2)
        {
            result = EmitCopy(HistoryEntry(1, j), HistoryEntry(2, j), list);
        }
        if (Succeeded(result))
        {
            result = EmitCopy(HistoryEntry(NewestRow(), j), URBSlot(j), list);
        }
    }
    return result;
}

// Epilog.

RETVAL CGen6_0GeometryShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    // Clears the streamed primitive field, so the count merged in later is not mixed with older
    // bits.
    m_PrimitiveInfo &= ~kStreamedPrimitiveBits;
    RETVAL result = RETVAL_SUCCESS;
    // A silent shader only ends the thread; the write neither completes an entry nor marks one as
    // used.
    if (IsSilent())
    {
        m_UrbWriteControl = kEndOfThread;
    }
    else if (IsDirectMode())
    {
        if (m_bThreadEnded)
        {
            return RETVAL_SUCCESS;
        }
        // Without any EMIT the ending write does not set complete. The streamed primitive count is
        // merged next, because that write is the one that carries it.
        m_UrbWriteControl = m_StaticEmitCount != 0 ? kComplete | kEndOfThread : kEndOfThread;
        if (m_bDirectStreamOutput)
        {
            result = SetNumSOPrimsWritten(list);
        }
    }
    else if (m_bDeferredURB)
    {
        // The pending vertex completed with its end bit, or the empty entry alone; then FF_SYNC.
        result = Steps([&] { return IfCompare(SHADER_COMPARISON_EQ, kSwizzleW, PrimitiveCounter(), 1, list); },
                       [&] {
                           m_UrbWriteControl = kComplete | kUsed;
                           return SetPrimEnd(true, list);
                       },
                       [&] { return WriteUrbPrimitiveInfo(list); }, [&] { return UrbWrite(false, list); },
                       [&] { return CountVertex(list); }, [&] { return Else(list); },
                       [&] {
                           m_UrbWriteControl = kComplete;
                           return UrbWrite(false, list);
                       },
                       [&] { return Endif(list); }, [&] { return FFSync(list); });
        // Set again after the steps, which leave their own flags in the member; the final write
        // below must end the thread and must not mark its entry as used.
        m_UrbWriteControl = kComplete | kEndOfThread;
    }
    else
    {
        // The replay sets its own flags with allocation, so the ending flags can only be set after
        // it. Its last vertex write leaves a fresh entry for the ending write.
        result = AddBufferedReplay(list);
        m_UrbWriteControl = kComplete | kEndOfThread;
    }
    return Succeeded(result) ? UrbWrite(false, list) : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::AddBufferedReplay(CGen4LIRInstructionList* list)
{
    // Each replayed vertex completes its entry and allocates the next one, so no vertex stays
    // pending as in the deferred mode.
    m_UrbWriteControl = kComplete | kUsed | kAllocate;
    m_PrimitiveInfo = (m_PrimitiveInfo | kPrimitiveStart) & ~kPrimitiveEnd;
    m_VerticesSinceCut = 1;
    SShaderSwizzle identity{};
    identity.Value = uint8_t(kIdentity);
    const auto withURB = [this](auto step) { return [this, step] { return m_bURBOutput ? step() : RETVAL(RETVAL_SUCCESS); }; };
    // x of the primitive counter is the replay index and y of the vertex counter the number
    // stored; z restarts at 1 as the place in the strip. With 5 vertices and a cut after the
    // third, reading index 2 raises x to 3, bit 3 - 1 = 2 is set and the cut path runs. After
    // index 4, x equals 5, the primitive ends, and the next loop test breaks out.
    return Steps(
        // Only when a vertex was stored: FF_SYNC, then the loop over the stored vertices.
        [&] { return IfCompare(SHADER_COMPARISON_NE, kSwizzleY, VertexCounter(), 0, list); },
        [&] { return FFSync(list); }, [&] { return MoveImmediate(VertexCounter(), kZ, 1, list); },
        [&] { return m_pChannel->CreateLoopInstruction(list); },
        [&] {
            // Tested at the top of the loop, before any read, so the loop stops as soon as the
            // index reaches the number of stored vertices.
            return EmitCompareRegisters(GEN4_CPIL_UCMP, SHADER_COMPARISON_GE, PrimitiveCounter(), kSwizzleX,
                                        VertexCounter(), kSwizzleY, list);
        },
        [&] { return m_pChannel->CreateLoopBreakOnFlagInstruction(list, Flag(0)); },
        [&] { return ReadBufferedVertex(0, list); },
        [&] {
            // In a loop the last vertex is known only at run time. The flag makes the stream
            // output write compare index + 1 with the vertex count, so this step must come before
            // the index is raised.
            m_bLastEmit = m_bLastEmit || HasStreamOutput();
            return HasStreamOutput() ? StreamOutput(list) : RETVAL(RETVAL_SUCCESS);
        },
        [&] { return AddImmediate(GEN4_CPIL_UADD_I, PrimitiveCounter(), kX, PrimitiveCounter(), kIdentity, 1, list); },
        // The cut bit of the vertex just read.
        [&] { return AddImmediate(GEN4_CPIL_IADD_I, Spare(0), kAll, PrimitiveCounter(), kSwizzleX, kMinusOne, list); },
        [&] { return EmitBitSet(GEN4_GSIL_GETBITSET, Spare(0), Spare(0), kIdentity, list); },
        [&] { return IfCompare(SHADER_COMPARISON_NE, kSwizzleX, Spare(0), 0, list); },
        // A cut follows: a new strip, and with URB output the vertex ends its primitive.
        [&] { return HitCUTInstruction(list); }, [&] { return Else(list); },
        [&] { return AddImmediate(GEN4_CPIL_UADD_I, VertexCounter(), kZ, VertexCounter(), kSwizzleZ, 1, list); },
        // The last stored vertex ends its primitive.
        withURB([&] {
            // The index has already been raised here, so equality means that the vertex just read
            // was the last one. The end bit must be set before the primitive info and the vertex
            // are written.
            return EmitCompareRegisters(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, PrimitiveCounter(), kSwizzleX,
                                        VertexCounter(), kSwizzleY, list);
        }),
        withURB([&] { return m_pChannel->CreateIf_FInstruction(identity, false, list); }),
        withURB([&] { return SetPrimEnd(true, list); }), withURB([&] { return Endif(list); }),
        withURB([&] { return WriteUrbPrimitiveInfo(list); }), withURB([&] { return UrbWrite(true, list); }),
        withURB([&] { return SetPrimStart(false, list); }), [&] { return Endif(list); },
        [&] { return m_pChannel->CreateEndLoopInstruction(list); }, [&] { return Endif(list); },
        [&] { return HasStreamOutput() ? SetNumSOPrimsWritten(list) : RETVAL(RETVAL_SUCCESS); },
        [&] { return WriteUrbPrimitiveInfo(list); });
}

} // namespace GHAL3D
