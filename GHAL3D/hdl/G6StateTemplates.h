// Generation 6 command and record templates shared by the state context, the command processor and the
// clear processor. Their header dwords are switched on at load time by G6StateTemplates.cpp.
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

// The memory-interface commands and the pipe control the command processor writes.
extern SGatedTemplate<2, 1> g_cInitMIBatchBufferStart;
extern SGatedTemplate<5, 1> g_cInitMIStoreDataImm;
extern SGatedTemplate<3, 1> g_cInitMIReportPerfCount;
// Header, flags and address dwords gated: the header and the address-type dword are the ones set.
extern SGatedTemplate<5, 3> g_cInit3DPipeControl;

// The windower state command the clear processor starts from.
extern const uint32_t g_cInit3DStateWM[9];

} // namespace G6HDL
