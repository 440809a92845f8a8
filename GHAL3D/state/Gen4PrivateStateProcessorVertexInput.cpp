// CGen4PrivateStateProcessor: vertex-fetch state of the pipeline binding: the hardware vertex elements
// (which vertex-buffer bytes land where in the vertex URB entry), the vertex-buffer and index-buffer
// images with the patch records the kernel driver relocates them by, the maximum index of a vertex
// buffer (generations 4.0 to 5.5), the vertex size, the point-width choice and the stream-output
// companions the resource manager keeps resident.
#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Turns the vertex elements, vertex buffers and index buffer bound in the Api part of the context
// into the hardware dwords and patch records of its Hw part, and marks the matching state dirty.
// The element step first looks for a kept derivation with the same inputs and runs the full
// derivation only on a miss. It also leaves facts in Api, such as VertexPointSizeElement, which
// the point-width step reads, so elements have to be settled before point width. The vertex-buffer
// step visits only the buffers named in the dirty mask and compares its result with the shadow. A
// refused value makes a step report failure, while the parts that were accepted stay written.
constexpr unsigned kBufferRecords = 17;  // records of the vertex-buffers image
constexpr unsigned kElementRecords = 18; // records of the vertex-elements image
constexpr unsigned kPatchRecordDwords = 5;
// The limits below keep values inside their bit fields: a pitch goes to bits 0 to 11, a source
// offset to bits 0 to 10 (at most 2047), and a destination offset is stored in units of four bytes
// in eight bits, so 1020 / 4 = 255 is the largest that fits.
constexpr uint32_t kMaximumPitch = 2048;
constexpr uint32_t kMaximumSourceOffset = 2047;
constexpr unsigned kMaximumDestinationOffset = 1021; // exclusive
// Last element slot visited when no shader is bound, since there is no input declaration then to
// give the highest slot.
constexpr unsigned kFixedFunctionLastInput = 17;

// Vertex-fetch component controls.
enum : GFX3DSTATE_VFCOMPONENT_CONTROL
{
    VFC_SOURCE = 1,
    VFC_ZERO = 2,
    VFC_ONE = 3,
    VFC_VERTEX_ID = 5,
    VFC_INSTANCE_ID = 6,
    VFC_PRIMITIVE_ID = 7,
};

// The hardware format the vertex and instance IDs are "fetched" as: nothing is read from memory.
constexpr uint32_t kSystemValueFormat = 215;

// Usage numbers of elements and shader declarations, limited to those this code tests for.
enum : uint32_t
{
    USAGE_POSITION = 1,
    USAGE_POINT_SIZE = 7,
    USAGE_8 = 8,
    USAGE_VERTEX_ID = 25,
    USAGE_PRIMITIVE_ID = 26,
    USAGE_INSTANCE_ID = 27,
    USAGE_FIXED_FUNCTION_HEADER = 46,
};

// One control for each destination component, C[0] to C[3] in x, y, z, w order. The hardware dword
// holds them the other way round, with C[0] in the highest bits.
struct SComponents
{
    GFX3DSTATE_VFCOMPONENT_CONTROL C[4];
};

// Components by the format's component count: the source components, then 0s and a 1.0 in w.
SComponents ComponentsOf(SURFACE_FORMAT format)
{
    // A format beyond the table is treated as having no components, so it ends in the default case
    // with four zeros instead of reading past the table.
    const uint32_t count = format < kSurfaceFormatCount ? g_cFormatInfo[format].ComponentCount : 0;
    switch (count)
    {
    case 1:
        return {{VFC_SOURCE, VFC_ZERO, VFC_ZERO, VFC_ONE}};
    // For example, a two-component format holding (5, 7) reaches the shader as (5, 7, 0, 1).
    case 2:
        return {{VFC_SOURCE, VFC_SOURCE, VFC_ZERO, VFC_ONE}};
    case 3:
        return {{VFC_SOURCE, VFC_SOURCE, VFC_SOURCE, VFC_ONE}};
    case 4:
        return {{VFC_SOURCE, VFC_SOURCE, VFC_SOURCE, VFC_SOURCE}};
    default:
        return {{VFC_ZERO, VFC_ZERO, VFC_ZERO, VFC_ZERO}};
    }
}

uint32_t BytesOf(SURFACE_FORMAT format)
{
    return GetFormatElementSize(format) / 8;
}

