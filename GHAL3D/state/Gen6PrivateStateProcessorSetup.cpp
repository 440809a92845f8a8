// CGen6PrivateStateProcessor: the strips-and-fans (setup) unit state: the mapping of pixel-shader inputs to
// setup attributes and of those to the previous stage's output slots, constant sources and overrides, the
// fixed-function fog attribute, constant interpolation, point sprites, wrap-shortest and point width.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/state/Gen6DerivationKey.h"

#include "GHAL3D/shader/StageShaders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace GHAL3D
{

namespace
{

// Fills the setup-unit command in the state image from the bound shaders, the vertex elements and
// the software state. SetStripsFansState is the entry: it packs what the derivation reads into a
// key, replays a remembered result when the key matches, and otherwise runs DeriveStripsFansState
// and stores what that wrote. The derivation collects one record per pixel-shader input that needs
// an attribute, lets the texture-coordinate binding and the fog change or extend that list, and
// then writes it through the field setters. The setters check ranges and leave the image as it was
// when a value does not fit. Deleting a shader first drops the remembered results that name it.
constexpr uint32_t kUsagePosition = 1;
constexpr uint32_t kUsagePointSize = 7;
constexpr uint32_t kUsageTextureCoordinate = 8;
constexpr uint32_t kUsagePrimaryColor = 12;
constexpr uint32_t kUsageSecondaryColor = 13;
constexpr uint32_t kUsageFog = 14;
constexpr uint32_t kUsageFogCoordinate = 15;
constexpr uint32_t kUsageBackPrimaryColor = 17;
constexpr uint32_t kUsageBackSecondaryColor = 18;
constexpr uint32_t kUsageClipDistance = 19;
constexpr uint32_t kUsageNoAttribute = 21;
constexpr uint32_t kUsageCullDistance = 22;
constexpr uint32_t kUsageNoAttribute2 = 28;

// Also the width of the constant-interpolation and point-sprite dwords, which hold one bit per
// index, so this number cannot grow without changing those masks.
constexpr uint32_t kInputRegisters = 32;
constexpr uint32_t kMaxRecords = kInputRegisters + 1; // one more for the fog attribute

bool IsColor(const SColor& c, float value)
{
    // The comparison is exact on purpose of the caller: a colour of 0.999 in one channel does not
    // count as all ones and takes the general constant instead.
    return c.Red == value && c.Green == value && c.Blue == value && c.Alpha == value;
}

bool IsPointTopology(uint32_t topology)
{
    // Both values select point handling in SetPointSpriteState and SetPointWidthState.
    return topology == 0 || topology == 1;
}

// The number of input registers to walk: 0 to the highest declared one.
unsigned InputSpan(const CShaderDecl* d)
{
    // The count is tested before the highest register is asked for, so a null or empty declaration
    // gives 0. The cap keeps loops over the span within the 32 mask bits and the record array.
    return d != nullptr && d->GetCount() != 0 ? std::min<unsigned>(d->GetHighest() + 1, kInputRegisters) : 0;
}

// Calls f(register, record) for every declared output register in order until f answers true; true then.
template <class F>
bool FindOutput(const CShader* shader, F f)
{
    const CShaderOutputDecl* outputs = shader != nullptr ? shader->GetOutputDeclarations() : nullptr;
    const unsigned span = outputs != nullptr && outputs->GetCount() != 0 ? outputs->GetHighest() + 1 : 0;
    for (unsigned r = 0; r < span; ++r)
    {
        // Undeclared registers are passed over without a call, so a counter kept inside f numbers
        // the declared outputs without gaps.
        if (outputs->IsDeclared(r) && f(r, outputs->GetRecord(r)))
        {
            return true;
        }
    }
    return false;
}

// Calls f(index, element) for every enabled API vertex element in order until f answers true; true then.
template <class F>
bool FindElement(const SStateProcessorContext& api, F f)
{
    for (unsigned i = 0; i < kVertexElementSlotCount; ++i)
    {
        if (api.VertexElements[i].Valid != 0 && f(i, api.VertexElements[i]))
        {
            return true;
        }
    }
    return false;
}

const CShader* GeometryElseVertexShader(const SStateProcessorContext& api)
{
    // Null when neither shader is bound; the callers then search the vertex elements. The geometry
    // shader goes first because it runs after the vertex shader and replaces its outputs.
    return api.GeometryShader != nullptr ? static_cast<const CShader*>(api.GeometryShader)
                                         : static_cast<const CShader*>(api.VertexShader);
}

const CShader* AsShader(HANDLE_TYPE h)
{
    return static_cast<const CShader*>(h);
}

} // namespace

// Every input of the setup step: what it and the point-width, point-sprite, wrap-shortest and fog
// parts read, and the dwords, dirty words and flush requests its setters read back before they write.
uint32_t CGen6PrivateStateProcessor::BuildSetupKey(uint8_t* key) const
{
    const SStateProcessorContext& api = ApiRecord();
    const SGen6SoftwareState& sw = Soft();
    const G6HDL::S3DStateContext& image = Image();
    // The writer is given the capacity, yet the returned size can exceed it, and
    // SetStripsFansState checks for that. Whatever new state the derivation comes to read has to
    // be added here, or a memo entry made under another value of it would match.
    CDerivationKeyWriter w(key, kSetupKeyBytes);
    for (HANDLE_TYPE h : {api.VertexShader, api.DomainShader, api.GeometryShader, api.PixelShader})
    {
        const CShader* shader = AsShader(h);
        w.Put(shader);
        // The declarations go in beside the pointer, so the key depends on the content the
        // derivation walks and not just on the address of the shader.
        w.PutDeclarations(shader != nullptr ? shader->GetOutputDeclarations() : nullptr);
        w.PutDeclarations(shader != nullptr ? shader->GetInputDeclarations() : nullptr);
        w.Put(static_cast<uint8_t>(shader != nullptr && shader->HasClipCullDistances() ? 1 : 0));
    }
    w.Put(api.VertexElements);
    w.Put(api.VertexElementBindingEnable);
    w.Put(api.VertexElementBinding);
    w.Put(api.TextureCoordinateBindingEnable);
    w.Put(api.PrimitiveTopology);
    w.Put(api.FrontfaceFillMode);
    w.Put(api.VertexPointSizeElement);
    w.Put(sw.TextureCoordinateBinding);
    w.Put(sw.TextureCoordinateWrapShortest);
    w.Put(sw.PointSpriteEnable);
    w.Put(sw.PointWidthStateEnable);
    w.Put(sw.DefaultPrimaryColor);
    w.Put(sw.DefaultPrimaryColorOverride);
    w.Put(sw.DefaultSecondaryColor);
    w.Put(sw.DefaultSecondaryColorOverride);
    w.Put(sw.TwoSidedColorEnable);
    w.Put(sw.DefaultColorInterpolationMode);
    w.Put(sw.DefaultFogInterpolationMode);
    w.Put(sw.DefaultTextureCoordinateInterpolationMode);
    w.Put(sw.FogEnable);
    w.Put(sw.SampleCount);
    w.Put(sw.MultisampleEnable);
    // The dirty flags, pending flushes and tag are in the key because a hit overwrites the last
    // two with remembered values. That is right only if they started out equal.
    w.Put(sw.Gen6DirtyFlags);
    w.Put(sw.PendingFlush);
    w.Put(sw.DummyTag);
    // Some setters compare with the old field or leave bits untouched, so the result depends on
    // the command as it stood before the derivation.
    w.Put(image.StripsAndFans.Dw);
    w.Put(image.Windower.Dw[6]);
    w.Put(image.DirectStateDirtyFlags[0]);
    w.Put(image.DirectStateDirtyFlags[2]);
    return w.Size();
}

// Looks the current inputs up among the remembered derivations and runs DeriveStripsFansState on a
// miss. Without a state context it succeeds and does nothing, which also means the derivation can
// use the image without asking again.
RETVAL CGen6PrivateStateProcessor::SetStripsFansState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    static_assert(sizeof(SSetupMemo::StripsAndFans) == sizeof(Image().StripsAndFans.Dw),
                  "the whole setup command");
    const uint32_t bytes = BuildSetupKey(m_SetupKey);
    // A key that outgrew its buffer cannot be compared, so the derivation runs directly and its
    // result is not remembered.
    if (bytes > kSetupKeyBytes)
    {
        return DeriveStripsFansState();
    }
    G6HDL::S3DStateContext& image = Image();
    SGen6SoftwareState& sw = Soft();
    for (const SSetupMemo& m : m_SetupMemo)
    {
        // The lengths are compared first, so memcmp covers exactly the bytes both keys hold.
        if (m.Valid != 0 && m.KeyBytes == bytes && std::memcmp(m.Key, m_SetupKey, bytes) == 0)
        {
            // A hit has to reproduce every effect of the derivation: the setup command, the
            // windower dword with the attribute count, the dirty words and the flush requests. A
            // setter that starts to write elsewhere needs its target saved and restored here too.
            std::memcpy(image.StripsAndFans.Dw, m.StripsAndFans, sizeof(m.StripsAndFans));
            image.Windower.Dw[6] = m.WindowerDw6;
            image.DirectStateDirtyFlags[0] = m.Direct0;
            image.DirectStateDirtyFlags[2] = m.Direct2;
            sw.PendingFlush = m.PendingFlush;
            sw.DummyTag = m.DummyTag;
            return RETVAL_SUCCESS;
        }
    }
    const RETVAL r = DeriveStripsFansState();
    if (Succeeded(r))
    {
        SSetupMemo& m = m_SetupMemo[m_SetupMemoNext];
        // Entries are replaced in turn. With the index at the last entry, the remainder brings it
        // back to 0.
        m_SetupMemoNext = (m_SetupMemoNext + 1) % kSetupMemoEntries;
        const SStateProcessorContext& api = ApiRecord();
        m.Valid = 1;
        m.KeyBytes = bytes;
        // The handles are kept apart from the key so that ForgetSetupDerivations can find the
        // entries of a shader without parsing key bytes.
        m.Shaders[0] = api.VertexShader;
        m.Shaders[1] = api.DomainShader;
        m.Shaders[2] = api.GeometryShader;
        m.Shaders[3] = api.PixelShader;
        std::memcpy(m.Key, m_SetupKey, bytes);
        std::memcpy(m.StripsAndFans, image.StripsAndFans.Dw, sizeof(m.StripsAndFans));
        m.WindowerDw6 = image.Windower.Dw[6];
        m.Direct0 = image.DirectStateDirtyFlags[0];
        m.Direct2 = image.DirectStateDirtyFlags[2];
        m.PendingFlush = sw.PendingFlush;
        m.DummyTag = sw.DummyTag;
    }
    return r;
}

