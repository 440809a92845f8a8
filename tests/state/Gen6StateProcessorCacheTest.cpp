// The generation 6 state-processor cache: the key bytes, the fog search, the windower's dispatch widths
// and kernel slots, the vertex read-location bounds, the vertex kernel compiled at shader creation, the
// stages' scratch buffers, lost current entries, shader deletion and the release of general state.
#include "GHAL3D/core/SamplerState.h"
#include "tests/state/support/Gen6CacheFixture.h"

#include <cstring>

namespace stateTest
{
namespace
{

using Gen6Cache = Gen6CacheFixture;

// Returns the raw bytes of a key, so a comparison also covers reserved bytes and the exact
// position of each field, which a check by member would miss.
template <class Key>
std::vector<unsigned char> Bytes(const Key& key)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&key);
    return std::vector<unsigned char>(p, p + sizeof(Key));
}

// A packed key field by value (no reference to a misaligned member).
template <class T>
T V(T value)
{
    return value;
}

// Keys name shaders and stream outputs by their address widened to 64 bits. Identity therefore
// decides a match, not the content of the object.
uint64_t HandleOf(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// The bytes of an entry's copy in the fake memory, from its aligned start, and the start itself.
const unsigned char* CopyStart(const CPublicStateCacheData* entry)
{
    // A null entry and an entry without a copy in memory both lead to a null result, so callers
    // can pass an entry that was never uploaded.
    const SFakeBlock* b = entry != nullptr && entry->GetIndirectState() != nullptr ? AsBlock(entry->GetIndirectState())
                                                                                  : nullptr;
    if (b == nullptr)
    {
        return nullptr;
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(b->bytes.data());
    // Rounds the address up to the block's alignment. With 64, an address of 0x1010 becomes
    // 0x1040, and one that is already aligned stays.
    at = (at + b->alignment - 1) / b->alignment * b->alignment;
    return reinterpret_cast<const unsigned char*>(at);
}
// Returns an empty vector when there is no copy. Comparing sizes first therefore catches a missing
// upload before the bytes are indexed. The size must not exceed the entry's own.
std::vector<unsigned char> CopyOf(const CPublicStateCacheData* entry, unsigned size)
{
    const unsigned char* p = CopyStart(entry);
    return p != nullptr ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>{};
}

// Keys.

TEST_F(Gen6Cache, GeometryKeyRecordsADisabledElementsUsageWithBitZeroClear)
{
    CVertexShader* vs = NewShader<CVertexShader>();
    c->Api.VertexShader = vs;
    c->Api.PrimitiveTopology = static_cast<PRIMITIVE_TOPOLOGY_TYPE>(9); // no stream output: becomes 4
    c->Gen6.DefaultColorInterpolationMode = 3;
    c->Gen6.DefaultTextureCoordinateInterpolationMode = 5;
    SetElement(0, 1);
    // The last argument disables the element. Its usage must still reach the key, with the enable
    // bit of its record clear.
    SetElement(1, 12, 0);
    SetElement(2, 8);
    ASSERT_EQ(RETVAL_SUCCESS, cache->PopulateGeometryShaderKernelCacheKey());

    // The 207 bytes are 32 ahead of the records, 34 records of five bytes, four bytes of flags at
    // 202 and one last byte. The bytes not filled in below must be zero.
    std::vector<unsigned char> expected(207, 0);
    const uint64_t v = HandleOf(vs);
    std::memcpy(&expected[24], &v, 8);
    auto record = [&](unsigned i, uint64_t enable, uint64_t usage) {
        // The usage is repeated at bits 1, 7, 13 and 19 above the enable bit. Element 0 with usage
        // 1 gives 0x82083, stored low byte first as 83 20 08 00 00.
        const uint64_t r = enable | (usage << 1) | (usage << 7) | (usage << 13) | (usage << 19);
        for (unsigned b = 0; b < 5; ++b)
        {
            expected[32 + 5 * i + b] = static_cast<unsigned char>(r >> (8 * b));
        }
    };
    record(0, 1, 1);
    record(1, 0, 12);
    record(2, 1, 8);
    // Bits 0 to 5 hold the last element index, 2 here. The converted topology 4 is at bit 6, and
    // the default interpolation modes 3 and 5 are at bits 18 and 22.
    const uint32_t flags = 2u | (4u << 6) | (9u << 12) | (3u << 18) | (5u << 22);
    std::memcpy(&expected[202], &flags, 4);
    EXPECT_EQ(expected, Bytes(cache->GetGeometryKey()));
}

// The key holds 34 records: a last element index past them is not followed into the key or the array.
TEST_F(Gen6Cache, GeometryKeyWalkStopsAtTheThirtyFourthRecord)
{
    for (unsigned i = 0; i < kVertexElementSlotCount; ++i)
    {
        SetElement(i, 8);
    }
    // Set after the loop so that this is the index the walk starts from. It lies far beyond record
    // 33, the last one in the key.
    c->Api.HighestVertexElement = 60;
    ASSERT_EQ(RETVAL_SUCCESS, cache->PopulateGeometryShaderKernelCacheKey());
    const SGen6GeometryShaderKernelProgramCacheKey& key = cache->GetGeometryKey();
    EXPECT_EQ(1u, key.Elements[33][0] & 1u);
    // The flags still record 60 unclamped, since it fits in six bits. The limit applies to the
    // records that are written, and the reserved field after them must stay zero.
    EXPECT_EQ(60u, V(key.Flags & 0x3Fu));
    EXPECT_EQ(0u, key.Reserved0);
}

TEST_F(Gen6Cache, PixelKeyChromaKeyModes)
{
    struct Case
    {
        uint32_t mode;
        bool withState;
        uint32_t result;
        uint16_t enables;
    };
    // Modes 0 and 1 enable chroma keying for sampler 1, which is bit 1 or 0x2. Mode 2 succeeds
    // with keying left off. Mode 3, or a declared sampler without a state object, refuses the key.
    const Case cases[] = {
        {0, true, RETVAL_SUCCESS, 0x2},
        {1, true, RETVAL_SUCCESS, 0x2},
        {2, true, RETVAL_SUCCESS, 0x0},
        {3, true, RETVAL_FAILURE, 0x0},
        {0, false, RETVAL_FAILURE, 0x0},
    };
    CSamplerState* sampler = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(static_cast<SAMPLER_STATE_TYPE>(0), sampler));
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mode);
        // A new shader in each case means a new key, so an entry from an earlier case cannot
        // answer the lookup.
        CPixelShader* ps = BindPixelShader();
        DeclareInput(ps, 0, 8, 3);
        ps->GetSamplerDeclarations()->Declare(1);
        sampler->m_ChromaKeyEnable = 1;
        sampler->m_ChromaKeyMode = k.mode;
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][1] = k.withState ? sampler : nullptr;
        // The creation count grows over the whole loop, so a refused case is checked against the
        // count just before it and not against zero.
        const int before = FakeGen6Log().creations[FAKE6_PS];
        EXPECT_EQ(k.result, cache->GetPixelShaderKernelProgram());
        if (k.result == RETVAL_SUCCESS)
        {
            EXPECT_EQ(k.enables, V(cache->GetPixelKey().ChromaKeyEnables));
            // Each sampler has two mode bits, so sampler 1 starts at bit 2: mode 1 reads as 4. For
            // mode 2 the field stays zero because keying is not enabled.
            EXPECT_EQ((k.mode == 2 ? 0u : k.mode) << 2, V(cache->GetPixelKey().ChromaKeyModes));
            EXPECT_NE(nullptr, cache->GetPixelShaderEntry());
        }
        else
        {
            EXPECT_EQ(nullptr, cache->GetPixelShaderEntry());
            EXPECT_EQ(before, FakeGen6Log().creations[FAKE6_PS]);
        }
    }
    // The context must let go of the sampler before it is deleted, or it would keep a pointer to a
    // freed object.
    c->Api.SamplerStates[SHADER_TYPE_PIXEL][1] = nullptr;
    CSamplerState::Delete(sampler);
}