// The kernel driver's name of a resource, as the patch records carry it: a vertex heap's object
// identifier (its graphics offset), else the low word of its kernel object.
uint32_t KernelObjectWord(const CResource* resource)
{
    if (resource->m_MemoryKind == RESOURCE_MEMORY_KIND_VERTEX_HEAP)
    {
        return resource->m_GraphicsOffset;
    }
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(resource->GetKernelObject()));
}

// Valid kinds are 1 to 3, which is also what the two-bit field in the vertex-buffer patch record
// can hold. Kind 0 is refused.
bool IsMemoryKindValid(uint32_t kind)
{
    return kind >= 1 && kind <= 3;
}

// A declaration record carries four usages, so a register shared by several values matches if any
// one of them has the wanted usage.
bool DeclaresUsage(const SShaderInputDeclType& record, uint32_t usage)
{
    for (unsigned k = 0; k < 4; ++k)
    {
        if (record.GetUsage(k) == usage)
        {
            return true;
        }
    }
    return false;
}

// The shader reads the primitive ID: the declaration flag, or an input declared with its usage.
bool ReadsPrimitiveId(const CShader* shader)
{
    const CShaderInputDecl* inputs = shader->GetInputDeclarations();
    return (shader->GetPrivateBlock() != nullptr && shader->GetPrivateBlock()->DeclaresPrimitiveID) ||
           (inputs != nullptr && inputs->DeclaresUsage(USAGE_PRIMITIVE_ID));
}

bool DeclaresOutputUsage(const CShader* shader, uint32_t usage)
{
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    return outputs != nullptr && outputs->DeclaresUsage(usage);
}

// The resource of a state object wins over the directly bound one. A missing state, or a state
// without a resource, falls back to the direct binding, and the result is null if that is empty
// too.
CBufferResource* BufferOf(const CBufferState* state, CBufferResource* apiResource)
{
    if (state != nullptr && state->m_pResource != nullptr)
    {
        return static_cast<CBufferResource*>(state->m_pResource);
    }
    return apiResource;
}

} // namespace

// The element programming of the vertex-element step.
class CGen4VertexElementWriter
{
public:
    // The image has to be the element image of the same processor's context: Program writes the
    // first dword of an element through this pointer, while SetVertexElementDestination writes the
    // second through the context.
    CGen4VertexElementWriter(CGen4PrivateStateProcessor& processor, uint32_t* image, unsigned count,
                             const G4HDL::S3DSurfaceCapabilities& caps, unsigned bufferCount)
        : m_Processor(processor), m_pImage(image), m_Count(count), m_Caps(caps), m_BufferCount(bufferCount)
    {
    }

    // Element n: valid, the format when it may be fetched, the buffer and offset when in range, and the
    // destination dword; false when any part was refused (that part is left as it was).
    bool Program(unsigned n, uint32_t format, uint32_t buffer, uint32_t offset, const SComponents& components)
    {
        // Nothing is written past the hardware's element count. Callers may go on counting,
        // because the derivation compares its final count with the limit.
        if (n >= m_Count)
        {
            return false;
        }
        bool programmed = true;
        // Dword 0 of the image is not part of any element. Element n takes dwords 1 + 2n and 2 +
        // 2n, so element 3 sits in dwords 7 and 8.
        uint32_t& d0 = m_pImage[1 + 2 * n];
        bool changed = PutBit(d0, 26, true);
        if (IsFetchable(format))
        {
            changed |= PutField(d0, 16, 24, format);
        }
        else
        {
            programmed = false;
        }
        // Buffer and offset are accepted or refused together, so an element does not end up with a
        // new buffer and an old offset.
        if (buffer < m_BufferCount && offset <= kMaximumSourceOffset)
        {
            changed |= PutField(d0, 27, 31, buffer);
            changed |= PutField(d0, 0, 10, offset);
        }
        else
        {
            programmed = false;
        }
        if (changed)
        {
            m_Changed = true;
        }
        // Each element fills one four-component slot of 16 bytes in the vertex entry, so element 3
        // lands at byte 48. This call marks its own dword dirty, which is why its outcome does not
        // feed m_Changed.
        const RETVAL destination = m_Processor.SetVertexElementDestination(
            n, components.C[0], components.C[1], components.C[2], components.C[3], n * 16);
        return programmed && Succeeded(destination);
    }
    // A filler reads nothing: format 0, buffer 0, offset 0.
    bool Filler(unsigned n, const SComponents& components) { return Program(n, 0, 0, 0, components); }