// Drops the remembered results that involve the given shader; null drops all of them. An address
// can be reused by a later shader, so entries must not outlive the one they were made for. The
// pair states are forgotten on every call, whichever shader is named.
void CGen6PrivateStateProcessor::ForgetSetupDerivations(const void* shader)
{
    ForgetPairStates();
    for (SSetupMemo& m : m_SetupMemo)
    {
        // One shader can sit in any of the four stage slots of an entry, so all four are searched.
        if (shader == nullptr || std::find(std::begin(m.Shaders), std::end(m.Shaders), shader) != std::end(m.Shaders))
        {
            m.Valid = 0;
        }
    }
    for (SElementMemo& m : m_ElementMemo)
    {
        if (shader == nullptr || m.Shader == shader)
        {
            m.Valid = 0;
        }
    }
}

// The memo entries go first, while the handle still names the shader, and the base class deletes
// it afterwards. The other three deletions keep the same order.
void CGen6PrivateStateProcessor::DeleteVertexShader(HANDLE_TYPE shader)
{
    ForgetSetupDerivations(shader);
    CGen6PublicStateProcessor::DeleteVertexShader(shader);
}

void CGen6PrivateStateProcessor::DeleteDomainShader(HANDLE_TYPE shader)
{
    ForgetSetupDerivations(shader);
    CGen6PublicStateProcessor::DeleteDomainShader(shader);
}