TEST_F(Gen6Cache, TwoPixelShadersWithTheSameCodeAreTwoKeys)
{
    // Both shaders declare the same input, so nothing but their addresses tells the keys apart.
    // Two compilations and two different logged keys are expected.
    for (int n = 0; n < 2; ++n)
    {
        CPixelShader* ps = BindPixelShader();
        DeclareInput(ps, 0, 8, 3);
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
        EXPECT_EQ(HandleOf(ps), V(cache->GetPixelKey().PixelShader));
    }
    EXPECT_EQ(2, FakeGen6Log().creations[FAKE6_PS]);
    EXPECT_NE(FakeGen6Log().keys[FAKE6_PS][0], FakeGen6Log().keys[FAKE6_PS][1]);
}

// Fog function 0 with no fog value anywhere: found, component w, register one above the highest declared
// input (0 when that is 0), the default fog mode in byte 10.
TEST_F(Gen6Cache, FogWithoutAValueAnywhereIsTakenFromOutsideTheInputs)
{
    struct Case
    {
        unsigned highest;
        uint32_t reg;
    };
    for (const Case& k : {Case{0, 0}, Case{3, 4}})
    {
        SCOPED_TRACE(k.highest);
        CPixelShader* ps = BindPixelShader();
        DeclareInput(ps, k.highest, 8, 3);
        c->Gen6.FogEnable = 1;
        c->Gen6.FogFunction = 0;
        c->Gen6.DefaultFogInterpolationMode = 5;
        // The outputs start with values that differ from the expected ones, so a search that
        // returns success without writing them fails the checks below.
        bool found = false;
        bool usesDefault = false;
        unsigned reg = 99;
        SHADER_CHANNEL component = SHADER_CHANNEL_X;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelFogData(found, usesDefault, reg, component));
        EXPECT_TRUE(found);
        EXPECT_TRUE(usesDefault);
        EXPECT_EQ(k.reg, reg);
        EXPECT_EQ(SHADER_CHANNEL_W, component);

        ASSERT_EQ(RETVAL_SUCCESS, cache->PopulatePixelShaderKernelCacheKey());
        const SGen6PixelShaderKernelProgramCacheKey& key = cache->GetPixelKey();
        // The default interpolation mode goes into the upper four bits of this byte.
        EXPECT_EQ(5u, key.ColorFogModes >> 4);
        // Bit 0 says that fog is on, the register starts at bit 5 and the component at bit 10,
        // with w as 3. Register 4 gives 1 + 128 + 3072, or 0xC81.
        EXPECT_EQ(1u | (k.reg << 5) | (3u << 10), V(key.Flags));
    }
}