    // The valid bit of every element from 'first' on is cleared.
    void Invalidate(unsigned first)
    {
        // Only the valid bit is dropped and the other fields keep their old values. If 'first' is
        // at or beyond the count, the loop does nothing.
        for (unsigned n = first; n < m_Count; ++n)
        {
            m_Changed |= PutBit(m_pImage[1 + 2 * n], 26, false);
        }
    }
    bool Changed() const { return m_Changed; }

private:
    // The table bound is tested before the lookup, so a format number outside the capability table
    // counts as not fetchable.
    bool IsFetchable(uint32_t format) const
    {
        return format < sizeof(m_Caps.Formats) / sizeof(m_Caps.Formats[0]) &&
               (m_Caps.Formats[format][0] & G4HDL::SURFACE_CAPS_VERTEX_FETCH) != 0;
    }

    CGen4PrivateStateProcessor& m_Processor;
    uint32_t* m_pImage;
    unsigned m_Count;
    const G4HDL::S3DSurfaceCapabilities& m_Caps;
    unsigned m_BufferCount;
    // Covers first dwords only. It is set when a bit really changed, so programming the same
    // elements again does not cause the state to be sent.
    bool m_Changed = false;
};

// Writes the second dword of an element: where its four components go in the vertex entry and what
// fills each of them. It works on a copy, so bits outside the five fields survive, and it marks
// the state dirty only if the dword differs. Element 2 at byte 32, for example, puts 8 into the
// low field of dword 6.
RETVAL CGen4PrivateStateProcessor::SetVertexElementDestination(unsigned element, GFX3DSTATE_VFCOMPONENT_CONTROL c0,
                                                               GFX3DSTATE_VFCOMPONENT_CONTROL c1,
                                                               GFX3DSTATE_VFCOMPONENT_CONTROL c2,
                                                               GFX3DSTATE_VFCOMPONENT_CONTROL c3,
                                                               unsigned destinationOffset)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const unsigned count = Caps(G4HDL::HWCAPS_VERTEX_ELEMENT_COUNT) < kElementRecords
                               ? Caps(G4HDL::HWCAPS_VERTEX_ELEMENT_COUNT)
                               : kElementRecords;
    if (c == nullptr || element >= count || destinationOffset >= kMaximumDestinationOffset)
    {
        return 0;
    }
    uint32_t d1 = c->Hw.VertexElements.Dw[2 + 2 * element];
    PutField(d1, 0, 7, destinationOffset / 4);
    PutField(d1, 16, 18, c3);
    PutField(d1, 20, 22, c2);
    PutField(d1, 24, 26, c1);
    PutField(d1, 28, 30, c0);
    if (d1 != c->Hw.VertexElements.Dw[2 + 2 * element])
    {
        c->Hw.VertexElements.Dw[2 + 2 * element] = d1;
        MarkDirect(c, S_VERTEX_ELEMENTS);
    }
    return RETVAL_SUCCESS;
}