void CGen6PrivateStateProcessor::DeleteGeometryShader(HANDLE_TYPE shader)
{
    ForgetSetupDerivations(shader);
    CGen6PublicStateProcessor::DeleteGeometryShader(shader);
}

void CGen6PrivateStateProcessor::DeletePixelShader(HANDLE_TYPE shader)
{
    ForgetSetupDerivations(shader);
    CGen6PublicStateProcessor::DeletePixelShader(shader);
}

// Computes the whole setup command from the current state. It works in passes: the record list,
// the interpolation mask, point and wrap state, fog, and last the writes per attribute. It needs a
// state context, which SetStripsFansState has checked.
RETVAL CGen6PrivateStateProcessor::DeriveStripsFansState()
{
    const SStateProcessorContext& api = ApiRecord();
    const SGen6SoftwareState& sw = Soft();
    // Swizzling is turned on again only after the fog record is added, so the path without a pixel
    // shader leaves it off.
    SetStripsFansAttributeSwizzleEnable(false);
    ClearStripsFansPointSpriteTextureCoordinateEnable();

    const CShader* last = LastPreRasterShader();
    bool clipCull = last != nullptr && last->HasClipCullDistances();
    for (uint32_t i = 0; i < kVertexElementSlotCount && !clipCull; ++i)
    {
        clipCull = api.VertexElements[i].Usage == kUsageClipDistance || api.VertexElements[i].Usage == kUsageCullDistance;
    }
    // Clip or cull distances move the start of the attributes one step further, from offset 1 to
    // 2, so that the read begins behind them.
    SetStripsFansVertexURBEntryReadOffset(clipCull ? 2 : 1);

    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    // With no pixel shader there are no inputs to map: one attribute and the shortest read are
    // programmed, and the point, wrap and interpolation state stays as it was.
    if (ps == nullptr)
    {
        SetStripsFansNumberOfSFOutputAttributes(1);
        SetWindowerNumberOfSFOutputAttributes(1);
        SetStripsFansVertexURBEntryReadLength(1);
        SetStripsFansMultisampleRasterizationMode(GetMultisampleRasterizationMode());
        return RETVAL_SUCCESS;
    }

    const CShaderInputDecl* inputs = ps->GetInputDeclarations();
    const unsigned n = InputSpan(inputs);
    SSetupElement records[kMaxRecords] = {};
    for (unsigned j = 0; j < kMaxRecords; ++j)
    {
        // Each record starts out reading the attribute of its own index. A record that ends up as
        // a constant keeps this source, and it still counts towards the read length below.
        records[j].SourceAttribute = j;
        records[j].InputRegister = j;
    }
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        if (!inputs->IsDeclared(i))
        {
            continue;
        }
        const SShaderInputDeclType rec = inputs->GetRecord(i);
        const uint32_t usage = rec.GetUsage(0);
        // These usages take no setup attribute, so k does not advance and the next input closes
        // the gap. With position in register 0 and a colour in register 1, the colour gets record
        // 0.
        if (usage == kUsagePosition || usage == kUsageNoAttribute || usage == kUsageNoAttribute2)
        {
            continue;
        }
        SSetupElement& r = records[k++];
        r.InputRegister = i;
        // With element binding on, the input reads the register the binding names; registers
        // beyond the binding table map to themselves.
        const unsigned reg =
            api.VertexElementBindingEnable != 0 && i < kVertexElementBindingCount ? api.VertexElementBinding[i] : i;
        r.IsColor = usage == kUsagePrimaryColor || usage == kUsageSecondaryColor;
        // An override makes the default colour win even when the previous stage writes that
        // colour, so the lookup is skipped.
        const bool overridden = (usage == kUsagePrimaryColor && sw.DefaultPrimaryColorOverride != 0) ||
                                (usage == kUsageSecondaryColor && sw.DefaultSecondaryColorOverride != 0);
        unsigned index = 0;
        if (!overridden && FindStripsFansInputIndex(reg, index))
        {
            r.SourceAttribute = index;
            r.ConstantKind = 0;
            continue;
        }
        // ConstantKind is 0 for an interpolated attribute and otherwise the hardware constant
        // source plus one. Kind 2, which is source 1, serves missing inputs in general; default
        // colours of all 0.0 or all 1.0 take kinds 1 and 3, sources 0 and 2.
        r.ConstantKind = 2;
        const SColor* colour = usage == kUsagePrimaryColor   ? &sw.DefaultPrimaryColor
                               : usage == kUsageSecondaryColor ? &sw.DefaultSecondaryColor
                                                               : nullptr;
        if (colour != nullptr && IsColor(*colour, 0.0f))
        {
            r.ConstantKind = 1;
        }
        else if (colour != nullptr && IsColor(*colour, 1.0f))
        {
            r.ConstantKind = 3;
        }
        const uint32_t unit = rec.GetUsageIndex(0);
        // A point sprite generates this coordinate in the setup unit, so a missing source is no
        // reason for a constant; a component override would hide the generated value.
        if (usage == kUsageTextureCoordinate && unit < kGen6TextureUnitCount && sw.PointSpriteEnable[unit] != 0)
        {
            r.ConstantKind = 0;
        }
    }
    // Has to run after the records are filled, because it replaces the sources found by register
    // with sources found by coordinate index.
    if (api.TextureCoordinateBindingEnable != 0)
    {
        ProcessTextureCoordinateBinding(records, k);
    }

    // Constant interpolation, numbered over the inputs that get an attribute index; every other bit clear.
    uint32_t constantInterpolation = 0;
    unsigned m = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        if (!inputs->IsDeclared(i))
        {
            continue;
        }
        const SShaderInputDeclType rec = inputs->GetRecord(i);
        const uint32_t usage = rec.GetUsage(0);
        if (usage == kUsagePosition || usage == kUsageNoAttribute2)
        {
            continue;
        }
        uint32_t mode = rec.GetInterpolationMode();
        // Mode 1 leaves the choice to the state: the default for the kind of input replaces it.
        // Other usages keep 1 and so are not constant.
        if (mode == 1)
        {
            mode = usage == kUsageTextureCoordinate                        ? sw.DefaultTextureCoordinateInterpolationMode
                   : (usage == kUsageFog || usage == kUsageFogCoordinate) ? sw.DefaultFogInterpolationMode
                   : (usage == kUsagePrimaryColor || usage == kUsageSecondaryColor) ? sw.DefaultColorInterpolationMode
                                                                                     : 1u;
        }
        if (mode == 2)
        {
            // The span is at most 32, so m stays at or below 31 and the shift is defined. A
            // constant input that comes third among the counted ones sets bit 2, mask 0x4.
            constantInterpolation |= 1u << m;
        }
        ++m;
    }
    static_assert(kInputRegisters == 32, "one bit per input register");
    SetStripsFansConstantInterpolationMask(constantInterpolation);

    SetStripsFansMultisampleRasterizationMode(GetMultisampleRasterizationMode());
    SetPointWidthState();
    SetPointSpriteState();
    // Wrap-shortest fields are recomputed only when their dirty flag is set; otherwise the dwords
    // already in the image stand.
    if ((sw.Gen6DirtyFlags & (1u << G6DIRTY_TEXTURE_COORDINATE_WRAP_SHORTEST)) != 0)
    {
        SetWrapShortestState();
    }
    // Fog goes behind the shader's own inputs, so their attribute indices do not move.
    const unsigned count = AddFog(records, k);
    SetStripsFansAttributeSwizzleEnable(true);

    // The command has override entries for 16 attributes. Records beyond that still count as
    // outputs and towards the read length, but have no entry to write.
    const unsigned attributes = std::min<unsigned>(Caps(G6HDL::HWCAPS_SETUP_ATTRIBUTES), 16u);
    uint32_t highest = 0;
    for (unsigned j = 0; j < count; ++j)
    {
        const SSetupElement& r = records[j];
        const bool constant = r.ConstantKind != 0;
        if (j < attributes)
        {
            // All four components are overridden together or not at all. Writing false matters as
            // well, since the entry may still hold the override of an earlier pixel shader.
            SetStripsFansAttributeComponentOverride(j, constant, constant, constant, constant);
            if (constant)
            {
                SetStripsFansAttributeConstantSource(j, r.ConstantKind - 1);
            }
        }
        SetStripsFansAttributeSourceAttribute(j, r.SourceAttribute);
        // Swizzle 1 chooses by facing between the source attribute and the one after it. The read
        // therefore has to reach one slot further, hence the + 1.
        if (sw.TwoSidedColorEnable != 0 && r.IsColor != 0)
        {
            SetStripsFansAttributeSwizzle(j, 1);
            highest = std::max(highest, r.SourceAttribute + 1);
        }
        else
        {
            SetStripsFansAttributeSwizzle(j, 0);
        }
        highest = std::max(highest, r.SourceAttribute);
    }
    SetStripsFansNumberOfSFOutputAttributes(count);
    SetWindowerNumberOfSFOutputAttributes(count);
    // g is the number of 16-byte attributes in one read unit, at least 1 so that the division is
    // defined. With a register size of 32, g is 2, and a highest source of 4 gives 4 / 2 + 1 = 3
    // units, covering attributes 0 to 5.
    const uint32_t g = std::max<uint32_t>(Caps(G6HDL::HWCAPS_REGISTER_SIZE) / 16, 1u);
    SetStripsFansVertexURBEntryReadLength(highest / g + 1);
    // The unused attributes: no override, constant source 0, no swizzle, and their own source attribute
    // where the setup outputs reach it (the four setters' rules in one write per attribute).
    const uint32_t outputs = Caps(G6HDL::HWCAPS_SETUP_OUTPUTS_MAX);
    for (unsigned j = count; j < attributes; ++j)
    {
        // Two entries share a dword. Attribute 5 sits in dword 10 at shift 16, so its source lands
        // in bits 20:16 while attribute 4 below it is left alone.
        uint32_t& dw = Image().StripsAndFans.Dw[8 + j / 2];
        const uint32_t shift = (j % 2) * 16;
        dw &= ~((0xFu << 12 | 0x3u << 9 | 0x3u << 6) << shift);
        if (j + 1 <= outputs)
        {
            dw = (dw & ~(0x1Fu << shift)) | (j << shift);
        }
    }
    return RETVAL_SUCCESS;
}

