// Generation 6 command and record templates shared by the state context, the command processor and the
// clear processor. Their header dwords are switched on at load time by the generation 6 state-context unit.
#pragma once

#include "GHAL3D/hdl/CommandImage.h"

namespace G6HDL
{

using GHAL3D::SGatedTemplate;

extern const uint32_t g_cInitGfxIndirectStateBaseAddressHW[10];
extern SGatedTemplate<10, 1> g_cInitGfxIndirectStateBaseAddress;
extern SGatedTemplate<3, 1> g_cInitMILoadRegisterMem;
extern SGatedTemplate<3, 1> g_cInitMIStoreRegisterMem;
extern SGatedTemplate<7, 2> g_cInit3DStateDepthBuffer;
extern SGatedTemplate<3, 1> g_cInit3DStateIndexBuffer;
extern SGatedTemplate<3, 1> g_cInit3DStateStencilBuffer;
extern SGatedTemplate<3, 1> g_cInit3DStateHierDepthBuffer;
extern SGatedTemplate<1, 1> g_cInit3DStateVertexBuffersHeader;
extern SGatedTemplate<4, 1> g_cInit3DStateVertexBufferState;
extern SGatedTemplate<6, 2> g_cInitSurfaceState;
extern uint32_t g_cInit3DStateSF[20];

} // namespace G6HDL
