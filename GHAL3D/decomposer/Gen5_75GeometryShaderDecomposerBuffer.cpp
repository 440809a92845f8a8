// CGen5_75GeometryShaderDecomposer: the vertex buffer (the stores of an emission in registers or in
// scratch space, at compile-time or run-time addresses), the replay that reads it back vertex by
// vertex with the cut bits of the control data, and the FF_SYNC exchange of the epilog.
#include "GHAL3D/decomposer/Gen5_75GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSDataContainerInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Write masks take one bit per channel, swizzles two bits per channel. 0x00 therefore reads x into
// all four channels and 0x55 reads y; the same scheme gives 0xAA for z and 0xFF for w further
// down.
constexpr uint32_t kX = 1, kY = 2, kZ = 4;
constexpr uint32_t kSwizzleX = 0x00, kSwizzleY = 0x55;
// Bytes per buffered register, and per vertex of the buffered headers.
constexpr uint32_t kRegisterBytes = 16;
// The stride of one vertex in the header group: two VUE header registers and the NDC position, 48
// bytes. The stores and the replay both multiply by it, so a further header register means
// changing this value together with the loops that count to 3.
constexpr uint32_t kHeaderBytes = 3 * kRegisterBytes;
// Workaround 45.1: a kernel with stream output and no vertex output may allocate in its FF_SYNC
// (unless workaround 45.2 moves the allocation to a header-only write).
constexpr uint32_t kAllocationByte = 45;
constexpr uint32_t kAllocationBit = 1;
constexpr uint32_t kLateAllocationBit = 2;

} // namespace

// Stores.

RETVAL CGen5_75GeometryShaderDecomposer::StoreOutputVertexNCFGRFs(CGen4LIRInstructionList* list, unsigned int reg)
{
    // The write index is a compile-time counter that runs on over the whole thread. Vertex n fills
    // entries 3n to 3n + 2, and the replay computes the same 3 * v + k. It works only if each
    // emission stores all three registers, in order. A failed copy leaves the index where it was.
    const RETVAL result = EmitCopy(BufferedHeader(m_BufferedHeaderWriteIndex), reg, list);
    if (Succeeded(result))
    {
        ++m_BufferedHeaderWriteIndex;
    }
    return result;
}

