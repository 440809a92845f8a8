// CGen4StateProcessorCache: the vertex, geometry, clipper and setup key builders. Each key was cleared by
// the fetch; a builder sets only what its key holds. The geometry and clipper builders refuse (2) a
// previous stage or element set that would pass the 34 entries of their arrays.
#include "GHAL3D/state/Gen4StateProcessorCache.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCacheState.h"

#include <cstring>

namespace GHAL3D
{

using namespace gen4keys;

namespace
{

// Repeats one usage for four components, six bits apiece from bit `first` up. Usage 5 with first 4
// gives 0x1451450: a 5 at bits 4, 10, 16 and 22. The mask stops an oversized usage from spilling
// into its neighbour, and bits below `first` stay free for the caller's own flags.
uint32_t FourUsages(uint32_t usage, unsigned first)
{
    const uint32_t u = usage & 0x3Fu;
    return (u << first) | (u << (first + 6)) | (u << (first + 12)) | (u << (first + 18));
}

} // namespace

// Records the shader handle, one byte of state flags and one word about the vertex elements. It
// has no failure result: without a context or processor the key simply stays as the fetch cleared
// it.
void CGen4StateProcessorCache::PopulateVertexShaderKernelCacheKey()
{
    const SGen4StateProcessorContext* c = Context();
    const CGen4PrivateStateProcessor* processor = Processor();
    if (c == nullptr || processor == nullptr)
    {
        return;
    }
    const CVertexShader* vs = VertexShader(*c);
    const bool geometryActive = c->Sw.StageSummary.GeometryStageActive != 0;
    SGen4VertexShaderKernelProgramCacheKey& key = m_VertexKey;
    key.VertexShader = Handle(vs);

    uint8_t flags = 0;
    flags |= c->Sw.DefaultDepthOverrideEnable != 0 ? 0x01 : 0;
    flags |= (c->Sw.EffectiveGeometryClass == 0 && c->Sw.PointWidthStateEnable == 0) ? 0x02 : 0;
    // Both workaround bits depend on the geometry stage being inactive, and the else-if lets at
    // most one of them be set, the first taking precedence.
    if (!geometryActive)
    {
        if (Workaround(16, 2))
        {
            flags |= 0x04;
        }
        else if (Workaround(16, 3))
        {
            flags |= 0x08;
        }
    }
    // The stage that reads the vertex shader's output is the geometry shader if one is bound, else
    // the pixel shader. Its use of the primitive ID changes the vertex key, so swapping only that
    // later shader can select another vertex kernel.
    const CShader* next = GeometryShader(*c) != nullptr ? static_cast<const CShader*>(GeometryShader(*c))
                                                         : static_cast<const CShader*>(PixelShader(*c));
    flags |= ReadsPrimitiveId(next) ? 0x10 : 0;
    flags |= ExecutableGeometryShader(*c) == nullptr ? 0x20 : 0;
    flags |= processor->GetVertexPositionSpace() == 1 ? 0x40 : 0;
    key.Flags = flags;

    uint32_t count = 0;
    // These start values survive when no element matches, and also whenever a vertex shader is
    // bound; the word then holds their low six bits.
    uint32_t position = kNoIndex;
    uint32_t pointSize = kNoIndex;
    // The element layout is examined only without a vertex shader. With one bound, the elements
    // word comes out the same for every layout, so a layout change alone does not split the key.
    if (vs == nullptr)
    {
        // The highest element is an inclusive index, so slot 0 is looked at even when it is 0. The
        // second bound keeps the walk inside the slot array.
        for (uint32_t i = 0; i <= c->Api.HighestVertexElement && i < kVertexElementSlotCount; ++i)
        {
            const SVertexElement& element = c->Api.VertexElements[i];
            if (element.Valid == 0)
            {
                continue;
            }
            ++count;
            // The slot index is stored, not the rank among valid elements, and a later match
            // replaces an earlier one. With slots 0, 2 and 3 valid and the position in slot 2, the
            // count is 3 and the position is 2.
            if (i < 35 && element.Usage == USAGE_POSITION)
            {
                position = i;
            }
            if (i < 35 && element.Usage == USAGE_POINT_SIZE)
            {
                pointSize = i;
            }
        }
        if (count >= 35)
        {
            count = 0;
        }
    }
    // Three six-bit fields: count in bits 0-5, position in 6-11, point size in 12-17. Count 3,
    // position 2 and point size 3 give 0x3083.
    key.Elements = (count & 0x3Fu) | ((position & 0x3Fu) << 6) | ((pointSize & 0x3Fu) << 12);
}

// Combines the element usages, the handles of four bound objects and packed draw state. Both
// refusals come before the first write, so a failed call leaves the key as it was.
RETVAL CGen4StateProcessorCache::PopulateGeometryShaderKernelCacheKey()
{
    const SGen4StateProcessorContext* c = Context();
    const CContext* context = Processor() != nullptr ? Processor()->GetContext() : nullptr;
    if (c == nullptr || context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SGen4GeometryShaderKernelProgramCacheKey& key = m_GeometryKey;
    const uint32_t last = c->Api.HighestVertexElement;
    // `last` is an index, so 33 is the highest accepted value. The loop below relies on this check
    // and has no bound of its own.
    if (last >= kKeyEntries)
    {
        return RETVAL_FAILURE;
    }
    for (uint32_t i = 0; i <= last; ++i)
    {
        const SVertexElement& element = c->Api.VertexElements[i];
        if (element.Valid != 0)
        {
            // Bit 0 marks the slot as occupied, which keeps a valid element of usage 0 distinct
            // from an empty slot, whose word stays zero. The usages begin at bit 4.
            key.Elements[i] = 1u | FourUsages(element.Usage, 4);
        }
    }
    key.LastElement = static_cast<uint8_t>(last & 0x3Fu);
    // This is the executable geometry shader rather than merely the bound one; flag bit 3 below
    // tests the same pointer, so handle and flag agree.
    key.GeometryShader = Handle(ExecutableGeometryShader(*c));
    key.StreamOutput = Handle(StreamOutput(*c));
    key.VertexShader = Handle(VertexShader(*c));
    key.PixelShader = Handle(PixelShader(*c));

    const uint32_t topology = static_cast<uint32_t>(c->Api.PrimitiveTopology);
    const bool adjacency = topology == 3 || topology == 8 || topology == 11 || topology == 13;
    // The case needs the workaround, one of the listed topologies and no stream output, so binding
    // a stream output turns off flag bits 2 and 3 together.
    const bool adjacencyCase = Workaround(31, 5) && StreamOutput(*c) == nullptr && adjacency;
    uint8_t flags = 0;
    if (PixelShader(*c) != nullptr || c->Sw.DepthTestEnable != 0 || c->Sw.StencilTestEnable != 0 ||
        c->DepthBufferResolveEnable != 0)
    {
        flags |= 0x01;
    }
    flags |= Workaround(18, 7) && topology == 8 ? 0x02 : 0;
    flags |= adjacencyCase ? 0x04 : 0;
    // Bit 3 refines bit 2 and is never set without it: it adds that no executable geometry shader
    // exists while the pixel shader reads the primitive ID.
    flags |= adjacencyCase && ExecutableGeometryShader(*c) == nullptr && ReadsPrimitiveId(PixelShader(*c)) ? 0x08 : 0;
    flags |= static_cast<uint8_t>((c->Sw.DefaultColorInterpolationMode & 0xFu) << 4);
    key.Flags = flags;
    // The topology is split over two bytes, its low four bits here in the upper nibble and its
    // next two at the bottom of Byte174. Topology 0x13 puts 3 in this nibble and 1 in the next
    // byte.
    key.Byte173 = static_cast<uint8_t>((c->Sw.DefaultTextureCoordinateInterpolationMode & 0xFu) |
                                       ((topology & 0xFu) << 4));
    key.Byte174 = static_cast<uint8_t>(((topology >> 4) & 0x3u) | ((EffectivePrimitiveType(*c) & 0x3Fu) << 2));
    key.GetupKernel = c->Sw.HasGetupKernel != 0 ? 1 : 0;
    return RETVAL_SUCCESS;
}

// Builds the key in two halves. The attribute words come from a kept copy or from
// PutClipperAttributes, then the per-draw bytes are written on both paths, so state that is not
// among the lookup inputs must be set after that point.
RETVAL CGen4StateProcessorCache::PopulateClipperKernelCacheKey()
{
    const SGen4StateProcessorContext* c = Context();
    const CContext* context = Processor() != nullptr ? Processor()->GetContext() : nullptr;
    if (c == nullptr || context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // With a previous stage and both binding remaps off the attribute words are the pair's and the
    // default modes' alone.
    const SGen4ClipperKeyPartInputs part{Handle(PreviousStage(*c)), Handle(PixelShader(*c)),
                                         c->Sw.DefaultTextureCoordinateInterpolationMode,
                                         c->Sw.DefaultFogInterpolationMode, c->Sw.DefaultColorInterpolationMode, 0};
    // Without a previous stage the words come from the vertex elements, and with a remap on they
    // depend on the binding tables. Neither is among the lookup inputs, so a kept copy could then
    // be returned for the wrong state.
    const bool keepable = m_KeepsKeyParts && part.Previous != 0 && c->Api.VertexElementBindingEnable == 0 &&
                          c->Api.TextureCoordinateBindingEnable == 0;
    const uint8_t* kept = keepable ? m_ClipperKeyParts.Find(part) : nullptr;
    if (kept != nullptr)
    {
        // Only the bytes ahead of reserved0 are copied; anything moved behind that member would no
        // longer be restored on a hit.
        std::memcpy(&m_ClipperKey, kept, offsetof(SGen4ClipperKernelProgramCacheKey, reserved0));
    }
    else
    {
        const RETVAL result = PutClipperAttributes();
        // Returning here keeps a refused attribute set from being stored as a reusable part.
        if (Failed(result))
        {
            return result;
        }
        if (keepable)
        {
            // Stored before the topology, raster and flag bytes are filled in, so the copy does
            // not carry this draw's values for them.
            m_ClipperKeyParts.Keep(part, &m_ClipperKey);
        }
    }
    SGen4ClipperKernelProgramCacheKey& key = m_ClipperKey;
    key.topology =
        static_cast<uint8_t>((EffectivePrimitiveType(*c) & 0x3Fu) | ((c->Sw.VertexPositionSpace & 0x3u) << 6));
    // From the low end: front fill, back fill and cull mode at two bits each, winding at bit 6,
    // depth offset at bit 7. Front fill 1, back fill 2, cull 3, winding 0 and offset on give 0xB9.
    key.rasterState = static_cast<uint8_t>(
        (c->Api.FrontfaceFillMode & 0x3u) | ((c->Api.BackfaceFillMode & 0x3u) << 2) |
        ((c->Api.CullMode & 0x3u) << 4) | ((c->Api.FrontWindingMode & 0x1u) << 6) |
        (c->Sw.DepthOffsetEnable != 0 ? 0x80u : 0u));
    const SGen4StageSummary& stages = c->Sw.StageSummary;
    uint8_t flags = 0;
    flags |= c->Sw.ClipGuardBandTestEnable != 0 ? 0x01 : 0;
    flags |= c->Sw.ClipViewportZTestEnable != 0 ? 0x02 : 0;
    flags |= Workaround(31, 5) && stages.GeometryStageActive != 0 && c->Sw.HasGetupKernel == 0 ? 0x04 : 0;
    // All three conditions must hold: this render core, a vertex shader or active geometry stage,
    // and a windower dispatch.
    if (context->GetRenderCore() == GFXCORE_GEN5_75 &&
        (VertexShader(*c) != nullptr || stages.GeometryStageActive != 0) && stages.WindowerDispatchNeeded != 0)
    {
        flags |= 0x08;
    }
    key.clipFlags = flags;
    // The strips-and-fans unit's triangle select (dword 7 bits 30:29) is 0 only under the first-vertex
    // convention; a clipped primitive's flat attributes come from the vertex that unit would take.
    key.provoking = ((c->Hw.StripsFansUnit.Dw[7] >> 29) & 3u) == 0 ? 1u : 0u;
    return RETVAL_SUCCESS;
}

// The pixel input that receives attribute i of the previous stage (or element i): i itself, unless a
// vertex-element binding or a texture-coordinate binding moves it.
static uint32_t ReceivingInput(const SGen4StateProcessorContext& c, const CShaderInputDecl* inputs, uint32_t i,
                               const SShaderOutputDeclType* output)
{
    // The table is indexed by pixel input and holds the attribute number, so this is a reverse
    // search. If entries 2 and 7 both hold 5, attribute 5 goes to input 2 when that is declared,
    // else to 7; if neither is declared, the last match, 7, is returned. While this binding is on,
    // the texture-coordinate binding is not consulted.
    if (c.Api.VertexElementBindingEnable != 0)
    {
        uint32_t last = kNoSlot;
        for (uint32_t j = 0; j < kVertexElementBindingCount; ++j)
        {
            if (c.Api.VertexElementBinding[j] != i)
            {
                continue;
            }
            if (inputs != nullptr && inputs->IsDeclared(j))
            {
                return j;
            }
            last = j;
        }
        return last != kNoSlot ? last : i;
    }
    // Vertex elements pass a null output, so only shader outputs are moved by this binding. The
    // first component's usage decides for the whole register.
    if (c.Api.TextureCoordinateBindingEnable != 0 && inputs != nullptr && output != nullptr &&
        output->GetUsage(0) == USAGE_TEXCOORD)
    {
        const uint32_t wanted = output->GetUsageIndex(0);
        for (unsigned r = 0; r <= inputs->GetHighest(); ++r)
        {
            if (!inputs->IsDeclared(r))
            {
                continue;
            }
            const SShaderInputDeclType input = inputs->GetRecord(r);
            const uint32_t u = input.GetUsageIndex(0);
            // The unit range test must precede the table read, because the usage index comes from
            // the shader declaration. If the table holds 1 for unit 3, output texture coordinate 1
            // goes to the input that declares texture coordinate 3.
            if (input.GetUsage(0) == USAGE_TEXCOORD && u < kGen4TextureUnitCount &&
                c.Sw.TextureCoordinateBinding[u] == wanted)
            {
                return r;
            }
        }
    }
    return i;
}

// Writes one packed word per written attribute, then their count. The context is dereferenced
// unchecked, so the caller must have tested it, as PopulateClipperKernelCacheKey does.
RETVAL CGen4StateProcessorCache::PutClipperAttributes()
{
    const SGen4StateProcessorContext& c = *Context();
    SGen4ClipperKernelProgramCacheKey& key = m_ClipperKey;
    const CShader* previous = PreviousStage(c);
    const CShaderOutputDecl* outputs = Outputs(previous);
    const CPixelShader* ps = PixelShader(c);
    const CShaderInputDecl* inputs = Inputs(ps);
    const bool fromShader = previous != nullptr;
    uint32_t last = 0;
    if (fromShader)
    {
        if (outputs == nullptr)
        {
            // A previous stage without output declarations counts as success: no word is written
            // and the attribute count stays zero.
            return RETVAL_SUCCESS;
        }
        last = outputs->GetHighest();
    }
    else
    {
        last = c.Api.HighestVertexElement;
    }
    // `count` never runs ahead of `i`, so this single check bounds all the writes to the attribute
    // array below.
    if (last >= kKeyEntries)
    {
        return RETVAL_FAILURE;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i <= last; ++i)
    {
        SShaderOutputDeclType record{};
        bool written = false;
        uint32_t usages[4] = {};
        if (fromShader)
        {
            written = outputs->IsDeclared(i);
            record = outputs->GetRecord(i);
            for (unsigned k = 0; k < 4; ++k)
            {
                usages[k] = record.GetUsage(k);
            }
        }
        else
        {
            const SVertexElement& element = c.Api.VertexElements[i];
            written = element.Valid != 0;
            for (unsigned k = 0; k < 4; ++k)
            {
                // An element has a single usage, repeated for four components so that both sources
                // yield words of the same layout.
                usages[k] = element.Usage;
            }
        }
        uint32_t usageBits = 0;
        for (unsigned k = 0; k < 4; ++k)
        {
            usageBits |= (usages[k] & 0x3Fu) << (5 + 6 * k);
        }
        // The usages go into the word at the packed position; only a written attribute keeps it.
        if (!written)
        {
            // `count` does not advance here, so the next attribute overwrites this word. If 0 and
            // 2 are written and 1 is not, slot 1 first takes the usages of 1 and then the full
            // word of 2. After the last written attribute such a word remains, just past the
            // count.
            key.attributes[count] = usageBits;
            continue;
        }
        // The lookup uses the register number `i`, not the packed position `count`; the two differ
        // once an attribute has been skipped.
        const uint32_t target = ReceivingInput(c, inputs, i, fromShader ? &record : nullptr);
        // An attribute that no pixel input receives, and that is not one of the usages listed
        // further down, keeps this mode with its pass bit clear. It still takes up a packed slot.
        uint32_t mode = MODE_CONSTANT;
        bool passed = false;
        if (inputs != nullptr && inputs->IsDeclared(target))
        {
            passed = true;
            mode = inputs->GetRecord(target).GetInterpolationMode();
            // A default mode is resolved here from the first component's usage, which is why the
            // three default modes are part of the lookup inputs for kept words. Other usages stay
            // at MODE_DEFAULT.
            if (mode == MODE_DEFAULT)
            {
                switch (usages[0])
                {
                case USAGE_TEXCOORD: mode = c.Sw.DefaultTextureCoordinateInterpolationMode; break;
                case USAGE_FOG_COORDINATE:
                case USAGE_FOG: mode = c.Sw.DefaultFogInterpolationMode; break;
                case USAGE_COLOR:
                case USAGE_COLOR_FOG: mode = c.Sw.DefaultColorInterpolationMode; break;
                default: break;
                }
            }
        }
        else if (usages[0] == USAGE_POSITION || usages[0] == USAGE_COLOR_FOG || usages[0] == USAGE_FOG_COORDINATE ||
                 usages[0] == USAGE_FOG || usages[0] == USAGE_CLIP_DISTANCE)
        {
            // These usages are passed on even though the pixel shader declares no matching input.
            passed = true;
            mode = MODE_PERSPECTIVE;
        }
        // Bit 0 is the pass flag, bits 1-4 the mode, and four six-bit usages start at bit 5. A
        // passed attribute with mode 1 and usage 2 throughout gives 0x1041043.
        key.attributes[count++] = (passed ? 1u : 0u) | ((mode & 0xFu) << 1) | usageBits;
    }
    key.attributeCount = static_cast<uint8_t>(count & 0x3Fu);
    return RETVAL_SUCCESS;
}

// The setup key's vertex-output words (of the previous stage, else of the vertex elements) and
// pixel-input words, into the cleared key.
void CGen4StateProcessorCache::PutSetupShaderWords(const CShader* previous, const CPixelShader* ps)
{
    const SGen4StateProcessorContext* c = Context();
    SGen4SetupKernelProgramCacheKey& key = m_SetupKey;
    if (previous != nullptr)
    {
        // Without output declarations the output words and LastOutput keep their cleared zeros.
        if (const CShaderOutputDecl* outputs = Outputs(previous))
        {
            const uint32_t last = outputs->GetHighest();
            // Registers beyond the array are left out rather than refused; this method has no
            // failure result.
            for (uint32_t r = 0; r <= last && r < kKeyEntries; ++r)
            {
                if (!outputs->IsDeclared(r))
                {
                    continue;
                }
                const SShaderOutputDeclType record = outputs->GetRecord(r);
                // Bit 0 marks a declared register, so one whose usages are all 0 still differs
                // from an undeclared one.
                uint32_t usages = 1u;
                uint32_t indexes = 0;
                for (unsigned k = 0; k < 4; ++k)
                {
                    usages |= (record.GetUsage(k) & 0x3Fu) << (4 + 6 * k);
                    const uint32_t index = record.GetUsageIndex(k);
                    // Indexes sit at the same bit positions as the usages in the companion word.
                    // One of 34 or more is stored as 0, which also keeps it from overrunning its
                    // six bits.
                    indexes |= index < kKeyEntries ? index << (4 + 6 * k) : 0;
                }
                key.VertexOutputs[r][0] = usages;
                key.VertexOutputs[r][1] = indexes;
            }
            key.LastOutput = last < kKeyEntries ? last : 0;
        }
    }
    else
    {
        const uint32_t last = c->Api.HighestVertexElement;
        for (uint32_t i = 0; i <= last && i < kVertexElementSlotCount; ++i)
        {
            const SVertexElement& element = c->Api.VertexElements[i];
            if (element.Valid == 0)
            {
                continue;
            }
            key.VertexOutputs[i][0] = 1u | FourUsages(element.Usage, 4);
            // The element's one usage index is repeated for all four components, matching the
            // layout used for shader outputs.
            key.VertexOutputs[i][1] = element.UsageIndex < kKeyEntries ? FourUsages(element.UsageIndex, 4) : 0;
        }
        key.LastOutput = last < kKeyEntries ? last : 0;
    }

    if (const CShaderInputDecl* inputs = Inputs(ps))
    {
        const uint32_t last = inputs->GetHighest();
        for (uint32_t r = 0; r <= last && r < 32; ++r)
        {
            if (!inputs->IsDeclared(r))
            {
                continue;
            }
            const SShaderInputDeclType record = inputs->GetRecord(r);
            uint32_t first = record.GetMask() & 0xFu;
            // The mode is stored as declared, with defaults unresolved. The words therefore depend
            // on the two shaders alone, and the default modes go into separate key bytes in
            // PopulateSetupKernelCacheKey.
            uint32_t second = record.GetInterpolationMode() & 0xFu;
            for (unsigned k = 0; k < 4; ++k)
            {
                first |= (record.GetUsage(k) & 0x3Fu) << (4 + 6 * k);
                const uint32_t index = record.GetUsageIndex(k);
                second |= index < kKeyEntries ? index << (4 + 6 * k) : 0;
            }
            key.PixelInputs[r][0] = first;
            key.PixelInputs[r][1] = second;
        }
        key.LastInput = last < 32 ? last : 0;
    }
}

// Takes the shader words from a kept copy or builds them, then adds the bindings and per-draw
// state on both paths.
void CGen4StateProcessorCache::PopulateSetupKernelCacheKey()
{
    const SGen4StateProcessorContext* c = Context();
    if (c == nullptr || c->Sw.HasGetupKernel != 0)
    {
        return; // with the getup kernel every draw shares the zero key
    }
    SGen4SetupKernelProgramCacheKey& key = m_SetupKey;
    const CShader* previous = PreviousStage(*c);
    const CPixelShader* ps = PixelShader(*c);
    // With a previous stage the output and input words are the pair's alone.
    const SGen4SetupKeyPartInputs pair{Handle(previous), Handle(ps)};
    // Without a previous stage the output words describe the current vertex elements, which the
    // pair of handles does not identify, so they are rebuilt each time.
    const bool keepable = m_KeepsKeyParts && previous != nullptr;
    const uint8_t* kept = keepable ? m_SetupKeyParts.Find(pair) : nullptr;
    if (kept != nullptr)
    {
        // The copy ends where the binding words begin, so those stay zero until the loop below
        // fills them.
        std::memcpy(&key, kept, offsetof(SGen4SetupKernelProgramCacheKey, InputRemap));
    }
    else
    {
        PutSetupShaderWords(previous, ps);
        if (keepable)
        {
            m_SetupKeyParts.Keep(pair, &key);
        }
    }
    // Five 6-bit bindings per word, put together in registers before the key's words take them.
    for (uint32_t w = 0; w * 5 < kVertexElementBindingCount; ++w)
    {
        uint32_t word = 0;
        for (uint32_t k = 0; k < 5 && w * 5 + k < kVertexElementBindingCount; ++k)
        {
            // Binding 7 lands in word 1 at bits 12-17. The second loop test leaves the last word
            // partly filled when the binding count is not a multiple of five.
            word |= (c->Api.VertexElementBinding[w * 5 + k] & 0x3Fu) << (6 * k);
        }
        // The OR relies on the word being zero beforehand; on a key that was not cleared, old
        // binding bits would remain.
        key.InputRemap[w] |= word;
    }

    const SGen4SoftwareState& s = c->Sw;
    const uint32_t colour = s.DefaultColorInterpolationMode & 0xFu;
    const uint32_t fogMode = s.DefaultFogInterpolationMode & 0xFu;
    // The colour mode straddles two bytes, its low bit here at bit 7 and the other three at the
    // bottom of Byte565. Mode 5 sets bit 7 and leaves 2 in the next byte.
    key.Byte564 = static_cast<uint8_t>((s.EffectiveGeometryClass & 0x7u) | ((c->Api.FrontfaceFillMode & 0x3u) << 3) |
                                       ((c->Api.BackfaceFillMode & 0x3u) << 5) | ((colour & 1u) << 7));
    key.Byte565 = static_cast<uint8_t>((colour >> 1) | ((s.DefaultTextureCoordinateInterpolationMode & 0xFu) << 3) |
                                       (s.DefaultPrimaryColorOverrideEnable != 0 ? 0x80u : 0u));
    uint32_t fogRegister = 0;
    uint32_t barycentric = 0;
    bool pixelFog = false;
    const CGen4PixelShaderKernelProgramCacheData* pixel = GetPixelShaderEntry();
    // Fog and barycentric data come from the compiled pixel program, so the pixel shader entry
    // must be in place before this key is built. Without a shader, entry or program the three
    // values stay at zero and false.
    if (ps != nullptr && pixel != nullptr && pixel->GetProgram() != nullptr)
    {
        pixelFog = pixel->GetProgram()->GetFogEnabled();
        fogRegister = pixel->GetProgram()->GetFogSourceIndex();
        barycentric = pixel->GetProgram()->GetBarycentricInterpolationMode();
    }
    key.Byte566 = static_cast<uint8_t>((s.DefaultSecondaryColorOverrideEnable != 0 ? 1u : 0u) | (pixelFog ? 2u : 0u));
    // The fog register has five bits, and a value of 32 or more becomes 0. The fog mode's low
    // three bits fill the top of the byte and its fourth opens Byte569.
    key.Byte568 = static_cast<uint8_t>((fogRegister < 32 ? fogRegister : 0u) | ((fogMode & 0x7u) << 5));
    key.Byte569 = static_cast<uint8_t>((fogMode >> 3) | (c->Api.TextureCoordinateBindingEnable != 0 ? 2u : 0u) |
                                       (c->Api.VertexElementBindingEnable != 0 ? 4u : 0u) |
                                       (s.TwoSidedColorEnable != 0 ? 8u : 0u));
    uint16_t sprites = 0;
    uint16_t origins = 0;
    for (uint32_t i = 0; i < kGen4TextureUnitCount; ++i)
    {
        // The origin mode is recorded only for units with point sprites enabled, so a leftover
        // origin on a disabled unit does not change the key. Unit 3 enabled with origin 1 sets 0x8
        // in both masks.
        if (s.PointSpriteEnable[i] != 0)
        {
            sprites = static_cast<uint16_t>(sprites | (1u << i));
            origins = static_cast<uint16_t>((origins & ~(1u << i)) | ((s.PointSpriteOriginMode[i] << i) & 0xFFFFu));
        }
    }
    key.SpriteCoordinateReplace = sprites;
    key.SpriteOrigin = origins;
    key.Byte588 = static_cast<uint8_t>((barycentric & 0x3u) << 5);
}

} // namespace GHAL3D
