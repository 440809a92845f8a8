// CCommandProcessor: the generation factory, the common part of initialisation and the relocation of
// handle-form commands to the heap page that holds their block.
#include "GHAL3D/core/CommandProcessor.h"

#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Gen4CommandProcessor.h"
#include "GHAL3D/core/Gen6CommandProcessor.h"
#include "GHAL3D/core/GraphicsHeapBlock.h"
#include "GHAL3D/core/GraphicsHeapManager.h"
#include "GHAL3D/core/PrivateResource.h"

namespace GHAL3D
{

const uint32_t g_cConvertPipelineOperation[4] = {0, 1, 2, 3};

// All sizes stay 0 until the generation class's Initialize has run, so a caller that reserves by
// them before that reserves nothing.
CCommandProcessor::CCommandProcessor(CPrivateCommandTransport* transport)
    : m_Sizes{}, m_Spare(0), m_pTransport(transport)
{
}

// The transport must already know its context: the render core is read from it, and the generation
// template's constructor fetches the client through it and keeps that pointer. On both early
// failures out stays null.
RETVAL CCommandProcessor::Create(CPrivateCommandTransport* transport, CCommandProcessor*& out)
{
    out = nullptr;
    CContext* context = transport != nullptr ? transport->GetContext() : nullptr;
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CCommandProcessor* processor = nullptr;
    switch (SelectCommandProcessorClass(context->GetRenderCore()))
    {
    case HAL_CLASS_GENERATION::GEN4_0:
        processor = new CGen4_0CommandProcessor(transport);
        break;
    case HAL_CLASS_GENERATION::GEN4_5:
        processor = new CGen4_5CommandProcessor(transport);
        break;
    case HAL_CLASS_GENERATION::GEN5:
        processor = new CGen5CommandProcessor(transport);
        break;
    case HAL_CLASS_GENERATION::GEN5_75:
        processor = new CGen5_75CommandProcessor(transport);
        break;
    case HAL_CLASS_GENERATION::GEN6:
        processor = new CGen6CommandProcessor(transport);
        break;
    default:
        return RETVAL_FAILURE;
    }
    return CompleteCreate(processor, out);
}

// The generation template calls this first and fills in the command sizes only when it succeeds.
RETVAL CCommandProcessor::Initialize()
{
    m_Spare = 0;
    return RETVAL_SUCCESS;
}

CContext* CCommandProcessor::ContextOf() const
{
    return m_pTransport != nullptr ? m_pTransport->GetContext() : nullptr;
}

GhalInterface* CCommandProcessor::ClientOf() const
{
    CContext* context = ContextOf();
    return context != nullptr ? context->GetClient() : nullptr;
}

// A null block yields handle 0, no kernel object and the offset unchanged.
SHeapRelocation CCommandProcessor::Relocate(const CGraphicsHeapBlock* block, uint32_t offset)
{
    SHeapRelocation r = {0, offset, nullptr};
    if (block == nullptr)
    {
        return r;
    }
    // With 4 KB pages, a block at heap offset 0x1240 and an offset of 0x10 give 0x240 + 0x10 =
    // 0x250. The offset is added after the modulo and the sum is not reduced again, so the caller
    // must keep it inside the page that PageHandle names.
    r.PageOffset = static_cast<uint32_t>(block->GetOffset() % CGraphicsHeapManager::kPageSize) + offset;
    const CPrivateResource* page = block->GetPage();
    if (page != nullptr)
    {
        r.PageHandle = page->m_GraphicsOffset;
        r.pKernelObject = page->GetKernelObject();
    }
    return r;
}

} // namespace GHAL3D
