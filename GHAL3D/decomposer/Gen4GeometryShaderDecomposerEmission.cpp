// CGen4GeometryShaderDecomposer: the prolog of the main function, the emission and cut instructions,
// the URB writes of the emitted vertices with their primitive info, the run-time primitive info of
// dynamic mode, the end of the thread, and the move of outputs into the URB staging registers.
#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

#include <vector>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Write-mask bits, one per component, so kY | kZ touches just those two. A swizzle byte holds two
// bits per component, so 0x55 (01 01 01 01) replicates y and 0xFF replicates w.
constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8;
constexpr uint32_t kSwizzleX = 0x00, kSwizzleY = 0x55, kSwizzleW = 0xFF;
// Bit 3 of the LIR flags: the payload header copy into the URB header.
constexpr uint8_t kHeaderCopyFlag = 0x08;

// Input vertices of an input primitive; false for one without.
bool InputVertices(unsigned int primitive, unsigned int& vertices)
{
    // Indexed by the primitive value, so value 3 gives 4 vertices. A value above 6 returns false
    // and leaves vertices untouched, so callers must test the result before using the count.
    static const unsigned int kVertices[7] = {1, 2, 3, 4, 6, 4, 3};
    if (primitive > 6)
    {
        return false;
    }
    vertices = kVertices[primitive];
    return true;
}

} // namespace

// Prolog.

RETVAL CGen4GeometryShaderDecomposer::AddProlog(CGen4LIRInstructionList* list)
{
    // The constant (0, 0, 0, 1) packed into one immediate. It is loaded into Work(0) for the
    // outputs and used again as an immediate for the stream output history at the end. The prolog
    // cannot be built when the channel is missing or the packing fails.
    unsigned int packed = 0;
    if (m_pChannel == nullptr || !m_pChannel->MakeRestrictedVec4f(0.0f, 0.0f, 0.0f, 1.0f, packed))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = EmitCP(CP(GEN4_CPIL_VFMOV_I, Work(0), 0xF, 0, kIdentity, packed), list);
    // Every declared output starts as (0, 0, 0, 1).
    for (unsigned int r = 0; Succeeded(result) && HasDeclaredOutputs() && r <= HighestOutput(); ++r)
    {
        if (IsOutputDeclared(r))
        {
            result = EmitCopy(OutputRegister(r), Work(0), list);
        }
    }
    if (Succeeded(result) && (ReadsPrimitiveID() || m_bPrimitiveIDOutput))
    {
        result = OutputPrimitiveID(list);
    }
    if (Succeeded(result))
    {
        // The copy has to come before the clear of z below, so that the URB header receives the
        // payload header as it arrived. The URB header is the register pair that UrbWrite sends
        // with its messages.
        result = EmitCopy(Pair(URBHeader()), Pair(PayloadHeader()), 8, kHeaderCopyFlag, list);
    }
    if (Succeeded(result))
    {
        // Zeroes z in both registers of the payload header pair. This precedes
        // CopyIndexedInputsToScratch because the scratch writes built there take the payload
        // header as their first source.
        SGSStep clear = GS(GEN4_GSIL_MOV_IMMEDIATE, 0, kZ, 0, 0);
        clear.size = 2;
        clear.destination = Pair(PayloadHeader());
        result = EmitGS(clear, list);
    }
    if (Succeeded(result))
    {
        result = CopyIndexedInputsToScratch(list);
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        result = ReadSVBI(list);
    }
    for (unsigned int k = 0; k < 2 && Succeeded(result); ++k)
    {
        result = EmitCP(CP(GEN4_CPIL_MOV_I, VUEHeader(k)), list);
    }
    if (Succeeded(result))
    {
        result = Initialize4DNDCSpacePosition(list);
    }
    // In dynamic mode the primitive info register carries the state that static mode tracks while
    // building. x holds the flag word (bit 0 end, bit 1 start, bits 2 to 6 topology), y counts all
    // emitted vertices, z counts vertices since the last cut, and w is 1 when no URB entry is open
    // and 0 when one is.
    if (Succeeded(result) && m_bDynamic)
    {
        result = EmitCP(CP(GEN4_CPIL_MOV_I, PrimitiveInfoRegister()), list);
        if (Succeeded(result))
        {
            result = SetPrimEnd(false, list);
        }
        if (Succeeded(result))
        {
            result = SetPrimStart(true, list);
        }
        if (Succeeded(result))
        {
            // The shift binds tighter than the mask, so this takes bits 2 to 6. For example 0x16
            // gives topology 5, and bit 1 of that value is the start flag that SetPrimStart has
            // already set.
            result = SetPrimType(m_PrimitiveInfo >> 2 & 0x1Fu, list);
        }
        if (Succeeded(result))
        {
            // Nothing has been written yet, so no entry is open. Starting w at 0 would make the
            // first run-time check try to close an entry that holds no vertex.
            result = SetUrbWriteComplete(true, list);
        }
    }
    if (Succeeded(result))
    {
        result = WriteUrbPrimitiveInfo(list);
    }
    // The history of every streamed output starts as (0, 0, 0, 1).
    for (unsigned int slot = 0; Succeeded(result) && HasStreamOutput() && slot < 3; ++slot)
    {
        // The handled set is cleared per history slot. Several declarations may name the same
        // output register, and the set keeps its history from being initialised more than once
        // within a slot.
        ClearHandled();
        for (unsigned int i = 0; Succeeded(result) && i < m_pStreamOutput->GetNumEntries(); ++i)
        {
            const SStreamOutputDeclaration* entry = m_pStreamOutput->GetStreamOutputDeclaration(i);
            if (entry == nullptr || entry->Register == kNoRegister || !IsOutputDeclared(entry->Register) ||
                m_Handled.Test(entry->Register))
            {
                continue;
            }
            if (!m_Handled.SetGrowing(entry->Register))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            result = EmitCP(CP(GEN4_CPIL_VFMOV_I, History(slot, entry->Register), 0xF, 0, kIdentity, packed), list);
        }
    }
    return Succeeded(result) ? SetUpIPStack(list) : result;
}