// Finds the attribute slot in which the previous stage delivers register reg, by counting the
// declared slots before it. Returns false and leaves index unset when the register is not
// declared, and the caller then falls back to a constant.
bool CGen6PrivateStateProcessor::FindStripsFansInputIndex(unsigned int reg, unsigned int& index) const
{
    const CShader* shader = LastPreRasterShader();
    const bool twoSided = Soft().TwoSidedColorEnable != 0;
    unsigned position = 0;
    unsigned counted = 0;
    unsigned back = 0;
    if (shader != nullptr)
    {
        return FindOutput(shader, [&](unsigned r, const SShaderOutputDeclType& rec) {
            const uint32_t usage = rec.GetUsage(0);
            // Tested before the register comparison, so a register that holds the position never
            // matches as an input.
            if (usage == kUsagePosition)
            {
                position = 1;
                return false;
            }
            if (r == reg)
            {
                // With position, a colour and a coordinate in registers 0, 1 and 2, register 2
                // gives 1 + 1 = 2. Back colours are counted apart in two-sided mode but occupy
                // slots too, so they are added again here.
                index = position + counted + (twoSided ? back : 0);
                return true;
            }
            if (twoSided && (usage == kUsageBackPrimaryColor || usage == kUsageBackSecondaryColor))
            {
                ++back;
            }
            else
            {
                ++counted;
            }
            return false;
        });
    }
    // Without a shader the position went out once, in the header row the read offset skips (the
    // vertex elements): the elements after it start at attribute 0.
    return FindElement(ApiRecord(), [&](unsigned i, const SVertexElement& e) {
        if (i == reg)
        {
            // The position is left out of the index: with position, colour and coordinate in
            // elements 0, 1 and 2, element 2 gives attribute 1, one less than behind a shader.
            index = counted;
            return true;
        }
        if (e.Usage == kUsagePosition)
        {
            position = 1;
        }
        else
        {
            ++counted;
        }
        return false;
    });
}