// Answers from a kept derivation when everything compared is equal, else derives and keeps the
// result. A hit has to leave the context as the derivation would, so any new output of
// DeriveVertexElementState must also be saved and restored here, and any new input must join the
// key.
RETVAL CGen4PrivateStateProcessor::SetVertexElementState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    if (!m_KeepsDerivations)
    {
        return DeriveVertexElementState();
    }
    SStateProcessorContext& api = c->Api;
    // A reference to the whole 64-flag word that contains the element flag. Deriving may set a
    // flag in it, so its value before belongs to the key and its value after to the result.
    uint64_t& direct = c->Hw.DirectStateDirtyFlags[S_VERTEX_ELEMENTS / 64];
    // These two choices have to stay the same as those in DeriveVertexElementState, or the key
    // would describe other shaders than the ones the derivation reads.
    const void* shader = api.VertexShader != nullptr ? api.VertexShader : api.GeometryShader;
    const void* reader = api.GeometryShader != nullptr ? api.GeometryShader : api.PixelShader;
    const CShaderInputDecl* inputs =
        shader != nullptr ? static_cast<const CShader*>(shader)->GetInputDeclarations() : nullptr;
    const uint32_t inputCount = inputs != nullptr ? inputs->GetCount() : 0;
    const CShader* readerShader = static_cast<const CShader*>(reader);
    const CShaderInputDecl* readerInputs =
        readerShader != nullptr ? readerShader->GetInputDeclarations() : nullptr;
    const uint32_t readerCount = readerInputs != nullptr ? readerInputs->GetCount() : 0;
    const uint8_t readerFlag = readerShader != nullptr && readerShader->GetPrivateBlock() != nullptr &&
                                       readerShader->GetPrivateBlock()->DeclaresPrimitiveID
                                   ? 1
                                   : 0;
    // Input counts and the primitive ID flag are compared along with the shader addresses. The old
    // image is part of the key because the derivation leaves refused fields and invalidated
    // elements with their former contents, so equal elements over a different image can give a
    // different result.
    for (const SElementMemo& m : m_ElementMemo)
    {
        const SElementKey& k = m.Key;
        if (m.Valid && k.Shader == shader && k.InputCount == inputCount && k.Reader == reader &&
            k.ReaderCount == readerCount && k.ReaderFlag == readerFlag && k.Direct == direct &&
            std::memcmp(k.Image, c->Hw.VertexElements.Dw, sizeof(k.Image)) == 0 &&
            std::memcmp(k.Elements, api.VertexElements, sizeof(k.Elements)) == 0)
        {
            std::memcpy(c->Hw.VertexElements.Dw, m.Image, sizeof(m.Image));
            direct = m.Direct;
            api.VertexElementCount = m.VertexElementCount;
            api.HighestVertexElement = m.HighestVertexElement;
            std::memcpy(api.VertexBufferElementSizes, m.VertexBufferElementSizes,
                        sizeof(m.VertexBufferElementSizes));
            api.VertexSize = m.VertexSize;
            api.VertexEntrySize = m.VertexEntrySize;
            api.VertexPointSizeElement = m.VertexPointSizeElement;
            api.VertexUsage8Element = m.VertexUsage8Element;
            api.VertexPrimitiveIdElement = m.VertexPrimitiveIdElement;
            api.VertexUsage46Element = m.VertexUsage46Element;
            // Failures are kept as well, so the same refused binding gets the same answer without
            // being derived again.
            return m.Answer;
        }
    }
    // The key has to be captured before deriving, since the derivation changes both the image and
    // the dirty word.
    SElementKey key;
    key.Shader = shader;
    key.Reader = reader;
    key.InputCount = inputCount;
    key.ReaderCount = readerCount;
    key.ReaderFlag = readerFlag;
    std::memcpy(key.Elements, api.VertexElements, sizeof(key.Elements));
    std::memcpy(key.Image, c->Hw.VertexElements.Dw, sizeof(key.Image));
    key.Direct = direct;
    const RETVAL answer = DeriveVertexElementState();
    // Entries are replaced in turn: once all kKeptDerivations are filled, the oldest one is
    // overwritten.
    SElementMemo& m = m_ElementMemo[m_ElementMemoNext];
    m_ElementMemoNext = (m_ElementMemoNext + 1) % kKeptDerivations;
    m.Valid = true;
    m.Key = key;
    std::memcpy(m.Image, c->Hw.VertexElements.Dw, sizeof(m.Image));
    m.Direct = direct;
    m.VertexElementCount = api.VertexElementCount;
    m.HighestVertexElement = api.HighestVertexElement;
    std::memcpy(m.VertexBufferElementSizes, api.VertexBufferElementSizes, sizeof(m.VertexBufferElementSizes));
    m.VertexSize = api.VertexSize;
    m.VertexEntrySize = api.VertexEntrySize;
    m.VertexPointSizeElement = api.VertexPointSizeElement;
    m.VertexUsage8Element = api.VertexUsage8Element;
    m.VertexPrimitiveIdElement = api.VertexPrimitiveIdElement;
    m.VertexUsage46Element = api.VertexUsage46Element;
    m.Answer = answer;
    return answer;
}