TEST_F(Gen6Cache, FogInputAtTheHighestRegisterIsFoundThere)
{
    CPixelShader* ps = BindPixelShader();
    DeclareInput(ps, 0, 8, 3);
    // This is also the highest declared register, so a search that stopped one short of it would
    // miss the fog value and fall back to the default.
    DeclareInput(ps, 2, 15, 4, 0x1); // fog in x, perspective centroid
    c->Gen6.FogEnable = 1;
    c->Gen6.DefaultFogInterpolationMode = 5;
    bool found = false;
    bool usesDefault = false;
    unsigned reg = 0;
    SHADER_CHANNEL component = SHADER_CHANNEL_W;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelFogData(found, usesDefault, reg, component));
    EXPECT_TRUE(found);
    EXPECT_FALSE(usesDefault);
    EXPECT_EQ(2u, reg);
    EXPECT_EQ(SHADER_CHANNEL_X, component);
    ASSERT_EQ(RETVAL_SUCCESS, cache->PopulatePixelShaderKernelCacheKey());
    EXPECT_EQ(0u, cache->GetPixelKey().ColorFogModes >> 4); // the shader's own interpolation
    // Register 2 at bit 5 adds 64, and component x adds nothing at bit 10, so the flags are 0x41.
    // The default mode 5 set above must not appear in the key.
    EXPECT_EQ(1u | (2u << 5), V(cache->GetPixelKey().Flags));
}

TEST_F(Gen6Cache, FogEnabledWithoutInputDeclarationsRefusesThePixelKey)
{
    // The shader is bound without any DeclareInput call. The fog search then has no declarations
    // to look through, and the lookup fails before anything is compiled.
    BindPixelShader();
    c->Gen6.FogEnable = 1;
    EXPECT_EQ(RETVAL_FAILURE, cache->GetPixelShaderKernelProgram());
    EXPECT_EQ(nullptr, cache->GetPixelShaderEntry());
    EXPECT_EQ(0, FakeGen6Log().creations[FAKE6_PS]);
}

// Windower.