// Store at a run-time address: the instruction names the whole register group as its source,
// because which register gets written is known only when the thread runs. The byte offset in a
// register selects the vertex, and the immediate `entry`, counted in registers, selects the place
// within that vertex. With 4 outputs and 6 vertices the group has 24 registers.
RETVAL CGen5_75GeometryShaderDecomposer::StoreOutputVertexCFGRFs(CGen4LIRInstructionList* list, unsigned int reg,
                                                                 unsigned int blockSize, unsigned int blockCount,
                                                                 unsigned int entry)
{
    // blockSize registers per vertex, blockCount vertices: the group of blockSize x blockCount.
    const bool header = blockSize == 3;
    const std::vector<uint32_t> group = header ? BufferedHeaders() : BufferedOutputs();
    const unsigned int size = blockSize * blockCount;
    CGen4GSDataContainerInstruction* store = nullptr;
    const RETVAL result =
        CGen4GSDataContainerInstruction::Create(GetPlatform(), GEN4_GSIL_STOREOUTPUTDATA, 4, size, store);
    if (!Succeeded(result))
    {
        return result;
    }
    Src(*store, 0) = reg;
    Src(*store, 1) = header ? HeaderOffset() : OutputOffset();
    // Bounded by the group as well as by the operand, so a group shorter than blockSize x
    // blockCount is not read past its end.
    for (unsigned int p = 0; p < store->m_pSourceSize[store->RegSource(2)] && p < group.size(); ++p)
    {
        Src(*store, 2, p) = group[p];
    }
    // The caller must have loaded the offset register for the current vertex before this
    // instruction; only the entry is fixed at compile time.
    store->m_pImmediates[0] = entry;
    return Append(store, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::StoreOutputVertexNCFScratchSpace(CGen4LIRInstructionList* list,
                                                                          unsigned int reg, unsigned int& entry)
{
    // The emission must already have counted this vertex: n is 1 for the first one, and n = 0
    // would wrap around. With records of 5 registers, entry 3 of the second vertex goes to block
    // (2 - 1) * 5 + 3 = 8 after the start of the vertex buffer, which is where the replay of v = 1
    // looks for it.
    const unsigned int n = m_EmittedVertices;
    const unsigned int block = (n - 1) * RecordSize() + entry + VertexBufferBlock();
    // The caller's entry advances even when creating the instruction fails; the caller then stops
    // on the result, so the gap is not used.
    ++entry;
    CGen4CommonDataMovementInstruction* write = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        GetPlatform(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I, GetExecutionSize(), 1, write);
    if (!Succeeded(result))
    {
        return result;
    }
    // The scratch message takes the thread's payload header as its first source, one register for
    // each part of the operand.
    for (unsigned int p = 0; p < write->m_pSourceSize[write->RegSource(0)]; ++p)
    {
        Src(*write, 0, p) = PayloadHeader() + p;
    }
    Src(*write, 1) = reg;
    write->m_pImmediates[0] = block;
    return Append(write, list);
}

// The run-time counterpart of the immediate form. The address is the byte offset in work register
// 0, and the immediate stays 0. This method does not move the offset, so the caller advances it by
// one register after each store.
RETVAL CGen5_75GeometryShaderDecomposer::StoreOutputVertexCFScratchSpace(CGen4LIRInstructionList* list,
                                                                         unsigned int reg)
{
    CGen4CommonDataMovementInstruction* write = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        GetPlatform(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG, GetExecutionSize(), 1, write);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int p = 0; p < write->m_pSourceSize[write->RegSource(0)]; ++p)
    {
        Src(*write, 0, p) = PayloadHeader() + p;
    }
    Src(*write, 1) = reg;
    Src(*write, 2) = Work(0);
    write->m_pImmediates[0] = 0;
    return Append(write, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::UpdateOffset(CGen4LIRInstructionList* list)
{
    return UpdateOffsetBy(kRegisterBytes, list);
}

// Stores the current vertex in one of four ways: registers or scratch space, each with
// compile-time or run-time addresses. All four keep one record order: the three header registers
// when there is vertex output, then the declared outputs in increasing index. ReadBufferedVertex
// counts through the record in that order without any tags, so a change here needs the same change
// there.
RETVAL CGen5_75GeometryShaderDecomposer::StoreOutputVertices(CGen4LIRInstructionList* list)
{
    const uint32_t headers[3] = {VUEHeader(0), VUEHeader(1), NDCPosition()};
    const std::vector<unsigned int> outputs = DeclaredOutputs();
    const unsigned int o = DeclaredOutputCount();
    const unsigned int m = MaxOutputVertices();
    const uint32_t info = PrimitiveInfoRegister();
    RETVAL result = RETVAL_SUCCESS;
    if (!m_bBufferedInScratch && !m_bDynamic)
    {
        for (unsigned int k = 0; k < 3 && m_bVertexOutput && Succeeded(result); ++k)
        {
            result = StoreOutputVertexNCFGRFs(list, headers[k]);
        }
        for (unsigned int j = 0; j < outputs.size() && Succeeded(result); ++j)
        {
            // An output may not be in its staging register yet, so it is loaded there first, under
            // its own output index. The buffer is packed instead: with outputs 0, 2 and 5
            // declared, output 5 becomes the third entry, and the replay returns it in packed
            // order.
            result = LoadRegister(list, SHADER_FILE_OUTPUT, outputs[j], outputs[j]);
            if (Succeeded(result))
            {
                result = EmitCopy(BufferedOutput(m_BufferedOutputWriteIndex), Staging(outputs[j]), list);
            }
            if (Succeeded(result))
            {
                ++m_BufferedOutputWriteIndex;
            }
        }
        return result;
    }
    if (!m_bBufferedInScratch)
    {
        if (m_bVertexOutput)
        {
            // The y of the primitive info is the run-time vertex count, used here as the
            // zero-based number of the vertex being stored. It must therefore not yet include this
            // vertex, unlike m_EmittedVertices in the static scratch form. With y = 2 the headers
            // start at byte 96, the seventh register of the group.
            result = EmitCP(CP(GEN4_CPIL_IMUL_32BITRESULT_I, HeaderOffset(), kAll, info, kSwizzleY, kHeaderBytes),
                            list);
            for (unsigned int k = 0; k < 3 && Succeeded(result); ++k)
            {
                result = StoreOutputVertexCFGRFs(list, headers[k], 3, m, k);
            }
        }
        if (Succeeded(result))
        {
            // The output group has its own stride of 16 bytes per declared output, so it needs a
            // second offset. With 4 outputs, vertex 2 starts at byte 128.
            result = EmitCP(CP(GEN4_CPIL_IMUL_32BITRESULT_I, OutputOffset(), kAll, info, kSwizzleY,
                               kRegisterBytes * o),
                            list);
        }
        for (unsigned int j = 0; j < outputs.size() && Succeeded(result); ++j)
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, outputs[j], outputs[j]);
            if (Succeeded(result))
            {
                result = StoreOutputVertexCFGRFs(list, Staging(outputs[j]), o, m, j);
            }
        }
        return result;
    }
    if (!m_bDynamic)
    {
        // One entry counter runs through headers and outputs, so the outputs follow the headers
        // directly, or start at entry 0 when there is no vertex output. The replay reads
        // RecordSize() consecutive blocks, so the number stored here has to equal that size.
        unsigned int entry = 0;
        for (unsigned int k = 0; k < 3 && m_bVertexOutput && Succeeded(result); ++k)
        {
            result = StoreOutputVertexNCFScratchSpace(list, headers[k], entry);
        }
        for (unsigned int j = 0; j < outputs.size() && Succeeded(result); ++j)
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, outputs[j], outputs[j]);
            if (Succeeded(result))
            {
                result = StoreOutputVertexNCFScratchSpace(list, Staging(outputs[j]), entry);
            }
        }
        return result;
    }
    // Byte address of the record: vertex number x record size x 16, then the start of the vertex
    // buffer added in bytes. With 5 registers per record, vertex 2 starts 160 bytes into the
    // buffer. The high half of the product lands in work group 1, whose previous content is lost.
    result = EmitWideMultiply(WorkGroup1(), Work(0), info, kSwizzleY, kRegisterBytes * RecordSize(), list);
    if (Succeeded(result))
    {
        result = UpdateOffsetBy(kRegisterBytes * VertexBufferBlock(), list);
    }
    for (unsigned int k = 0; k < 3 && m_bVertexOutput && Succeeded(result); ++k)
    {
        result = StoreOutputVertexCFScratchSpace(list, headers[k]);
        if (Succeeded(result))
        {
            // Work register 0 carries the address through the rest of the sequence, so nothing
            // emitted between two stores may overwrite it. It finishes one register past the last
            // entry stored.
            result = UpdateOffset(list);
        }
    }
    for (unsigned int j = 0; j < outputs.size() && Succeeded(result); ++j)
    {
        result = LoadRegister(list, SHADER_FILE_OUTPUT, outputs[j], outputs[j]);
        if (Succeeded(result))
        {
            result = StoreOutputVertexCFScratchSpace(list, Staging(outputs[j]));
        }
        if (Succeeded(result))
        {
            result = UpdateOffset(list);
        }
    }
    return result;
}