// Builds the element list in order: fixed leading elements when no shader is bound, then a
// primitive ID element if one is needed, then one element for each used input. n is the next free
// element and keeps counting past the hardware limit, so that an overflow shows at the end. The
// context must not be null, which SetVertexElementState has already checked.
RETVAL CGen4PrivateStateProcessor::DeriveVertexElementState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    SStateProcessorContext& api = c->Api;
    const unsigned count = Caps(G4HDL::HWCAPS_VERTEX_ELEMENT_COUNT) < kElementRecords
                               ? Caps(G4HDL::HWCAPS_VERTEX_ELEMENT_COUNT)
                               : kElementRecords;
    const unsigned buffers = Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT) < kBufferRecords
                                 ? Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT)
                                 : kBufferRecords;
    CGen4VertexElementWriter writer(*this, c->Hw.VertexElements.Dw, count, m_SurfaceCaps, buffers);
    const SComponents zero = {{VFC_ZERO, VFC_ZERO, VFC_ZERO, VFC_ZERO}};
    const SComponents zeroOne = {{VFC_ZERO, VFC_ZERO, VFC_ZERO, VFC_ONE}};
    const SComponents source = {{VFC_SOURCE, VFC_SOURCE, VFC_SOURCE, VFC_SOURCE}};

    // Without a vertex shader the geometry shader consumes the fetched vertices, so its
    // declarations decide the inputs. With neither, the valid elements themselves decide.
    const CShader* shader = static_cast<const CShader*>(api.VertexShader != nullptr ? api.VertexShader
                                                                                     : api.GeometryShader);
    api.VertexPrimitiveIdElement = 0;
    api.VertexUsage46Element = 0;
    bool programmed = true;
    unsigned n = 0;
    if (shader == nullptr)
    {
        const SVertexElement* header = nullptr;
        const SVertexElement* position = nullptr;
        // The first header and the first position win and later duplicates are passed over. A
        // bound primitive ID element is noted here so that no generated one is added below.
        for (const SVertexElement& e : api.VertexElements)
        {
            if (e.Valid == 0)
            {
                continue;
            }
            if (e.Usage == USAGE_FIXED_FUNCTION_HEADER && header == nullptr)
            {
                header = &e;
                api.VertexUsage46Element = 1;
            }
            else if (e.Usage == USAGE_PRIMITIVE_ID)
            {
                api.VertexPrimitiveIdElement = 1;
            }
            else if (e.Usage == USAGE_POSITION && position == nullptr)
            {
                position = &e;
            }
        }
        // Element 0 is the header in the fixed-function layout. Without a bound header it is
        // filled with four zeros.
        programmed &= header != nullptr ? writer.Program(0, 0, header->BufferIndex, header->Offset, source)
                                        : writer.Filler(0, zero);
        if (position != nullptr)
        {
            programmed &= writer.Program(1, G4HDL::ConvertVertexFetchFormat(position->Format),
                                         position->BufferIndex, position->Offset, ComponentsOf(position->Format));
        }
        // Elements 0 and 1 are reserved for header and position, so generated and ordinary inputs
        // start at element 2 whether or not a position was found.
        n = 2;
    }

    if (api.VertexPrimitiveIdElement == 0)
    {
        // The primitive ID is wanted by the stage after the vertex shader: the geometry shader if
        // there is one, else the pixel shader.
        const CShader* reader = static_cast<const CShader*>(api.GeometryShader != nullptr ? api.GeometryShader
                                                                                          : api.PixelShader);
        if (reader != nullptr && ReadsPrimitiveId(reader))
        {
            const SComponents primitive = {{VFC_PRIMITIVE_ID, VFC_PRIMITIVE_ID, VFC_PRIMITIVE_ID, VFC_PRIMITIVE_ID}};
            programmed &= writer.Filler(n, primitive);
            // n is 0 with a shader and 2 without one, both even, so setting the low bit advances
            // it by one, to 1 or 3.
            n |= 1;
        }
    }

    // The loop below adds to the sizes and only ever sets the flags, so all of them have to start
    // from zero on each derivation.
    api.HighestVertexElement = 0;
    std::memset(api.VertexBufferElementSizes, 0, sizeof(api.VertexBufferElementSizes));
    api.VertexSize = 0;
    api.VertexPointSizeElement = 0;
    api.VertexUsage8Element = 0;
    const CShaderInputDecl* inputs = shader != nullptr ? shader->GetInputDeclarations() : nullptr;
    bool anyInput = shader == nullptr;
    unsigned last = kFixedFunctionLastInput;
    if (shader != nullptr)
    {
        // A shader without declared inputs skips the loop altogether and gets its elements from
        // the fillers after it.
        anyInput = inputs != nullptr && inputs->HasDeclarations();
        last = anyInput ? inputs->GetHighest() : 0;
    }

    for (unsigned i = 0; anyInput && i <= last && i < kVertexElementSlotCount; ++i)
    {
        const SVertexElement& e = api.VertexElements[i];
        // The header is not an ordinary input. Without a shader it already has element 0, and with
        // one its slot takes no element even if declared.
        if (e.Valid != 0 && e.Usage == USAGE_FIXED_FUNCTION_HEADER)
        {
            continue;
        }
        if (shader != nullptr)
        {
            // Undeclared slots take no element, so elements are packed: declared slots 0 and 2
            // become elements 0 and 1, at bytes 0 and 16 of the vertex entry.
            if (!inputs->IsDeclared(i))
            {
                continue;
            }
            const SShaderInputDeclType record = inputs->GetRecord(i);
            const bool vertexId = DeclaresUsage(record, USAGE_VERTEX_ID);
            if (vertexId || DeclaresUsage(record, USAGE_INSTANCE_ID))
            {
                // The hardware generates the ID in x and the other components are zero. If one
                // record declares both IDs, the vertex ID is taken. No bound element is needed, so
                // this comes before the validity test.
                const SComponents system = {{vertexId ? VFC_VERTEX_ID : VFC_INSTANCE_ID, VFC_ZERO, VFC_ZERO, VFC_ZERO}};
                programmed &= writer.Program(n++, kSystemValueFormat, 0, 0, system);
                continue;
            }
            if (e.Valid == 0)
            {
                // A declared input with nothing bound reads (0, 0, 0, 1). It still takes up an
                // element, because otherwise each later input would move down by one place.
                writer.Filler(n++, zeroOne);
                continue;
            }
        }
        else if (e.Valid == 0)
        {
            continue;
        }
        programmed &= writer.Program(n++, G4HDL::ConvertVertexFetchFormat(e.Format), e.BufferIndex, e.Offset,
                                     ComponentsOf(e.Format));
        const uint32_t bytes = BytesOf(e.Format);
        // Sizes are summed per buffer. An index outside the array is skipped here but still counts
        // in VertexSize. With elements of 12 and 8 bytes from buffer 0, both its entry and
        // VertexSize become 20.
        if (e.BufferIndex < kVertexBufferSlotCount)
        {
            api.VertexBufferElementSizes[e.BufferIndex] += bytes;
        }
        api.VertexSize += bytes;
        // This is the slot number, not the element number. Slots are visited in rising order, so
        // the last assignment is the highest; generated IDs and unbound inputs do not raise it.
        api.HighestVertexElement = i;
        if (e.Usage == USAGE_POINT_SIZE)
        {
            api.VertexPointSizeElement = 1;
        }
        else if (e.Usage == USAGE_8)
        {
            api.VertexUsage8Element = 1;
        }
    }

    // The list is not left empty: a shader that needs no input still gets one constant element.
    if (n == 0)
    {
        writer.Filler(n++, zeroOne);
    }
    if (n == 1 && Workaround(16, 0))
    {
        writer.Filler(n++, zeroOne);
    }
    // Elements left from a longer previous list must lose their valid bit. This has to come before
    // Changed() is read, so that a list that only became shorter is also marked dirty.
    writer.Invalidate(n);
    if (writer.Changed())
    {
        MarkDirect(c, S_VERTEX_ELEMENTS);
    }
    // The command holds no more elements than the hardware has.
    api.VertexElementCount = n < count ? n : count;
    // Sixteen bytes for each element whatever its format, so three elements make 48. VertexSize
    // differs from this: it counts the bytes fetched from memory.
    api.VertexEntrySize = api.VertexElementCount * 16;
    // An overflow fails here even where the result of a filler was ignored above, since n then
    // exceeds the count.
    return programmed && n <= count ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

