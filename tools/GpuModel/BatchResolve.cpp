#include "tools/GpuModel/BatchResolve.h"

#include "tools/GpuModel/Depth.h"
#include "tools/GpuModel/RenderTarget.h"

#include <string.h>

#include <map>
#include <string>

namespace gpuModel
{

namespace
{

constexpr size_t kHeaderBytes = 64, kAnchorBytes = 60;
constexpr uint32_t kBatchBufferEnd = 0x05000000u;
constexpr uint32_t kStateBaseAddressGen4 = 0x61010006u;
constexpr uint32_t kStateBaseAddress = 0x61010008u, kIndexBuffer = 0x780A0001u, kVertexBuffers = 0x78080000u;

class CResolver
{
public:
    CResolver(const ksim::SubmittedBuffer& buffer, const CGpuMemory& memory, const DrawableBuffers& drawables,
              const DrawableSizes& sizes, uint32_t renderCore)
        : m_Buffer(buffer), m_Memory(memory), m_Drawables(drawables), m_Sizes(sizes), m_Gen4(renderCore == 7)
    {
    }

    SResolvedBatch Run()
    {
        const std::vector<uint8_t>& bytes = m_Buffer.bytes;
        m_Out.connection = m_Buffer.connection;
        m_Out.stamp = m_Buffer.stamp;
        if (bytes.size() < kHeaderBytes)
        {
            throw CModelFault(Where(0) + "the buffer is shorter than its header");
        }
        std::vector<uint32_t> area((bytes.size() - kHeaderBytes) / 4);
        memcpy(area.data(), bytes.data() + kHeaderBytes, area.size() * 4);
        m_Out.dwords = std::move(area);
        const uint32_t end = Chain();
        Entries();
        for (const auto& [index, opcode] : m_Tokens)
        {
            if (m_Resolved.count(index) == 0)
            {
                throw CModelFault(Where(index) + "token " + Hex(opcode) + " has no patch-list entry");
            }
            if (m_Out.dwords[index] >> 24 == opcode)
            {
                m_Out.dwords[index] = 0;
            }
        }
        m_Out.dwords[end] = kBatchBufferEnd;
        m_Out.dwords.resize(end + 1);
        return std::move(m_Out);
    }

private:
    std::string Where(uint32_t index) const
    {
        return "buffer " + std::to_string(m_Buffer.stamp) + ", offset " + Hex(4ull * index) + ": ";
    }

    uint32_t Dw(uint32_t index, const char* what) const
    {
        if (index >= m_Out.dwords.size())
        {
            throw CModelFault(Where(index) + what + " lies past the command area");
        }
        return m_Out.dwords[index];
    }

    // Walks the token chain from the header's anchor; answers the end token's dword index.
    uint32_t Chain()
    {
        const std::vector<uint8_t>& bytes = m_Buffer.bytes;
        uint32_t word = 0;
        memcpy(&word, bytes.data() + kAnchorBytes, 4);
        size_t at = kAnchorBytes;
        uint32_t last = 0;
        bool any = false;
        while ((word & 0xFFFFFFu) != 0)
        {
            at += 4ull * (word & 0xFFFFFFu);
            if (at + 4 > bytes.size())
            {
                throw CModelFault(Where(0) + "the token chain leaves the buffer");
            }
            memcpy(&word, bytes.data() + at, 4);
            last = static_cast<uint32_t>((at - kHeaderBytes) / 4);
            m_Tokens[last] = word >> 24;
            any = true;
        }
        if (!any || m_Tokens[last] < 1 || m_Tokens[last] > 4)
        {
            throw CModelFault(Where(last) + "the token chain has no end token");
        }
        return last;
    }

    void Entries()
    {
        const std::vector<uint32_t>& list = m_Buffer.patchList;
        size_t i = 0;
        while (i + 3 <= list.size())
        {
            const uint32_t opcode = list[i] >> 24, length = list[i + 1], index = list[i + 2];
            const size_t step = length == 0 ? 3 : length;
            if (step < 3 || i + step > list.size())
            {
                throw CModelFault(Where(index) + "patch entry " + Hex(opcode) + " of length " +
                                  std::to_string(length) + " runs past the patch list");
            }
            std::vector<uint32_t> e(list.begin() + static_cast<std::ptrdiff_t>(i),
                                    list.begin() + static_cast<std::ptrdiff_t>(i + step));
            if (opcode == 0 && index == 0 && i == 0)
            {
                i += step; // the start entry: the header's anchor
                continue;
            }
            auto token = m_Tokens.find(index);
            if (token == m_Tokens.end() || token->second != opcode)
            {
                throw CModelFault(Where(index) + "patch entry " + Hex(opcode) +
                                  " names a dword that holds no such token");
            }
            Entry(opcode, index, e);
            m_Resolved[index] = true;
            i += step;
            if (length == 0)
            {
                break;
            }
        }
    }

    void Need(const std::vector<uint32_t>& e, size_t dwords, uint32_t index) const
    {
        if (e.size() < dwords)
        {
            throw CModelFault(Where(index) + "patch entry " + Hex(e[0] >> 24) + " has " +
                              std::to_string(e.size()) + " dwords, fewer than its " + std::to_string(dwords));
        }
    }

    // The command at `at` must have this header (under the mask); the GPU reads it next.
    void Expect(uint32_t at, uint32_t header, uint32_t mask, const char* what) const
    {
        if ((Dw(at, what) & mask) != header)
        {
            throw CModelFault(Where(at) + what + " expected behind its token, found " + Hex(Dw(at, what)));
        }
    }

    uint32_t Address32(uint64_t gpu, uint32_t index, const char* what) const
    {
        if (gpu > 0xFFFFFFFFull)
        {
            throw CModelFault(Where(index) + what + ": GPU address " + Hex(gpu) + " does not fit 32 bits");
        }
        return static_cast<uint32_t>(gpu);
    }