RETVAL CGen5_75GeometryShaderDecomposer::UpdateOffsetBy(uint32_t bytes, CGen4LIRInstructionList* list)
{
    // The addition is done in place on all four channels, at execution size 4, so each channel of
    // the offset register keeps the same distance to its previous value.
    SCPStep step = CP(GEN4_CPIL_IADD_I, Work(0), kAll, Work(0), kIdentity, bytes);
    step.executionSize = 4;
    return EmitCP(step, list);
}

// Replay reads.

RETVAL CGen5_75GeometryShaderDecomposer::ReadBufferedVertexCFGRFs(CGen4LIRInstructionList* list,
                                                                  unsigned int blockSize, unsigned int blockCount,
                                                                  unsigned int& staging, unsigned int entry)
{
    // The staging index is taken and advanced before the load exists. Successive calls thus fill
    // consecutive staging registers, headers first, then outputs.
    const unsigned int t = staging++;
    const bool header = blockSize == 3;
    const std::vector<uint32_t> group = header ? BufferedHeaders() : BufferedOutputs();
    CGen4GSDataContainerInstruction* load = nullptr;
    const RETVAL result = CGen4GSDataContainerInstruction::Create(GetPlatform(), GEN4_GSIL_LOADOUTPUTDATA, 4,
                                                                  blockSize * blockCount, load);
    if (!Succeeded(result))
    {
        return result;
    }
    Dst(*load, 0) = Staging(t);
    load->m_pWriteMask[load->RegDest(0)] = kAll;
    // As in the store, the whole group is a source of the load, which keeps all of its registers
    // readable for an address that is known only at run time.
    for (unsigned int p = 0; p < load->m_pSourceSize[load->RegSource(0)] && p < group.size(); ++p)
    {
        Src(*load, 0, p) = group[p];
    }
    Src(*load, 1) = header ? HeaderOffset() : OutputOffset();
    load->m_pImmediates[0] = entry;
    return Append(load, list);
}