TEST_F(Gen6Cache, WindowerDispatchAndKernelSlots)
{
    struct Case
    {
        const char* name;
        uint32_t samples;
        bool perSample;
        bool computesDepth;
        bool compiled[3];
        uint32_t mode;
        bool d8, d16, d32;
        // The marker for an empty slot is needed because 0 is also the real offset of the SIMD8
        // program. Both are expected to read as 0 in the fields.
        uint32_t slotOffsets[3]; // offset added to the base per slot, ~0u: slot empty
        uint32_t registers[3];
    };
    // Program offsets 0, 0x100, 0x200 and payload registers 2, 3, 4 for SIMD8, 16, 32.
    const Case cases[] = {
        {"per-pixel 4x, depth", 4, false, true, {true, true, false}, 1, true, false, false, {0, ~0u, ~0u}, {2, 0, 0}},
        {"per-sample 4x", 4, true, false, {true, true, false}, 0, false, true, false, {0x100, ~0u, ~0u}, {3, 0, 0}},
        {"no multisampling", 1, false, false, {true, true, true}, 0, true, true, true, {0, 0x200, 0x100}, {2, 4, 3}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
        // The fake compiler's settings have to be in place before the lookup below, which is where
        // the program is compiled.
        std::memcpy(config.compiled, k.compiled, sizeof(config.compiled));
        config.offsets[0] = 0;
        config.offsets[1] = 0x100;
        config.offsets[2] = 0x200;
        config.payloadRegisters[0] = 2;
        config.payloadRegisters[1] = 3;
        config.payloadRegisters[2] = 4;
        config.perSample = k.perSample;
        config.computesDepth = k.computesDepth;
        CPixelShader* ps = BindPixelShader();
        DeclareInput(ps, 0, 8, 3);
        c->Gen6.SampleCount = k.samples;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
        // The state is worked out from the current program entry, so the program lookup has to
        // come first.
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
        const SGen6WindowerKernelFields& f = cache->GetWindowerKernelFields();
        EXPECT_EQ(k.mode, f.MultisampleDispatchMode);
        EXPECT_EQ(k.d8, f.Dispatch8);
        EXPECT_EQ(k.d16, f.Dispatch16);
        EXPECT_EQ(k.d32, f.Dispatch32);
        // Driver model 1: the slots hold the fake block's address plus the kernel's offset; the fake
        // memory has no heap, so the base is 0 and the slots hold the offsets alone.
        for (unsigned s = 0; s < 3; ++s)
        {
            EXPECT_EQ(k.slotOffsets[s] == ~0u ? 0u : k.slotOffsets[s], f.KernelPointers[s]) << s;
            EXPECT_EQ(k.registers[s], f.URBPayloadStartRegisters[s]) << s;
        }
    }
}

TEST_F(Gen6Cache, WindowerFieldsAreZeroedWithoutAPixelShader)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
    config.compiled[1] = config.compiled[2] = true;
    config.offsets[1] = 0x40;
    config.payloadRegisters[0] = 2;
    config.computesDepth = true;
    CPixelShader* ps = BindPixelShader();
    DeclareInput(ps, 0, 8, 3);
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
    // Makes sure that the fields were filled before they are expected to be zero. Without it the
    // test would also pass if nothing had ever been written.
    ASSERT_TRUE(cache->GetWindowerKernelFields().Dispatch8);

    // With the stage byte clear the lookup succeeds and drops the current entry. The state call
    // then has to wipe the old fields and not keep them.
    c->Gen6.StageSummary.PixelShaderBound = 0;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    EXPECT_EQ(nullptr, cache->GetPixelShaderEntry());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
    SGen6WindowerKernelFields zero;
    // Clears the padding as well, because the comparison below covers every byte of the structure.
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(0, std::memcmp(&zero, &cache->GetWindowerKernelFields(), sizeof(zero)));
}

TEST_F(Gen6Cache, PrimitiveIdWithoutAnElementComesFromTheConstantSource)
{
    // The case without an element has to run first, since nothing removes the element again after
    // it is set.
    for (bool element : {false, true})
    {
        SCOPED_TRACE(element);
        SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
        config.primitiveIdInput = true;
        config.primitiveIdAttribute = 5;
        CPixelShader* ps = BindPixelShader();
        DeclareInput(ps, 0, 8, 3);
        if (element)
        {
            // An element with usage 26 supplies the primitive ID to the pixel stage, so attribute
            // 5 needs no constant source.
            SetElement(0, 26);
        }
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
        const SGen6WindowerKernelFields& f = cache->GetWindowerKernelFields();
        // Without an element, attribute 5 takes constant source 3 and has all four components
        // overridden, which is the mask 0xF.
        EXPECT_EQ(element ? 0u : 3u, f.AttributeConstantSource[5]);
        EXPECT_EQ(element ? 0u : 0xFu, f.AttributeComponentOverrides[5]);
        // Unbinds the shader and works the state out once more, which zeroes the fields, so the
        // second round does not start with values left by the first.
        c->Gen6.StageSummary.PixelShaderBound = 0;
        cache->GetPixelShaderKernelProgram();
        cache->GetPixelShaderKernelState();
    }
}

