// The setup kernel program's attribute rules: slots of the vertex outputs, the vertex element list,
// constant colours, back colours, default values and interpolation modes.
#include "GHAL3D/kernel/Gen4SetupKernelProgram.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Decides from the setup key where each attribute of the setup thread comes from and how it is
// interpolated. BuildVertexElementsList numbers the vertex outputs through BuildSlotTable and lays
// out the records; ProcessCURBEData marks colours and missing values, FindBackColors and
// ProcessDefaultValues then use those marks to fill in registers. These steps share m_Elements and
// m_SlotTable and depend on that order. The remaining methods answer questions from the key alone:
// which channels need perspective correction, and which register halves are copied from the
// provoking vertex.
constexpr uint32_t kUsagePosition = 1, kUsageTexture = 8, kUsageColor = 12, kUsageSecondary = 13,
                   kUsageFog14 = 14, kUsageFog15 = 15, kUsageBackColor = 17, kUsageBackSecondary = 18,
                   kUsageClipDistance = 19, kUsagePointCoordinate = 26;

bool Perspective(uint32_t mode)
{
    return mode == 3 || mode == 4;
}

} // namespace

bool CGen4SetupKernelProgram::OutputHasUsage(uint32_t output, uint32_t usage) const
{
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (m_pKey->OutputUsage(output, c) == usage)
        {
            return true;
        }
    }
    return false;
}

bool CGen4SetupKernelProgram::InputHasUsage(uint32_t input, uint32_t usage) const
{
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (m_pKey->InputUsage(input, c) == usage)
        {
            return true;
        }
    }
    return false;
}

bool CGen4SetupKernelProgram::AnyOutputHasUsage(uint32_t usage) const
{
    for (uint32_t v = 0; v < 32; ++v)
    {
        if (OutputHasUsage(v, usage))
        {
            return true;
        }
    }
    return false;
}

// Counts the attributes present in the vertex data: the outputs, plus inputs reading a point
// coordinate when no output supplies one. FlatCopyKind uses the result as an upper bound for
// slots.
uint32_t CGen4SetupKernelProgram::ActiveElementCount() const
{
    uint32_t count = 0;
    for (uint32_t v = 0; v < 34; ++v)
    {
        count += m_pKey->OutputPresent(v) ? 1 : 0;
    }
    if (!AnyOutputHasUsage(kUsagePointCoordinate))
    {
        for (uint32_t i = 0; i < 32; ++i)
        {
            count += m_pKey->InputMask(i) != 0 && InputHasUsage(i, kUsagePointCoordinate) ? 1 : 0;
        }
    }
    return count;
}

// Numbers the outputs densely in index order and returns the index of the position, or 0 when
// there is none. With outputs 0 and 2 in use the table reads 0, kNoSlot, 1. If several outputs
// qualify for fog, the last one is reported.
uint32_t CGen4SetupKernelProgram::BuildSlotTable(uint32_t& fogOutput)
{
    uint32_t position = 0, slot = 0;
    fogOutput = 0;
    for (uint32_t v = 0; v < 32; ++v)
    {
        if (m_pKey->OutputUsage(v, 0) == kUsagePosition)
        {
            m_SlotTable[v] = slot++;
            position = v;
        }
        else if (m_pKey->OutputPresent(v))
        {
            m_SlotTable[v] = slot++;
            const bool allSecondary = m_pKey->OutputUsage(v, 0) == kUsageSecondary &&
                                      m_pKey->OutputUsage(v, 1) == kUsageSecondary &&
                                      m_pKey->OutputUsage(v, 2) == kUsageSecondary &&
                                      m_pKey->OutputUsage(v, 3) == kUsageSecondary;
            if (m_pKey->FogEnable() &&
                (OutputHasUsage(v, kUsageFog15) || OutputHasUsage(v, kUsageFog14) || allSecondary))
            {
                fogOutput = v;
            }
        }
        else
        {
            m_SlotTable[v] = kNoSlot;
        }
    }
    if (!AnyOutputHasUsage(kUsagePointCoordinate))
    {
        for (uint32_t i = 0; i < 32; ++i)
        {
            if (m_pKey->InputMask(i) != 0 && InputHasUsage(i, kUsagePointCoordinate))
            {
                for (uint32_t v = 0; v < 32; ++v)
                {
                    // A point coordinate not written by an output sits ahead of the outputs, so
                    // their slots move up by one: 0, kNoSlot, 1 becomes 1, kNoSlot, 2. Without the
                    // test kNoSlot would wrap to 0 and look like a real slot.
                    m_SlotTable[v] += m_SlotTable[v] != kNoSlot ? 1 : 0;
                }
            }
        }
    }
    return position;
}