// Copies input registers that are indexed at run time into scratch space, one block write per
// vertex and register. If vertices are indexed indirectly, all registers up to the highest
// declared one are copied for each vertex; otherwise just those marked as indexed. Nothing is
// emitted when neither kind of indexing occurs, and an unknown input primitive fails the build.
RETVAL CGen4GeometryShaderDecomposer::CopyIndexedInputsToScratch(CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    const bool indirectVertices = m_pShader != nullptr && m_pShader->UsesIndirectVertexIndexing();
    if (Succeeded(result) && ((inputs != nullptr && inputs->HasIndexed()) || indirectVertices))
    {
        unsigned int vertices = 0;
        if (!InputVertices(InputPrimitive(), vertices))
        {
            return RETVAL_FAILURE;
        }
        // Registers per vertex, used as the stride of the scratch layout. It is 0 without
        // declarations, and then the inner loop copies nothing.
        const unsigned int h = inputs != nullptr && inputs->HasDeclarations() ? inputs->GetHighest() + 1 : 0;
        for (unsigned int k = 0; k < vertices && Succeeded(result); ++k)
        {
            for (unsigned int r = 0; r < h && Succeeded(result); ++r)
            {
                // inputs may be dereferenced here because, with indirectVertices false, the
                // enclosing condition holds only if inputs is not null. Keep the order of the two
                // tests. The capacity check keeps GetRecord within the table.
                if (!indirectVertices && !(r < inputs->GetCapacity() && inputs->GetRecord(r).GetIndexed()))
                {
                    continue;
                }
                CGen4CommonDataMovementInstruction* write = nullptr;
                result = CGen4CommonDataMovementInstruction::Create(
                    GetPlatform(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I, GetExecutionSize(), 1, write);
                if (!Succeeded(result))
                {
                    break;
                }
                for (unsigned int p = 0; p < write->m_pSourceSize[write->RegSource(0)]; ++p)
                {
                    Src(*write, 0, p) = PayloadHeader() + p;
                }
                Src(*write, 1) = InputRegister(k * h + r);
                // The scratch slot has the same number as the input register. With a highest
                // register of 4 the stride is 5, so register 3 of vertex 2 goes to slot 2 * 5 + 3
                // = 13. Code that reads these slots must use the same stride.
                write->m_pImmediates[0] = k * h + r;
                result = Append(write, list);
            }
        }
    }
    return result;
}

// Emits the instruction that sets up the stack of function return positions, and nothing when the
// symbol table is missing or reserves no registers for it.
RETVAL CGen4GeometryShaderDecomposer::SetUpIPStack(CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const CGen4GeometryShaderSymbolTable* t = Table();
    if (Succeeded(result) && t != nullptr && t->m_FunctionIPRegisterCount != 0)
    {
        CGen4LIRFunctionInstruction* stack = nullptr;
        result = CGen4CommonFunctionInstruction::Create(GetPlatform(), GEN4_COMMONIL_SETIPSTACK, GetExecutionSize(), 1,
                                                        0, stack);
        if (Succeeded(result))
        {
            Src(*stack, 0) = t->m_FirstFunctionIPRegister;
            stack->m_pImmediates[0] = t->m_FirstFunctionIPRegister;
            // Marks source 0 as an immediate, so the register number stored in m_pImmediates[0] is
            // the operand. The instruction is not in the list yet, so a failure here has to
            // release it before returning.
            if (!stack->m_ImmediateSources.SetGrowing(0))
            {
                stack->Release();
                return RETVAL_OUT_OF_MEMORY;
            }
            result = Append(stack, list);
        }
    }
    return result;
}

// Emission.

RETVAL CGen4GeometryShaderDecomposer::VertexWrite(unsigned int position, CGen4LIRInstructionList* list)
{
    // The vertex header must be built first, since UrbWrite(true) sends the two VUE header
    // registers as the leading slots of the entry.
    const RETVAL result = CreateVertexHeader(list, position);
    return Succeeded(result) ? UrbWrite(true, list) : result;
}

// Work that must be emitted before a message ends the thread, because nothing after that message
// executes: the SVBI write for stream output, and the primitive ID write when it is requested and
// the shader reads the ID.
RETVAL CGen4GeometryShaderDecomposer::FinalWrites(CGen4LIRInstructionList* list)
{
    RETVAL result = HasStreamOutput() ? WriteSVBI(false, list) : RETVAL_SUCCESS;
    if (Succeeded(result) && m_bPrimitiveIDWriteBack && ReadsPrimitiveID())
    {
        result = WritePrimitiveID(true, list);
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::HeaderOnlyWrite(uint32_t bits, CGen4LIRInstructionList* list)
{
    // Replaces the control bits instead of adding to them, so a caller that goes on building
    // writes afterwards must save and restore them, as DynamicThreadEnd does. The message carries
    // the URB header and no vertex data.
    m_UrbWriteControl = bits;
    return UrbWrite(false, list);
}

// Builds the code for one emitted vertex. In dynamic mode an entry left open earlier is closed
// first. The vertex is then written in one of five ways: left open, followed by an emission,
// followed by a cut, completed with an unknown successor, or as the last vertex of a static
// thread. The flags in m_PrimitiveInfo and in the run-time register describe the next vertex when
// the method moves on, so they change only after the write that uses them.
RETVAL CGen4GeometryShaderDecomposer::DecomposeEmitInstruction(bool cutFollows, bool emitFollows,
                                                               const CShaderInstruction&, CGen4LIRInstructionList* list)
{
    ++m_EmittedVertices;
    ++m_VerticesSinceCut;
    const unsigned int found = PositionOutput();
    // Without a position output, register 0 is passed on as a placeholder and the InverseW step
    // below is skipped.
    const unsigned int position = found == kNoRegister ? 0 : found;
    RETVAL result = found != kNoRegister && !RenderCore8Or9() ? InverseW(list, position) : RETVAL_SUCCESS;
    if (Succeeded(result) && m_bDynamic)
    {
        // Adds 1 to the total in y and to the count since the cut in z. It has to run before the
        // comparisons of y with the maximum, which expect the current vertex to be included.
        result = EmitCP(CP(GEN4_CPIL_UADD_I, PrimitiveInfoRegister(), kY | kZ, PrimitiveInfoRegister(), kIdentity, 1),
                        list);
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        // The vertex is stored in the history before the stream output code is emitted, so that
        // the current vertex is available to it.
        result = StoreVertexData(list);
        if (Succeeded(result))
        {
            result = StreamOutput(list);
        }
    }
    // Open entries only exist where boundaries are tracked at run time.
    const bool previousOpen = m_bDynamic && m_bPreviousOpen;
    const bool currentOpen = m_bDynamic && m_bCurrentOpen;
    if (Succeeded(result) && m_bVertexOutput)
    {
        if (previousOpen)
        {
            // Close the entry the previous emission left open, when it still is.
            result = IfPrimitiveInfo(kSwizzleW, SHADER_COMPARISON_EQ, 0, list);
            if (Succeeded(result))
            {
                result = WriteUrbPrimitiveInfo(list);
            }
            if (Succeeded(result))
            {
                // The vertex data was sent by the earlier write, so a header-only message is
                // enough to complete the entry. Allocating in the same message provides the entry
                // for the vertex about to be written.
                m_UrbWriteControl |= kComplete | kAllocate;
                result = UrbWrite(false, list);
            }
            if (Succeeded(result))
            {
                result = SetPrimStart(false, list);
            }
            if (Succeeded(result))
            {
                result = SetUrbWriteComplete(true, list);
            }
            if (Succeeded(result))
            {
                result = EmitEndif(list);
            }
        }
        if (Succeeded(result) && m_bDynamic && m_VerticesPerPrimitive >= 2)
        {
            // The vertex that reaches the maximum also ends its primitive. With a maximum of 4,
            // the fourth emission has raised y to 4 by now and sets the end flag before its info
            // is written.
            result = IfPrimitiveInfo(kSwizzleY, SHADER_COMPARISON_GE, MaxOutputVertices(), list);
            if (Succeeded(result))
            {
                result = SetPrimEnd(true, list);
            }
            if (Succeeded(result))
            {
                result = EmitEndif(list);
            }
        }
        if (!Succeeded(result))
        {
            return result;
        }
        if (currentOpen)
        {
            // Whether this vertex ends its primitive is not known yet, so its data is sent but the
            // entry stays open. A later emission, a cut or the end of the thread completes it with
            // the right flags.
            result = WriteUrbPrimitiveInfo(list);
            if (Succeeded(result))
            {
                result = CreateVertexHeader(list, position);
            }
            // Both bits must be gone before UrbWrite runs, or the entry would be completed and
            // replaced at once. Setting w to 0 tells the later run-time checks that an entry is
            // pending.
            m_UrbWriteControl &= ~(kComplete | kAllocate);
            if (Succeeded(result))
            {
                result = SetUrbWriteComplete(false, list);
            }
            if (Succeeded(result))
            {
                result = UrbWrite(true, list);
            }
        }
        else if (emitFollows)
        {
            result = WriteUrbPrimitiveInfo(list);
            if (Succeeded(result))
            {
                m_UrbWriteControl |= kComplete | kAllocate;
                result = VertexWrite(position, list);
            }
            // Cleared after the write, because this vertex may itself be the first of its
            // primitive. The build-time word and the run-time register are kept in step.
            m_PrimitiveInfo &= ~kPrimitiveStart;
            if (Succeeded(result) && m_bDynamic)
            {
                result = SetPrimStart(false, list);
            }
        }
        else if (cutFollows)
        {
            // The end flag applies to this vertex alone. After the write the flags are turned
            // round, so the vertex after the cut starts a new primitive.
            m_PrimitiveInfo |= kPrimitiveEnd;
            if (m_bDynamic)
            {
                result = SetPrimEnd(true, list);
            }
            if (Succeeded(result))
            {
                result = WriteUrbPrimitiveInfo(list);
            }
            if (Succeeded(result))
            {
                m_UrbWriteControl |= kComplete | kAllocate;
                result = VertexWrite(position, list);
            }
            m_PrimitiveInfo = (m_PrimitiveInfo | kPrimitiveStart) & ~kPrimitiveEnd;
            if (Succeeded(result) && m_bDynamic)
            {
                result = SetPrimStart(true, list);
                if (Succeeded(result))
                {
                    result = SetPrimEnd(false, list);
                }
            }
        }
        else if (m_bDynamic)
        {
            // What follows is decided at run time, but no entry needs to stay open, so the vertex
            // is completed with the flags as they stand and w is set to 1.
            result = WriteUrbPrimitiveInfo(list);
            if (Succeeded(result))
            {
                m_UrbWriteControl |= kComplete | kAllocate;
                result = VertexWrite(position, list);
            }
            if (Succeeded(result))
            {
                result = SetUrbWriteComplete(true, list);
            }
        }
        else
        {
            // The thread's last vertex.
            m_PrimitiveInfo |= kPrimitiveEnd;
            result = WriteUrbPrimitiveInfo(list);
            if (Succeeded(result))
            {
                // Must precede the vertex write below, which ends the thread.
                result = FinalWrites(list);
            }
            if (Succeeded(result))
            {
                // Keeps the used bit and drops the allocate bit, since no further vertex will need
                // an entry.
                m_UrbWriteControl = (m_UrbWriteControl & kUsed) | kComplete | kEndOfThread;
                result = VertexWrite(position, list);
            }
            // Tells AddEpilog that the thread has its final message, so that it does not append a
            // second one.
            m_bThreadEnded = true;
        }
    }
    if (Succeeded(result) && m_bDynamic)
    {
        // Placed after each emission in dynamic mode, even without vertex output, because how many
        // emissions run is known only at run time.
        result = DynamicThreadEnd(list);
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::DynamicThreadEnd(CGen4LIRInstructionList* list)
{
    // The thread ends once the maximum is reached.
    RETVAL result = IfPrimitiveInfo(kSwizzleY, SHADER_COMPARISON_GE, MaxOutputVertices(), list);
    // HeaderOnlyWrite overwrites the control bits while the code is being built, but the branch is
    // taken only when the maximum is reached. The code after it still needs the earlier bits,
    // hence the restore at the end.
    const uint32_t kept = m_UrbWriteControl;
    if (Succeeded(result))
    {
        result = FinalWrites(list);
    }
    if (Succeeded(result))
    {
        result = SetPrimEnd(true, list);
    }
    if (Succeeded(result))
    {
        result = WriteUrbPrimitiveInfo(list);
    }
    if (Succeeded(result))
    {
        // Both branches end the thread and differ in the used bit. With w at 0 the current entry
        // holds a vertex already sent and is marked as used; with w at 1 it is a fresh allocation
        // without a vertex and is completed as unused.
        result = IfPrimitiveInfo(kSwizzleW, SHADER_COMPARISON_EQ, 0, list);
    }
    if (Succeeded(result))
    {
        result = HeaderOnlyWrite(kComplete | kEndOfThread | (m_bVertexOutput ? kUsed : 0), list);
    }
    if (Succeeded(result))
    {
        result = EmitElse(list);
    }
    if (Succeeded(result))
    {
        result = HeaderOnlyWrite(kComplete | kEndOfThread, list);
    }
    if (Succeeded(result))
    {
        result = EmitEndif(list);
    }
    m_UrbWriteControl = kept;
    return Succeeded(result) ? EmitEndif(list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::DecomposeCutInstruction(const CShaderInstruction&, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    // Only dynamic mode leaves entries open (the entry-complete channel exists there only).
    if (m_bVertexOutput && m_bPreviousOpen && m_bDynamic)
    {
        // An entry still open at a cut holds the last vertex of its primitive. It is completed
        // with the end flag set, after which the flags are prepared for the start of the next
        // primitive and w goes back to 1.
        result = IfPrimitiveInfo(kSwizzleW, SHADER_COMPARISON_EQ, 0, list);
        if (Succeeded(result))
        {
            result = SetPrimEnd(true, list);
        }
        if (Succeeded(result))
        {
            result = WriteUrbPrimitiveInfo(list);
        }
        if (Succeeded(result))
        {
            m_UrbWriteControl |= kComplete | kAllocate;
            result = UrbWrite(false, list);
        }
        if (Succeeded(result))
        {
            result = SetPrimStart(true, list);
        }
        if (Succeeded(result))
        {
            result = SetPrimEnd(false, list);
        }
        if (Succeeded(result))
        {
            result = SetUrbWriteComplete(true, list);
        }
        if (Succeeded(result))
        {
            result = EmitEndif(list);
        }
    }
    if (Succeeded(result) && HasStreamOutput())
    {
        // Clears the count of vertices since the cut. The mask leaves the flags in x, the total in
        // y and the entry state in w alone.
        result = EmitCP(CP(GEN4_CPIL_MOV_I, PrimitiveInfoRegister(), kZ), list);
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::StaticThreadEnd(CGen4LIRInstructionList* list)
{
    // The final writes come first because the header-only message ends the thread.
    RETVAL result = FinalWrites(list);
    if (Succeeded(result))
    {
        result = SetPrimEnd(true, list);
    }
    if (Succeeded(result))
    {
        result = WriteUrbPrimitiveInfo(list);
    }
    return Succeeded(result) ? HeaderOnlyWrite(kComplete | kEndOfThread, list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    // In dynamic mode the end code is needed here even though the emissions contain their own,
    // since a run may reach the end of the shader below the maximum.
    if (m_bDynamic)
    {
        RETVAL result = FinalWrites(list);
        if (Succeeded(result))
        {
            result = SetPrimEnd(true, list);
        }
        if (Succeeded(result))
        {
            result = WriteUrbPrimitiveInfo(list);
        }
        // Without vertex output there is no entry with data, so one unused header-only message
        // ends the thread. Otherwise w decides, as in DynamicThreadEnd, whether the entry is
        // marked as used.
        if (!Succeeded(result) || !m_bVertexOutput)
        {
            return Succeeded(result) ? HeaderOnlyWrite(kComplete | kEndOfThread, list) : result;
        }
        result = IfPrimitiveInfo(kSwizzleW, SHADER_COMPARISON_EQ, 0, list);
        if (Succeeded(result))
        {
            result = HeaderOnlyWrite(kComplete | kUsed | kEndOfThread, list);
        }
        if (Succeeded(result))
        {
            result = EmitElse(list);
        }
        if (Succeeded(result))
        {
            result = HeaderOnlyWrite(kComplete | kEndOfThread, list);
        }
        return Succeeded(result) ? EmitEndif(list) : result;
    }
    const unsigned int m = MaxOutputVertices();
    // With fewer vertices allowed than one primitive needs, such as 2 where 3 are needed, no
    // primitive can be completed, and the thread just ends with an unused entry.
    if (m == 0 || m < m_VerticesPerPrimitive)
    {
        return HeaderOnlyWrite(kComplete | kEndOfThread, list);
    }
    // With vertex output the last emission ended the thread; without one (or with no emission at
    // all) the epilog ends it.
    if (m_bVertexOutput && m_bThreadEnded)
    {
        return RETVAL_SUCCESS;
    }
    return StaticThreadEnd(list);
}

// URB writes.

RETVAL CGen4GeometryShaderDecomposer::UrbWrite(bool withData, CGen4LIRInstructionList* list)
{
    // The entry's slots in layout order: VUE header 0 and 1, the primitive ID, then the declared
    // outputs (the payload registers of a copy shader).
    std::vector<uint32_t> slots;
    RETVAL result = RETVAL_SUCCESS;
    if (withData)
    {
        slots.push_back(VUEHeader(0));
        slots.push_back(VUEHeader(1));
        if (m_bPrimitiveIDOutput)
        {
            slots.push_back(PrimitiveIDRegister());
        }
        if (m_bCopyShader)
        {
            // A copy shader passes its payload registers 0 to d - 1 straight through, without
            // staging copies.
            const uint32_t d = Table() != nullptr ? Table()->m_PayloadRegisterCount : 0;
            for (uint32_t o = 0; o < d; ++o)
            {
                slots.push_back(o);
            }
        }
        else
        {
            for (unsigned int r = 0; HasDeclaredOutputs() && r <= HighestOutput(); ++r)
            {
                if (!IsOutputDeclared(r))
                {
                    continue;
                }
                // Moves the output into its staging register, reading it from scratch if it is
                // indexed. These instructions are appended to the list now and so run ahead of the
                // messages built below.
                result = LoadRegister(list, SHADER_FILE_OUTPUT, r, r);
                if (!Succeeded(result))
                {
                    return result;
                }
                slots.push_back(Staging(r));
            }
        }
    }
    // Messages from the highest slots down, at most 28 data slots each, each starting at an even slot
    // (the URB offset counts pairs of slots); only the last one (offset 0) completes the entry.
    constexpr unsigned int kDataSlots = kMaxURBWriteRegisters - 2;
    unsigned int top = static_cast<unsigned int>(slots.size());
    do
    {
        // With 35 slots, first is 7 and is rounded up to 8, so the first message carries slots 8
        // to 34 at offset 4 and the second carries slots 0 to 7 at offset 0. Rounding up can only
        // shrink a message, so the limit of 28 holds. With no slots the loop still runs once and
        // sends the header alone.
        unsigned int first = top > kDataSlots ? top - kDataSlots : 0;
        first += first % 2;
        const bool last = first == 0;
        const bool allocate = last && (m_UrbWriteControl & kAllocate) != 0;
        const unsigned int data = top - first;
        CGen4GSURBInstruction* write = nullptr;
        // The message length is the data plus one header register, and an allocating message has a
        // response of one register. End of thread, complete and allocate go on the last message
        // only, because the earlier ones still have data of the same entry to follow.
        result = CGen4GSURBInstruction::Create(GetPlatform(), GEN4_GSIL_URB_WRITE, 8, data + 1, allocate ? 1 : 0,
                                               first / 2, last && (m_UrbWriteControl & kEndOfThread) != 0,
                                               last && (m_UrbWriteControl & kComplete) != 0,
                                               (m_UrbWriteControl & kUsed) != 0, allocate,
                                               G4HDL::EU_URB_SWIZZLE_CONTROL_NONE, write);
        if (!Succeeded(result))
        {
            return result;
        }
        for (unsigned int k = 0; k < data; ++k)
        {
            Src(*write, k) = slots[first + k];
        }
        // The header follows the data in the source list, at index data, as two register halves.
        Src(*write, data, 0) = URBHeader();
        Src(*write, data, 1) = URBHeader() + 1;
        if (allocate)
        {
            // The reply with the new entry goes into the URB header, so later writes address that
            // entry. The mask is limited to x so that the primitive info in z survives.
            Dst(*write, 0, 0) = URBHeader();
            Dst(*write, 0, 1) = URBHeader() + 1;
            write->m_pWriteMask[write->RegDest(0)] = kX;
        }
        result = Append(write, list);
        top = first;
    } while (Succeeded(result) && top != 0);
    return result;
}

// Run-time primitive info.

RETVAL CGen4GeometryShaderDecomposer::SetPrimType(uint32_t topology, CGen4LIRInstructionList* list)
{
    const uint32_t reg = PrimitiveInfoRegister();
    // uint32_t(-125) is 0xFFFFFF83 and clears bits 2 to 6, leaving start and end alone. With x at
    // 0x16 and topology 4, the AND leaves 2 and the OR with 16 gives 0x12. The topology must fit
    // in five bits or it would spill into higher ones.
    const RETVAL result = EmitGS(GS(GEN4_GSIL_AND_IMMEDIATE, reg, kX, reg, uint32_t(-125)), list);
    return Succeeded(result) ? EmitGS(GS(GEN4_GSIL_OR_IMMEDIATE, reg, kX, reg, topology * 4), list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::SetPrimStart(bool on, CGen4LIRInstructionList* list)
{
    const uint32_t reg = PrimitiveInfoRegister();
    // Start is bit 1. The mask uint32_t(-3) clears that bit and keeps the others.
    return on ? EmitGS(GS(GEN4_GSIL_OR_IMMEDIATE, reg, kX, reg, 2), list)
              : EmitGS(GS(GEN4_GSIL_AND_IMMEDIATE, reg, kX, reg, uint32_t(-3)), list);
}

RETVAL CGen4GeometryShaderDecomposer::SetPrimEnd(bool on, CGen4LIRInstructionList* list)
{
    const uint32_t reg = PrimitiveInfoRegister();
    // End is bit 0, and uint32_t(-2) clears just that bit.
    return on ? EmitGS(GS(GEN4_GSIL_OR_IMMEDIATE, reg, kX, reg, 1), list)
              : EmitGS(GS(GEN4_GSIL_AND_IMMEDIATE, reg, kX, reg, uint32_t(-2)), list);
}

RETVAL CGen4GeometryShaderDecomposer::SetUrbWriteComplete(bool on, CGen4LIRInstructionList* list)
{
    // Writes w alone: 1 means that no entry is pending, 0 that the last one is still open. The
    // IfPrimitiveInfo checks on w compare it with 0.
    SCPStep move = CP(GEN4_CPIL_MOV_I, PrimitiveInfoRegister(), kW);
    move.immediate = on ? 1 : 0;
    return EmitCP(move, list);
}

RETVAL CGen4GeometryShaderDecomposer::WriteUrbPrimitiveInfo(CGen4LIRInstructionList* list)
{
    // Puts the flag word into z of both URB header registers, where the next message picks it up.
    // In static mode the word is known while building and is an immediate, so later changes to
    // m_PrimitiveInfo need another call to take effect.
    if (!m_bDynamic)
    {
        SGSStep move = GS(GEN4_GSIL_MOV_IMMEDIATE, 0, kZ, 0, m_PrimitiveInfo);
        move.size = 2;
        move.destination = Pair(URBHeader());
        return EmitGS(move, list);
    }
    const SPair info = Pair(PrimitiveInfoRegister());
    // The register pair is joined for the GS move and split again afterwards, because the run-time
    // counters and checks go on using it in its split form. Returning without the split would
    // leave them reading rearranged data.
    RETVAL result = EmitJoin(info, list);
    if (Succeeded(result))
    {
        SGSStep move = GS(GEN4_GSIL_MOV, 0, kZ, 0, 0);
        move.size = 2;
        move.destination = Pair(URBHeader());
        move.source = info;
        // Replicates x, the flag word, so that the write to z receives it rather than the vertex
        // count in the source's own z.
        move.swizzle = kSwizzleX;
        result = EmitGS(move, list);
    }
    return Succeeded(result) ? EmitSplit(info, list) : result;
}

// Brings an input or output register into the staging register of the given slot, from scratch
// space for indexed outputs and by a plain copy otherwise. Other register files fail.
RETVAL CGen4GeometryShaderDecomposer::LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                   unsigned int index, unsigned int slot)
{
    if (file != SHADER_FILE_INPUT && file != SHADER_FILE_OUTPUT)
    {
        return RETVAL_FAILURE;
    }
    if (file == SHADER_FILE_OUTPUT && IsOutputRegisterIndexed(index))
    {
        // The output lives in scratch space.
        const CGen4GeometryShaderSymbolTable* t = Table();
        const unsigned int size = t != nullptr && t->m_RegistersPerChannel != 0 ? t->m_RegistersPerChannel : 1;
        uint32_t parts[8] = {};
        for (unsigned int k = 0; k < size && k < 8; ++k)
        {
            parts[k] = Staging(slot, k);
        }
        const bool framed = GetExecutionSize() == 4;
        // At execution size 4 the staging registers are joined before the scratch read and split
        // after it, so that the caller finds them in the same form as after a plain copy.
        RETVAL result = framed ? EmitJoin(parts, size, list) : RETVAL_SUCCESS;
        CGen4CommonDataMovementInstruction* read = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_READDUALSCRATCHREG_I,
                                                                GetExecutionSize(), size, read);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        for (unsigned int p = 0; p < DstSize(*read, 0) && p < 8; ++p)
        {
            Dst(*read, 0, p) = parts[p];
        }
        for (unsigned int p = 0; p < read->m_pSourceSize[read->RegSource(0)]; ++p)
        {
            Src(*read, 0, p) = PayloadHeader() + p;
        }
        // Indexed outputs lie behind the scratch registers reserved for indexed inputs. With 15 of
        // those reserved, output 2 is read from 17.
        const uint32_t base = t != nullptr ? t->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] : 0;
        read->m_pImmediates[0] = index + base;
        read->SetNumOutputScratchSpaceWrites(GetNumOutputScratchSpaceWrites());
        result = Append(read, list);
        return Succeeded(result) && framed ? EmitSplit(parts, size, list) : result;
    }
    return EmitCopy(Staging(slot), file == SHADER_FILE_OUTPUT ? OutputRegister(index) : InputRegister(index), list);
}

} // namespace GHAL3D