// The constant source belongs to the kernel state it was worked out for: once an element supplies the
// primitive ID, or the bound program reads none, the attribute takes its source from the setup again.
TEST_F(Gen6Cache, PrimitiveIdConstantSourceGoesWithTheStateThatNeededIt)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
    config.primitiveIdInput = true;
    config.primitiveIdAttribute = 5;
    CPixelShader* ps = BindPixelShader();
    DeclareInput(ps, 0, 8, 3);
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
    // A reference and not a copy: the checks further down read the fields again after each new
    // call without fetching them anew.
    const SGen6WindowerKernelFields& f = cache->GetWindowerKernelFields();
    ASSERT_EQ(3u, f.AttributeConstantSource[5]);

    SetElement(0, 26);
    // Just the state is worked out again here; the program stays the same. The decision about the
    // constant source must therefore be made on each state call and not once per program.
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
    EXPECT_EQ(0u, f.AttributeConstantSource[5]) << "the element supplies the primitive ID";
    EXPECT_EQ(0u, f.AttributeComponentOverrides[5]);

    // Changing the usage takes the primitive ID away from the element, and the constant source
    // must come back. The test needs it set before it turns to a program without the input.
    c->Api.VertexElements[0].Usage = 0;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
    ASSERT_EQ(3u, f.AttributeConstantSource[5]);
    // Changed before the second shader is bound. That shader has its own key, so it is compiled
    // with the new setting while the first program keeps the old one.
    config.primitiveIdInput = false;
    CPixelShader* other = BindPixelShader();
    DeclareInput(other, 0, 8, 1);
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelState());
    EXPECT_EQ(0u, f.AttributeConstantSource[5]) << "a program without the input";
    EXPECT_EQ(0u, f.AttributeComponentOverrides[5]);
}

TEST_F(Gen6Cache, VertexReadLocationIsBoundedByTheCapabilities)
{
    struct Case
    {
        uint32_t offset, length, wantOffset, wantLength;
    };
    // The offset is capped at 63 and the length is kept between 1 and 63. An offset of 70 becomes
    // 63, a length of 80 becomes 63, and a length of 0 is raised to 1.
    for (const Case& k : {Case{0, 0, 0, 1}, Case{70, 5, 63, 5}, Case{3, 80, 3, 63}})
    {
        SCOPED_TRACE(k.offset);
        FakeGen6Log().config[FAKE6_VS].urbReadOffset = k.offset;
        FakeGen6Log().config[FAKE6_VS].urbReadLength = k.length;
        // A new shader forces a new compilation. With the old one the cached program would still
        // report the read location of the case before.
        c->Api.VertexShader = NewShader<CVertexShader>();
        c->Gen6.StageSummary.VertexShaderBound = 1;
        // The kernel bit makes the fetch look the bound shader up. With the bit clear it would
        // stay with the current entry.
        c->Gen6.BindPipelineDirtyFlags |= kKernelVS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelState());
        EXPECT_EQ(k.wantOffset, cache->GetVertexKernelFields().URBReadOffset);
        EXPECT_EQ(k.wantLength, cache->GetVertexKernelFields().URBReadLength);
    }
}

// Vertex kernels at shader creation.

TEST_F(Gen6Cache, CreateVertexShaderCompilesOnceAndTheFirstDrawUploadsIt)
{
    CVertexShader* vs = NewShader<CVertexShader>();
    ASSERT_EQ(RETVAL_SUCCESS, cache->CreateVertexShader(vs));
    EXPECT_EQ(1, FakeGen6Log().creations[FAKE6_VS]);
    // The entry made at creation is kept as the shader's private data. This is how the first draw
    // finds it without compiling again.
    auto* entry = static_cast<CGen6VertexShaderKernelProgramCacheData*>(vs->GetPrivateData());
    ASSERT_NE(nullptr, entry);
    // Creation compiles but does not upload, so there is no copy in memory yet.
    EXPECT_EQ(nullptr, entry->GetIndirectState());
    // The program plus 2 x 64 zero bytes.
    ASSERT_EQ(1000u + 128u, entry->GetSize());

    c->Api.VertexShader = vs;
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags |= kKernelVS;
    // Allocations and reallocations are added together, so the test asks for exactly one upload
    // whichever of the two calls performs it.
    const int reallocates = Memory()->reallocates + Memory()->allocates;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    EXPECT_EQ(entry, cache->GetVertexShaderEntry());
    EXPECT_EQ(1, FakeGen6Log().creations[FAKE6_VS]);
    EXPECT_EQ(reallocates + 1, Memory()->reallocates + Memory()->allocates);
    const std::vector<unsigned char> copy = CopyOf(entry, entry->GetSize());
    // The size is checked first because the loops below index 1128 bytes, and the vector is empty
    // if there is no copy.
    ASSERT_EQ(1128u, copy.size());
    for (unsigned i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(FakeGen6ProgramByte(FAKE6_VS, i), copy[i]) << i;
    }
    for (unsigned i = 1000; i < 1128; ++i)
    {
        ASSERT_EQ(0u, copy[i]) << i;
    }
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(CopyStart(entry)) % 64);

    // Lost: the next fetch with the bit clear uploads the same bytes again without compiling.
    c->Gen6.BindPipelineDirtyFlags &= ~kKernelVS;
    // Takes the copy away but leaves the compiled program in the entry, which is what allows the
    // upload below without a second compilation.
    entry->Deallocate();
    ASSERT_TRUE(entry->IsLost());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    EXPECT_FALSE(entry->IsLost());
    EXPECT_EQ(copy, CopyOf(entry, entry->GetSize()));
    EXPECT_EQ(1, FakeGen6Log().creations[FAKE6_VS]);
}