// Two slots share a register, so slot 5 is register 2 from dword 4. kNoSlot is odd, hence the
// extra test that keeps its SubRegister 0.
void CGen4SetupKernelProgram::SetLocation(SGen4SetupVertexElement& element, uint32_t slot) const
{
    element.RegisterOffset = slot == kNoSlot ? kNoSlot : slot / 2;
    element.SubRegister = (slot & 1u) != 0 && slot != kNoSlot ? 4 : 0;
}

RETVAL CGen4SetupKernelProgram::AppendElement(const SGen4SetupVertexElement& element)
{
    if (m_ElementCount >= kMaxElements)
    {
        return RETVAL_FAILURE; // more records than the element list holds
    }
    m_Elements[m_ElementCount++] = element;
    return RETVAL_SUCCESS;
}

// Lays out the records in the order the code generator relies on: position, then the barycentric
// record if that mode is on, so that these two form the first pair; after them the clip distances
// and the pixel inputs by index. An output the pixel stage doesn't read gets kNoPixelInput. A full
// list ends the build with a failure.
RETVAL CGen4SetupKernelProgram::BuildVertexElementsList()
{
    uint32_t fogOutput = 0;
    const uint32_t position = BuildSlotTable(fogOutput);
    SGen4SetupVertexElement record = {};
    record.VertexOutputIndex = position;
    record.PixelInputIndex = kNoPixelInput;
    SetLocation(record, m_SlotTable[position]);
    RETVAL result = AppendElement(record);
    if (Succeeded(result) && m_pKey->BarycentricMode() != 0)
    {
        SGen4SetupVertexElement barycentric = {};
        barycentric.PixelInputIndex = kNoPixelInput;
        barycentric.ConstantSource = 1;
        barycentric.PerVertexConstant = 1;
        barycentric.Barycentric = 1;
        result = AppendElement(barycentric);
    }
    const bool remap = m_pKey->RemapEnable();
    bool firstClip = true;
    for (uint32_t i = 0; i < 32 && Succeeded(result); ++i)
    {
        const uint32_t v = remap ? m_pKey->Remap(i) : i;
        if (v < 32 && m_pKey->OutputPresent(v) && OutputHasUsage(v, kUsageClipDistance))
        {
            SGen4SetupVertexElement clip = {};
            clip.VertexOutputIndex = v;
            clip.PixelInputIndex = kNoPixelInput;
            SetLocation(clip, m_SlotTable[v]);
            // The index is taken before the append, so it names the record about to be added. The
            // pixel input loop uses it to attach clip inputs.
            clip.UsageIndex = m_pKey->OutputUsageIndex(v, 0);
            (firstClip ? m_FirstClipDistanceRecord : m_SecondClipDistanceRecord) = m_ElementCount;
            firstClip = false;
            result = AppendElement(clip);
        }
    }
    bool clipInputSeen = false;
    for (uint32_t i = 0; i < 32 && Succeeded(result); ++i)
    {
        const uint32_t v = remap ? m_pKey->Remap(i) : i;
        const uint32_t slot = v < 32 ? m_SlotTable[v] : kNoSlot;
        // Tested before the input mask, so fog gets its record even when the pixel shader doesn't
        // read that input.
        if (m_pKey->FogEnable() && i == m_pKey->FogSourceIndex())
        {
            SGen4SetupVertexElement fog = {};
            fog.VertexOutputIndex = fogOutput;
            fog.PixelInputIndex = i;
            SetLocation(fog, m_SlotTable[fogOutput]);
            fog.FogSource = 1;
            result = AppendElement(fog);
            continue;
        }
        if (m_pKey->InputMask(i) == 0)
        {
            continue;
        }
        const bool present = m_pKey->OutputPresent(v);
        const bool isPosition = present ? InputHasUsage(i, kUsagePosition)
                                        : m_pKey->InputUsage(i, 0) == kUsagePosition;
        const bool isClip = present ? InputHasUsage(i, kUsageClipDistance)
                                    : m_pKey->InputUsage(i, 0) == kUsageClipDistance;
        if (isPosition)
        {
            // The position already has record 0. Attaching the input there avoids writing it
            // twice.
            m_Elements[0].PixelInputIndex = i;
            continue;
        }
        if (isClip)
        {
            m_Elements[clipInputSeen ? m_SecondClipDistanceRecord : m_FirstClipDistanceRecord].PixelInputIndex = i;
            clipInputSeen = true;
            continue;
        }
        SGen4SetupVertexElement element = {};
        element.VertexOutputIndex = v;
        element.PixelInputIndex = i;
        element.UsageIndex = m_pKey->OutputUsageIndex(v, 0);
        element.PointCoordinate = InputHasUsage(i, kUsagePointCoordinate) ? 1 : 0;
        if (present)
        {
            SetLocation(element, slot);
        }
        else
        {
            // No vertex output feeds this input. The location stays 0 until ProcessDefaultValues
            // points the record at a constant.
            element.Default = 1;
        }
        result = AppendElement(element);
    }
    return result;
}