    void Entry(uint32_t opcode, uint32_t index, const std::vector<uint32_t>& e)
    {
        switch (opcode)
        {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04: // the end of the buffer
        case 0x05: // purge and unpurge: the driver's own
        case 0x06:
        case 0x24: // uploads and buffer copies the driver makes at hand-over
        case 0x25:
        case 0x2A: // fence, pipe-control info: the driver acts at hand-over and completion
        case 0x2B:
        case 0x2E: // drawing rectangle: the payload carries no address
        case 0x35: // framebuffer and texture notices
        case 0x39:
        case 0x3A:
        case 0x3B:
            return;
        case 0x2F:
            StateBase(index, e);
            return;
        case 0x30:
            IndexBuffer(index, e);
            return;
        case 0x32:
            VertexBuffers(index, e);
            return;
        case 0x2C: // store register to memory, pipe control, hardware counters, load register immediate
        case 0x42:
        case 0x43:
        case 0x44:
            Relocation(index, e, 4, 5);
            return;
        case 0x2D:
            Relocation(index, e, 3, 4);
            return;
        case 0x34:
            TextureSurfaces(index, e);
            return;
        case 0x3C:
            DrawableSurfaces(index, e);
            return;
        case 0x3D:
            DrawableDepth(index, e);
            return;
        case 0x3E:
            Companion(index, e, 0x790E0001u, "separate stencil buffer");
            return;
        case 0x3F:
            Companion(index, e, 0x790F0001u, "hierarchical depth buffer");
            return;
        case 0x37:
            ObjectSurfaces(index, e);
            return;
        case 0x38:
            ObjectDepth(index, e);
            return;
        case 0x26:
        case 0x27:
            CopyIntoTexture(opcode, index, e);
            return;
        case 0x28:
            Blit(index, e);
            return;
        case 0x46:
            Mipmaps(index, e);
            return;
        default:
            throw CModelFault(Where(index) + "patch entry " + Hex(opcode) + " is not modelled");
        }
    }

    // Heaps A (general state and instructions), B (surface state) and C (dynamic state): bases where
    // the command enables their modify bit, upper bounds at the heap's end.
    void StateBase(uint32_t index, const std::vector<uint32_t>& e)
    {
        if (m_Gen4)
        {
            StateBaseGen4(index, e);
            return;
        }
        Need(e, 6, index);
        const uint32_t at = index + 1;
        Expect(at, kStateBaseAddress, 0xFFFFFFFFu, "state base address");
        const SObjectSpan a = m_Memory.Object(e[3], Where(index) + "general-state heap");
        const SObjectSpan b = m_Memory.Object(e[4], Where(index) + "surface-state heap");
        const SObjectSpan c = m_Memory.Object(e[5], Where(index) + "dynamic-state heap");
        auto base = [&](uint32_t dword, const SObjectSpan& heap, bool bound, const char* what)
        {
            const uint64_t address = bound ? heap.gpu + heap.bytes : heap.gpu;
            if ((address & 0xFFFu) != 0)
            {
                throw CModelFault(Where(index) + what + " " + Hex(address) + " is not on a 4 KB boundary");
            }
            uint32_t& dw = m_Out.dwords[at + dword];
            dw = (dw & 0xFFFu) | Address32(address, index, what);
        };
        m_SurfaceHeap = b;
        m_HaveSurfaceHeap = true;
        base(1, a, false, "general-state base");
        base(2, b, false, "surface-state base");
        base(3, c, false, "dynamic-state base");
        base(5, a, false, "instruction base");
        base(6, a, true, "general-state upper bound");
        base(7, c, true, "dynamic-state upper bound");
        base(9, a, true, "instruction upper bound");
    }

    // Core 7: heaps A (general state and instructions) and B (surface state) into the eight-dword form
    // (general, surface, indirect and instruction bases, then the general, indirect and instruction
    // bounds), each with its modify bit, which the form's image leaves clear; the indirect base and
    // bound stay as the command holds them.
    void StateBaseGen4(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 5, index);
        const uint32_t at = index + 1;
        Expect(at, kStateBaseAddressGen4, 0xFFFFFFFFu, "state base address");
        const SObjectSpan a = m_Memory.Object(e[3], Where(index) + "general-state heap");
        const SObjectSpan b = m_Memory.Object(e[4], Where(index) + "surface-state heap");
        auto base = [&](uint32_t dword, const SObjectSpan& heap, bool bound, const char* what)
        {
            const uint64_t address = bound ? heap.gpu + heap.bytes : heap.gpu;
            if ((address & 0xFFFu) != 0)
            {
                throw CModelFault(Where(index) + what + " " + Hex(address) + " is not on a 4 KB boundary");
            }
            uint32_t& dw = m_Out.dwords[at + dword];
            dw = (dw & 0xFFFu) | Address32(address, index, what) | 1u;
        };
        m_SurfaceHeap = b;
        m_HaveSurfaceHeap = true;
        base(1, a, false, "general-state base");
        base(2, b, false, "surface-state base");
        base(4, a, false, "instruction base");
        base(5, a, true, "general-state upper bound");
        base(7, a, true, "instruction upper bound");
    }

    // The buffer a payload names: start and inclusive end of its bytes inside the object.
    std::pair<uint32_t, uint32_t> Range(uint32_t index, uint32_t handle, uint32_t offset, uint32_t size,
                                        const std::string& what) const
    {
        const SObjectSpan o = m_Memory.Object(handle, Where(index) + what);
        if (offset > o.bytes || size > o.bytes - offset)
        {
            throw CModelFault(Where(index) + what + ": " + std::to_string(size) + " bytes at offset " +
                              std::to_string(offset) + " run past kernel object " + std::to_string(handle) +
                              " (" + std::to_string(o.bytes) + " bytes)");
        }
        const uint32_t start = Address32(o.gpu + offset, index, what.c_str());
        return {start, start + size - 1};
    }

