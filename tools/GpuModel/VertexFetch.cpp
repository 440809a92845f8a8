#include "tools/GpuModel/VertexFetch.h"

#include "tools/GpuModel/GpuModel.h"

#include <string.h>

namespace gpuModel
{

namespace
{

// The element formats the model fetches: 32-bit float components, and 32-bit unsigned integers copied
// as they are.
struct SFormat
{
    uint32_t code;
    const char* name;
    uint32_t components;
};

constexpr SFormat kFormats[] = {
    {0x000, "R32G32B32A32_FLOAT", 4},
    {0x040, "R32G32B32_FLOAT", 3},
    {0x085, "R32G32_FLOAT", 2},
    {0x0D8, "R32_FLOAT", 1},
    {0x0D7, "R32_UINT", 1},
};

const SFormat* FindFormat(uint32_t code)
{
    for (const SFormat& f : kFormats)
    {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

enum EComponent : uint32_t
{
    kNoStore = 0,
    kStoreSource = 1,
    kStore0 = 2,
    kStore1 = 3,
    kStoreVertexId = 5,
    kStoreInstanceId = 6,
};

constexpr uint32_t kFloatOne = 0x3F800000u;

} // namespace

SPrimitive ReadPrimitive(const uint32_t* dw, const std::string& where)
{
    const uint32_t length = PrimitiveLength(dw[0]);
    if ((dw[0] & 0xFF000300u) != 0x7B000000u || (length != 6 && length != 7))
    {
        throw CModelFault(where + "3DPrimitive header " + Hex(dw[0]) +
                          ": only the six- and seven-dword forms without internal or indirect counts are modelled");
    }
    if (length == 7 && dw[6] != 0)
    {
        throw CModelFault(where + "3DPrimitive dword 6 " + Hex(dw[6]) + " is not modelled");
    }
    SPrimitive p;
    p.randomAccess = (dw[0] & (1u << 15)) != 0;
    p.topology = Bits(dw[0], 14, 10);
    p.vertexCount = dw[1];
    p.startVertex = dw[2];
    p.instanceCount = dw[3];
    p.startInstance = dw[4];
    p.baseVertex = static_cast<int32_t>(dw[5]);
    return p;
}

std::vector<SFetchedVertex> FetchVertices(const SContextState& state, const SPrimitive& primitive,
                                          const CGpuMemory& memory, const std::string& where)
{
    auto fail = [&](const std::string& what) { throw CModelFault(where + "vertex fetch: " + what); };
    if (primitive.instanceCount == 0)
    {
        fail("an instance count of 0 is not modelled");
    }

    // The index buffer: format (bits 9:8 of its header), cut-index enable (bit 10), first and last byte.
    uint32_t indexBytes = 0, cutIndex = 0;
    bool cut = false;
    uint64_t indexStart = 0, indexEnd = 0;
    if (primitive.randomAccess)
    {
        auto ib = state.commands.find(StateKey(0x780A0000u));
        if (ib == state.commands.end())
        {
            fail("random access without index-buffer state");
        }
        const uint32_t format = Bits(ib->second[0], 9, 8);
        if (format == 3)
        {
            fail("index format 3");
        }
        indexBytes = 1u << format;
        cutIndex = format == 2 ? 0xFFFFFFFFu : (1u << (8 * indexBytes)) - 1;
        cut = (ib->second[0] & (1u << 10)) != 0;
        indexStart = ib->second[1];
        indexEnd = ib->second[2];
        if (indexStart == 0)
        {
            fail("the index buffer has no address");
        }
    }

    std::vector<SFetchedVertex> out;
    for (uint32_t instance = 0; instance < primitive.instanceCount; ++instance)
    {
        for (uint32_t i = 0; i < primitive.vertexCount; ++i)
        {
            SFetchedVertex v;
            v.instance = instance;
            if (primitive.randomAccess)
            {
                const uint64_t at = indexStart + uint64_t(primitive.startVertex + uint64_t(i)) * indexBytes;
                if (at + indexBytes - 1 > indexEnd)
                {
                    fail("index " + std::to_string(primitive.startVertex + uint64_t(i)) + " at " + Hex(at) +
                         " lies past the index buffer's last byte " + Hex(indexEnd));
                }
                uint32_t index = 0;
                memcpy(&index, memory.Bytes(at, indexBytes, where + "index buffer"), indexBytes);
                if (cut && index == cutIndex)
                {
                    v.cut = true;
                    out.push_back(v);
                    continue;
                }
                v.index = index + static_cast<uint32_t>(primitive.baseVertex);
            }
            else
            {
                v.index = primitive.startVertex + i;
            }

            for (size_t e = 0; e < state.vertexElements.size(); ++e)
            {
                const std::array<uint32_t, 2>& element = state.vertexElements[e];
                if ((element[0] & (1u << 25)) == 0)
                {
                    continue;
                }
                const std::string name = "element " + std::to_string(e);
                if ((element[0] & 0xF800u) != 0 || (element[1] & 0x8888FFFFu) != 0)
                {
                    fail(name + " " + Hex(element[0]) + " " + Hex(element[1]) +
                         ": the edge flag and reserved bits are not modelled");
                }
                uint32_t control[4];
                bool source = false, one = false;
                for (uint32_t c = 0; c < 4; ++c)
                {
                    control[c] = Bits(element[1], 30 - 4 * c, 28 - 4 * c);
                    if (control[c] == 4 || control[c] == 7)
                    {
                        fail(name + " component " + std::to_string(c) + " control " +
                             std::to_string(control[c]) + " is not modelled");
                    }
                    if (c > 0 && control[c - 1] == kNoStore && control[c] != kNoStore)
                    {
                        fail(name + " stores component " + std::to_string(c) + " after one it does not store");
                    }
                    source = source || control[c] == kStoreSource;
                    one = one || control[c] == kStore1;
                }
                const uint32_t code = Bits(element[0], 24, 16);
                const SFormat* format = FindFormat(code);
                if (format == nullptr && (source || one))
                {
                    fail(name + " format " + Hex(code) + " is not modelled");
                }

                uint32_t fetched[4] = {};
                if (source)
                {
                    const uint32_t b = element[0] >> 26;
                    if (b >= state.vertexBuffers.size() || !state.vertexBufferSet[b])
                    {
                        fail(name + " reads vertex buffer " + std::to_string(b) + ", which was never set");
                    }
                    const std::array<uint32_t, 4>& vb = state.vertexBuffers[b];
                    if ((vb[0] & 0x03EFC000u) != 0)
                    {
                        fail("vertex buffer " + std::to_string(b) + " bits " + Hex(vb[0] & 0x03EFC000u) +
                             " are not modelled");
                    }
                    if ((vb[0] & (1u << 13)) != 0 || vb[1] == 0)
                    {
                        fail(name + " reads vertex buffer " + std::to_string(b) +
                             ", a null buffer or one without an address");
                    }
                    uint64_t record = v.index;
                    if ((vb[0] & (1u << 20)) != 0)
                    {
                        if (vb[3] == 0)
                        {
                            fail("vertex buffer " + std::to_string(b) + ": instance step rate 0 is not modelled");
                        }
                        record = primitive.startInstance + uint64_t(instance / vb[3]);
                    }
                    const uint64_t at = vb[1] + record * Bits(vb[0], 11, 0) + Bits(element[0], 10, 0);
                    const uint32_t bytes = 4 * format->components;
                    if (at + bytes - 1 > vb[2])
                    {
                        fail(name + ": " + std::to_string(bytes) + " bytes at " + Hex(at) + " for vertex " +
                             std::to_string(record) + " run past vertex buffer " + std::to_string(b) +
                             "'s last byte " + Hex(vb[2]));
                    }
                    memcpy(fetched, memory.Bytes(at, bytes, where + "vertex buffer " + std::to_string(b)), bytes);
                }

                std::array<uint32_t, 4> slot{};
                std::array<bool, 4> stored{};
                for (uint32_t c = 0; c < 4; ++c)
                {
                    switch (control[c])
                    {
                    case kNoStore:
                        continue;
                    case kStoreSource:
                        if (c >= format->components)
                        {
                            fail(name + " stores source component " + std::to_string(c) + " of " +
                                 format->name);
                        }
                        slot[c] = fetched[c];
                        break;
                    case kStore0:
                        slot[c] = 0;
                        break;
                    case kStore1:
                        slot[c] = kFloatOne;
                        break;
                    case kStoreVertexId:
                        slot[c] = v.index;
                        break;
                    case kStoreInstanceId:
                        slot[c] = instance;
                        break;
                    }
                    stored[c] = true;
                }
                v.slots.push_back(slot);
                v.stored.push_back(stored);
            }
            out.push_back(v);
        }
    }
    return out;
}

} // namespace gpuModel