// Marks the colour and fog records and returns how many constant colour vectors they need, from 0
// to 2. A vector is needed when the key makes the colour constant, or when a pixel input reads a
// colour the vertex stage doesn't write. Many records can share one vector, so flags are kept
// instead of a sum.
uint32_t CGen4SetupKernelProgram::ProcessCURBEData()
{
    bool color = false, secondary = false;
    bool fogWritten = false;
    for (uint32_t v = 0; v < 32; ++v)
    {
        fogWritten = fogWritten || (m_pKey->OutputPresent(v) &&
                                    (OutputHasUsage(v, kUsageFog15) || OutputHasUsage(v, kUsageFog14) ||
                                     m_pKey->OutputUsage(v, 3) == kUsageSecondary));
    }
    for (uint32_t e = 0; e < m_ElementCount; ++e)
    {
        SGen4SetupVertexElement& element = m_Elements[e];
        // Records without a pixel input are skipped before the lookup below, which would otherwise
        // take kNoPixelInput as an index.
        if (element.Barycentric != 0 || element.PixelInputIndex == kNoPixelInput)
        {
            continue;
        }
        const uint32_t v = element.VertexOutputIndex, i = element.PixelInputIndex;
        if (OutputHasUsage(v, kUsageColor) || InputHasUsage(i, kUsageColor))
        {
            element.FrontColor = 1;
            if (m_pKey->ConstantColor())
            {
                element.Default = 1;
            }
            color = color || element.Default != 0;
        }
        if (OutputHasUsage(v, kUsageSecondary) || InputHasUsage(i, kUsageSecondary))
        {
            element.FrontSecondaryColor = 1;
            if (m_pKey->ConstantSecondaryColor())
            {
                element.Default = 1;
            }
            secondary = secondary || element.Default != 0;
        }
        // Fog that no output writes is taken from the secondary colour constant, so the record is
        // marked as a secondary colour with a default.
        if (element.FogSource != 0 && m_pKey->FogEnable() && !fogWritten)
        {
            element.FrontSecondaryColor = 1;
            element.Default = 1;
            secondary = true;
        }
    }
    return (color ? 1u : 0u) + (secondary ? 1u : 0u);
}