    // Payload: a dword, then handle, offset (clamped to the size), size and memory type.
    void IndexBuffer(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 8, index);
        const uint32_t at = index + 1;
        Expect(at, kIndexBuffer, 0xFFFF00FFu, "index buffer");
        if (e[4] == 0)
        {
            return;
        }
        if (e[6] == 0)
        {
            throw CModelFault(Where(index) + "index buffer of kernel object " + std::to_string(e[4]) +
                              " has no bytes");
        }
        // The size is the resource's: the indices run from the offset to its end.
        if (e[5] >= e[6])
        {
            throw CModelFault(Where(index) + "index buffer of kernel object " + std::to_string(e[4]) +
                              " has no bytes past offset " + std::to_string(e[5]));
        }
        const auto [start, end] = Range(index, e[4], e[5], e[6] - e[5], "index buffer");
        m_Out.dwords[at + 1] = start;
        m_Out.dwords[at + 2] = end;
    }

    // Payload: the command's header, the buffer count, then per buffer handle, offset, memory type, size
    // (the resource's) and buffer index; the command lists the same buffers, four dwords each, the index in bits 31:26.
    void VertexBuffers(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 5, index);
        const uint32_t at = index + 1;
        Expect(at, kVertexBuffers, 0xFFFF0000u, "vertex buffers");
        const uint32_t count = e[4];
        const uint32_t listed = ((Dw(at, "vertex buffers") & 0xFFu) + 2 - 1) / 4;
        Need(e, 5 + 5ull * count, index);
        if (listed != count)
        {
            throw CModelFault(Where(index) + "the vertex-buffer payload names " + std::to_string(count) +
                              " buffers, the command lists " + std::to_string(listed));
        }
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t* p = &e[5 + 5 * k];
            // Core 7: the records follow the command's buffers in order (no index in the record); the
            // buffer's dword 2 is its maximum index, not an address.
            const uint32_t buffer = m_Gen4 ? Dw(at + 1 + 4 * k, "vertex buffer") >> 27 : p[4];
            uint32_t slot = m_Gen4 ? at + 1 + 4 * k : at + 1;
            while (!m_Gen4 && slot < at + 1 + 4 * listed && Dw(slot, "vertex buffer") >> 26 != buffer)
            {
                slot += 4;
            }
            if (slot >= at + 1 + 4 * listed)
            {
                throw CModelFault(Where(index) + "the payload's vertex buffer " + std::to_string(buffer) +
                                  " is not in the command");
            }
            if (m_Gen4 && p[0] == 0 && p[2] == 1 && p[3] != 0)
            {
                // Core 7: memory kind 1 without a kernel object is the connection's vertex-data area.
                if (m_Buffer.vertexArea == 0)
                {
                    throw CModelFault(Where(index) + "vertex buffer " + std::to_string(buffer) +
                                      " names the vertex-data area, and the connection has none");
                }
                m_Out.dwords[slot + 1] = Address32(m_Buffer.vertexArea + p[1], index, "vertex-data area");
                continue;
            }
            if (!m_Gen4 && p[2] == 1 && p[3] != 0)
            {
                // Core 8: memory kind 1 is the vertex-data area the driver's handle names, the
                // connection's current one; the size runs from its start.
                if (m_Buffer.vertexArea == 0)
                {
                    throw CModelFault(Where(index) + "vertex buffer " + std::to_string(buffer) +
                                      " names the vertex-data area, and the connection has none");
                }
                if (p[1] >= p[3] || p[3] > m_Buffer.vertexAreaBytes)
                {
                    throw CModelFault(Where(index) + "vertex buffer " + std::to_string(buffer) + ": " +
                                      std::to_string(p[3]) + " bytes from offset " + std::to_string(p[1]) +
                                      " do not fit the vertex-data area (" +
                                      std::to_string(m_Buffer.vertexAreaBytes) + " bytes)");
                }
                m_Out.dwords[slot + 1] = Address32(m_Buffer.vertexArea + p[1], index, "vertex-data area");
                m_Out.dwords[slot + 2] = Address32(m_Buffer.vertexArea + p[3] - 1, index, "vertex-data area");
                continue;
            }
            if (p[0] == 0 || p[3] == 0)
            {
                continue; // no resource, or the null buffer: no address
            }
            // The size is the resource's, as the index buffer's: the vertices run from the offset to its end.
            if (p[1] >= p[3])
            {
                throw CModelFault(Where(index) + "vertex buffer " + std::to_string(buffer) + " of kernel object " +
                                  std::to_string(p[0]) + " has no bytes past offset " + std::to_string(p[1]));
            }
            const auto [start, end] =
                Range(index, p[0], p[1], p[3] - p[1], "vertex buffer " + std::to_string(buffer));
            m_Out.dwords[slot + 1] = start;
            if (!m_Gen4)
            {
                m_Out.dwords[slot + 2] = end;
            }
        }
    }

    // A relocation header {token, handle, offset} in front of a command whose address dword keeps only
    // its low flag bits: the handle names a kernel object (or a registered page); the address is its GPU
    // address plus the offset. The entry holds handle and offset at `handleAt` and `offsetAt`.
    void Relocation(uint32_t index, const std::vector<uint32_t>& e, size_t handleAt, size_t offsetAt)
    {
        Need(e, offsetAt + 1, index);
        const uint32_t handle = e[handleAt], offset = e[offsetAt];
        const uint32_t at = index + 3;
        const uint32_t header = Dw(at, "relocated command");
        uint32_t addressDword = 0;
        if (header >> 16 == 0x7A00)
        {
            addressDword = m_Gen4 ? 1 : 2; // pipe control
        }
        else if (header >> 23 == 0x20 || header >> 23 == 0x24)
        {
            addressDword = 2; // store data immediate, store register to memory
        }
        else if (header >> 23 == 0x28)
        {
            addressDword = 1; // report
        }
        else if (header >> 23 == 0x22)
        {
            addressDword = 2; // load register immediate: the value is the address
        }
        else
        {
            throw CModelFault(Where(index) + "relocation header in front of " + Hex(header) +
                              ", which the model does not relocate");
        }
        SObjectSpan target;
        try
        {
            target = m_Memory.Object(handle, Where(index) + "relocation");
        }
        catch (const CModelFault&)
        {
            target = m_Memory.Page(handle, Where(index) + "relocation: handle " + std::to_string(handle) +
                                               " names neither a kernel object nor");
        }
        if (offset >= target.bytes)
        {
            throw CModelFault(Where(index) + "relocation offset " + Hex(offset) + " lies past the " +
                              std::to_string(target.bytes) + " bytes of handle " + std::to_string(handle));
        }
        const uint32_t address = Address32(target.gpu + offset, index, "relocation");
        uint32_t& dw = m_Out.dwords[at + addressDword];
        if (header >> 23 == 0x22)
        {
            dw = address;
        }
        else if ((address & 0x7u) == 0)
        {
            dw = (dw & 0x7u) | address;
        }
        else
        {
            throw CModelFault(Where(index) + "relocated address " + Hex(address) + " is not 8-byte aligned");
        }
        m_Out.dwords[index + 1] = 0;
        m_Out.dwords[index + 2] = 0;
    }

    // The memory of drawable buffer `number` of the buffer's connection.
    SObjectSpan Drawable(uint32_t index, uint32_t number) const
    {
        auto it = m_Drawables.find({m_Buffer.connection, number});
        if (it == m_Drawables.end())
        {
            throw CModelFault(Where(index) + "drawable buffer " + std::to_string(number) + " of connection " +
                              std::to_string(m_Buffer.connection) + " has no memory given to the model");
        }
        return m_Memory.Object(it->second, Where(index) + "drawable buffer " + std::to_string(number));
    }

    // A binding-table group of render targets in the drawable's heap: (count << 16) | base, two dwords
    // per surface (buffer number, binding-table entry: the surface state's offset from the surface-state
    // base); each surface state's base address (dword 1) becomes the buffer's address. The clear-colour
    // form has one surface whose second dword is the surface state's graphics address with bit 0 set;
    // its state is completed the same way, and, the drawable's buffers being linear, its tiling cleared.
    void DrawableSurfaces(uint32_t index, const std::vector<uint32_t>& e)
    {
        if (e.size() == 7 && e[3] == 0x10001u && e[4] == 2 && (e[6] & 0x1Fu) == 1u)
        {
            DrawableSurface(index, e[5], e[6] & ~1u, true);
            return;
        }
        Need(e, 5, index);
        const uint32_t count = e[3] >> 16, per = e[4];
        if (per != 2 || e.size() != 5 + 2ull * count)
        {
            throw CModelFault(Where(index) + "drawable render-target header of " + std::to_string(e.size()) +
                              " dwords for " + std::to_string(count) + " surfaces of " + std::to_string(per) +
                              " dwords");
        }
        if (!m_HaveSurfaceHeap)
        {
            throw CModelFault(Where(index) +
                              "drawable render-target header without a state-base-address header before it");
        }
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t number = e[5 + 2 * k], entry = e[6 + 2 * k];
            if ((entry & 0x1Fu) != 0)
            {
                throw CModelFault(Where(index) + "drawable render-target entry " + Hex(entry) +
                                  " is not a 32-byte aligned offset");
            }
            DrawableSurface(index, number, m_SurfaceHeap.gpu + entry, false);
        }
    }

    // Completes the surface state at `state` for drawable buffer `number`: its base address and pitch,
    // and with `linear` its tiling bits cleared.
    void DrawableSurface(uint32_t index, uint32_t number, uint64_t state, bool linear)
    {
        const SObjectSpan target = Drawable(index, number);
        const std::string what = Where(index) + "surface state of drawable buffer " + std::to_string(number);
        m_Memory.Write32(state + 4, Address32(target.gpu, index, "drawable buffer"), what);
        // The drawable's buffers are linear, a row of the surface's width apart: the pitch is
        // completed here.
        const uint32_t format = Bits(m_Memory.Read32(state, what), 26, 18);
        const uint32_t size = m_Memory.Read32(state + 8, what);
        // The depth buffer's own format (R24_UNORM_X8_TYPELESS) where a depth clear names it as the
        // render target of its binding table (no pixel is written through it).
        const uint32_t bytes = format == 0x0D9u ? 4 : RenderTargetPixelBytes(format);
        if (bytes == 0)
        {
            throw CModelFault(what + ": the pitch of format " + Hex(format) + " is not modelled");
        }
        const uint64_t pitch = uint64_t(Bits(size, 18, 6) + 1) * bytes, rows = Bits(size, 31, 19) + 1;
        if (pitch * rows > target.bytes)
        {
            throw CModelFault(what + ": " + std::to_string(rows) + " rows of " + std::to_string(pitch) +
                              " bytes do not fit the buffer's " + std::to_string(target.bytes) + " bytes");
        }
        const uint32_t d3 = m_Memory.Read32(state + 12, what) & (linear ? ~3u : ~0u);
        m_Memory.Write32(state + 12, (d3 & ~(0x1FFFFu << 3)) | (uint32_t(pitch - 1) << 3), what);
    }

    // A binding-table group of textures: (count << 16) | base, six dwords per surface (kernel object,
    // binding-table entry, placement words and mode). Each surface state's base address (dword 1)
    // becomes the object's data address, its layout block's data offset (at 0xD20) past the object; its
    // pitch becomes level 0's pitch (layout-block record 0, at 0x18). Core 8 leaves the base address 0;
    // core 7 leaves the resource's address word there, which for a texture is its kernel object's
    // identifier, the entry's first word. Surface offsets, placement words and modes other than 0 are
    // not modelled.
    void TextureSurfaces(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 5, index);
        const uint32_t count = e[3] >> 16, per = e[4];
        if (per != 6 || e.size() != 5 + 6ull * count)
        {
            throw CModelFault(Where(index) + "texture surface header of " + std::to_string(e.size()) +
                              " dwords for " + std::to_string(count) + " surfaces of " + std::to_string(per) +
                              " dwords");
        }
        if (!m_HaveSurfaceHeap)
        {
            throw CModelFault(Where(index) + "texture surface header without a state-base-address header before it");
        }
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t* s = &e[5 + 6 * k];
            const std::string what = Where(index) + "texture surface of kernel object " + std::to_string(s[0]);
            if ((s[1] & 0x1Fu) != 0 || s[2] != 0 || s[3] != 0 || s[4] != 0 || s[5] != 0)
            {
                throw CModelFault(what + ": entry " + Hex(s[1]) + " with placement " + Hex(s[2]) + " " + Hex(s[3]) +
                                  " " + Hex(s[4]) + " and mode " + Hex(s[5]) + " is not modelled");
            }
            const SObjectSpan object = m_Memory.Object(s[0], what);
            const uint32_t data = m_Memory.Read32(object.gpu + 0xD20, what + " layout block");
            const uint32_t pitch = m_Memory.Read32(object.gpu + 0x18, what + " layout block");
            const uint64_t state = m_SurfaceHeap.gpu + s[1];
            const uint32_t d1 = m_Memory.Read32(state + 4, what), d2 = m_Memory.Read32(state + 8, what);
            const uint64_t rows = Bits(d2, 31, 19) + 1;
            const uint32_t address = Address32(object.gpu + data, index, "texture");
            // A state resolved before (by an earlier run over the same memory) holds the address already.
            const uint32_t unresolved = m_Gen4 ? s[0] : 0;
            if (d1 != unresolved && d1 != address)
            {
                throw CModelFault(what + ": surface offset " + Hex(d1) + " is not modelled");
            }
            if (pitch == 0 || pitch > 0x20000u || uint64_t(data) + rows * pitch > object.bytes)
            {
                throw CModelFault(what + ": " + std::to_string(rows) + " rows of pitch " + std::to_string(pitch) +
                                  " from " + Hex(data) + " do not fit its " + std::to_string(object.bytes) +
                                  " bytes");
            }
            m_Memory.Write32(state + 4, address, what);
            const uint32_t d3 = m_Memory.Read32(state + 12, what);
            m_Memory.Write32(state + 12, (d3 & ~(0x1FFFFu << 3)) | ((pitch - 1) << 3), what);
        }
    }

    // The depth buffer in the drawable's heap: buffer number, then width and height minus 1; depth-buffer
    // state follows, its base address in dword 2.
    void DrawableDepth(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 6, index);
        const uint32_t at = index + 1;
        // Core 7's six-dword form keeps the pitch, format and base address where the seven-dword one does.
        Expect(at, m_Gen4 ? 0x79050004u : 0x79050005u, 0xFFFFFFFFu, "depth buffer");
        const SObjectSpan target = Drawable(index, e[3]);
        m_Out.dwords[at + 2] = Address32(target.gpu, index, "depth buffer");
        // A linear buffer, a row of the header's width apart: the pitch (dword 1 bits 16:0) is completed.
        const uint32_t bytes = DepthBytes(Bits(m_Out.dwords[at + 1], 20, 18));
        if (bytes != 0)
        {
            const uint64_t pitch = uint64_t(e[4] + 1) * bytes, rows = uint64_t(e[5]) + 1;
            if (pitch * rows > target.bytes)
            {
                throw CModelFault(Where(index) + "depth buffer: " + std::to_string(rows) + " rows of " +
                                  std::to_string(pitch) + " bytes do not fit the buffer's " +
                                  std::to_string(target.bytes) + " bytes");
            }
            m_Out.dwords[at + 1] = (m_Out.dwords[at + 1] & ~0x1FFFFu) | uint32_t(pitch - 1);
        }
    }

    // A separate stencil or hierarchical depth buffer of its own kind-8 object: object, pitch and two
    // placement words; its state (header, pitch - 1 in dword 1 bits 16:0, address in dword 2) follows.
    // The address is the object's data (the offset at 0xD20 of the driver's surface record that the
    // object starts with); non-zero placement words are not modelled.
    void Companion(uint32_t index, const std::vector<uint32_t>& e, uint32_t header, const char* what)
    {
        Need(e, 7, index);
        const uint32_t at = index + 1;
        Expect(at, header, 0xFFFFFFFFu, what);
        const std::string where = Where(index) + what + " of kernel object " + std::to_string(e[3]);
        if (e[5] != 0 || e[6] != 0)
        {
            throw CModelFault(where + ": placement " + Hex(e[5]) + " " + Hex(e[6]) + " is not modelled");
        }
        const uint32_t pitch = e[4];
        if (pitch == 0 || pitch > 0x20000u)
        {
            throw CModelFault(where + ": pitch " + std::to_string(pitch));
        }
        const SObjectSpan o = m_Memory.Object(e[3], where);
        const uint32_t data = m_Memory.Read32(o.gpu + 0xD20, where + " surface record");
        const uint32_t rows = m_Memory.Read32(o.gpu + 28, where + " surface record") >> 16;
        if (data < 0xD24 || uint64_t(data) + uint64_t(pitch) * rows > o.bytes)
        {
            throw CModelFault(where + ": " + std::to_string(rows) + " rows of " + std::to_string(pitch) +
                              " bytes from " + Hex(data) + " do not fit its " + std::to_string(o.bytes) + " bytes");
        }
        m_Out.dwords[at + 1] = (m_Out.dwords[at + 1] & ~0x1FFFFu) | (pitch - 1);
        m_Out.dwords[at + 2] = Address32(o.gpu + data, index, what);
    }

    // A level of a texture's own kernel object as a render target's placement words give it (face,
    // level, layer, width, height, x, y): its address and pitch from the object's layout block, which
    // must place the slice at that x, y and lay the level out at that width and height.
    struct SPlacedLevel
    {
        uint64_t base = 0;
        uint32_t pitch = 0, width = 0, height = 0, bytes = 0;
    };
    SPlacedLevel PlacedLevel(uint32_t index, uint32_t object, const uint32_t* place, const char* role) const
    {
        const uint32_t face = place[0], level = place[1], layer = place[2];
        const std::string what = Where(index) + role + " level " + std::to_string(level) + " of face " +
                                 std::to_string(face) + " of kernel object " + std::to_string(object);
        if (face >= 6 || level >= 14)
        {
            throw CModelFault(what + ": no such level record");
        }
        const SObjectSpan o = m_Memory.Object(object, what);
        const uint64_t record = o.gpu + face * 560ull + level * 40ull;
        const uint32_t sliceOffset = m_Memory.Read32(record + 8, what);
        const uint32_t pitch = m_Memory.Read32(record + 0x18, what);
        const uint32_t size = m_Memory.Read32(record + 0x1C, what), depth = m_Memory.Read32(record + 0x20, what);
        const uint32_t data = m_Memory.Read32(o.gpu + 0xD20, what);
        SPlacedLevel l;
        l.width = size & 0xFFFFu;
        l.height = size >> 16;
        l.bytes = depth >> 16;
        l.pitch = pitch;
        if (l.width != place[3] || l.height != place[4])
        {
            throw CModelFault(what + ": placed as " + std::to_string(place[3]) + " x " + std::to_string(place[4]) +
                              ", laid out as " + std::to_string(l.width) + " x " + std::to_string(l.height));
        }
        if (l.width == 0 || l.height == 0 || l.bytes == 0 || l.bytes > 16 || layer >= (depth & 0xFFFFu))
        {
            throw CModelFault(what + ": slice " + std::to_string(layer) + " of a level laid out as " +
                              std::to_string(l.width) + " x " + std::to_string(l.height) + " of " +
                              std::to_string(l.bytes) + " bytes a pixel and " + std::to_string(depth & 0xFFFFu) +
                              " slices is not modelled");
        }
        const uint64_t slice = o.gpu + 0xD24 + sliceOffset + 8ull * layer;
        const uint32_t x = m_Memory.Read32(slice, what + " slice table"), y = m_Memory.Read32(slice + 4, what);
        if (x != place[5] || y != place[6])
        {
            throw CModelFault(what + ": placed at " + std::to_string(place[5]) + ", " + std::to_string(place[6]) +
                              ", the slice table's " + std::to_string(x) + ", " + std::to_string(y));
        }
        const uint64_t offset = uint64_t(data) + uint64_t(y) * pitch + uint64_t(l.bytes) * x;
        if (pitch < l.bytes * l.width ||
            offset + uint64_t(pitch) * (l.height - 1) + uint64_t(l.bytes) * l.width > o.bytes)
        {
            throw CModelFault(what + ": " + std::to_string(l.height) + " rows of pitch " + std::to_string(pitch) +
                              " from " + Hex(offset) + " do not fit its " + std::to_string(o.bytes) + " bytes");
        }
        l.base = o.gpu + offset;
        return l;
    }

    // Render targets of their own kernel objects: (count << 16) | base, 9 dwords a surface (object,
    // binding-table entry, the 7 placement words). The clear-colour form has one surface whose second
    // dword is the surface state's graphics address with bit 0 set. Each surface state gets the
    // level's address and pitch, its tiling cleared (the level's rows are linear).
    void ObjectSurfaces(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 5, index);
        const uint32_t count = e[3] >> 16, per = e[4];
        if (per != 9 || count == 0 || e.size() != 5 + 9ull * count)
        {
            throw CModelFault(Where(index) + "render-target header of " + std::to_string(e.size()) +
                              " dwords for " + std::to_string(count) + " surfaces of " + std::to_string(per) +
                              " dwords");
        }
        const bool clearForm = count == 1 && (e[6] & 0x1Fu) == 1u;
        if (!clearForm && !m_HaveSurfaceHeap)
        {
            throw CModelFault(Where(index) + "render-target header without a state-base-address header before it");
        }
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t* s = &e[5 + 9 * k];
            if (!clearForm && (s[1] & 0x1Fu) != 0)
            {
                throw CModelFault(Where(index) + "render-target entry " + Hex(s[1]) + " is not a 32-byte aligned offset");
            }
            const uint64_t state = clearForm ? (s[1] & ~1u) : m_SurfaceHeap.gpu + s[1];
            const SPlacedLevel l = PlacedLevel(index, s[0], s + 2, "render target");
            const std::string what = Where(index) + "surface state of kernel object " + std::to_string(s[0]);
            const uint32_t format = Bits(m_Memory.Read32(state, what), 26, 18);
            const uint32_t size = m_Memory.Read32(state + 8, what);
            const uint32_t bytes = format == 0x0D9u ? 4 : RenderTargetPixelBytes(format);
            if (bytes == 0)
            {
                throw CModelFault(what + ": the pitch of format " + Hex(format) + " is not modelled");
            }
            // A row of the surface (a clear's may pack pixels into wider texels) within the level's.
            if (uint64_t(Bits(size, 18, 6) + 1) * bytes > uint64_t(l.width) * l.bytes || Bits(size, 31, 19) + 1 > l.height)
            {
                throw CModelFault(what + ": a surface of " + std::to_string(Bits(size, 18, 6) + 1) + " x " +
                                  std::to_string(Bits(size, 31, 19) + 1) + " pixels of format " + Hex(format) +
                                  " over a level of " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                                  " of " + std::to_string(l.bytes) + " bytes a pixel");
            }
            m_Memory.Write32(state + 4, Address32(l.base, index, "render target"), what);
            const uint32_t d3 = m_Memory.Read32(state + 12, what) & ~3u;
            m_Memory.Write32(state + 12, (d3 & ~(0x1FFFFu << 3)) | ((l.pitch - 1) << 3), what);
        }
    }

    // A depth buffer of its own kernel object: 0x00010001, 9, object, 0, the 7 placement words, then
    // width and height minus 1; depth-buffer state follows, its base address in dword 2 and the pitch in
    // dword 1 bits 16:0, the level's (its rows linear).
    void ObjectDepth(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 16, index);
        const uint32_t at = index + 1;
        Expect(at, m_Gen4 ? 0x79050004u : 0x79050005u, 0xFFFFFFFFu, "depth buffer");
        if (e[3] != 0x10001u || e[4] != 9 || e[6] != 0)
        {
            throw CModelFault(Where(index) + "depth-buffer header " + Hex(e[3]) + " " + Hex(e[4]) + " " + Hex(e[6]) +
                              " is not modelled");
        }
        const SPlacedLevel l = PlacedLevel(index, e[5], &e[7], "depth buffer");
        const uint32_t bytes = DepthBytes(Bits(m_Out.dwords[at + 1], 20, 18));
        if (bytes == 0 || bytes != l.bytes || e[14] + 1 > l.width || e[15] + 1 > l.height)
        {
            throw CModelFault(Where(index) + "depth buffer of " + std::to_string(e[14] + 1) + " x " +
                              std::to_string(e[15] + 1) + " values of " + std::to_string(bytes) +
                              " bytes over a level of " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                              " of " + std::to_string(l.bytes));
        }
        m_Out.dwords[at + 1] = (m_Out.dwords[at + 1] & ~(0x1FFFFu | (3u << 26))) | (l.pitch - 1);
        m_Out.dwords[at + 2] = Address32(l.base, index, "depth buffer");
    }

    // Drawable colour buffer `number` as the kernel driver keeps it: linear B8G8R8A8 rows of the
    // drawable's width, the top row first.
    SCopySurface DrawableColour(uint32_t index, uint32_t number) const
    {
        auto size = m_Sizes.find(m_Buffer.connection);
        if (size == m_Sizes.end())
        {
            throw CModelFault(Where(index) + "the drawable of connection " + std::to_string(m_Buffer.connection) +
                              " has no size given to the model");
        }
        const SObjectSpan o = Drawable(index, number);
        SCopySurface s;
        s.base = o.gpu;
        s.width = size->second.first;
        s.height = size->second.second;
        s.pitch = 4 * s.width;
        s.format = 0x0C0u;
        s.topFirst = true;
        if (uint64_t(s.pitch) * s.height > o.bytes)
        {
            throw CModelFault(Where(index) + "drawable buffer " + std::to_string(number) + ": " +
                              std::to_string(s.height) + " rows of " + std::to_string(s.pitch) +
                              " bytes do not fit its " + std::to_string(o.bytes) + " bytes");
        }
        return s;
    }

    // Level `level` of face `face` of a texture kernel object, slice `layer`, as its layout block places
    // it: level record at face x 560 + level x 40 (slice-table offset at 8, row pitch at 0x18, width,
    // height, depth and bytes per pixel at 0x1C, hardware format at 0x24), the data offset at 0xD20 and
    // the slice's x, y from the slice table at 0xD24. The rows are linear, as the texture's loads write
    // them and its surface states name them.
    SCopySurface TextureLevel(uint32_t index, uint32_t object, uint32_t face, uint32_t level, uint32_t layer,
                              const char* role) const
    {
        const std::string what = Where(index) + role + " level " + std::to_string(level) + " of face " +
                                 std::to_string(face) + " of kernel object " + std::to_string(object);
        if (face >= 6 || level >= 14)
        {
            throw CModelFault(what + ": no such level record");
        }
        const SObjectSpan o = m_Memory.Object(object, what);
        const uint64_t record = o.gpu + face * 560ull + level * 40ull;
        const uint32_t sliceOffset = m_Memory.Read32(record + 8, what);
        const uint32_t pitch = m_Memory.Read32(record + 0x18, what);
        const uint32_t size = m_Memory.Read32(record + 0x1C, what), depth = m_Memory.Read32(record + 0x20, what);
        const uint32_t format = m_Memory.Read32(record + 0x24, what) & 0xFFFFu;
        const uint32_t data = m_Memory.Read32(o.gpu + 0xD20, what);
        SCopySurface s;
        s.width = size & 0xFFFFu;
        s.height = size >> 16;
        s.pitch = pitch;
        s.format = format;
        if (s.width == 0 || s.height == 0)
        {
            throw CModelFault(what + ": the level is not laid out");
        }
        if ((depth >> 16) != 4 || !CopyFormat(format))
        {
            throw CModelFault(what + ": format " + Hex(format) + " of " + std::to_string(depth >> 16) +
                              " bytes per pixel is not modelled for copies");
        }
        if (layer >= (depth & 0xFFFFu))
        {
            throw CModelFault(what + ": slice " + std::to_string(layer) + " of " + std::to_string(depth & 0xFFFFu));
        }
        const uint64_t slice = o.gpu + 0xD24 + sliceOffset + 8ull * layer;
        const uint32_t x = m_Memory.Read32(slice, what + " slice table"), y = m_Memory.Read32(slice + 4, what);
        const uint64_t offset = uint64_t(data) + uint64_t(y) * pitch + 4ull * x;
        if (pitch < 4 * s.width || offset + uint64_t(pitch) * (s.height - 1) + 4ull * s.width > o.bytes)
        {
            throw CModelFault(what + ": " + std::to_string(s.height) + " rows of pitch " + std::to_string(pitch) +
                              " from " + Hex(offset) + " do not fit its " + std::to_string(o.bytes) + " bytes");
        }
        s.base = o.gpu + offset;
        return s;
    }

    void SingleSample(uint32_t index, uint32_t source, uint32_t destination, const char* what) const
    {
        if (source != 1 || destination != 1)
        {
            throw CModelFault(Where(index) + what + " with " + std::to_string(source) + " source and " +
                              std::to_string(destination) + " destination samples is not modelled");
        }
    }

    // Copy into a texture: destination object, x, y, xoffset, yoffset, zoffset, width, height, face,
    // level, then the drawable's source buffer (0x26) or the source object, face, level and layer (0x27),
    // and the source's and destination's sample counts.
    void CopyIntoTexture(uint32_t opcode, uint32_t index, const std::vector<uint32_t>& e)
    {
        const bool drawable = opcode == 0x26;
        Need(e, drawable ? 16 : 19, index);
        const uint32_t* samples = &e[drawable ? 14 : 17];
        SingleSample(index, samples[0], samples[1], drawable ? "copy from a drawable" : "copy from a texture");
        SKernelCopy c;
        c.kind = ECopyKind::Copy;
        c.where = Where(index);
        c.destination = TextureLevel(index, e[3], e[11], e[12], e[8], "copy destination");
        c.source = drawable ? DrawableColour(index, e[13]) : TextureLevel(index, e[13], e[14], e[15], e[16], "copy source");
        const int32_t rect[4] = {int32_t(e[4]), int32_t(e[5]), int32_t(e[6]), int32_t(e[7])};
        c.sourceRect[0] = rect[0];
        c.sourceRect[1] = rect[1];
        c.destinationRect[0] = rect[2];
        c.destinationRect[1] = rect[3];
        c.destinationRect[2] = int32_t(e[9]);
        c.destinationRect[3] = int32_t(e[10]);
        m_Out.copies[index] = std::move(c);
    }

    // One side of a blit: a kernel object's level (face, level, layer) or drawable buffer `number`.
    SCopySurface BlitSide(uint32_t index, const uint32_t* side, const char* role) const
    {
        if (side[0] != 0)
        {
            return TextureLevel(index, side[0], side[2], side[3], side[4], role);
        }
        return DrawableColour(index, side[1]);
    }

    // Blit: source object, buffer, face, level, layer; the destination's the same; filter code; source
    // and destination rectangles; sample counts, format codes, part and the scissor.
    void Blit(uint32_t index, const std::vector<uint32_t>& e)
    {
        constexpr uint32_t kNoBuffer = 17;
        Need(e, 32, index);
        // Drawable buffers 4 and 10 are the depth buffers; no colour blit names them.
        const bool depthSides = e[3] == 0 && e[8] == 0 && (e[4] == 4 || e[4] == 10) && (e[9] == 4 || e[9] == 10);
        if (e[26] > 2 || (e[26] != 0 && !depthSides))
        {
            throw CModelFault(Where(index) + "blit of part " + std::to_string(e[26]) +
                              " (depth or stencil) is not modelled");
        }
        if (depthSides)
        {
            DepthBlit(index, e);
            return;
        }
        if (e[8] == 0 && e[9] == kNoBuffer)
        {
            return; // no colour attachment to write
        }
        // A 4-sample texture source into a single-sample destination: the driver resolves.
        const bool resolve = e[22] == 4 && e[23] == 1 && e[3] != 0;
        if (!resolve)
        {
            SingleSample(index, e[22], e[23], "blit");
        }
        if (e[13] > 1)
        {
            throw CModelFault(Where(index) + "blit filter code " + std::to_string(e[13]) + " is not modelled");
        }
        SKernelCopy c;
        c.kind = ECopyKind::Blit;
        c.where = Where(index);
        c.source = BlitSide(index, &e[3], "blit source");
        if (resolve)
        {
            c.source.samples = 4;
        }
        c.destination = BlitSide(index, &e[8], "blit destination");
        c.linear = e[13] == 1;
        // The scissor as the draw state holds it: the render target's rows, inclusive.
        c.scissored = e[31] != 0;
        for (int k = 0; k < 4; ++k)
        {
            c.scissor[k] = int32_t(e[27 + k]);
        }
        for (int k = 0; k < 4; ++k)
        {
            c.sourceRect[k] = int32_t(e[14 + k]);
            c.destinationRect[k] = int32_t(e[18 + k]);
        }
        m_Out.copies[index] = std::move(c);
    }

    // A depth or stencil blit between the drawable's depth buffers: 32-bit words of 24-bit depth under
    // the stencil byte; part 0 copies both, 1 the depth, 2 the stencil. Nearest only.
    void DepthBlit(uint32_t index, const std::vector<uint32_t>& e)
    {
        SingleSample(index, e[22], e[23], "depth blit");
        if (e[13] != 0)
        {
            throw CModelFault(Where(index) + "depth blit filter code " + std::to_string(e[13]) + " is not modelled");
        }
        SKernelCopy c;
        c.kind = ECopyKind::Blit;
        c.where = Where(index);
        c.source = DrawableColour(index, e[4]);
        c.destination = DrawableColour(index, e[9]);
        c.wordMask = e[26] == 0 ? 0xFFFFFFFFu : e[26] == 1 ? 0x00FFFFFFu : 0xFF000000u;
        c.scissored = e[31] != 0;
        for (int k = 0; k < 4; ++k)
        {
            c.scissor[k] = int32_t(e[27 + k]);
            c.sourceRect[k] = int32_t(e[14 + k]);
            c.destinationRect[k] = int32_t(e[18 + k]);
        }
        m_Out.copies[index] = std::move(c);
    }

    // Mipmap generation: object, face, base level, last level, border, quality hint; levels base + 1 to
    // the last from the base.
    void Mipmaps(uint32_t index, const std::vector<uint32_t>& e)
    {
        Need(e, 9, index);
        if (e[7] != 0)
        {
            throw CModelFault(Where(index) + "mipmap generation of a texture with a border is not modelled");
        }
        if (e[6] < e[5] || e[6] >= 14)
        {
            throw CModelFault(Where(index) + "mipmap generation of levels " + std::to_string(e[5]) + " to " +
                              std::to_string(e[6]));
        }
        SKernelCopy c;
        c.kind = ECopyKind::Mipmaps;
        c.where = Where(index);
        for (uint32_t l = e[5]; l <= e[6]; ++l)
        {
            c.levels.push_back(TextureLevel(index, e[3], e[4], l, 0, "mipmap"));
        }
        m_Out.copies[index] = std::move(c);
    }

    const ksim::SubmittedBuffer& m_Buffer;
    const CGpuMemory& m_Memory;
    const DrawableBuffers& m_Drawables;
    const DrawableSizes& m_Sizes;
    SObjectSpan m_SurfaceHeap;
    bool m_HaveSurfaceHeap = false;
    SResolvedBatch m_Out;
    std::map<uint32_t, uint32_t> m_Tokens; // dword index -> opcode
    std::map<uint32_t, bool> m_Resolved;
    bool m_Gen4 = false; // render core 7: the generation 4-family forms of the commands
};

} // namespace

SResolvedBatch ResolveBatch(const ksim::SubmittedBuffer& buffer, const CGpuMemory& memory,
                            const DrawableBuffers& drawables, const DrawableSizes& sizes, uint32_t renderCore)
{
    return CResolver(buffer, memory, drawables, sizes, renderCore).Run();
}

} // namespace gpuModel
