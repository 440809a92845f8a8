// The generation 6 command and record templates, and the static initialiser that switches their header
// dwords on at load time. The state context, the command processor and the clear processor copy them.
#include "GHAL3D/hdl/G6StateTemplates.h"

#include <string.h>

namespace G6HDL
{

// Every base address and upper bound 0 with its modify-enable bit.
const uint32_t g_cInitGfxIndirectStateBaseAddressHW[10] = {0x61010008, 1, 1, 1, 1, 1, 1, 1, 1, 1};

SGatedTemplate<10, 1> g_cInitGfxIndirectStateBaseAddress = {{0x61010008}, {0}};
SGatedTemplate<3, 1> g_cInitMILoadRegisterMem = {{0x14800001, 0, 0}, {0}};
SGatedTemplate<3, 1> g_cInitMIStoreRegisterMem = {{0x12000001, 0, 0}, {0}};
SGatedTemplate<7, 2> g_cInit3DStateDepthBuffer = {{0x79050005, 0xE4000000, 0, 0, 0, 0, 0}, {0, 0}};
SGatedTemplate<3, 1> g_cInit3DStateIndexBuffer = {{0x780A0001, 0, 0}, {0}};
SGatedTemplate<3, 1> g_cInit3DStateStencilBuffer = {{0x790E0001, 0, 0}, {0}};
SGatedTemplate<3, 1> g_cInit3DStateHierDepthBuffer = {{0x790F0001, 0, 0}, {0}};
SGatedTemplate<1, 1> g_cInit3DStateVertexBuffersHeader = {{0x78080083}, {0}};
SGatedTemplate<4, 1> g_cInit3DStateVertexBufferState = {{1u << 13, 0, 0, 0}, {0}};
SGatedTemplate<6, 2> g_cInitSurfaceState = {{0xE31C0000, 0, 0, 3, 0, 0}, {0, 0}};
uint32_t g_cInit3DStateSF[20] = {0x78130012, 0, 1, 0x20000000, 0x4C000808};

SGatedTemplate<2, 1> g_cInitMIBatchBufferStart = {{0x18800000, 0}, {0}};
SGatedTemplate<5, 1> g_cInitMIStoreDataImm = {{0x10400003, 0, 0, 0, 0}, {0}};
SGatedTemplate<3, 1> g_cInitMIReportPerfCount = {{0x14000001, 0, 0}, {0}};
SGatedTemplate<5, 3> g_cInit3DPipeControl = {{(0x7Au << 24) | 3u, 0, 4, 0, 0}, {0, 0, 0}};

const uint32_t g_cInit3DStateWM[9] = {0x78140007, 0, 0, 0, 0, 0x02080000, 0x00000200, 0, 0};

namespace
{

// Load-time set-up of the templates.
struct SStaticInitializer
{
    SStaticInitializer()
    {
        memcpy(g_cInitGfxIndirectStateBaseAddress.Dw, g_cInitGfxIndirectStateBaseAddressHW,
               sizeof(g_cInitGfxIndirectStateBaseAddressHW));
        // The bound-enable pair (general-state and dynamic-state upper bounds).
        g_cInitGfxIndirectStateBaseAddress.Dw[6] = 1;
        g_cInitGfxIndirectStateBaseAddress.Dw[7] = 1;
        g_cInitGfxIndirectStateBaseAddress.Enable();
        g_cInitMILoadRegisterMem.Enable();
        g_cInitMIStoreRegisterMem.Enable();
        g_cInit3DStateDepthBuffer.Enable();
        g_cInit3DStateIndexBuffer.Enable();
        g_cInit3DStateStencilBuffer.Enable();
        g_cInit3DStateHierDepthBuffer.Enable();
        g_cInit3DStateVertexBuffersHeader.Enable();
        g_cInit3DStateVertexBufferState.Enable();
        g_cInitSurfaceState.Enable();
        // The variable tail of the strips-and-fans image.
        for (uint32_t i = 8; i < 16; ++i)
        {
            g_cInit3DStateSF[i] = 0;
        }
        g_cInitMIBatchBufferStart.Enable();
        g_cInitMIStoreDataImm.Enable();
        g_cInitMIReportPerfCount.Enable();
        g_cInit3DPipeControl.Enable();
    }
};

const SStaticInitializer s_StaticInitializer;

} // namespace

} // namespace G6HDL