// Finds where the back-facing colour of each colour record lies, for TwoSidedColorCopy. It depends
// on the flags ProcessCURBEData sets; a record with both flags counts as a primary colour.
void CGen4SetupKernelProgram::FindBackColors()
{
    for (uint32_t e = 0; e < m_ElementCount; ++e)
    {
        SGen4SetupVertexElement& element = m_Elements[e];
        const uint32_t usage = element.FrontColor != 0 ? kUsageBackColor
                               : element.FrontSecondaryColor != 0 ? kUsageBackSecondary
                                                                  : 0;
        if (usage == 0)
        {
            continue;
        }
        // Starts from the record's own location, so without a back colour output both faces show
        // the front colour.
        uint32_t reg = element.RegisterOffset, sub = element.SubRegister;
        for (uint32_t v = 0; v < 32; ++v)
        {
            if (m_pKey->OutputPresent(v) && m_pKey->OutputUsage(v, 0) == usage)
            {
                reg = m_SlotTable[v] / 2;
                sub = (m_SlotTable[v] & 1u) != 0 ? 4 : 0;
                break;
            }
        }
        (usage == kUsageBackColor ? element.BackColorRegister : element.BackSecondaryRegister) = reg;
        (usage == kUsageBackColor ? element.BackColorSubRegister : element.BackSecondarySubRegister) = sub;
    }
}

// Gives each record marked Default its value. Colours missing from the vertex data and fog read
// the constant colour register, other attributes a register holding (0, 0, 0, 1). Such a record
// reads the same register for each vertex, so its differences are zero and the value is constant
// over the primitive. Without defaults neither a register nor code is spent.
RETVAL CGen4SetupKernelProgram::ProcessDefaultValues(uint32_t registersPerVertex, uint32_t vertexBlocks)
{
    bool any = false;
    for (uint32_t e = 0; e < m_ElementCount; ++e)
    {
        any = any || m_Elements[e].Default != 0;
    }
    if (!any)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t defaults = m_pLibrary->RegisterAllocator()->AllocateGRFRegister();
    // The highest byte is dword 3 and 0x30 encodes 1.0, which gives (0, 0, 0, 1).
    RETVAL result = m_pLibrary->CopyImmediatePackedRestrictedFloatVector(Grf(defaults), 4, 0x30000000);
    const uint32_t primitiveClass = m_pKey->PrimitiveClass();
    for (uint32_t e = 0; e < m_ElementCount && Succeeded(result); ++e)
    {
        SGen4SetupVertexElement& element = m_Elements[e];
        if (element.Barycentric != 0 || element.Default == 0)
        {
            continue;
        }
        const bool present = m_pKey->OutputPresent(element.VertexOutputIndex);
        if (element.FogSource != 0 && element.FrontSecondaryColor != 0 && m_pKey->FogEnable())
        {
            element.ConstantSource = 1;
            element.RegisterOffset = m_FirstCurbeRegister;
            element.SubRegister = 4;
        }
        else if (element.FrontColor != 0 || element.FrontSecondaryColor != 0)
        {
            const bool colorRecord = element.FrontColor != 0;
            const uint32_t usage = colorRecord ? kUsageColor : kUsageSecondary;
            const uint32_t curbeDword = colorRecord ? 0 : 4;
            if (present)
            {
                // Only the colour components of the vertex data are replaced.
                uint32_t mask = 0;
                for (uint32_t c = 0; c < 4; ++c)
                {
                    mask |= m_pKey->InputUsage(element.VertexOutputIndex, c) == usage ? 1u << c : 0;
                }
                result = m_pLibrary->SetFlagRegister(0, 0, mask);
                // The constant goes into the vertex blocks themselves, and the record keeps its
                // vertex location so that the components left alone still come from the vertex.
                // Class 2 fills all blocks, class 1 two and the others one, never more than
                // vertexBlocks.
                const uint32_t blocks = primitiveClass == 2 ? vertexBlocks : primitiveClass == 1 ? 2 : 1;
                for (uint32_t k = 0; k < blocks && k < vertexBlocks && Succeeded(result); ++k)
                {
                    const SKernelProgramRegister dst =
                        Grf(m_FirstVertexRegister + k * registersPerVertex + element.RegisterOffset,
                            element.SubRegister);
                    result = m_pLibrary->Copy(dst, Grf(m_FirstCurbeRegister, curbeDword), 4, 4, 4, 1,
                                              EU_REGISTER_TYPE_F, 1, false);
                }
            }
            else
            {
                // ConstantSource makes RegisterOffset absolute, so the flag and both location
                // fields have to change together.
                element.ConstantSource = 1;
                element.RegisterOffset = m_FirstCurbeRegister;
                element.SubRegister = curbeDword;
            }
        }
        else
        {
            element.ConstantSource = 1;
            element.RegisterOffset = defaults;
            element.SubRegister = 0;
        }
    }
    return result;
}