// Writes the third dword of the buffer's entry, the highest index that may be fetched. It takes
// the limits from the state object if there is one, else from the bound buffer, pitch and offset.
void CGen4PrivateStateProcessor::SetVertexBufferLength(unsigned index, const CVertexBufferState* state)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || index >= kBufferRecords)
    {
        return;
    }
    // Any buffer without one whole vertex behind its start gets 0, never a wrapped maximum. A
    // vertex-buffer state counts bytes: its last index is that of its last whole vertex (with stride 0
    // every index reads the first one).
    uint32_t maximum = 0;
    if (state != nullptr)
    {
        // For example, 100 bytes with a stride of 12 hold 8 whole vertices, so the maximum is 7.
        // Testing for stride 0 also avoids a division by zero.
        const uint32_t vertices = state->m_Stride != 0 ? state->m_ElementCount / state->m_Stride : state->m_ElementCount;
        maximum = vertices != 0 ? vertices - 1 : 0;
    }
    else
    {
        const CBufferResource* buffer = c->Api.VertexBuffers[index];
        const uint32_t pitch = c->Api.VertexBufferPitch[index];
        const uint32_t offset = c->Api.VertexBufferAddressOffset[index];
        // The size test keeps the unsigned subtraction from wrapping when the offset lies beyond
        // the end. With size 1000, offset 40 and pitch 32 there are 30 vertices, so the maximum is
        // 29.
        if (buffer != nullptr && pitch != 0 && buffer->m_Size >= offset)
        {
            const uint32_t vertices = (buffer->m_Size - offset) / pitch;
            maximum = vertices != 0 ? vertices - 1 : 0;
        }
    }
    c->Hw.VertexBuffers.Dw[1 + 4 * index + 2] = maximum;
}