// Finds the slot of the texture coordinate that the binding assigns to a unit. False for a unit
// out of range, a null index pointer or a coordinate the previous stage does not write; index is
// then unchanged.
bool CGen6PrivateStateProcessor::FindTextureCoordinateInput(unsigned int unit, unsigned int* index) const
{
    if (unit >= kGen6TextureUnitCount || index == nullptr)
    {
        return false;
    }
    const SStateProcessorContext& api = ApiRecord();
    const uint32_t b = Soft().TextureCoordinateBinding[unit];
    const CShader* shader = GeometryElseVertexShader(api);
    unsigned position = 0;
    unsigned counted = 0;
    // Every slot but the position counts; the first coordinate of the bound unit is the match.
    const auto visit = [&](uint32_t usage, uint32_t usageIndex) {
        if (usage == kUsagePosition)
        {
            position = 1;
            return false;
        }
        if (usage == kUsageTextureCoordinate && usageIndex == b)
        {
            *index = position + counted;
            return true;
        }
        ++counted;
        return false;
    };
    if (shader != nullptr)
    {
        return FindOutput(shader,
                          [&](unsigned, const SShaderOutputDeclType& rec) { return visit(rec.GetUsage(0), rec.GetUsageIndex(0)); });
    }
    // Without a shader the position sits in the header row (as for the colours above).
    const bool found = FindElement(api, [&](unsigned, const SVertexElement& e) { return visit(e.Usage, e.UsageIndex); });
    // visit adds the position for the shader case. Here it is taken off again, which leaves the
    // count of the other elements before the match.
    if (found)
        *index -= position;
    return found;
}

// Redirects the texture-coordinate records to the coordinates their units are bound to. Other
// records are not touched.
void CGen6PrivateStateProcessor::ProcessTextureCoordinateBinding(SSetupElement* records, unsigned int count) const
{
    const SGen6SoftwareState& sw = Soft();
    bool identity = true;
    for (uint32_t i = 0; i < kGen6TextureUnitCount; ++i)
    {
        // A binding of each unit to itself changes nothing, and then the sources found by register
        // number are kept.
        identity = identity && sw.TextureCoordinateBinding[i] == i;
    }
    const CPixelShader* ps = static_cast<const CPixelShader*>(ApiRecord().PixelShader);
    const CShaderInputDecl* inputs = ps != nullptr ? ps->GetInputDeclarations() : nullptr;
    if (identity || inputs == nullptr)
    {
        return;
    }
    for (unsigned j = 0; j < count; ++j)
    {
        // The records skip some inputs, so the declaration is reached through InputRegister and
        // not through j.
        const SShaderInputDeclType rec = inputs->GetRecord(records[j].InputRegister);
        if (rec.GetUsage(0) != kUsageTextureCoordinate)
        {
            continue;
        }
        unsigned index = 0;
        if (FindTextureCoordinateInput(rec.GetUsageIndex(0), &index))
        {
            records[j].SourceAttribute = index;
            records[j].ConstantKind = 0;
        }
        else
        {
            records[j].ConstantKind = 2;
        }
    }
}