// Gives the mode for an input that leaves the choice to the state. The tests run in priority
// order: an input packing a colour with a texture coordinate takes the colour mode. Inputs with
// none of these usages get 2, the mode FlatCopyKind treats as flat.
uint32_t CGen4SetupKernelProgram::DetermineDefaultInterpolationMode(uint32_t pixelInput) const
{
    if (pixelInput == kNoPixelInput)
    {
        return 2;
    }
    if (InputHasUsage(pixelInput, kUsagePosition))
    {
        return 5;
    }
    if (InputHasUsage(pixelInput, kUsageColor) || InputHasUsage(pixelInput, kUsageSecondary))
    {
        return m_pKey->ColorDefaultMode();
    }
    if (InputHasUsage(pixelInput, kUsageTexture))
    {
        return m_pKey->TextureDefaultMode();
    }
    if (InputHasUsage(pixelInput, kUsageFog14) || InputHasUsage(pixelInput, kUsageFog15))
    {
        return m_pKey->FogDefaultMode();
    }
    return 2;
}

// Mode 1 stands for the default and is replaced here: a texture input in mode 1 with a texture
// default of 3 resolves to 3. Unread inputs give 0, which is neither flat nor perspective.
uint32_t CGen4SetupKernelProgram::ResolvedMode(uint32_t pixelInput) const
{
    if (pixelInput >= 32 || m_pKey->InputMask(pixelInput) == 0)
    {
        return 0;
    }
    const uint32_t mode = m_pKey->InputMode(pixelInput);
    return mode == 1 ? DetermineDefaultInterpolationMode(pixelInput) : mode;
}

