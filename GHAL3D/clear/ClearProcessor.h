// The clear processor's interface (CPublicClearProcessor) and private base (CPrivateClearProcessor): clears,
// depth resolves and depth/stencil and multisample copies. The private base keeps what every generation
// shares (its own primitive processor and command stream, two software state contexts of the state
// processor, the context and its client) and builds the vertices of the rectangles every drawn operation
// renders. The generation classes derive from it and are chosen by its Create factory.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/ClearProcessorInterface.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/StateTypes.h"
#include "kstd/Object.h"
#include "kstd/Stream.h"

#include <stddef.h>
#include <stdint.h>

class GhalInterface;

namespace GHAL3D
{

class CContext;
class CResource;
class CSurfaceResource;
class CSurface2DResource;
class CPublicStateProcessor;
class CPrivatePrimitiveProcessor;

// A rectangle of whole pixels: left, right, top, bottom (right and bottom exclusive).
struct _RECTL
{
    uint32_t left;
    uint32_t right;
    uint32_t top;
    uint32_t bottom;
};

// The vertex of every drawn clear and copy, as the GPU reads it.
struct SClearVertex
{
    float Position[4];  // x, y, z, w
    float Attribute[4]; // the clear colour, or the texture coordinate of a copy
    uint32_t FirstSlice;
    uint32_t LastSlice; // inclusive
};
static_assert(sizeof(SClearVertex) == 40, "a clear vertex is 40 bytes");
static_assert(offsetof(SClearVertex, Attribute) == 16, "attribute at byte 16");
static_assert(offsetof(SClearVertex, FirstSlice) == 32, "first slice at byte 32");
static_assert(offsetof(SClearVertex, LastSlice) == 36, "last slice at byte 36");

constexpr uint32_t kClearVertexElementCount = 4;
constexpr uint32_t kRectangleVertexCount = 3;

// Vertex elements of SClearVertex: the clear layout and the two copy layouts.
extern const SVertexElement g_cClearVertexElements[kClearVertexElementCount];
extern const SVertexElement g_cCopyVertexElementsA[kClearVertexElementCount];
extern const SVertexElement g_cCopyVertexElementsB[kClearVertexElementCount];

// What a drawn operation needs of the HAL context's other objects: the vertex-fetch stream's upload into
// vertex buffer 0, the state synchronisation, the primitive processor's rectangle-list command, the command
// processor's pipe control and the command transport's space. The HAL context's objects provide them.
class CClearDrawServices
{
public:
    // Uploads stride x count bytes as vertex buffer 0 and binds it, its offset and pitch.
    virtual RETVAL UploadVertices(const void* vertices, unsigned stride, unsigned count) = 0;
    // Binds the current software context's pipeline and writes its state into the command buffer.
    virtual RETVAL SyncState() = 0;
    virtual unsigned GetPrimitiveSize() const = 0;
    // A rectangle list of count vertices from vertex 0, one instance; advances the cursor.
    virtual RETVAL WriteRectangleList(unsigned char*& cursor, unsigned count) = 0;
    virtual unsigned GetPipelineControlSize() const = 0;
    virtual RETVAL WritePipelineControl(unsigned char*& cursor, uint32_t flushType) = 0;
    virtual void ActivateTransport() = 0;
    virtual RETVAL GetTransportSpace(unsigned bytes, unsigned char*& cursor) = 0;
    // Commits the reservation but its last 'unused' bytes.
    virtual void PutTransportSpace(unsigned unused) = 0;

protected:
    ~CClearDrawServices() = default;
};

class CPrivateClearProcessor;

// The draw services of a HAL context's own objects: its vertex-fetch stream and client, the clear
// processor's own primitive processor, and the command transport with its command processor.
class CContextClearDrawServices final : public CClearDrawServices
{
public:
    explicit CContextClearDrawServices(CPrivateClearProcessor& owner) : m_Owner(owner) {}

    RETVAL UploadVertices(const void* vertices, unsigned stride, unsigned count) override;
    RETVAL SyncState() override;
    unsigned GetPrimitiveSize() const override;
    RETVAL WriteRectangleList(unsigned char*& cursor, unsigned count) override;
    unsigned GetPipelineControlSize() const override;
    RETVAL WritePipelineControl(unsigned char*& cursor, uint32_t flushType) override;
    void ActivateTransport() override;
    RETVAL GetTransportSpace(unsigned bytes, unsigned char*& cursor) override;
    void PutTransportSpace(unsigned unused) override;

private:
    CPrivateClearProcessor& m_Owner;
};

class CPublicClearProcessor : public CClearProcessorInterface
{
public:
    CPublicClearProcessor() {}
    ~CPublicClearProcessor() override {}