TEST_F(Gen6Cache, ACompilationFailureAtCreationIsReportedByTheDraw)
{
    FakeGen6Log().config[FAKE6_VS].result = RETVAL_FAILURE;
    CVertexShader* vs = NewShader<CVertexShader>();
    // Creation reports success although the compilation failed, and leaves the private data null.
    // The first draw tries again and, as the setting still says failure, returns the error.
    EXPECT_EQ(RETVAL_SUCCESS, cache->CreateVertexShader(vs));
    EXPECT_EQ(nullptr, vs->GetPrivateData());
    c->Api.VertexShader = vs;
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags |= kKernelVS;
    EXPECT_EQ(RETVAL_FAILURE, cache->GetVertexShaderKernelProgram());
    EXPECT_EQ(nullptr, cache->GetVertexShaderEntry());
}

// Fetch frame.

TEST_F(Gen6Cache, AClearKernelBitWithoutACurrentEntryFails)
{
    // All three stages are in use but no kernel bit is set, which normally means that the current
    // entry can be kept. There is none, so each fetch has to fail and not report success with a
    // null entry.
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.StageSummary.GeometryStageNeeded = 1;
    c->Gen6.StageSummary.PixelShaderBound = 1;
    EXPECT_EQ(RETVAL_FAILURE, cache->GetVertexShaderKernelProgram());
    EXPECT_EQ(RETVAL_FAILURE, cache->GetGeometryShaderKernelProgram());
    EXPECT_EQ(RETVAL_FAILURE, cache->GetPixelShaderKernelProgram());
    // A clear stage byte answers success with no entry.
    c->Gen6.StageSummary = {};
    EXPECT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    EXPECT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
    EXPECT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
}

TEST_F(Gen6Cache, ReuploadingALostGeometryEntryMarksTheGeometryUnit)
{
    // The stage can be needed without a bound geometry shader. The lookup still compiles a kernel
    // and makes it the current entry.
    c->Gen6.StageSummary.GeometryStageNeeded = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelGS;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
    CGen6GeometryShaderKernelProgramCacheData* gs = cache->GetGeometryShaderEntry();
    ASSERT_NE(nullptr, gs);
    c->Gen6.BindPipelineDirtyFlags = 0;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
    EXPECT_EQ(0u, c->Gen6.BindPipelineDirtyFlags); // not lost: nothing marked
    gs->Deallocate();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
    // The new copy may lie elsewhere, so anything that points to the kernel has to be written
    // again. The mask was zero before the call, so bit 11 must be the only one set.
    EXPECT_EQ(1ull << 11, c->Gen6.BindPipelineDirtyFlags);
    EXPECT_EQ(1, FakeGen6Log().creations[FAKE6_GS]);
}

// Scratch.

TEST_F(Gen6Cache, ScratchBufferHoldsThreadsTimesPerThreadZeroBytesAligned)
{
    FakeGen6Log().config[FAKE6_VS].perThreadScratch = 2048;
    c->Api.VertexShader = NewShader<CVertexShader>();
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelVS;
    // The thread count is one factor of the buffer's size: 80 threads x 2048 bytes are 163840
    // bytes. Both factors are also stored in the key.
    c->Gen6.VertexShaderThreads = 80;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    // The scratch lookup takes the size per thread from the current kernel entry, so the kernel
    // must be fetched before it.
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetScratchSpace());
    const CGen6ScratchSpaceStateCacheData* scratch = cache->GetScratchEntry(SHADER_TYPE_VERTEX);
    ASSERT_NE(nullptr, scratch);
    EXPECT_EQ(163840u, scratch->GetSize());
    const SFakeBlock* block = AsBlock(scratch->GetIndirectState());
    EXPECT_EQ(1024u, block->alignment);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(CopyStart(scratch)) % 1024);
    const std::vector<unsigned char> bytes = CopyOf(scratch, 163840);
    EXPECT_EQ(std::vector<unsigned char>(163840, 0), bytes);
    const SGen6ScratchSpaceStateCacheKey& key = scratch->GetKey();
    EXPECT_EQ(80u, V(key.MaximumThreads));
    EXPECT_EQ(2048u, V(key.PerThreadSize));
    EXPECT_EQ(0u, V(key.ShaderType));
}