// Rebuilds the entry and patch record of each buffer whose dirty bit is set. A refused memory kind
// or pitch does not stop the loop, so the remaining buffers are still written before the failure
// is returned.
RETVAL CGen4PrivateStateProcessor::SetVertexBufferState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    SStateProcessorContext& api = c->Api;
    G4HDL::S3DStateContext& hw = c->Hw;
    const G4HDL::S3DStateContext& shadow = GetShadow();
    const SGen4StateProcessorContext* pristine = GetHardwareTemplate();
    const unsigned buffers = Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT) < kBufferRecords
                                 ? Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT)
                                 : kBufferRecords;
    bool ok = true;
    for (unsigned i = 0; i < buffers; ++i)
    {
        if (((api.VertexBufferDirtyMask >> i) & 1u) == 0)
        {
            continue;
        }
        // Records are five dwords each after two leading ones, and entries are four dwords each
        // after one. Buffer 2 therefore has its record at dword 12 and its entry at dword 9.
        uint32_t* record = &hw.VertexBufferPatch.Dw[2 + kPatchRecordDwords * i];
        uint32_t* entry = &hw.VertexBuffers.Dw[1 + 4 * i];
        const CVertexBufferState* state = static_cast<const CVertexBufferState*>(api.VertexBufferStates[i]);
        const CBufferResource* resource = BufferOf(state, api.VertexBuffers[i]);
        if (resource != nullptr)
        {
            record[0] = KernelObjectWord(resource);
            // The offset of the binding and that of the state object add up. The address dword of
            // the entry is set to 0 below, as the place in memory is described by this record.
            record[1] = api.VertexBufferAddressOffset[i] + (state != nullptr ? state->m_Offset : 0);
            if (IsMemoryKindValid(resource->m_MemoryKind))
            {
                record[2] = resource->m_MemoryKind & 3u;
            }
            else
            {
                ok = false;
            }
            entry[1] = 0;
            const uint32_t pitch = state != nullptr ? state->m_Stride : api.VertexBufferPitch[i];
            if (pitch <= kMaximumPitch)
            {
                PutField(entry[0], 0, 11, pitch);
            }
            else
            {
                ok = false;
            }
            SetVertexBufferLength(i, state);
            SetVertexBufferCacheInvalidate(i, api.VertexCacheInvalidate != 0);
        }
        else
        {
            // An unbound buffer returns to the entry of the hardware template and its record is
            // cleared, so that it no longer names the former resource.
            if (pristine != nullptr)
            {
                std::memcpy(entry, &pristine->Hw.VertexBuffers.Dw[1 + 4 * i], 4 * sizeof(uint32_t));
            }
            std::memset(record, 0, 4 * sizeof(uint32_t));
        }
        // The comparison is with the shadow, not with what the image held before this call, so a
        // buffer whose record and entry equal the shadow is not marked here.
        const uint32_t* lastRecord = &shadow.VertexBufferPatch.Dw[2 + kPatchRecordDwords * i];
        const uint32_t* lastEntry = &shadow.VertexBuffers.Dw[1 + 4 * i];
        if (std::memcmp(record, lastRecord, kPatchRecordDwords * sizeof(uint32_t)) != 0 ||
            std::memcmp(entry, lastEntry, 4 * sizeof(uint32_t)) != 0)
        {
            MarkDirect(c, S_VERTEX_BUFFER + i);
        }
    }
    // A failure keeps every buffer dirty, so that the next binding revisits them all.
    if (!ok)
    {
        return RETVAL_FAILURE;
    }
    api.VertexBufferDirtyMask = 0;
    return RETVAL_SUCCESS;
}

