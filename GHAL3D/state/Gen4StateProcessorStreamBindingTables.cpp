// CGen4StateProcessorStream: the five stages' binding tables and the surface states they point to, and
// the streamed-resource slot table and list that tell the kernel driver which surface states name
// which resources.
#include "GHAL3D/state/Gen4StateProcessorStream.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"
#include "GHAL3D/state/StreamedResources.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Bit numbers that the table prologue hands to IsBindDirty, one per stage and in stage order:
// stage index 0 (VS) tests bit 23 and stage 4 (WM) tests bit 27. The same 0 to 4 index selects
// m_LastBindingTables and m_LastBindingTableCounts.
enum : uint32_t
{
    U_VS_TABLE = 23,
    U_GS_TABLE = 24,
    U_CLIP_TABLE = 25,
    U_SF_TABLE = 26,
    U_WM_TABLE = 27,
};

// Inverse of AsOffset. The remembered tables are kept as 64-bit integers while the setters take
// pointers, so a stage that keeps its table turns the stored number back into the same pointer
// value. Nothing here dereferences the result.
void* AsAddress(uint64_t offset)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
}
uint64_t AsOffset(const void* address)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
}

// Only geometry and pixel have a case of their own; every other shader type lands in the vertex
// stream.
SURFACE_STATE_STREAM_TYPE StreamOf(SHADER_TYPE type)
{
    return type == SHADER_TYPE_GEOMETRY ? SURFACE_STREAM_GS
           : type == SHADER_TYPE_PIXEL  ? SURFACE_STREAM_WM
                                        : SURFACE_STREAM_VS;
}

// Counts the set bits among the low four and ignores higher ones, so mask 0xB (1011) gives 3. The
// result lies between 0 and 4, which GetStreamOutputBufferState relies on when it indexes its
// five-entry format table.
uint32_t ComponentCount(uint32_t mask)
{
    uint32_t n = 0;
    for (uint32_t k = 0; k < 4; ++k)
    {
        n += (mask >> k) & 1u;
    }
    return n;
}

} // namespace

// Empties both records of surface use before a bind fills them again. Either object may be absent,
// in which case its half is skipped.
void CGen4StateProcessorStream::InitStreamedResourceList()
{
    // The array can be cleared in one go only when it already has storage for kSlotCount elements;
    // a memset on a shorter or unallocated array would write past its end.
    if (m_pSlots != nullptr && m_pSlots->GetData() != nullptr && m_pSlots->GetCount() >= kSlotCount)
    {
        std::memset(m_pSlots->GetData(), 0, kSlotCount * sizeof(SSHSlots));
    }
    else if (m_pSlots != nullptr)
    {
        // Otherwise each element is set through the array's own interface, from index 0 upwards.
        // UpdateStreamedResourceSlots later ignores a slot that is at or past GetCount().
        for (uint32_t i = 0; i < kSlotCount; ++i)
        {
            m_pSlots->SetElement(i, SSHSlots{0, 0});
        }
    }
    if (m_pStreamedResources != nullptr)
    {
        m_pStreamedResources->Reset();
    }
}

// Notes that one more surface of this kind was written for the shader type. The pair of type and
// kind selects the slot; a pair without a slot, or one beyond the array, is silently dropped. The
// unit argument is unnamed because it plays no part in the choice.
void CGen4StateProcessorStream::UpdateStreamedResourceSlots(SHADER_TYPE type, GEN4_FIXED_FUNCTION_UNIT, uint32_t bit,
                                                            SURFACE_ARRAY_STATE_TYPE kind)
{
    const uint32_t slot = StreamedResourceSlotOf(type, kind);
    if (m_pSlots == nullptr || slot == kNoStreamedResourceSlot || slot >= m_pSlots->GetCount())
    {
        return;
    }
    SSHSlots& entry = m_pSlots->GetData()[slot];
    ++entry.count;
    // The mask has 32 bits, so larger indices wrap: resource 37 sets bit 5, the same bit as
    // resource 5. The count still rises for both, so it can exceed the number of bits set.
    entry.mask |= 1u << (bit % 32);
}

// Ties the surface to the offset its state was written at, which is the pairing the list exists
// for. A null surface or null offset gives nothing to pair and adds no record.
void CGen4StateProcessorStream::UpdateStreamedResourceList(HANDLE_TYPE surface, uint8_t* offset)
{
    if (m_pStreamedResources == nullptr || surface == nullptr || offset == nullptr)
    {
        return;
    }
    // The tables of one bind never hold more surfaces than the list has records.
    AppendStreamedResourceRecord(*m_pStreamedResources, static_cast<const CSurfaceState*>(surface), AsOffset(offset));
}