// Appends a record for fixed-function fog and returns the new count. The count comes back
// unchanged when fog is off, the array is full or the pixel shader reads fog itself.
unsigned CGen6PrivateStateProcessor::AddFog(SSetupElement* records, unsigned int count) const
{
    const SStateProcessorContext& api = ApiRecord();
    if (Soft().FogEnable == 0 || count >= kMaxRecords)
    {
        return count;
    }
    const auto isFog = [](uint32_t usage) { return usage == kUsageFog || usage == kUsageFogCoordinate; };
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    const CShaderInputDecl* inputs = ps != nullptr ? ps->GetInputDeclarations() : nullptr;
    for (unsigned i = 0; i < InputSpan(inputs); ++i)
    {
        const SShaderInputDeclType rec = inputs->GetRecord(i);
        // Fog may be packed into any component of a register, so all four usages are looked at.
        for (unsigned c = 0; inputs->IsDeclared(i) && c < 4; ++c)
        {
            if (isFog(rec.GetUsage(c)))
            {
                return count;
            }
        }
    }
    SSetupElement& r = records[count];
    r = SSetupElement{};
    r.InputRegister = count;
    const CShader* shader = GeometryElseVertexShader(api);
    // The slot of the first output (or element) that carries the wanted usage.
    const auto find = [&](auto wanted, uint32_t& slot) {
        // The reset is needed for the second search: a failed one leaves the slot at the number of
        // slots it passed.
        slot = 0;
        if (shader != nullptr)
        {
            return FindOutput(shader, [&](unsigned, const SShaderOutputDeclType& rec) {
                // Outputs of position, primary colour and fog give slot 2, since the position
                // counts here; the same order in vertex elements gives 1.
                const bool found = wanted(rec.GetUsage(0)) || wanted(rec.GetUsage(1)) || wanted(rec.GetUsage(2)) ||
                                   wanted(rec.GetUsage(3));
                slot += found ? 0 : 1;
                return found;
            });
        }
        // Without a shader the position is the header's, not a slot read.
        return FindElement(api, [&](unsigned, const SVertexElement& e) {
            const bool found = wanted(e.Usage);
            slot += found || e.Usage == kUsagePosition ? 0 : 1;
            return found;
        });
    };
    uint32_t slot = 0;
    // The secondary colour is tried only when no output carries fog.
    if (find(isFog, slot) || find([](uint32_t usage) { return usage == kUsageSecondaryColor; }, slot))
    {
        r.SourceAttribute = slot;
        r.ConstantKind = 0;
    }
    else
    {
        // No source for fog: kind 1 selects constant source 0, and the attribute names itself as
        // source.
        r.SourceAttribute = count;
        r.ConstantKind = 1;
    }
    return count + 1;
}

// Enables generated coordinates for the inputs whose texture unit has point sprites on. It applies
// to point topologies and to front fill mode 2; otherwise it returns without touching the enables.
RETVAL CGen6PrivateStateProcessor::SetPointSpriteState()
{
    const SStateProcessorContext& api = ApiRecord();
    const SGen6SoftwareState& sw = Soft();
    if (!IsPointTopology(api.PrimitiveTopology) && api.FrontfaceFillMode != 2)
    {
        return RETVAL_SUCCESS;
    }
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    const CShaderInputDecl* inputs = ps != nullptr ? ps->GetInputDeclarations() : nullptr;
    unsigned m = 0;
    for (unsigned i = 0; i < kInputRegisters; ++i)
    {
        SetStripsFansPointSpriteTextureCoordinateEnable(i, false);
    }
    for (unsigned i = 0; i < InputSpan(inputs); ++i)
    {
        if (!inputs->IsDeclared(i))
        {
            continue;
        }
        const SShaderInputDeclType rec = inputs->GetRecord(i);
        uint32_t unit = rec.GetUsageIndex(0);
        if (api.TextureCoordinateBindingEnable != 0 && unit < kGen6TextureUnitCount)
        {
            // The bound value replaces the unit and is range-checked again below before it indexes
            // PointSpriteEnable, because nothing here limits what a binding entry holds.
            unit = sw.TextureCoordinateBinding[unit];
        }
        if (rec.GetUsage(0) == kUsageTextureCoordinate && unit < kGen6TextureUnitCount && sw.PointSpriteEnable[unit] != 0)
        {
            SetStripsFansPointSpriteTextureCoordinateEnable(m, true);
        }
        ++m;
    }
    return RETVAL_SUCCESS;
}

// Rebuilds the wrap-shortest fields from the per-unit wrap masks. The fields are zeroed first, so
// an attribute that lost its coordinate does not keep its old wrap bits.
RETVAL CGen6PrivateStateProcessor::SetWrapShortestState()
{
    const SStateProcessorContext& api = ApiRecord();
    const SGen6SoftwareState& sw = Soft();
    for (unsigned i = 0; i < kInputRegisters; ++i)
    {
        if (i < 16)
        {
            SetStripsFansWrapShortestEnable(i, 0);
        }
    }
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    const CShaderInputDecl* inputs = ps != nullptr ? ps->GetInputDeclarations() : nullptr;
    unsigned m = 0;
    for (unsigned i = 0; i < InputSpan(inputs); ++i)
    {
        if (!inputs->IsDeclared(i))
        {
            continue;
        }
        const SShaderInputDeclType rec = inputs->GetRecord(i);
        uint32_t mask = 0;
        for (unsigned c = 0; c < 3; ++c)
        {
            // Usage is declared per component, so a register that packs several coordinates gets
            // its bits from the unit of each component.
            if (rec.GetUsage(c) != kUsageTextureCoordinate)
            {
                continue;
            }
            uint32_t unit = rec.GetUsageIndex(c);
            if (api.TextureCoordinateBindingEnable != 0 && unit < kGen6TextureUnitCount)
            {
                unit = sw.TextureCoordinateBinding[unit];
            }
            // Bit c of the unit's mask belongs to component c. A unit mask of 5 on a register with
            // three components of that unit sets bits 0 and 2, giving 5 again.
            if (unit < kGen6TextureUnitCount && ((sw.TextureCoordinateWrapShortest[unit] >> c) & 1u) != 0)
            {
                mask |= 1u << c;
            }
        }
        SetStripsFansWrapShortestEnable(m, mask);
        ++m;
    }
    return RETVAL_SUCCESS;
}