TEST_F(Gen6Cache, NoPerThreadScratchMakesNoLookupAndPointerZero)
{
    c->Api.VertexShader = NewShader<CVertexShader>();
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelVS;
    c->Gen6.VertexShaderThreads = 80;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetScratchSpace());
    EXPECT_EQ(nullptr, cache->GetScratchEntry(SHADER_TYPE_VERTEX));
    // The cache must stay empty. A lookup with size zero would leave a useless entry behind even
    // if the pointer still came out as 0.
    EXPECT_EQ(0u, cache->GetScratchCache()->GetCount());
    EXPECT_EQ(0u, cache->GetScratchSpacePointer(SHADER_TYPE_VERTEX));
}

TEST_F(Gen6Cache, ScratchPointersAreWrittenWhenALookupFails)
{
    FakeGen6Log().config[FAKE6_VS].perThreadScratch = 1024;
    c->Api.VertexShader = NewShader<CVertexShader>();
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelVS;
    c->Gen6.VertexShaderThreads = 4;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    // Set after the kernel has been uploaded, so that the failure hits the scratch buffer and not
    // the kernel. The error code must come back unchanged.
    Memory()->allocateResult = RETVAL_CODE_HEAP_FULL;
    EXPECT_EQ(RETVAL_CODE_HEAP_FULL, cache->GetScratchSpace());
    for (unsigned s = 0; s < 3; ++s)
    {
        // The pointers of all three stages read 0 after the failure, so no address from earlier
        // remains in use.
        EXPECT_EQ(0u, cache->GetScratchSpacePointer(static_cast<SHADER_TYPE>(s)));
    }
    Memory()->allocateResult = RETVAL_SUCCESS;
    // A clean stage without an entry answers success.
    HANDLE_TYPE entry = nullptr;
    // Any value other than 0 would do: it shows that a clean stage leaves the address as it was.
    uint64_t address = 7;
    EXPECT_EQ(RETVAL_SUCCESS, cache->GetShaderScratchSpace(4, 1024, SHADER_TYPE_VERTEX, false, entry, address));
    EXPECT_EQ(nullptr, entry);
    EXPECT_EQ(7u, address);
}

// Deletion and release.

TEST_F(Gen6Cache, DeletingShadersDropsTheEntriesThatNameThem)
{
    CVertexShader* vs = NewShader<CVertexShader>();
    CGeometryShader* gs = NewShader<CGeometryShader>();
    c->Api.VertexShader = vs;
    c->Api.GeometryShader = gs;
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.StageSummary.GeometryStageNeeded = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelVS | kKernelGS;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
    // The geometry kernel must be in the cache now, or the empty cache after the deletion would
    // prove nothing.
    ASSERT_EQ(1u, cache->GetGeometryCache()->GetCount());

    // Only the vertex shader is deleted, yet the geometry kernel goes too, because its key
    // contains the vertex shader's handle. Both current entries must be null afterwards, or they
    // would point to removed data.
    cache->DeleteVertexShader(vs);
    EXPECT_EQ(0u, cache->GetVertexCache()->GetCount());
    EXPECT_EQ(0u, cache->GetGeometryCache()->GetCount());
    EXPECT_EQ(nullptr, cache->GetVertexShaderEntry());
    EXPECT_EQ(nullptr, cache->GetGeometryShaderEntry());
}

