// The primitive processor: writes the 3D primitive command of one draw, of a run of draws that differ
// only in their start vertex, and of the automatic draw whose vertex count comes from what the GPU wrote
// into a stream-output buffer. Each draw advances the resource manager's issued tag.
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/hdl/PrimitiveCommand.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CBufferResource;

typedef uint32_t PRIMITIVE_ACCESS_TYPE; // 0 sequential vertices, 1 indexed

// Topologies the primitive commands take: 0-15 by the table, 16-19 the further triangle, quad and polygon
// forms, 20 and 21 the rectangle lists of the clears.
constexpr uint32_t kPrimitiveTopologyCount = 22;
extern const uint32_t g_cConvertPrimitiveTopology[kPrimitiveTopologyCount];

// The hardware topology of a topology type; false for a type no command takes.
bool ConvertPrimitiveTopology(uint32_t topology, uint32_t& hardware);

class CPublicPrimitiveProcessor : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivatePrimitiveProcessor : public CPublicPrimitiveProcessor
{
public:
    explicit CPrivatePrimitiveProcessor(CContext* context = nullptr)
        : m_PrimitiveSize(0), m_PrimitiveAutoSize(0), m_Spare(0), m_pContext(context)
    {
    }

    // Render cores 3, 4, 6, 7: generation 4 class; 8: generation 6 class; else 2.
    static RETVAL Create(CContext* context, CPrivatePrimitiveProcessor*& out);
    static void Delete(CPrivatePrimitiveProcessor*& object) { DeleteObject(object); }

    // One primitive command at the cursor, which advances past it: 1; 0 for a null cursor; 2 for a
    // topology no command takes (nothing written).
    virtual uint32_t SendPrimitive(uint8_t*& cursor, uint32_t topology, PRIMITIVE_ACCESS_TYPE access,
                                   uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount,
                                   uint32_t startInstance, int32_t baseVertex)
    {
        (void)cursor, (void)topology, (void)access, (void)vertexCount, (void)startVertex, (void)instanceCount,
            (void)startInstance, (void)baseVertex;
        return 0;
    }
    // The stream-output driven draw from the image.
    virtual RETVAL SendPrimitiveAuto(uint8_t*& cursor)
    {
        (void)cursor;
        return RETVAL_FAILURE;
    }
    // n commands, the i-th starting at startVertex + i * vertexCount; the tag advances once.
    virtual uint32_t SendPrimitives(uint8_t*& cursor, uint32_t n, uint32_t topology, PRIMITIVE_ACCESS_TYPE access,
                                    uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount,
                                    uint32_t startInstance, int32_t baseVertex)
    {
        (void)cursor, (void)n, (void)topology, (void)access, (void)vertexCount, (void)startVertex,
            (void)instanceCount, (void)startInstance, (void)baseVertex;
        return 0;
    }
    virtual uint32_t SendPrimitiveIndirect(uint8_t*&, CBufferResource*, uint32_t) { return 0; }
    virtual uint32_t GetPrimitivesSize(uint32_t n) { return m_PrimitiveSize * n; }
    virtual void SetAccessType(PRIMITIVE_ACCESS_TYPE) {}
    virtual void SetBaseVertexOffset(int32_t) {}
    virtual void SetStartVertex(uint32_t) {}
    virtual void SetVertexCount(uint32_t) {}
    virtual void SetStartInstance(uint32_t) {}
    virtual void SetInstanceCount(uint32_t) {}
    virtual void SetPredicationEnable(bool) {}
    // Generation 6: adds n to the vertex count of the last draw of the open buffer.
    virtual void SendInstanceCountUpdate(uint32_t) {}
    RETVAL Initialize() override;
    // Called by the transport whenever it takes a new command buffer.
    virtual void NotifyNewCommandBuffer() {}

    uint32_t GetPrimitiveSize_MAC() const { return m_PrimitiveSize; }
    uint32_t GetPrimitiveAutoSize_MAC() const { return m_PrimitiveAutoSize; }
    uint32_t GetPrimitiveIndirectSize_MAC() const { return 0; }
    CContext* GetContext() const { return m_pContext; }

protected:
    uint32_t m_PrimitiveSize;
    uint32_t m_PrimitiveAutoSize;
    uint32_t m_Spare;
    CContext* m_pContext;
};

// The processor over one family's command image.
template <class Image>
class CPrimitiveProcessorTemplate : public CPrivatePrimitiveProcessor
{
public:
    static constexpr bool kGen6 = sizeof(Image) == 28;

    explicit CPrimitiveProcessorTemplate(CContext* context);

    uint32_t SendPrimitive(uint8_t*& cursor, uint32_t topology, PRIMITIVE_ACCESS_TYPE access, uint32_t vertexCount,
                           uint32_t startVertex, uint32_t instanceCount, uint32_t startInstance,
                           int32_t baseVertex) override;
    RETVAL SendPrimitiveAuto(uint8_t*& cursor) override;
    uint32_t SendPrimitives(uint8_t*& cursor, uint32_t n, uint32_t topology, PRIMITIVE_ACCESS_TYPE access,
                            uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount,
                            uint32_t startInstance, int32_t baseVertex) override;
    void SetAccessType(PRIMITIVE_ACCESS_TYPE access) override;
    void SetBaseVertexOffset(int32_t value) override { m_Image.BaseVertex = value; }
    void SetStartVertex(uint32_t value) override { m_Image.StartVertex = value; }
    void SetVertexCount(uint32_t value) override { m_Image.VertexCount = value; }
    void SetStartInstance(uint32_t value) override { m_Image.StartInstance = value; }
    void SetInstanceCount(uint32_t value) override { m_Image.InstanceCount = value; }
    void SendInstanceCountUpdate(uint32_t n) override;
    RETVAL Initialize() override;
    void NotifyNewCommandBuffer() override { m_pLastVertexCount = nullptr; }

    const Image& GetImage() const { return m_Image; }
    // Generation 6: the field of the open buffer that SendInstanceCountUpdate rewrites (null when none).
    uint8_t* GetLastVertexCountField() const { return m_pLastVertexCount; }

private:
    // Writes one command with the given fields; the tag is left alone.
    void Write(uint8_t*& cursor, uint32_t header, uint32_t vertexCount, uint32_t startVertex,
               uint32_t instanceCount, uint32_t startInstance, int32_t baseVertex);
    // Issued tag + 1, and on the generation 4 family the stream buffers stamped with it.
    void AdvanceTag();

    Image m_Image;
    uint32_t m_LastVertexCount;   // generation 6
    uint8_t* m_pLastVertexCount;  // generation 6: in the open buffer, null once it has been submitted
};

typedef CPrimitiveProcessorTemplate<G4HDL::S3DPrimitive> CGen4PrimitiveProcessor;
typedef CPrimitiveProcessorTemplate<G6HDL::S3DPrimitive> CGen6PrimitiveProcessor;

} // namespace GHAL3D