// Shared by both scratch replay forms. The staging register's parts are joined so that the message
// has a single destination value, and split again after the read so that later code can use them
// one at a time.
RETVAL CGen5_75GeometryShaderDecomposer::ReadScratchEntry(const unsigned int* block, unsigned int staging,
                                                          CGen4LIRInstructionList* list)
{
    const CGen4GeometryShaderSymbolTable* t = Table();
    // The part count is kept between 1 and 8: a missing table or a zero count gives 1, and 8 is
    // the size of the local array.
    unsigned int parts = t != nullptr && t->m_RegistersPerChannel != 0 ? t->m_RegistersPerChannel : 1;
    parts = parts > 8 ? 8 : parts;
    uint32_t registers[8] = {};
    for (unsigned int p = 0; p < parts; ++p)
    {
        registers[p] = Staging(staging, p);
    }
    RETVAL result = EmitJoin(registers, parts, list);
    CGen4CommonDataMovementInstruction* read = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CommonDataMovementInstruction::Create(
            GetPlatform(), block != nullptr ? GEN4_COMMONIL_READDUALSCRATCHREG_I : GEN4_COMMONIL_READDUALSCRATCHREG,
            GetExecutionSize(), 2, read);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int p = 0; p < DstSize(*read, 0) && p < 8; ++p)
    {
        Dst(*read, 0, p) = registers[p];
    }
    for (unsigned int p = 0; p < read->m_pSourceSize[read->RegSource(0)]; ++p)
    {
        Src(*read, 0, p) = PayloadHeader() + p;
    }
    // The two opcodes differ in where the address comes from: a block number in the immediate, or
    // a byte offset in work register 0 that the caller must have set.
    if (block != nullptr)
    {
        read->m_pImmediates[0] = *block;
    }
    else
    {
        Src(*read, 1) = Work(0);
    }
    result = Append(read, list);
    return Succeeded(result) ? EmitSplit(registers, parts, list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::ReadBufferedVertexNCFScratchSpace(CGen4LIRInstructionList* list,
                                                                           unsigned int& block, unsigned int& staging)
{
    // Block and staging index advance together, before the read, so repeated calls walk the record
    // without further arithmetic in the caller.
    const unsigned int b = block++;
    const unsigned int t = staging++;
    return ReadScratchEntry(&b, t, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::ReadBufferedVertexCFScratchSpace(CGen4LIRInstructionList* list,
                                                                          unsigned int& staging)
{
    const unsigned int t = staging++;
    return ReadScratchEntry(nullptr, t, list);
}

// Undoes StoreOutputVertices for one vertex, choosing among the same four forms, and leaves the
// record packed in staging registers 0 to RecordSize() - 1. These are not the staging indices the
// store used, which were the output indices.
RETVAL CGen5_75GeometryShaderDecomposer::ReadBufferedVertex(unsigned int v, CGen4LIRInstructionList* list)
{
    const unsigned int o = DeclaredOutputCount();
    const unsigned int s = RecordSize();
    const unsigned int m = MaxOutputVertices();
    const uint32_t replay = ReplayVertexIndex();
    unsigned int t = 0;
    RETVAL result = RETVAL_SUCCESS;
    if (!m_bBufferedInScratch && !m_bDynamic)
    {
        for (unsigned int k = 0; k < 3 && m_bVertexOutput && Succeeded(result); ++k)
        {
            // Same index formula as the store's running counter: vertex 2 has its headers in
            // entries 6 to 8 and, with 4 outputs, its outputs in entries 8 to 11 of the output
            // group.
            result = EmitCopy(Staging(t), BufferedHeader(3 * v + k), list);
            t += Succeeded(result) ? 1 : 0;
        }
        for (unsigned int j = 0; j < o && Succeeded(result); ++j)
        {
            result = EmitCopy(Staging(t), BufferedOutput(v * o + j), list);
            t += Succeeded(result) ? 1 : 0;
        }
    }
    else if (!m_bBufferedInScratch)
    {
        if (m_bVertexOutput)
        {
            // The offsets are recomputed with the strides of the store, but from the replay index
            // instead of the emitted vertex count. The offset registers are shared with the
            // stores, which is possible because the replay starts after the last emission.
            result = EmitCP(CP(GEN4_CPIL_IMUL_32BITRESULT_I, HeaderOffset(), kAll, replay, kIdentity, kHeaderBytes),
                            list);
            for (unsigned int k = 0; k < 3 && Succeeded(result); ++k)
            {
                result = ReadBufferedVertexCFGRFs(list, 3, m, t, k);
            }
        }
        if (Succeeded(result))
        {
            result = EmitCP(
                CP(GEN4_CPIL_IMUL_32BITRESULT_I, OutputOffset(), kAll, replay, kIdentity, kRegisterBytes * o), list);
        }
        for (unsigned int j = 0; j < o && Succeeded(result); ++j)
        {
            result = ReadBufferedVertexCFGRFs(list, o, m, t, j);
        }
    }
    else if (!m_bDynamic)
    {
        // Block of the record's first entry, matching the (n - 1) * RecordSize() of the store with
        // v = n - 1.
        unsigned int block = VertexBufferBlock() + v * s;
        for (unsigned int k = 0; k < s && Succeeded(result); ++k)
        {
            result = ReadBufferedVertexNCFScratchSpace(list, block, t);
        }
    }
    else
    {
        // Overwrites work register 0 with the record's byte address. A value kept there, such as a
        // cut bit, does not survive this call, so the loop reads the bit afterwards.
        result = EmitCP(CP(GEN4_CPIL_IMUL_32BITRESULT_I, Work(0), kAll, replay, kSwizzleX, kRegisterBytes * s), list);
        if (Succeeded(result))
        {
            result = UpdateOffsetBy(kRegisterBytes * VertexBufferBlock(), list);
        }
        for (unsigned int k = 0; k < s && Succeeded(result); ++k)
        {
            result = ReadBufferedVertexCFScratchSpace(list, t);
            if (Succeeded(result))
            {
                result = UpdateOffset(list);
            }
        }
    }
    // Without stream output, the static register form has nothing more to do. The other three
    // forms update the history in any case.
    if (!Succeeded(result) || (!m_bDynamic && !m_bBufferedInScratch && !HasStreamOutput()))
    {
        return result;
    }
    // The stream-output history: the oldest slot first, the newest takes the replayed vertex.
    const unsigned int vpp = m_VerticesPerPrimitive;
    // The copies must run in this order, or a slot would be overwritten before it moved on. For
    // triangles with slots a, b, c and a new vertex d, the result is b, c, d; for lines a, b
    // becomes b, d; for points slot 0 simply takes the new vertex. Headers and outputs both move,
    // entry by entry.
    for (unsigned int k = 0; k < s && Succeeded(result); ++k)
    {
        if (vpp > 1)
        {
            result = EmitCopy(History(0, k), History(1, k), list);
        }
        if (Succeeded(result) && vpp == 3)
        {
            result = EmitCopy(History(1, k), History(2, k), list);
        }
        if (Succeeded(result))
        {
            result = EmitCopy(History(vpp == 0 ? 3 : vpp - 1, k), Staging(k), list);
        }
    }
    return result;
}

// Senders.

RETVAL CGen5_75GeometryShaderDecomposer::SendStaticControlDataToURB(bool& done, unsigned int v,
                                                                    CGen4LIRInstructionList* list)
{
    // The read comes first because it also shifts the history that holds the vertices of the
    // current primitive.
    RETVAL result = ReadBufferedVertex(v, list);
    if (Succeeded(result) && HasStreamOutput())
    {
        result = StreamOutput(list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    if (m_CutBits.Test(v))
    {
        // A cut follows v: the vertex ends its strip.
        m_VerticesSinceCut = 1;
        // The counter restarts at 1, not 0, because it is raised only after stream output has run:
        // the first vertex of the next strip finds 1 and the third finds 3.
        if (!m_bVertexOutput)
        {
            return result;
        }
        m_PrimitiveInfo |= kPrimitiveEnd;
        result = WriteUrbPrimitiveInfo(list);
        if (Succeeded(result))
        {
            result = UrbWrite(true, list);
        }
        // State for the vertex that follows: it starts a strip and does not end one. `done` is
        // left alone here, so a thread whose last vertex is followed by a cut still needs its end
        // from the caller.
        m_PrimitiveInfo = (m_PrimitiveInfo | kPrimitiveStart) & ~kPrimitiveEnd;
        return result;
    }
    ++m_VerticesSinceCut;
    if (!m_bVertexOutput)
    {
        return result;
    }
    // The last emitted vertex ends its strip even without a cut. The cut path clears the end flag
    // again, so on this path the flag marks the thread's last vertex.
    if (v + 1 == m_EmittedVertices)
    {
        m_PrimitiveInfo |= kPrimitiveEnd;
    }
    result = WriteUrbPrimitiveInfo(list);
    if (Succeeded(result) && (m_PrimitiveInfo & kPrimitiveEnd) != 0)
    {
        // The thread's last vertex ends the thread.
        if (HasStreamOutput())
        {
            // The buffer indices and the written-primitive count have to go out before the URB
            // write below, since that write carries the end of the thread and nothing after it
            // would run.
            result = WriteSVBI(true, list);
            if (Succeeded(result) && !m_bStreamOutputOnly)
            {
                result = SetNumSOPrimsWritten(list);
            }
        }
        m_UrbWriteControl = kComplete | kUsed | kEndOfThread;
        done = true;
    }
    if (Succeeded(result))
    {
        result = UrbWrite(true, list);
    }
    // The start flag holds for one vertex only. In a strip of three that a cut closes, the flags
    // are start, none, end.
    m_PrimitiveInfo &= ~kPrimitiveStart;
    return result;
}

RETVAL CGen5_75GeometryShaderDecomposer::SendStaticControlDataToURB(CGen4LIRInstructionList* list)
{
    // Only a vertex the thread emitted is replayed.
    RETVAL result = IfPrimitiveInfo(kSwizzleY, SHADER_COMPARISON_GT, 0, list);
    if (Succeeded(result))
    {
        // In dynamic mode the argument 0 does not choose the vertex; the replay index register
        // does, and it has to name the first vertex here.
        result = ReadBufferedVertex(0, list);
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        result = StreamOutput(list);
    }
    if (Succeeded(result) && m_bVertexOutput)
    {
        result = SetPrimEnd(true, list);
        if (Succeeded(result))
        {
            result = WriteUrbPrimitiveInfo(list);
        }
        if (Succeeded(result))
        {
            result = UrbWrite(true, list);
        }
        if (Succeeded(result))
        {
            // The flags now live in a register, so they are switched by emitted instructions: the
            // next primitive would start a strip and not end one. The thread is not ended here.
            result = SetPrimStart(true, list);
        }
        if (Succeeded(result))
        {
            result = SetPrimEnd(false, list);
        }
    }
    return Succeeded(result) ? EmitEndif(list) : result;
}

// Emits a loop that tests before its body, so a thread that emitted nothing replays nothing. With
// 3 emitted vertices the body runs for indices 0, 1 and 2, and the break is taken at 3. The loop
// labels are pushed first because the break refers to a label that is placed only after the loop.
RETVAL CGen5_75GeometryShaderDecomposer::SendDynamicControlDataToURB(CGen4LIRInstructionList* list)
{
    RETVAL result = PushLoopLabels();
    CGen4CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CommonFlowControlInstruction::Create(GetPlatform(), GEN4_COMMONIL_LOOP, 4, 1, flow);
        if (Succeeded(result))
        {
            result = Append(flow, list);
        }
    }
    if (Succeeded(result))
    {
        result = CreateLabelInstruction(list, GetLoopLabel());
    }
    if (Succeeded(result))
    {
        result = EmitCompareRegisters(GEN4_CPIL_UCMP, SHADER_COMPARISON_GE, ReplayVertexIndex(), kSwizzleX,
                                      PrimitiveInfoRegister(), kSwizzleY, list);
    }
    if (Succeeded(result))
    {
        result = CGen4CommonFlowControlInstruction::Create(GetPlatform(), GEN4_COMMONIL_BREAK_F, GetExecutionSize(),
                                                           1, flow);
        if (Succeeded(result))
        {
            // The break uses the flag of the comparison just above, not inverted, so it leaves the
            // loop when index >= count. Nothing that writes the flag may come between the two.
            FlagSrc(*flow) = Flag(0);
            flow->m_pSwizzle[0] = kIdentity;
            flow->SetPredicateInverse(false);
            flow->m_pImmediates[0] = GetBreakLabel();
            result = Append(flow, list);
        }
    }
    if (Succeeded(result))
    {
        result = ReadBufferedVertex(0, list);
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        result = StreamOutput(list);
    }
    if (Succeeded(result))
    {
        // Fetched only now, because reading the vertex may use work register 0 for its scratch
        // address.
        result = ReadBitField(list);
    }
    if (Succeeded(result))
    {
        result = VerifyBitStatus(list);
    }
    if (Succeeded(result))
    {
        // The index advances after the cut bit was looked up and the vertex written: both use the
        // index of the current vertex, and the last-vertex test adds 1 to it itself.
        SCPStep next = CP(GEN4_CPIL_UADD_I, ReplayVertexIndex(), kAll, ReplayVertexIndex(), kIdentity, 1);
        next.executionSize = 4;
        result = EmitCP(next, list);
    }
    if (Succeeded(result))
    {
        result = CreateLabelInstruction(list, GetContinueLabel());
    }
    if (Succeeded(result))
    {
        const unsigned int size = Table() != nullptr ? Table()->m_RegistersPerChannel : 1;
        result = CGen4CommonFlowControlInstruction::Create(GetPlatform(), GEN4_COMMONIL_ENDLOOP, GetExecutionSize(),
                                                           size, flow);
        if (Succeeded(result))
        {
            flow->m_pImmediates[0] = GetLoopLabel();
            result = Append(flow, list);
        }
    }
    if (Succeeded(result))
    {
        result = CreateLabelInstruction(list, GetBreakLabel());
    }
    // The labels are popped only after the break label has been placed, since the calls above
    // still ask for this loop's labels.
    return Succeeded(result) ? PopLoopLabels() : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::ReadBitField(CGen4LIRInstructionList* list)
{
    // One bit per vertex, addressed by the replay index; the result goes to work register 0, where
    // VerifyBitStatus must test it before anything else is put there.
    return EmitBitSet(GEN4_GSIL_GETBITSET, Work(0), ReplayVertexIndex(), kSwizzleX, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::VerifyBitStatus(CGen4LIRInstructionList* list)
{
    // Any nonzero value counts as a cut. The two branches mirror the two halves of the static
    // replay, with the decision moved to run time.
    RETVAL result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_NE, Work(0), kSwizzleX, 0, list);
    if (Succeeded(result))
    {
        result = EmitIf(list);
    }
    if (Succeeded(result))
    {
        result = HitCUTInstruction(list);
    }
    if (Succeeded(result))
    {
        result = EmitElse(list);
    }
    if (Succeeded(result))
    {
        result = NoHitCUTInstruction(list);
    }
    return Succeeded(result) ? EmitEndif(list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::HitCUTInstruction(CGen4LIRInstructionList* list)
{
    // The z of the primitive info counts the vertices since the last cut, as m_VerticesSinceCut
    // does in static mode. It is set even without vertex output, where the method stops right
    // after it.
    SCPStep strip = CP(GEN4_CPIL_MOV_I, PrimitiveInfoRegister(), kZ);
    strip.immediate = 1;
    RETVAL result = EmitCP(strip, list);
    if (!Succeeded(result) || !m_bVertexOutput)
    {
        return result;
    }
    result = SetPrimEnd(true, list);
    if (Succeeded(result))
    {
        result = WriteUrbPrimitiveInfo(list);
    }
    if (Succeeded(result))
    {
        result = UrbWrite(true, list);
    }
    if (Succeeded(result))
    {
        // Runs after the write, so the flags apply to the next vertex. If the cut vertex was the
        // last one, the loop ends and they go unused in it.
        result = SetPrimStart(true, list);
    }
    return Succeeded(result) ? SetPrimEnd(false, list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::NoHitCUTInstruction(CGen4LIRInstructionList* list)
{
    const uint32_t info = PrimitiveInfoRegister();
    // Swizzle 0xAA reads z, so the strip's vertex counter is raised by one; the other channels of
    // the register, among them the vertex count in y, keep their values.
    RETVAL result = EmitCP(CP(GEN4_CPIL_UADD_I, info, kZ, info, 0xAA, 1), list);
    if (!Succeeded(result) || !m_bVertexOutput)
    {
        return result;
    }
    // Index + 1 is compared with the vertex count: with 3 vertices, index 2 gives 3 and the end
    // flag is set. By now work register 0 no longer holds the cut bit, whose test already chose
    // this branch.
    result = EmitCP(CP(GEN4_CPIL_UADD_I, Work(0), kAll, ReplayVertexIndex(), kIdentity, 1), list);
    if (Succeeded(result))
    {
        // The thread's last vertex.
        result = EmitCompareRegisters(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, Work(0), kSwizzleX, info, kSwizzleY, list);
    }
    if (Succeeded(result))
    {
        result = EmitIf(list);
    }
    if (Succeeded(result))
    {
        result = SetPrimEnd(true, list);
    }
    if (Succeeded(result))
    {
        result = EmitEndif(list);
    }
    if (Succeeded(result))
    {
        result = WriteUrbPrimitiveInfo(list);
    }
    if (Succeeded(result))
    {
        result = UrbWrite(true, list);
    }
    // Only the start flag is cleared. The end flag can stay, because it is set here for the last
    // vertex alone and the loop then finishes.
    return Succeeded(result) ? SetPrimStart(false, list) : result;
}

// FF_SYNC.

RETVAL CGen5_75GeometryShaderDecomposer::FFSync(CGen4LIRInstructionList* list)
{
    const SPair header = Pair(URBHeader());
    const bool streams = HasStreamOutput();
    const unsigned int vpp = m_VerticesPerPrimitive;
    // The header pair is split so that single channels of its first register can be written, and
    // joined again below because the message sends both registers as one value.
    RETVAL result = EmitSplit(header, list);
    // The primitive count: x with stream output, y unless the shader is a pass-through one.
    const uint32_t countMask = (streams ? kX : 0) | (IsPassThroughShader() ? 0 : kY);
    if (Succeeded(result) && countMask != 0)
    {
        if (m_bDynamic)
        {
            SGSStep move = GS(GEN4_GSIL_MOV, URBHeader(), countMask, PrimitiveCount(), 0);
            move.executionSize = 4;
            move.swizzle = kSwizzleX;
            result = EmitGS(move, list);
        }
        else
        {
            SCPStep move = CP(GEN4_CPIL_MOV_I, URBHeader(), countMask);
            // In static mode the primitive count is known once all emissions are decomposed, so
            // this must not be emitted earlier.
            move.immediate = m_EmittedPrimitives;
            result = EmitCP(move, list);
        }
    }
    // With stream output x also carries the vertex count in its upper half.
    if (Succeeded(result) && streams)
    {
        if (m_bDynamic)
        {
            // The factor is shifted instead of the product: 2 triangles give 2 * 0x30000 =
            // 0x60000, and with the count in the lower half x becomes 0x60002. Staging registers 0
            // and 1 serve as temporaries, so this has to precede the replay, which fills them with
            // a vertex.
            result = EmitWideMultiply(Staging(1), Staging(0), PrimitiveCount(), kIdentity, vpp << 16, list);
            if (Succeeded(result))
            {
                SCPStep merge = CP(GEN4_CPIL_OR, URBHeader(), kX);
                merge.sourceCount = 2;
                merge.source[0] = URBHeader();
                merge.source[1] = Staging(0);
                result = EmitCP(merge, list);
            }
        }
        else
        {
            // The same value computed at compile time: 2 triangles give (2 * 3) << 16 = 0x60000,
            // merged into the x that already holds 2.
            SGSStep merge = GS(GEN4_GSIL_OR_IMMEDIATE, URBHeader(), kX, URBHeader(), (m_EmittedPrimitives * vpp) << 16);
            merge.executionSize = 4;
            result = EmitGS(merge, list);
        }
    }
    if (Succeeded(result))
    {
        result = EmitJoin(header, list);
    }
    if (Succeeded(result))
    {
        result = EmitJoin(WorkPair(), list);
    }
    const bool allocate = !streams || m_bVertexOutput ||
                          (IsWorkaroundSet(kAllocationByte, kAllocationBit) &&
                           !IsWorkaroundSet(kAllocationByte, kLateAllocationBit));
    // Remembers that the response brings no URB handle, so that the allocation can still be made
    // later.
    m_bURBAllocationPending = streams && !allocate;
    CGen4GSURBInstruction* sync = nullptr;
    if (Succeeded(result))
    {
        result = CGen4GSURBInstruction::Create(GetPlatform(), GEN4_GSIL_FF_SYNC, 8, 1, 1, 0, false, false, false,
                                               allocate, G4HDL::EU_URB_SWIZZLE_CONTROL_NONE, sync);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    Src(*sync, 0, 0) = header.r[0];
    Src(*sync, 0, 1) = header.r[1];
    Dst(*sync, 0, 0) = Work(0);
    Dst(*sync, 0, 1) = Work(1);
    sync->m_pWriteMask[sync->RegDest(0)] = kAll;
    result = Append(sync, list);
    if (Succeeded(result))
    {
        result = EmitSplit(WorkPair(), list);
    }
    // The response carries the four streamed vertex buffer indices after the handle.
    for (unsigned int b = 0; b < 4 && streams && Succeeded(result); ++b)
    {
        if (!m_pStreamOutput->IsSlotDeclared(b))
        {
            continue;
        }
        // Index 0, 1 and 2 are in y, z and w of the first response register, because its x is the
        // handle; index 3 is in x of the second. (b + 1) * 0x55 yields 0x55, 0xAA and 0xFF, and
        // the mask spreads the chosen channel over the whole register.
        SGSStep move = GS(GEN4_GSIL_MOV, SVBIRegister(b), kAll, b < 3 ? Work(0) : Work(1), 0);
        move.executionSize = 4;
        move.swizzle = b < 3 ? (b + 1) * 0x55u : kSwizzleX;
        result = EmitGS(move, list);
    }
    // Without an allocation there is no handle to take from the response, and the header keeps its
    // own.
    if (!Succeeded(result) || !allocate)
    {
        return result;
    }
    // The comparison is unsigned and strict: 0x80000123 passes and becomes handle 0x123, while
    // 0x80000000 itself leaves the header's handle in place.
    result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_GT, Work(0), kSwizzleX, kResponseHandleBound, list);
    if (Succeeded(result))
    {
        result = EmitIf(list);
    }
    if (Succeeded(result))
    {
        result = EmitSplit(header, list);
    }
    if (Succeeded(result))
    {
        // Only x of the first header register is replaced; the mask leaves its other channels as
        // they were.
        SGSStep handle = GS(GEN4_GSIL_AND_IMMEDIATE, URBHeader(), kX, Work(0), ~kResponseHandleBound);
        handle.executionSize = 4;
        handle.swizzle = kSwizzleX;
        result = EmitGS(handle, list);
    }
    return Succeeded(result) ? EmitEndif(list) : result;
}

} // namespace GHAL3D