TEST_F(Gen6Cache, DeletingAGeometryShaderDropsKernelsKeyedByItsStreamOutput)
{
    // A geometry kernel keyed by a stream output alone (no executable geometry shader in its key).
    SGen6GeometryShaderKernelProgramCacheKey key = {};
    CGeometryShader* gs = NewShader<CGeometryShader>();
    CStreamOutput* so = nullptr;
    const unsigned stride = 16;
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, &stride, 1, 0, so));
    gs->SetStreamOutput(so);
    // The key names the stream output and not the geometry shader itself. A deletion that compared
    // shader handles alone would leave this entry behind.
    key.StreamOutput = HandleOf(so);
    HANDLE_TYPE entry = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryCache()->AllocateData(key, entry));
    ASSERT_EQ(1u, cache->GetGeometryCache()->GetCount());
    // The stream output must still be attached here, since it is through the shader that the
    // deletion learns which output to look for.
    cache->DeleteGeometryShader(gs);
    EXPECT_EQ(0u, cache->GetGeometryCache()->GetCount());
    // Detached before it is deleted, so that the shader does not keep a pointer to a freed stream
    // output.
    gs->SetStreamOutput(nullptr);
    CStreamOutput::Delete(so);
}

TEST_F(Gen6Cache, FreeGeneralStateMemoryVisitsEveryKernelCacheButNotScratch)
{
    // Three lookups per cache: the first entry falls below clock - count/2.
    std::vector<HANDLE_TYPE> first;
    // Fills one cache with three different keys and remembers the entry of the first. With three
    // entries count/2 is 1 in integer arithmetic, so the first lookup is old enough to be
    // released. A failed assertion leaves just this lambda and not the test.
    auto three = [&](auto* kernelCache, auto make) {
        HANDLE_TYPE e = nullptr;
        for (uint64_t i = 1; i <= 3; ++i)
        {
            ASSERT_EQ(RETVAL_SUCCESS, kernelCache->AllocateData(make(i), e));
            if (i == 1)
            {
                first.push_back(e);
            }
        }
    };
    three(cache->GetVertexCache(), [](uint64_t i) { return SGen6VertexShaderKernelProgramCacheKey{0x1000 * i}; });
    three(cache->GetGeometryCache(), [](uint64_t i) {
        SGen6GeometryShaderKernelProgramCacheKey k = {};
        k.VertexShader = 0x1000 * i;
        return k;
    });
    three(cache->GetPixelCache(), [](uint64_t i) {
        SGen6PixelShaderKernelProgramCacheKey k = {};
        k.PixelShader = 0x1000 * i;
        return k;
    });
    three(cache->GetSystemInstructionCache(),
          [](uint64_t i) { return SGen6SystemInstructionKernelProgramCacheKey{static_cast<uint32_t>(i)}; });
    // Scratch entries are aged in the same way as the kernels, so if the first one survives, it is
    // because its cache was skipped and not because it was too recent.
    three(cache->GetScratchCache(), [](uint64_t i) {
        return SGen6ScratchSpaceStateCacheKey{4, static_cast<uint32_t>(64 * i), 0};
    });
    // A lookup that failed at the first key would have added no entry, so this stops the test
    // before the list is indexed.
    ASSERT_EQ(5u, first.size());
    EXPECT_TRUE(cache->FreeGeneralStateMemory());
    // The list follows the order of the calls above: 0 to 3 are the vertex, geometry, pixel and
    // system-instruction kernels, and 4 is scratch. Reordering those calls would break these
    // indices.
    for (unsigned n = 0; n < 4; ++n)
    {
        EXPECT_TRUE(static_cast<CPublicStateCacheData*>(first[n])->IsLost()) << n;
    }
    EXPECT_FALSE(static_cast<CPublicStateCacheData*>(first[4])->IsLost());
}

// A current entry whose copy the release takes gets its stage's kernel bit back, so that the next bind
// fetches it again and rewrites the kernel pointer.
TEST_F(Gen6Cache, ReleasingACurrentEntrysCopyMarksItsKernelBit)
{
    c->Api.VertexShader = NewShader<CVertexShader>();
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelVS;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    HANDLE_TYPE e = nullptr;
    // Two further lookups make the bound shader's entry the oldest in its cache. They go to the
    // cache directly, so the current entry stays the same. The keys 1 and 2 are plain numbers that
    // no shader object stands behind.
    for (uint64_t i = 1; i <= 2; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexCache()->AllocateData(SGen6VertexShaderKernelProgramCacheKey{i}, e));
    }
    // Cleared so that the bit found at the end can only come from the release.
    c->Gen6.BindPipelineDirtyFlags = 0;
    ASSERT_TRUE(cache->FreeGeneralStateMemory());
    // The entry stays current although its copy is gone. Without the kernel bit, nothing would
    // tell the next bind that the kernel pointer is out of date.
    ASSERT_TRUE(cache->GetVertexShaderEntry()->IsLost());
    EXPECT_EQ(kKernelVS, c->Gen6.BindPipelineDirtyFlags);
}

} // namespace
} // namespace stateTest