    // Removes any colour buffer from the first own context, so that no render target stays referenced.
    virtual RETVAL UnbindColorBufferState() { return RETVAL_SUCCESS; }
    virtual RETVAL ClearRenderTarget(HANDLE_TYPE view, const float* color) = 0;
    virtual RETVAL ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color,
                                     bool dither, bool red, bool green, bool blue, bool alpha) = 0;
    // flags: bit 0 blue, 1 green, 2 red, 3 alpha write enable, 4 dither, 5 depth and 6 stencil cleared too.
    virtual RETVAL ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color,
                                     float depth, unsigned int flags) = 0;
    void NotifyFlush() override = 0;
    virtual RETVAL HizResolveSubresource(CSurfaceResource* resource, unsigned int mip,
                                         unsigned int slice) = 0;
    virtual RETVAL ClearDepthBuffer(HANDLE_TYPE view, float depth, unsigned char stencil,
                                    unsigned char stencilWriteMask, bool clearDepth, bool clearStencil) = 0;
    virtual RETVAL ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect, float depth,
                                    unsigned char stencil, unsigned char stencilWriteMask, bool clearDepth,
                                    bool clearStencil) = 0;
    virtual RETVAL ClearUnorderAccessView(HANDLE_TYPE view, const unsigned int* values) = 0;
    virtual RETVAL ClearUnorderAccessView(HANDLE_TYPE view, const float* values) = 0;
    virtual RETVAL DepthBufferResolve(const CResource* resource, DEPTH_BUFFER_RESOLVE_TYPE type) = 0;
    virtual RETVAL DepthBufferResolve(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type) = 0;
    virtual void DepthBufferResolveRequired(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type) = 0;
    virtual RETVAL MultisampleResolve(CSurface2DResource* destination, unsigned int destinationMip,
                                      unsigned int destinationSlice, CSurface2DResource* source,
                                      unsigned int sourceMip, unsigned int sourceSlice,
                                      SURFACE_FORMAT format) = 0;
    virtual RETVAL NonMSAAtoMSAACopy(CSurface2DResource* destination, unsigned int destinationSlice,
                                     SURFACE_FORMAT destinationFormat, unsigned int destinationMip,
                                     _RECTL* destinationRect, CSurface2DResource* source,
                                     unsigned int sourceSlice, SURFACE_FORMAT sourceFormat,
                                     unsigned int sourceMip, _RECTL* sourceRect) = 0;
    virtual RETVAL MSAAtoNonMSAACopy(CSurface2DResource* destination, unsigned int destinationSlice,
                                     SURFACE_FORMAT destinationFormat, unsigned int destinationMip,
                                     _RECTL* destinationRect, CSurface2DResource* source,
                                     unsigned int sourceSlice, SURFACE_FORMAT sourceFormat,
                                     unsigned int sourceMip, _RECTL* sourceRect) = 0;
    virtual RETVAL MSAAtoMSAACopy(CSurface2DResource* destination, unsigned int destinationSlice,
                                  SURFACE_FORMAT destinationFormat, unsigned int destinationMip,
                                  _RECTL* destinationRect, CSurface2DResource* source,
                                  unsigned int sourceSlice, SURFACE_FORMAT sourceFormat,
                                  unsigned int sourceMip, _RECTL* sourceRect) = 0;
    virtual RETVAL MultisampleDepthResolve(CSurface2DResource* destination, CSurface2DResource* source,
                                           SURFACE_FORMAT format) = 0;
    virtual RETVAL MultisampleDepthResolve(CSurface2DResource* destination, _RECTL* destinationRect,
                                           SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                           _RECTL* sourceRect, SURFACE_FORMAT sourceFormat) = 0;
    virtual RETVAL DepthStencilCopy(CSurfaceResource* destination, unsigned int mip,
                                    unsigned int bitsPerPixel, CSurfaceResource* source) = 0;
    virtual RETVAL DepthStencilCopySubresource(CSurfaceResource* destination, unsigned int destinationMip,
                                               unsigned int destinationSlice, CSurfaceResource* source,
                                               unsigned int sourceMip, unsigned int sourceSlice,
                                               unsigned int bitsPerPixel) = 0;
    virtual void SetPredicationEnable(bool enable) = 0;
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
    virtual RETVAL DepthBufferResolve(const CResource* resource, unsigned int mip,
                                      DEPTH_BUFFER_RESOLVE_TYPE type) = 0;
};