// Runs one bind: clear the slot table and list, build or keep each stage's table in stage order,
// then hand the five addresses to the private state processor. The first stage that fails stops
// the later ones. A stage whose dirty bit is clear returns its remembered table without walking
// it, so it adds nothing to the slots or the list in this pass.
RETVAL CGen4StateProcessorStream::GetBindingTablePointers()
{
    if (m_pGen4 == nullptr || Context() == nullptr || Cache() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    InitStreamedResourceList();
    // Indexed by stage number: vertex, geometry, clipper, setup, pixel. A stage without a table
    // leaves null here, and that null is passed on to its setter.
    void* addresses[5] = {};
    uint32_t counts[5] = {};
    RETVAL r = GetVertexShaderBindingTable(addresses[0], counts[0]);
    if (Succeeded(r))
    {
        r = GetGeometryShaderBindingTable(addresses[1], counts[1]);
    }
    if (Succeeded(r))
    {
        r = GetClipperBindingTable(addresses[2], counts[2]);
    }
    if (Succeeded(r))
    {
        r = GetSetupBindingTable(addresses[3], counts[3]);
    }
    if (Succeeded(r))
    {
        r = GetPixelShaderBindingTable(addresses[4], counts[4]);
    }
    // The pointers are set together and only after all five stages succeeded, so a failure halfway
    // does not mix new tables with old ones in the commands. Stages that did succeed have already
    // updated their remembered table by then.
    if (Succeeded(r))
    {
        m_pGen4->SetBindingTableVertexShaderPointer(addresses[0]);
        m_pGen4->SetBindingTableGeometryShaderPointer(addresses[1]);
        m_pGen4->SetBindingTableClipperPointer(addresses[2]);
        m_pGen4->SetBindingTableStripsFansPointer(addresses[3]);
        m_pGen4->SetBindingTableWindowerPointer(addresses[4]);
    }
    // The code is tested as a bit within the result, not by equality. Freeing the surface state
    // memory does not turn the result into success: the heap-full code is still returned, so the
    // caller knows that this bind set no pointers.
    if ((r & RETVAL_CODE_HEAP_FULL) != 0)
    {
        FreeSurfaceStateMemory();
    }
    return r;
}

template <class Fill>
RETVAL CGen4StateProcessorStream::BuildBindingTable(uint32_t stage, SURFACE_STATE_STREAM_TYPE stream,
                                                    CGen4KernelProgram* kernel, void*& address, uint32_t& count,
                                                    Fill fill)
{
    // Shared frame for building any stage's table: size it from the kernel, take stream space, let
    // fill write the entries, then remember the outcome for later binds where the stage is not
    // dirty. The address is cleared first so that each early return leaves a null table.
    address = nullptr;
    count = kernel != nullptr ? kernel->GetBindingTableEntryCount() : 0;
    // A missing kernel or one without entries is a valid result, not an error. The remembered
    // table is cleared too; otherwise a later bind with a clean dirty bit would bring back the
    // table of an earlier kernel.
    if (count == 0)
    {
        m_LastBindingTables[stage] = 0;
        m_LastBindingTableCounts[stage] = 0;
        m_SurfaceInUse[stream] = 0;
        return RETVAL_SUCCESS;
    }
    // Checked before any stream space is requested, so an oversized table fails without using any.
    if (count > m_pGen4->GetHardwareCaps().Words[G4HDL::HWCAPS_BINDING_TABLE_MAX])
    {
        count = 0;
        return RETVAL_FAILURE;
    }
    uint8_t* table = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = GetBindingTableStreamSpace(stream, count, table, gpu);
    if (Succeeded(r))
    {
        // m_TableEntries is the bound that the walkers and PutBindingTableEntry test against. It
        // is nonzero only while fill runs; once it is back at 0 every entry index counts as out of
        // range, so a stray write outside a build is dropped.
        m_TableEntries = count;
        r = fill(table);
        m_TableEntries = 0;
    }
    // The address is still null from the top, and the count is cleared to match it. The remembered
    // table and the in-use flag are left as they were before the call.
    if (Failed(r))
    {
        count = 0;
        return r;
    }
    // Callers get the gpu value, while fill wrote through the separate table pointer. The
    // last-table fields and the in-use flag change only here, after the entries are complete.
    address = gpu;
    m_LastBindingTables[stage] = AsOffset(gpu);
    m_LastBindingTableCounts[stage] = count;
    m_SurfaceInUse[stream] = 1;
    return r;
}

// Called by the walkers for each step they consider, including those they then skip, which are
// stored with taken false. It does nothing unless BuildPlannedTable has set m_pRecording, so walks
// that are not being recorded, such as the geometry stage's, pass straight through.
void CGen4StateProcessorStream::RecordTableStep(uint8_t kind, uint32_t slot, uint32_t usage, uint32_t entry,
                                                bool taken)
{
    SGen4TablePlan* plan = m_pRecording;
    if (plan == nullptr)
    {
        return;
    }
    // A slot above 0xFFFF would not fit the step's 16-bit field, so it spoils the plan just as
    // running out of steps does. Setting Steps to kSteps + 1 is a lasting mark: each later call
    // sees Steps >= kSteps and ends up here again, and BuildPlannedTable refuses to keep a plan
    // with that value.
    if (plan->Steps >= SGen4TablePlan::kSteps || slot > 0xFFFFu)
    {
        plan->Steps = SGen4TablePlan::kSteps + 1; // too long to keep
        return;
    }
    plan->Step[plan->Steps++] = SGen4TablePlanStep{kind, static_cast<uint8_t>(taken ? 1 : 0),
                                                   static_cast<uint16_t>(slot), usage, entry};
}

// The walk kept with a kernel's entry (the entry's kernel and shader, and so the table's count, fixed)
// holds while the stack-overflow and dual-source decisions are those it was walked with; each entry it
// writes then takes its surface state derived from the state bound now, as the walk would.
template <class Walk>
RETVAL CGen4StateProcessorStream::BuildPlannedTable(uint32_t stage, SURFACE_STATE_STREAM_TYPE stream,
                                                    SGen4TablePlan* plan, CGen4KernelProgram* kernel,
                                                    void*& address, uint32_t& count, Walk walk)
{
    // With reuse off, or with no place to keep a plan, the walk runs directly and nothing is
    // recorded.
    if (!m_ReusesUnitStates || plan == nullptr || kernel == nullptr)
    {
        return BuildBindingTable(stage, stream, kernel, address, count, walk);
    }
    const SGen4StateProcessorContext* c = Context();
    // Any one of the three overflow flags decides whether
    // GetSystemThreadResourceBindingTableEntries adds its step, so they are folded into one value
    // here with the same test. A change in that value makes the kept steps wrong and forces a new
    // walk.
    const uint8_t overflow = c->Sw.VertexShaderStackOverflow != 0 || c->Sw.GeometryShaderStackOverflow != 0 ||
                                     c->Sw.WindowerStackOverflow != 0
                                 ? 1
                                 : 0;
    // Dual-source blending changes which color targets get an entry, and only stage 4 has those.
    // Other stages store a constant 0, so a blend change does not discard their plans.
    const uint8_t dual = stage == 4 && UsesDualSourceBlending() ? 1 : 0;
    if (plan->Valid != 0 && plan->Overflow == overflow && plan->DualSource == dual)
    {
        // The replay runs as the fill of an ordinary build, so it gets new table space, the same
        // m_TableEntries bound and the same bookkeeping as a walk. Only the decisions are reused,
        // not the old table's contents.
        ++m_TablePlanReplays;
        // Only the vertex (0) and pixel (4) stages come through here, so two shader types are
        // enough. Another stage using plans would need its own case, or its resources would be
        // looked up as pixel resources.
        const SHADER_TYPE type = stage == 0 ? SHADER_TYPE_VERTEX : SHADER_TYPE_PIXEL;
        return BuildBindingTable(stage, stream, kernel, address, count,
                                 [&](uint8_t* table) { return ReplayTablePlan(*plan, type, table); });
    }
    // The walk records into a local plan that replaces the kept one only on success. Clearing
    // Valid first means that a failed or overlong walk leaves no usable plan, and the next dirty
    // bind walks again.
    SGen4TablePlan made{};
    made.Overflow = overflow;
    made.DualSource = dual;
    plan->Valid = 0;
    m_pRecording = &made;
    const RETVAL r = BuildBindingTable(stage, stream, kernel, address, count, walk);
    // Must be cleared before returning, since it points at a local. The geometry stage calls the
    // same walkers and would otherwise write its steps through a dangling pointer.
    m_pRecording = nullptr;
    // Zero steps also make a valid plan: a kernel without table entries never runs the walk, and a
    // replay for it takes the same empty path in BuildBindingTable.
    if (Succeeded(r) && made.Steps <= SGen4TablePlan::kSteps)
    {
        made.Valid = 1;
        *plan = made;
    }
    return r;
}

// The kept walk's entries in its order, each surface state derived from the state bound now.
RETVAL CGen4StateProcessorStream::ReplayTablePlan(const SGen4TablePlan& plan, SHADER_TYPE type, uint8_t* table)
{
    // Repeats the kept decisions without asking the shader or kernel again. The surfaces are read
    // from the context on each call, so a newly bound texture or target is picked up although the
    // plan is old. The first failure ends the loop and is returned.
    const SGen4StateProcessorContext* c = Context();
    RETVAL r = RETVAL_SUCCESS;
    for (uint32_t s = 0; s < plan.Steps && Succeeded(r); ++s)
    {
        const SGen4TablePlanStep& step = plan.Step[s];
        // The walk wrote nothing for this step, because its entry was past the table or because
        // dual-source blending left the target out. Both causes are fixed for a plan that matched,
        // so the step can be passed over.
        if (step.Taken == 0)
        {
            continue;
        }
        uint8_t* offset = nullptr;
        switch (step.Kind)
        {
        case GEN4_TABLE_STEP_SYSTEM:
            r = GetSystemInstructionResourceState(SHADER_TYPE_PIXEL, GEN4_UNIT_NONE, step.Entry, offset);
            break;
        case GEN4_TABLE_STEP_RESOURCE:
            r = GetShaderResourceState(type, step.Slot, step.Entry, offset);
            break;
        case GEN4_TABLE_STEP_CONSTANTS:
            r = GetConstantBufferState(type, step.Slot, step.Entry, offset);
            break;
        // For targets the color buffer is chosen by Usage, not by Slot. Slot holds only the
        // running number of the active target, while Usage is the index the walk read from the
        // shader.
        case GEN4_TABLE_STEP_TARGET:
            r = GetColorBufferState(static_cast<CSurfaceState*>(c->Api.ColorBufferStates[step.Usage]), step.Usage,
                                    step.Entry, offset);
            break;
        // The remaining kind is the null target: no surface, target 0, as the walk does for a
        // shader without render targets.
        default:
            r = GetColorBufferState(nullptr, 0, step.Entry, offset);
            break;
        }
        if (Succeeded(r))
        {
            PutBindingTableEntry(table, step.Entry, offset);
        }
    }
    return r;
}

// A stage without its bit keeps its last table; an inactive stage has none.
#define GEN4_TABLE_PROLOGUE(stage, bit, stream, active)                                                             \
    if (!IsBindDirty(bit))                                                                                         \
    {                                                                                                              \
        address = AsAddress(m_LastBindingTables[stage]);                                                           \
        count = m_LastBindingTableCounts[stage];                                                                   \
        return RETVAL_SUCCESS;                                                                                     \
    }                                                                                                              \
    if (!(active))                                                                                                 \
    {                                                                                                              \
        address = nullptr;                                                                                         \
        count = 0;                                                                                                 \
        m_LastBindingTables[stage] = 0;                                                                            \
        m_LastBindingTableCounts[stage] = 0;                                                                       \
        m_SurfaceInUse[stream] = 0;                                                                                \
        return RETVAL_SUCCESS;                                                                                     \
    }

// The part that the vertex, geometry and pixel walks share: the system routine's entry, then
// resources, then constant buffers. A null shader skips the last two, yet the system entry can
// still be written because it depends on the kernel alone. This order is also the order of the
// recorded steps.
RETVAL CGen4StateProcessorStream::GetStageBindingTableEntries(GEN4_FIXED_FUNCTION_UNIT unit, SHADER_TYPE type,
                                                              CShader* shader, CGen4KernelProgram* kernel,
                                                              uint8_t* table)
{
    RETVAL r = GetSystemThreadResourceBindingTableEntries(unit, kernel, table);
    if (Succeeded(r) && shader != nullptr)
    {
        r = GetShaderResourceBindingTableEntries(type, shader, kernel, table);
    }
    if (Succeeded(r) && shader != nullptr)
    {
        r = GetShaderConstantBufferBindingTableEntries(type, shader, kernel, table);
    }
    return r;
}

// The plan lives in the cache entry beside the kernel it was recorded from, so switching to
// another kernel switches plans as well and no comparison of kernels is needed. Without an entry
// both are null, which ends in an empty table and success.
RETVAL CGen4StateProcessorStream::GetVertexShaderBindingTable(void*& address, uint32_t& count)
{
    SGen4StateProcessorContext* c = Context();
    GEN4_TABLE_PROLOGUE(0, U_VS_TABLE, SURFACE_STREAM_VS, c->Sw.StageSummary.VertexStageActive != 0)
    CGen4VertexShaderKernelProgramCacheData* entry = Cache()->GetVertexShaderEntry();
    CGen4KernelProgram* kernel = entry != nullptr ? entry->GetKernelProgram() : nullptr;
    CShader* shader = static_cast<CShader*>(c->Api.VertexShader);
    return BuildPlannedTable(0, SURFACE_STREAM_VS, entry != nullptr ? &entry->TablePlan() : nullptr, kernel,
                             address, count, [&](uint8_t* table) {
                                 return GetStageBindingTableEntries(GEN4_UNIT_VS, SHADER_TYPE_VERTEX, shader, kernel,
                                                                    table);
                             });
}

// The cache entry is looked up before the prologue, unlike in the other stages, because the stage
// counts as active only if it also has a kernel. It has no plan: when its bit is dirty, the table
// is always walked anew.
RETVAL CGen4StateProcessorStream::GetGeometryShaderBindingTable(void*& address, uint32_t& count)
{
    SGen4StateProcessorContext* c = Context();
    const CGen4GeometryShaderKernelProgramCacheData* entry = Cache()->GetGeometryShaderEntry();
    CGen4GeometryShaderKernelProgram* kernel = entry != nullptr ? entry->GetProgram() : nullptr;
    GEN4_TABLE_PROLOGUE(1, U_GS_TABLE, SURFACE_STREAM_GS,
                        c->Sw.StageSummary.GeometryStageActive != 0 && kernel != nullptr)
    CShader* shader = static_cast<CShader*>(c->Api.GeometryShader);
    CGeometryShader* geometry = static_cast<CGeometryShader*>(c->Api.GeometryShader);
    CStreamOutput* streamOutput = geometry != nullptr ? geometry->GetStreamOutput() : nullptr;
    return BuildBindingTable(1, SURFACE_STREAM_GS, kernel, address, count, [&](uint8_t* table) {
        RETVAL r = GetStageBindingTableEntries(GEN4_UNIT_GS, SHADER_TYPE_GEOMETRY, shader, kernel, table);
        // The statistics entry is wanted with stream output or whenever Workaround(31, 5) holds,
        // even for a shader without stream output. The callee still skips it if no statistics
        // surface is bound.
        if (Succeeded(r) && (streamOutput != nullptr || Workaround(31, 5)))
        {
            r = GetStreamOutputStatisticsBindingTableEntries(kernel, table);
        }
        // The index entries and the buffer entries each need the declaration, so both depend on
        // stream output being present. They use separate running counters and separate kernel
        // index tables, so neither shifts the other's positions.
        if (Succeeded(r) && streamOutput != nullptr)
        {
            r = GetStreamOutputBufferIndexBindingTableEntries(streamOutput, kernel, table);
        }
        if (Succeeded(r) && streamOutput != nullptr)
        {
            r = GetStreamOutputBufferBindingTableEntries(streamOutput, kernel, table);
        }
        // Called without a condition here because the callee tests its own: workaround, topology
        // and the existence of the buffer.
        if (Succeeded(r))
        {
            r = GetPrimitiveIDBufferBindingTableEntries(kernel, table);
        }
        return r;
    });
}

// The active test looks only at the stage summary; if the cache then has no clipper entry, the
// kernel is null and the result is an empty table with success.
RETVAL CGen4StateProcessorStream::GetClipperBindingTable(void*& address, uint32_t& count)
{
    SGen4StateProcessorContext* c = Context();
    GEN4_TABLE_PROLOGUE(2, U_CLIP_TABLE, SURFACE_STREAM_CLIP, c->Sw.StageSummary.ClipperKernelNeeded != 0)
    return GetSystemThreadBindingTable(2, Cache()->GetClipperEntry(), address, count);
}

// Works as the clipper does, with stage 3 and the setup entry.
RETVAL CGen4StateProcessorStream::GetSetupBindingTable(void*& address, uint32_t& count)
{
    SGen4StateProcessorContext* c = Context();
    GEN4_TABLE_PROLOGUE(3, U_SF_TABLE, SURFACE_STREAM_SF, c->Sw.StageSummary.SetupKernelNeeded != 0)
    return GetSystemThreadBindingTable(3, Cache()->GetSetupEntry(), address, count);
}

// The clipper's and the setup's tables: the system routine's entry alone.
template <class Entry>
RETVAL CGen4StateProcessorStream::GetSystemThreadBindingTable(uint32_t stage, const Entry* entry, void*& address,
                                                              uint32_t& count)
{
    // The stage number does triple duty: index of the remembered table, index into
    // g_cConvertUnitToSurfaceStream, and fixed-function unit by cast. Those numberings have to
    // agree for stages 2 and 3. If no stack overflow flag is set, the table is still allocated at
    // the kernel's size but no entry is written into it.
    CGen4KernelProgram* kernel = entry != nullptr ? entry->GetKernelProgram() : nullptr;
    const SURFACE_STATE_STREAM_TYPE stream = g_cConvertUnitToSurfaceStream[stage];
    return BuildBindingTable(stage, stream, kernel, address, count, [&](uint8_t* table) {
        return GetSystemThreadResourceBindingTableEntries(static_cast<GEN4_FIXED_FUNCTION_UNIT>(stage), kernel, table);
    });
}

// Adds the color targets after the shared entries, since the pixel stage alone has them. With a
// null shader that step is skipped, and so is the null target it would otherwise supply.
RETVAL CGen4StateProcessorStream::GetPixelShaderBindingTable(void*& address, uint32_t& count)
{
    SGen4StateProcessorContext* c = Context();
    GEN4_TABLE_PROLOGUE(4, U_WM_TABLE, SURFACE_STREAM_WM, c->Sw.StageSummary.PixelShaderBound != 0)
    CGen4PixelShaderKernelProgramCacheData* entry = Cache()->GetPixelShaderEntry();
    CGen4PixelShaderKernelProgram* kernel = entry != nullptr ? entry->GetProgram() : nullptr;
    CPixelShader* shader = static_cast<CPixelShader*>(c->Api.PixelShader);
    return BuildPlannedTable(4, SURFACE_STREAM_WM, entry != nullptr ? &entry->TablePlan() : nullptr, kernel,
                             address, count, [&](uint8_t* table) {
        RETVAL r = GetStageBindingTableEntries(GEN4_UNIT_WM, SHADER_TYPE_PIXEL, shader, kernel, table);
        if (Succeeded(r) && shader != nullptr)
        {
            r = GetPixelShaderColorBufferBindingTableEntries(shader, kernel, table);
        }
        return r;
    });
}

#undef GEN4_TABLE_PROLOGUE

// Entry e of the table being built holds its surface state's offset; an entry past the table's count
// is not written.
void CGen4StateProcessorStream::PutBindingTableEntry(void* table, uint32_t entry, uint8_t* offset)
{
    SGen4StateProcessorContext* c = Context();
    if (table == nullptr || entry >= m_TableEntries || c == nullptr)
    {
        return;
    }
    // The offset is first encoded into the context's Hw.BindingTableEntry and the finished dword
    // is copied from there, so the call has to come before the copy. Entries are 4 bytes wide:
    // entry 3 lands at byte 12 of the table.
    m_pGen4->SetBindingTableStateCommand(offset);
    std::memcpy(static_cast<uint8_t*>(table) + 4 * entry, c->Hw.BindingTableEntry.Dw, 4);
}

RETVAL CGen4StateProcessorStream::GetSystemThreadResourceBindingTableEntries(GEN4_FIXED_FUNCTION_UNIT unit,
                                                                             CGen4KernelProgram* kernel, void* table)
{
    const SGen4StateProcessorContext* c = Context();
    // Without any overflow no entry is needed and no step is recorded. The plan stays correct all
    // the same, since the overflow state is one of the values it is matched on.
    if (kernel == nullptr || (c->Sw.VertexShaderStackOverflow == 0 && c->Sw.GeometryShaderStackOverflow == 0 &&
                              c->Sw.WindowerStackOverflow == 0))
    {
        return RETVAL_SUCCESS;
    }
    (void)unit;
    const uint32_t entry = kernel->GetSystemThreadBindingTableIndex();
    // Recorded before the range test so that the plan also holds steps that were not taken.
    RecordTableStep(GEN4_TABLE_STEP_SYSTEM, 0, 0, entry, entry < m_TableEntries);
    if (entry >= m_TableEntries)
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* offset = nullptr;
    const RETVAL r = GetSystemInstructionResourceState(SHADER_TYPE_PIXEL, GEN4_UNIT_NONE, entry, offset);
    if (Succeeded(r))
    {
        PutBindingTableEntry(table, entry, offset);
    }
    return r;
}

// Passes a null declaration list when there is no shader, which the shared walker treats as
// nothing to do.
RETVAL CGen4StateProcessorStream::GetShaderResourceBindingTableEntries(SHADER_TYPE type, CShader* shader,
                                                                       CGen4KernelProgram* kernel, void* table)
{
    return GetDeclaredBindingTableEntries(type, shader != nullptr ? shader->GetResourceDeclarations() : nullptr,
                                          SURFACE_ARRAY_SHADER_RESOURCES, kernel, table);
}

RETVAL CGen4StateProcessorStream::GetShaderConstantBufferBindingTableEntries(SHADER_TYPE type, CShader* shader,
                                                                             CGen4KernelProgram* kernel, void* table)
{
    return GetDeclaredBindingTableEntries(type, shader != nullptr ? shader->GetConstantBufferDeclarations() : nullptr,
                                          SURFACE_ARRAY_CONSTANT_BUFFERS, kernel, table);
}

// One entry per declared resource or constant buffer, at the kernel's position for it.
RETVAL CGen4StateProcessorStream::GetDeclaredBindingTableEntries(SHADER_TYPE type, const CShaderDecl* declared,
                                                                 SURFACE_ARRAY_STATE_TYPE kind,
                                                                 CGen4KernelProgram* kernel, void* table)
{
    // HasDeclarations has to be tested before the loop, because the loop includes GetHighest() and
    // would look at slot 0 even for an empty list.
    if (declared == nullptr || !declared->HasDeclarations() || kernel == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const bool buffers = kind == SURFACE_ARRAY_CONSTANT_BUFFERS;
    const uint32_t slots = buffers ? kConstantBufferSlotCount : kSurfaceSlotCount;
    RETVAL r = RETVAL_SUCCESS;
    // The bound is the highest declared slot, inclusive, capped by the slot count of the kind.
    // With slots 0 and 3 declared, i runs from 0 to 3, slots 1 and 2 are skipped, and two entries
    // are written.
    for (uint32_t i = 0; i <= declared->GetHighest() && i < slots && Succeeded(r); ++i)
    {
        if (!declared->IsDeclared(i))
        {
            continue;
        }
        // The position comes from the kernel and need not follow the slot order. An index at or
        // past the table's count means that this slot gets no entry; that is not an error, and the
        // walk goes on.
        const uint32_t entry =
            buffers ? kernel->GetConstantBufferBindingTableIndex(i) : kernel->GetResourceBindingTableIndex(i);
        RecordTableStep(buffers ? GEN4_TABLE_STEP_CONSTANTS : GEN4_TABLE_STEP_RESOURCE, i, 0, entry,
                        entry < m_TableEntries);
        if (entry >= m_TableEntries)
        {
            continue;
        }
        uint8_t* offset = nullptr;
        // A declared slot with nothing bound still gets a surface state, built from a null
        // surface, so its table entry does not keep whatever the stream memory held before.
        r = buffers ? GetConstantBufferState(type, i, entry, offset) : GetShaderResourceState(type, i, entry, offset);
        if (Succeeded(r))
        {
            PutBindingTableEntry(table, entry, offset);
        }
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetPixelShaderColorBufferBindingTableEntries(CPixelShader* shader,
                                                                               CGen4PixelShaderKernelProgram* kernel,
                                                                               void* table)
{
    const SGen4StateProcessorContext* c = Context();
    if (shader == nullptr || kernel == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL r = RETVAL_SUCCESS;
    // A maximum index of 0xFFFFFFFF is treated as having no targets, whatever the count says, and
    // leads to the null target below.
    if (shader->GetRenderTargetCount() > 0 && shader->GetMaxRenderTargetIndex() != 0xFFFFFFFFu)
    {
        const bool dualSource = UsesDualSourceBlending();
        // Two numberings run side by side: i is the shader's target index and k counts the active
        // ones. With targets 0 and 2 active, target 2 uses the kernel's color index 1, not 2.
        uint32_t k = 0;
        for (uint32_t i = 0; i <= shader->GetMaxRenderTargetIndex() && i <= 9 && Succeeded(r); ++i)
        {
            if (!shader->GetRenderTargetActive(i))
            {
                continue;
            }
            // k advances before the dual-source and range tests, so a target that is skipped still
            // uses up its position and the following targets keep theirs.
            const uint32_t entry = kernel->GetColorBufferBindingTableIndex(k++);
            const uint32_t usage = shader->GetRenderTargetUsageIndex(i);
            // k has already moved on, hence k - 1 for the number of this target. The taken flag
            // repeats the test below in negated form; the two must stay alike, or a replay would
            // write entries other than the walk's.
            RecordTableStep(GEN4_TABLE_STEP_TARGET, k - 1, usage, entry,
                            !(dualSource && usage != 0) && entry < m_TableEntries);
            // Under dual-source blending only targets with usage index 0 get a table entry.
            if ((dualSource && usage != 0) || entry >= m_TableEntries)
            {
                continue;
            }
            uint8_t* offset = nullptr;
            r = GetColorBufferState(static_cast<CSurfaceState*>(c->Api.ColorBufferStates[usage]), usage, entry, offset);
            if (Succeeded(r))
            {
                PutBindingTableEntry(table, entry, offset);
            }
        }
        return r;
    }
    // A shader without render targets still gets one entry, at the kernel's color index 0. It
    // names a null surface whose dimensions GetColorBufferState takes from the depth buffer.
    const uint32_t entry = kernel->GetColorBufferBindingTableIndex(0);
    RecordTableStep(GEN4_TABLE_STEP_NULL_TARGET, 0, 0, entry, entry < m_TableEntries);
    if (entry >= m_TableEntries)
    {
        return r;
    }
    uint8_t* offset = nullptr;
    r = GetColorBufferState(nullptr, 0, entry, offset);
    if (Succeeded(r))
    {
        PutBindingTableEntry(table, entry, offset);
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetStreamOutputStatisticsBindingTableEntries(CGen4GeometryShaderKernelProgram* kernel,
                                                                               void* table)
{
    const SGen4StateProcessorContext* c = Context();
    // Having no statistics surface bound is normal and leaves the entry unwritten, with success.
    if (kernel == nullptr || c->Api.StreamOutputStatisticsSurface == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t entry = kernel->GetStreamOutputStatisticsBindingTableIndex();
    if (entry >= m_TableEntries)
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* offset = nullptr;
    const RETVAL r = GetStreamOutputStatisticsBufferState(entry, offset);
    if (Succeeded(r))
    {
        PutBindingTableEntry(table, entry, offset);
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetStreamOutputBufferIndexBindingTableEntries(
    CStreamOutput* streamOutput, CGen4GeometryShaderKernelProgram* kernel, void* table)
{
    if (streamOutput == nullptr || kernel == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL r = RETVAL_SUCCESS;
    // k counts declared slots only. With slots 0 and 2 declared, slot 2 takes the kernel's index
    // 1, while its surface state is still looked up by slot number 2. It advances before the range
    // test, so an entry out of range does not shift the next one.
    uint32_t k = 0;
    for (uint32_t slot = 0; slot < kStreamOutputSlotCount && Succeeded(r); ++slot)
    {
        if (!streamOutput->IsSlotDeclared(slot))
        {
            continue;
        }
        const uint32_t entry = kernel->GetStreamBufferIndexBindingTableIndex(k++);
        if (entry >= m_TableEntries)
        {
            continue;
        }
        uint8_t* offset = nullptr;
        r = GetStreamOutputBufferIndexState(slot, entry, offset);
        if (Succeeded(r))
        {
            PutBindingTableEntry(table, entry, offset);
        }
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetStreamOutputBufferBindingTableEntries(CStreamOutput* streamOutput,
                                                                           CGen4GeometryShaderKernelProgram* kernel,
                                                                           void* table)
{
    const SGen4StateProcessorContext* c = Context();
    if (streamOutput == nullptr || kernel == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // Selects between two layouts. With multiple elements per buffer, all declarations go to slot
    // 0 and each starts where the previous one ended; otherwise each declaration uses the slot in
    // its Buffer field and accumulated stays 0.
    const bool multiple = streamOutput->IsMultipleElementBuffer(true);
    RETVAL r = RETVAL_SUCCESS;
    uint32_t accumulated = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < streamOutput->GetNumEntries() && Succeeded(r); ++i)
    {
        const SStreamOutputDeclaration* d = streamOutput->GetStreamOutputDeclaration(i);
        if (d == nullptr)
        {
            continue;
        }
        const uint32_t slot = multiple ? 0 : d->Buffer;
        // A Register of 0xFFFFFFFF marks a declaration that gets no entry and does not advance k.
        // In the shared layout its components are still added below, so it leaves a gap: masks
        // 0xF, 0x3 without a register, and 0xF start at 0, 16 and 24, and only the first and third
        // get entries.
        if (d->Register != 0xFFFFFFFFu && slot < kStreamOutputSlotCount)
        {
            const uint32_t entry = kernel->GetStreamOutputDeclarationBindingTableIndex(k++);
            uint32_t o = c->Api.StreamOutputBufferOffsets[slot];
            // An offset of 0xFFFFFFFF means to continue at the buffer's own m_AppendOffset. If no
            // buffer or resource is bound there, writing starts at 0.
            if (o == 0xFFFFFFFFu)
            {
                const CBufferState* buffer = static_cast<const CBufferState*>(c->Api.StreamOutputBufferStates[slot]);
                o = buffer != nullptr && buffer->m_pResource != nullptr ? buffer->m_AppendOffset : 0;
            }
            if (entry < m_TableEntries)
            {
                uint8_t* offset = nullptr;
                r = GetStreamOutputBufferState(d, o + accumulated, entry, offset);
                if (Succeeded(r))
                {
                    PutBindingTableEntry(table, entry, offset);
                }
            }
        }
        // Each component takes 4 bytes, so a mask with three bits set moves the next element by
        // 12. This stands outside the register test so that gaps are counted.
        if (multiple)
        {
            accumulated += 4 * ComponentCount(d->Mask);
        }
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetPrimitiveIDBufferBindingTableEntries(CGen4GeometryShaderKernelProgram* kernel,
                                                                          void* table)
{
    const SGen4StateProcessorContext* c = Context();
    // Four conditions must all hold: a kernel, Workaround(18, 7), topology value 8 and an existing
    // primitive ID buffer. Otherwise the entry is left unwritten and the result is success.
    if (kernel == nullptr || !Workaround(18, 7) || static_cast<uint32_t>(c->Api.PrimitiveTopology) != 8 ||
        m_pGen4->GetPrimitiveIdBuffer() == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t entry = kernel->GetPrimitiveIDBindingTableIndex();
    if (entry >= m_TableEntries)
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* offset = nullptr;
    const RETVAL r = GetPrimitiveIDBufferState(entry, offset);
    if (Succeeded(r))
    {
        PutBindingTableEntry(table, entry, offset);
    }
    return r;
}

// Surface states.

RETVAL CGen4StateProcessorStream::WriteSurfaceState(SURFACE_STATE_STREAM_TYPE stream, uint32_t entry,
                                                    uint8_t*& offset, uint8_t*& cpu)
{
    // The two out-parameters change places here: callers pass the gpu offset first and the cpu
    // pointer second, while the stream function takes cpu first. All are uint8_t* references, so
    // the compiler would not notice a swapped pair.
    return GetSurfaceStateStreamSpace(stream, entry, cpu, offset);
}

RETVAL CGen4StateProcessorStream::GetShaderResourceState(SHADER_TYPE type, uint32_t resource, uint32_t entry,
                                                         uint8_t*& offset)
{
    const SGen4StateProcessorContext* c = Context();
    // Both indices are checked before the array access. An index out of range is handled like an
    // empty slot: the surface is null and a state is still written.
    CSurfaceState* surface = type < kShaderStageCount && resource < kSurfaceSlotCount
                                 ? static_cast<CSurfaceState*>(c->Api.SurfaceStates[type][resource])
                                 : nullptr;
    return WriteShaderSurfaceState(type, resource, entry, surface, SURFACE_ARRAY_SHADER_RESOURCES, offset);
}

RETVAL CGen4StateProcessorStream::GetConstantBufferState(SHADER_TYPE type, uint32_t buffer, uint32_t entry,
                                                         uint8_t*& offset)
{
    const SGen4StateProcessorContext* c = Context();
    // Same rule as for shader resources, against the constant buffer slot count.
    CSurfaceState* surface = type < kShaderStageCount && buffer < kConstantBufferSlotCount
                                 ? static_cast<CSurfaceState*>(c->Api.ConstantBufferStates[type][buffer])
                                 : nullptr;
    return WriteShaderSurfaceState(type, buffer, entry, surface, SURFACE_ARRAY_CONSTANT_BUFFERS, offset);
}

// A shader's surface state in its stage's stream, entered in the slot table and the list when bound.
RETVAL CGen4StateProcessorStream::WriteShaderSurfaceState(SHADER_TYPE type, uint32_t bit, uint32_t entry,
                                                          CSurfaceState* surface, SURFACE_ARRAY_STATE_TYPE kind,
                                                          uint8_t*& offset)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // Space is taken before anything is recorded, so a surface whose state could not be placed is
    // neither counted nor listed.
    const RETVAL r = WriteSurfaceState(StreamOf(type), entry, gpu, cpu);
    if (Failed(r))
    {
        return r;
    }
    if (surface != nullptr)
    {
        UpdateStreamedResourceSlots(type, static_cast<GEN4_FIXED_FUNCTION_UNIT>(g_cConvertShaderType[type]), bit, kind);
    }
    // The state is put together inside the private state processor and then copied out to the cpu
    // address, so Set has to come before Get. The table entry gets the gpu value of the same
    // space.
    m_pGen4->SetSurfaceStateCommand(surface, false);
    m_pGen4->GetSurfaceStateCommand(cpu);
    offset = gpu;
    if (surface != nullptr && gpu != nullptr)
    {
        UpdateStreamedResourceList(surface, gpu);
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetColorBufferState(CSurfaceState* surface, uint32_t target, uint32_t entry,
                                                      uint8_t*& offset)
{
    const SGen4StateProcessorContext* c = Context();
    CGen4PrivateStateProcessor* p = m_pGen4;
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = WriteSurfaceState(SURFACE_STREAM_WM, entry, gpu, cpu);
    if (Failed(r))
    {
        return r;
    }
    // A target at or past kGen4RenderTargetCount falls back to 0, which keeps the write-enable and
    // blend arrays below within bounds.
    const uint32_t u = target < kGen4RenderTargetCount ? target : 0;
    if (surface != nullptr)
    {
        UpdateStreamedResourceSlots(SHADER_TYPE_PIXEL, GEN4_UNIT_WM, u, SURFACE_ARRAY_RENDER_TARGETS);
        // Passing true distinguishes this from the shader resource path, which passes false. The
        // calls that follow adjust the command set up here, so they have to come after it and
        // before GetSurfaceStateCommand copies it out.
        p->SetSurfaceStateCommand(surface, true);
        // With color writes on, the resource's usage state is set to 2 and the per-component
        // enables and blend flag of this target are applied. With them off the resource is left
        // untouched and the surface type is replaced by 7, though the surface is still recorded as
        // used.
        if (c->Sw.ColorWriteEnable != 0)
        {
            if (surface->m_pResource != nullptr)
            {
                surface->m_pResource->m_UsageState = 2;
            }
            const uint8_t* w = c->Sw.RenderTargetWriteEnables[u];
            SVector4<bool> enables;
            enables.X = w[0] != 0;
            enables.Y = w[1] != 0;
            enables.Z = w[2] != 0;
            enables.W = w[3] != 0;
            p->SetSurfaceStateRenderTargetComponentWriteEnables(enables);
            p->SetSurfaceStateColorBlendEnable(c->Sw.ColorBlendEnable[u] != 0);
        }
        else
        {
            p->SetSurfaceStateType(7);
        }
    }
    else
    {
        // A null target takes its dimensions from the bound depth buffer. If there is no depth
        // buffer either, the command stays as set for a null surface.
        p->SetSurfaceStateCommand(nullptr, true);
        const CSurfaceState* depth = static_cast<const CSurfaceState*>(c->Api.DepthBufferState);
        if (depth != nullptr)
        {
            switch (depth->m_SurfaceType)
            {
            case SURFACE_TYPE_2D:
            case SURFACE_TYPE_CUBE:
            {
                const CSurface2DState* d2 = static_cast<const CSurface2DState*>(depth);
                // Both mip bounds are inclusive, so the count is last + 1 - first: mips 2 to 5
                // give 4.
                p->SetSurfaceStateRenderTargetDimensions(d2->m_Width, d2->m_Height, d2->m_LastMip + 1 - d2->m_FirstMip,
                                                         d2->m_FirstSlice);
                break;
            }
            case SURFACE_TYPE_1D:
            {
                const CSurface1DState* d1 = static_cast<const CSurface1DState*>(depth);
                // A 1D depth surface has no height of its own, so 1 is passed.
                p->SetSurfaceStateRenderTargetDimensions(d1->m_Width, 1, d1->m_LastMip + 1 - d1->m_FirstMip,
                                                         d1->m_FirstSlice);
                break;
            }
            default:
                // A depth surface of any other type fails the call. The stream space has been
                // taken by then, but nothing is copied into it and offset keeps the caller's
                // value.
                r = RETVAL_FAILURE;
                break;
            }
        }
    }
    if (Failed(r))
    {
        return r;
    }
    p->GetSurfaceStateCommand(cpu);
    offset = gpu;
    if (surface != nullptr && gpu != nullptr)
    {
        UpdateStreamedResourceList(surface, gpu);
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetSystemInstructionResourceState(SHADER_TYPE type, GEN4_FIXED_FUNCTION_UNIT unit,
                                                                    uint32_t entry, uint8_t*& offset)
{
    HANDLE_TYPE buffer = nullptr;
    // The buffer is fetched before space is requested, so a failure here uses no stream space.
    // Success with a null buffer is also handled: a state is written for a null surface and
    // nothing is recorded.
    RETVAL r = Cache()->GetSystemInstructionResource(buffer);
    if (Failed(r))
    {
        return r;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    r = WriteSurfaceState(SURFACE_STREAM_VS, entry, gpu, cpu);
    if (Failed(r))
    {
        return r;
    }
    CSurfaceState* surface = static_cast<CSurfaceState*>(buffer);
    if (surface != nullptr)
    {
        // The routine's scratch buffer has no slot of its own; only its list record is kept.
        UpdateStreamedResourceSlots(type, unit, entry, SURFACE_ARRAY_SYSTEM_THREAD);
    }
    m_pGen4->SetSurfaceStateCommand(surface, false);
    m_pGen4->GetSurfaceStateCommand(cpu);
    offset = gpu;
    if (surface != nullptr && gpu != nullptr)
    {
        UpdateStreamedResourceList(surface, gpu);
    }
    return r;
}

// The buffer is not tested here; GetPrimitiveIDBufferBindingTableEntries has already returned if
// it was null. Like the other geometry-only states below, this one is written without an update of
// the slot table or the list.
RETVAL CGen4StateProcessorStream::GetPrimitiveIDBufferState(uint32_t entry, uint8_t*& offset)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = WriteSurfaceState(SURFACE_STREAM_GS, entry, gpu, cpu);
    if (Succeeded(r))
    {
        m_pGen4->SetSurfaceStateCommand(m_pGen4->GetPrimitiveIdBuffer(), false);
        m_pGen4->GetSurfaceStateCommand(cpu);
        offset = gpu;
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetStreamOutputBufferIndexState(uint32_t declaration, uint32_t entry,
                                                                  uint8_t*& offset)
{
    const SGen4StateProcessorContext* c = Context();
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = WriteSurfaceState(SURFACE_STREAM_GS, entry, gpu, cpu);
    if (Succeeded(r))
    {
        // The declaration argument is used as a stream output slot number. The surface written is
        // not the bound buffer itself but the index state that the private state processor keeps
        // for the buffer's resource; an empty slot gives a null surface.
        const CSurfaceState* buffer = declaration < kStreamOutputSlotCount
                                          ? static_cast<const CSurfaceState*>(c->Api.StreamOutputBufferStates[declaration])
                                          : nullptr;
        CSurfaceState* indices =
            buffer != nullptr ? m_pGen4->GetStreamVertexBufferIndexState(buffer->m_pResource) : nullptr;
        m_pGen4->SetSurfaceStateCommand(indices, false);
        m_pGen4->GetSurfaceStateCommand(cpu);
        offset = gpu;
    }
    return r;
}

// The bound statistics surface is read again from the context; the caller in this file has already
// returned success if it was null.
RETVAL CGen4StateProcessorStream::GetStreamOutputStatisticsBufferState(uint32_t entry, uint8_t*& offset)
{
    const SGen4StateProcessorContext* c = Context();
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = WriteSurfaceState(SURFACE_STREAM_GS, entry, gpu, cpu);
    if (Succeeded(r))
    {
        m_pGen4->SetSurfaceStateCommand(static_cast<CSurfaceState*>(c->Api.StreamOutputStatisticsSurface), false);
        m_pGen4->GetSurfaceStateCommand(cpu);
        offset = gpu;
    }
    return r;
}

RETVAL CGen4StateProcessorStream::GetStreamOutputBufferState(const SStreamOutputDeclaration* declaration,
                                                             uint32_t offset, uint32_t entry, uint8_t*& surfaceOffset)
{
    const SGen4StateProcessorContext* c = Context();
    const CGeometryShader* geometry = static_cast<const CGeometryShader*>(c->Api.GeometryShader);
    const CStreamOutput* streamOutput = geometry != nullptr ? geometry->GetStreamOutput() : nullptr;
    // Checked before any space is taken. Unlike the table walkers, which treat a missing input as
    // nothing to do, this fails, since without a declaration there is no format or stride to
    // write.
    if (declaration == nullptr || streamOutput == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = WriteSurfaceState(SURFACE_STREAM_GS, entry, gpu, cpu);
    if (Failed(r))
    {
        return r;
    }
    // Indexed by the number of components in the declaration's mask, 0 to 4, so mask 0x7 picks the
    // fourth value, 13.
    static const uint32_t kFormats[5] = {0, 27, 20, 13, 5};
    const SURFACE_FORMAT format = static_cast<SURFACE_FORMAT>(kFormats[ComponentCount(declaration->Mask)]);
    const bool multiple = streamOutput->IsMultipleElementBuffer(true);
    const uint32_t slot = multiple ? 0 : declaration->Buffer;
    // In the shared layout one step covers a whole vertex, so the stride comes from the stream
    // output object. In the other layout a buffer holds a single element and the stride is that
    // element's size, divided by 8 to turn bits into bytes: 96 bits give 12.
    const uint32_t stride = multiple ? streamOutput->GetStreamOutputStrideInBytes(0) : GetFormatElementSize(format) / 8;
    const CSurfaceState* buffer =
        slot < kStreamOutputSlotCount ? static_cast<const CSurfaceState*>(c->Api.StreamOutputBufferStates[slot]) : nullptr;
    const CBufferResource* resource =
        buffer != nullptr ? static_cast<const CBufferResource*>(buffer->m_pResource) : nullptr;
    // The offset passed in already contains the start or append position and the accumulated
    // element offset; the buffer's own m_Offset is added last. With a start of 64, 16 accumulated
    // and m_Offset 256, the state begins at 336. A null resource is passed on when the slot is
    // empty.
    m_pGen4->SetStreamOutputSurfaceStateCommand(resource, format, offset + (buffer != nullptr ? buffer->m_Offset : 0),
                                                stride);
    m_pGen4->GetSurfaceStateCommand(cpu);
    surfaceOffset = gpu;
    return r;
}

} // namespace GHAL3D