// Decides whether the point width comes from the state or from the vertex. Primitives other than
// points take it from the state.
RETVAL CGen6PrivateStateProcessor::SetPointWidthState()
{
    const SStateProcessorContext& api = ApiRecord();
    if (!IsPointTopology(api.PrimitiveTopology))
    {
        SetStripsFansPointWidthStateEnable(true);
        return RETVAL_SUCCESS;
    }
    const bool pointSize = FindOutput(static_cast<const CShader*>(api.VertexShader), [](unsigned, const SShaderOutputDeclType& rec) {
        return rec.GetUsage(0) == kUsagePointSize || rec.GetUsage(1) == kUsagePointSize ||
               rec.GetUsage(2) == kUsagePointSize || rec.GetUsage(3) == kUsagePointSize;
    });
    const bool fromElement = !pointSize && api.VertexPointSizeElement != 0;
    // The state's own choice counts only if the vertex shader or a vertex element supplies a size.
    // Without one the state width is forced, as there is no vertex value to read.
    SetStripsFansPointWidthStateEnable(pointSize || fromElement ? Soft().PointWidthStateEnable != 0 : true);
    return RETVAL_SUCCESS;
}

// Field setters.

void CGen6PrivateStateProcessor::SetStripsFansNumberOfSFOutputAttributes(unsigned count)
{
    if (!HasContext() || count < Caps(G6HDL::HWCAPS_SETUP_OUTPUTS_MIN) || count > Caps(G6HDL::HWCAPS_SETUP_OUTPUTS_MAX))
    {
        return;
    }
    uint32_t& d1 = Image().StripsAndFans.Dw[1];
    const uint32_t old = GetField(d1, 27, 22);
    // An unchanged count marks nothing, so repeated calls with one value cost no command.
    if (old == count)
    {
        return;
    }
    // Crossing the boundary at 16 in either direction also requests a register write and a command
    // streamer stall. Going from 16 to 17 does so, from 12 to 16 does not. The old value must be
    // read before the field is overwritten.
    if ((old <= 16) != (count <= 16))
    {
        MarkDirect(0, G6_D0_REGISTER_WRITE_2090);
        SetCommandStreamerStallEnable(true);
    }
    SetField(d1, 27, 22, count);
    MarkDirect(0, G6_D0_STRIPS_FANS);
}