// Fills the index-buffer image and its patch record. Unlike the vertex buffers there is no
// comparison with the shadow: each call marks the state dirty, including an unbind or a call that
// fails.
RETVAL CGen4PrivateStateProcessor::SetIndexBufferState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const SStateProcessorContext& api = c->Api;
    uint32_t* d = c->Hw.IndexBuffer.Dw;
    uint32_t* record = c->Hw.IndexBufferPatch.Dw;
    const CBufferState* state = static_cast<const CBufferState*>(api.IndexBufferState);
    const CBufferResource* resource = BufferOf(state, api.IndexBuffer);
    bool ok = true;
    MarkDirect(c, S_INDEX_BUFFER);
    if (resource == nullptr)
    {
        const SGen4StateProcessorContext* pristine = GetHardwareTemplate();
        if (pristine != nullptr)
        {
            std::memcpy(d, pristine->Hw.IndexBuffer.Dw, sizeof(c->Hw.IndexBuffer.Dw));
        }
        std::memset(&record[1], 0, 4 * sizeof(uint32_t));
        return RETVAL_SUCCESS;
    }
    record[1] = KernelObjectWord(resource);
    // The start stays inside the buffer: the driver places it at the object's address plus this offset.
    const uint64_t offset = uint64_t(api.IndexBufferAddressOffset) + (state != nullptr ? state->m_Offset : 0);
    record[2] = static_cast<uint32_t>(offset < resource->m_Size ? offset : resource->m_Size);
    record[3] = resource->m_Size;
    if (IsMemoryKindValid(resource->m_MemoryKind))
    {
        record[4] = resource->m_MemoryKind;
    }
    else
    {
        ok = false;
    }
    d[1] = 0;
    d[2] = 0;
    // The state object's format takes precedence over the one given with the binding. A format
    // outside the three cases leaves the old field in place and fails, but the cut bit is still
    // updated.
    const SURFACE_FORMAT format = state != nullptr ? state->m_Format : api.IndexBufferFormat;
    switch (format)
    {
    case 29:
        PutField(d[0], 8, 9, 2);
        break;
    case 63:
        PutField(d[0], 8, 9, 1);
        break;
    case 103:
        PutField(d[0], 8, 9, 0);
        break;
    default:
        ok = false;
        break;
    }
    PutBit(d[0], 10, api.IndexBufferCutEnable != 0);
    return ok ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

// Sums the bytes of all valid elements, whether or not a shader declares them. It can therefore
// differ from Api.VertexSize, which counts just the elements the derivation used.
unsigned CGen4PrivateStateProcessor::GetVertexSize() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return 0;
    }
    const unsigned count = Caps(G4HDL::HWCAPS_VERTEX_ELEMENT_COUNT) < kVertexElementSlotCount
                               ? Caps(G4HDL::HWCAPS_VERTEX_ELEMENT_COUNT)
                               : kVertexElementSlotCount;
    unsigned size = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        if (c->Api.VertexElements[i].Valid != 0)
        {
            size += BytesOf(c->Api.VertexElements[i].Format);
        }
    }
    return size;
}

// The constant point width, unless points are drawn with a size per vertex that no override replaces.
RETVAL CGen4PrivateStateProcessor::SetPointWidthState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    constexpr uint32_t kPoints = 0;
    bool enable = true;
    // Only points can turn the constant width off. The size per vertex may come from a vertex
    // shader output or from a bound element; the latter flag is set by the element step, so it
    // must be current here. A shader writing point size with no override gives false, and with the
    // override it gives true.
    if (c->Sw.EffectiveGeometryClass == kPoints)
    {
        const CShader* vertex = static_cast<const CShader*>(c->Api.VertexShader);
        const bool perVertex = (vertex != nullptr && DeclaresOutputUsage(vertex, USAGE_POINT_SIZE)) ||
                               c->Api.VertexPointSizeElement != 0;
        enable = !perVertex || c->Sw.DefaultPointWidthOverrideEnable != 0;
    }
    c->Sw.PointWidthStateEnable = enable ? 1 : 0;
    SetStripsFansPointWidthStateEnable(enable);
    return RETVAL_SUCCESS;
}

// Tells the resource manager, slot by slot, which companion belongs to the bound stream-output
// buffer. Without a context or a Gen4 resource manager it does nothing.
void CGen4PrivateStateProcessor::SetStreamVertexBufferIndicesActive()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    CGen4PrivateResourceManager* manager =
        m_pContext != nullptr && m_pContext->GetResourceManager() != nullptr
            ? m_pContext->GetResourceManager()->AsGen4ResourceManager()
            : nullptr;
    if (c == nullptr || manager == nullptr)
    {
        return;
    }
    for (unsigned slot = 0; slot < kStreamOutputSlotCount; ++slot)
    {
        const CSurfaceState* state = static_cast<const CSurfaceState*>(c->Api.StreamOutputBufferStates[slot]);
        // A slot without a state or resource is skipped, so the manager is not told about it and
        // no null is passed for it.
        if (state == nullptr || state->m_pResource == nullptr)
        {
            continue;
        }
        CResource* companion = GetStreamVertexBufferIndexResource(state->m_pResource);
        // A bound buffer without a companion passes null for its slot. The cast goes through
        // CBufferResource, so a companion has to be a buffer resource.
        manager->SetActiveStreamBufferIndex(
            slot, companion != nullptr ? static_cast<CPrivateResource*>(static_cast<CBufferResource*>(companion))
                                       : nullptr);
    }
}

} // namespace GHAL3D