class CPrivateClearProcessor : public CPublicClearProcessor
{
public:
    explicit CPrivateClearProcessor(CContext* context = nullptr);
    // Deletes both own contexts and the own primitive processor; the stream goes with the object.
    ~CPrivateClearProcessor() override;

    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateClearProcessor*& out);
    // The same, as the HAL context's factory table takes it.
    static RETVAL Create(CContext* context, CClearProcessorInterface*& out);

    RETVAL Initialize() override;

    // The context's state processor, and the own primitive processor.
    CPublicStateProcessor* StateProcessor() const;
    CPrivatePrimitiveProcessor* PrimitiveProcessor() const { return m_pPrimitiveProcessor; }

    bool CreateSWStates();
    void DeleteSWStates();

    // Sets element i of the clear layout for i = 0 to 3; the last call's result.
    static bool SetClearVertexElements(CPublicStateProcessor* stateProcessor);
    // Three vertices at (right, bottom), (left, bottom), (left, top).
    static void SetupClearVertices(SRectangle<float> rect, SColor color, float depth, SClearVertex* vertices);
    static void SetupCopyVertices(SRectangle<float> rect, SClearVertex* vertices, bool oneDimensional);
    static void SetupCopyVerticesWithCubeCoords(SRectangle<float> rect, SClearVertex* vertices,
                                                unsigned face);

    // Empties the command stream without freeing memory.
    void ResetCommandStream() { m_CommandStream.Reset(); }
    // Has the state processor bind and write the current context's state through the client.
    RETVAL SyncState();
    // One rectangle (or chunk of slices): the vertices become vertex buffer 0, the state is synchronised,
    // and a rectangle-list command is collected in the command stream. Stops at the first failure.
    RETVAL SendRectangle(const void* vertices, unsigned stride, unsigned count);
    // Copies the command stream into the command buffer in one piece.
    RETVAL SendCommandStream();
    // A pipe control of the flush type, sent on its own after a state synchronisation.
    RETVAL SendPipelineControl(uint32_t flushType);

    // The services the drawn operations use; not owned. Initialize installs the context's own ones; without
    // any a drawn operation answers 2.
    void SetDrawServices(CClearDrawServices* services) { m_pDrawServices = services; }

    HANDLE_TYPE GetStateContext(unsigned index) const { return index < 2 ? m_StateContexts[index] : nullptr; }
    CContext* GetContext() const { return m_pContext; }
    GhalInterface* GetClient() const { return m_pClient; }
    kSTD::CStream<CAllocator>& GetCommandStream() { return m_CommandStream; }

protected:
    CPrivatePrimitiveProcessor* m_pPrimitiveProcessor; // own one, not the context's
    CContext* m_pContext;
    kSTD::CStream<CAllocator> m_CommandStream;
    HANDLE_TYPE m_StateContexts[2];
    GhalInterface* m_pClient;
    CClearDrawServices* m_pDrawServices = nullptr;
    CContextClearDrawServices m_ContextServices{*this};
};

// The generation classes the factory chooses between, by render core.
enum class CLEAR_PROCESSOR_CLASS : uint32_t
{
    NONE,
    GEN4,    // render cores 3, 4 and 6
    GEN5_75, // render core 7
    GEN6,    // render core 8
    COUNT,
};

CLEAR_PROCESSOR_CLASS SelectClearProcessorClass(uint32_t renderCore);

// Allocates and constructs one generation's processor; null when memory is short.
typedef CPrivateClearProcessor* (*CLEAR_PROCESSOR_CONSTRUCTOR)(CContext* context);

// The constructors the factory uses, indexed by CLEAR_PROCESSOR_CLASS. A generation whose class this build
// does not hold has none: its render core is answered with 2. Tests may replace entries.
CLEAR_PROCESSOR_CONSTRUCTOR* ClearProcessorConstructors();

} // namespace GHAL3D