// Builds a mask with four bits per element, the first in the low half. A texture coordinate in
// mode 3 beside a flat colour gives 0x0F. Position inputs are left out, since their w has been
// replaced by 1/w and must not be multiplied again.
uint32_t CGen4SetupKernelProgram::PerspectiveCorrectionMask(uint32_t vertex1, uint32_t pixel1, uint32_t vertex2,
                                                            uint32_t pixel2, uint32_t channelMask) const
{
    uint32_t mask = 0;
    const uint32_t pixels[2] = {pixel1, pixel2};
    for (uint32_t h = 0; h < 2; ++h)
    {
        const uint32_t p = pixels[h];
        const bool inUse = (channelMask & (0xFu << (4 * h))) != 0;
        if (p < 32 && m_pKey->InputMask(p) != 0 && inUse && m_pKey->InputUsage(p, 0) != kUsagePosition &&
            Perspective(ResolvedMode(p)))
        {
            mask |= 0xFu << (4 * h);
        }
        // When z is secondary colour and the mode is the default, w follows the fog mode instead
        // of the colour mode. For the second element the bit is 0x80, so a perspective colour of
        // 0xF0 becomes 0x70 if fog is not perspective.
        if (p < 32 && m_pKey->InputMask(p) != 0 && m_pKey->InputUsage(p, 2) == kUsageSecondary &&
            m_pKey->InputMode(p) == 1)
        {
            const uint32_t bit = 1u << (4 * h + 3);
            mask = Perspective(m_pKey->FogDefaultMode()) ? mask | bit : mask & ~bit;
        }
    }
    const bool fogPerspective = Perspective(m_pKey->FogDefaultMode());
    bool found = false;
    // Adds the components of a vertex output that carry fog: fog in x of the second element gives
    // 1 << 4 = 0x10. With no fog usage but four secondary colour components, w is taken as the
    // fog. It only sets bits.
    auto examine = [&](uint32_t vertex, uint32_t base) {
        bool any = false;
        for (uint32_t c = 0; c < 4; ++c)
        {
            const uint32_t u = m_pKey->OutputUsage(vertex, c);
            if (u == kUsageFog15 || u == kUsageFog14)
            {
                any = true;
                mask |= fogPerspective ? 1u << (base + c) : 0;
            }
        }
        if (!any && m_pKey->OutputUsage(vertex, 0) == kUsageSecondary &&
            m_pKey->OutputUsage(vertex, 1) == kUsageSecondary && m_pKey->OutputUsage(vertex, 2) == kUsageSecondary &&
            m_pKey->OutputUsage(vertex, 3) == kUsageSecondary && fogPerspective)
        {
            mask |= 1u << (base + 3);
        }
        return any;
    };
    // Covers fog the pixel shader doesn't read itself: with an input mask of 0 the loop above adds
    // nothing for it.
    if (m_pKey->FogEnable() && (channelMask & 0x0Fu) != 0 && pixel1 == m_pKey->FogSourceIndex() &&
        m_pKey->InputMask(pixel1) == 0)
    {
        found = examine(vertex1, 0);
    }
    if (m_pKey->FogEnable() && (channelMask & 0xF0u) != 0 && pixel2 == m_pKey->FogSourceIndex() &&
        !(found && m_pKey->InputMask(pixel2) != 0))
    {
        examine(vertex2, 4);
    }
    return mask;
}

// Tells which halves of a vertex register hold flat attributes. Register r covers slots 2r and 2r
// + 1; if only slot 3 is flat, register 1 gives 2, dwords 4 to 7. The list must follow the order
// BuildSlotTable numbers slots in, or the wrong attribute is copied.
uint32_t CGen4SetupKernelProgram::FlatCopyKind(uint32_t reg, uint32_t activeCount) const
{
    // Slot list: the point coordinate the vertex data carries first, then the present outputs.
    uint32_t list[34] = {};
    uint32_t filled = 0;
    if (!AnyOutputHasUsage(kUsagePointCoordinate))
    {
        for (uint32_t i = 0; i < 32; ++i)
        {
            if (m_pKey->InputMask(i) != 0 && InputHasUsage(i, kUsagePointCoordinate))
            {
                list[filled++] = i;
                break;
            }
        }
    }
    for (uint32_t v = 0; v < 32; ++v)
    {
        if (m_pKey->OutputPresent(v))
        {
            list[filled++] = v;
        }
    }
    // Both bounds are needed: a slot past filled has no entry, and activeCount is counted
    // separately and can be larger than the list.
    auto flat = [&](uint32_t slot) { return slot < filled && slot < activeCount && ResolvedMode(list[slot]) == 2; };
    return (flat(2 * reg) ? 1u : 0u) | (flat(2 * reg + 1) ? 2u : 0u);
}

// Counts registers, not attributes, because one copy serves both halves. CopyProvokingVertex sizes
// its jumps by this number, so it has to equal the copies emitted for one vertex pair.
uint32_t CGen4SetupKernelProgram::CaluculateProvVtxInstructionsRequired(uint32_t activeCount,
                                                                        uint32_t registersPerVertex) const
{
    uint32_t count = 0;
    for (uint32_t r = 0; r < registersPerVertex; ++r)
    {
        count += FlatCopyKind(r, activeCount) != 0 ? 1 : 0;
    }
    return count;
}

} // namespace GHAL3D