// Marks the command unconditionally. DeriveStripsFansState counts on this for the setters that
// change the image without marking it.
void CGen6PrivateStateProcessor::SetStripsFansAttributeSwizzleEnable(bool enable)
{
    if (HasContext())
    {
        SetField(Image().StripsAndFans.Dw[1], 21, 21, enable ? 1u : 0u);
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
}

// A length outside the capability range is ignored and the previous one stays in the command.
void CGen6PrivateStateProcessor::SetStripsFansVertexURBEntryReadLength(unsigned length)
{
    if (HasContext() && length >= Caps(G6HDL::HWCAPS_SF_URB_READ_LENGTH_MIN) &&
        length <= Caps(G6HDL::HWCAPS_SF_URB_READ_LENGTH_MAX))
    {
        SetField(Image().StripsAndFans.Dw[1], 15, 11, length);
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
}

void CGen6PrivateStateProcessor::SetStripsFansVertexURBEntryReadOffset(unsigned offset)
{
    if (HasContext() && offset >= Caps(G6HDL::HWCAPS_SF_URB_READ_OFFSET_MIN) &&
        offset <= Caps(G6HDL::HWCAPS_SF_URB_READ_OFFSET_MAX))
    {
        SetField(Image().StripsAndFans.Dw[1], 9, 4, offset);
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
}

void CGen6PrivateStateProcessor::SetStripsFansMultisampleRasterizationMode(uint32_t mode)
{
    // SetField's result gates the mark, and it is reached only for a mode that fits the two-bit
    // field.
    if (HasContext() && mode < 4 && SetField(Image().StripsAndFans.Dw[3], 9, 8, mode))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
}

// The three provoking-vertex setters write dword 4 without marking the command, so the caller has
// to see to the mark. Values out of range are ignored.
void CGen6PrivateStateProcessor::SetStripsFansTriangleStripListProvokingVertexSelect(uint32_t value)
{
    if (HasContext() && value < 3)
    {
        SetField(Image().StripsAndFans.Dw[4], 30, 29, value);
    }
}

void CGen6PrivateStateProcessor::SetStripsFansLineStripListProvokingVertexSelect(uint32_t value)
{
    if (HasContext() && value < 2)
    {
        SetField(Image().StripsAndFans.Dw[4], 28, 27, value);
    }
}

void CGen6PrivateStateProcessor::SetStripsFansTriangleFanProvokingVertexSelect(uint32_t value)
{
    if (HasContext() && value < 3)
    {
        SetField(Image().StripsAndFans.Dw[4], 26, 25, value);
    }
}

// Does not mark the command; within the derivation the swizzle-enable calls do that.
void CGen6PrivateStateProcessor::SetStripsFansPointWidthStateEnable(bool enable)
{
    if (HasContext())
    {
        SetField(Image().StripsAndFans.Dw[4], 11, 11, enable ? 1u : 0u);
    }
}

namespace
{

// Bits hi..lo of attribute entry a (16 bits per attribute, two per dword from dword 8).
struct SAttributeField
{
    uint32_t dword;
    // Bit position of the entry within its dword, 0 for even attributes and 16 for odd ones.
    uint32_t shift;
};

SAttributeField AttributeField(unsigned attribute)
{
    // Attribute 7 gives dword 8 + 3 = 11 and shift 16.
    return {8 + attribute / 2, (attribute % 2) * 16};
}

} // namespace

// A macro because it has to return from the setter that uses it. The limit of 15 protects the
// neighbouring dwords: attribute 16 would compute dword 16, which holds the point-sprite enables.
#define G6_SF_ATTRIBUTE_GUARD(attribute)                                                                                \
    if (!HasContext() || (attribute) >= Caps(G6HDL::HWCAPS_SETUP_ATTRIBUTES) || (attribute) > 15)                       \
    {                                                                                                                   \
        return;                                                                                                         \
    }

void CGen6PrivateStateProcessor::SetStripsFansAttributeSourceAttribute(unsigned attribute, unsigned source)
{
    G6_SF_ATTRIBUTE_GUARD(attribute);
    // The second test is not redundant: a source of 0xFFFFFFFF wraps to 0 in the first one and is
    // caught by the limit of the five-bit field.
    if (source + 1 > Caps(G6HDL::HWCAPS_SETUP_OUTPUTS_MAX) || source > 31)
    {
        return;
    }
    const SAttributeField f = AttributeField(attribute);
    SetField(Image().StripsAndFans.Dw[f.dword], f.shift + 4, f.shift, source);
}

void CGen6PrivateStateProcessor::SetStripsFansAttributeSwizzle(unsigned attribute, uint32_t select)
{
    G6_SF_ATTRIBUTE_GUARD(attribute);
    if (select < 4)
    {
        const SAttributeField f = AttributeField(attribute);
        SetField(Image().StripsAndFans.Dw[f.dword], f.shift + 7, f.shift + 6, select);
    }
}

// Takes the hardware source number, which is ConstantKind less one. It has an effect only on
// components whose override bit is set.
void CGen6PrivateStateProcessor::SetStripsFansAttributeConstantSource(unsigned attribute, uint32_t source)
{
    G6_SF_ATTRIBUTE_GUARD(attribute);
    if (source < 4)
    {
        const SAttributeField f = AttributeField(attribute);
        SetField(Image().StripsAndFans.Dw[f.dword], f.shift + 10, f.shift + 9, source);
    }
}

void CGen6PrivateStateProcessor::SetStripsFansAttributeComponentOverride(unsigned attribute, bool x, bool y, bool z,
                                                                         bool w)
{
    G6_SF_ATTRIBUTE_GUARD(attribute);
    const SAttributeField f = AttributeField(attribute);
    // One bit per component with x lowest, so x and w alone give 1 + 8 = 9, placed in bits 15:12
    // of the entry.
    const uint32_t value = (x ? 1u : 0u) | (y ? 2u : 0u) | (z ? 4u : 0u) | (w ? 8u : 0u);
    SetField(Image().StripsAndFans.Dw[f.dword], f.shift + 15, f.shift + 12, value);
}

#undef G6_SF_ATTRIBUTE_GUARD

void CGen6PrivateStateProcessor::SetStripsFansPointSpriteTextureCoordinateEnable(unsigned attribute, bool enable)
{
    if (HasContext() && attribute < 32)
    {
        SetField(Image().StripsAndFans.Dw[16], attribute, attribute, enable ? 1u : 0u);
    }
}

// Clears all 32 enables at once, so that bits from an earlier pixel shader are gone even when
// SetPointSpriteState returns early.
void CGen6PrivateStateProcessor::ClearStripsFansPointSpriteTextureCoordinateEnable()
{
    if (HasContext())
    {
        Image().StripsAndFans.Dw[16] = 0;
    }
}

void CGen6PrivateStateProcessor::SetStripsFansConstantInterpolationEnable(unsigned attribute, bool enable)
{
    if (HasContext() && attribute < 32)
    {
        SetField(Image().StripsAndFans.Dw[17], attribute, attribute, enable ? 1u : 0u);
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
}

// Replaces the whole dword, so bits of attributes that are no longer in use are cleared by the
// same write.
void CGen6PrivateStateProcessor::SetStripsFansConstantInterpolationMask(uint32_t mask)
{
    if (HasContext())
    {
        Image().StripsAndFans.Dw[17] = mask;
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
}

void CGen6PrivateStateProcessor::SetStripsFansWrapShortestEnable(unsigned attribute, uint32_t mask)
{
    if (HasContext() && attribute < 16 && mask < 8)
    {
        // Four bits per attribute, eight attributes per dword: attribute 9 goes to dword 19, bits
        // 7:4. Masks stay below 8, so the top bit of each field is written as 0.
        const uint32_t lo = (attribute % 8) * 4;
        SetField(Image().StripsAndFans.Dw[18 + attribute / 8], lo + 3, lo, mask);
    }
}

} // namespace GHAL3D
