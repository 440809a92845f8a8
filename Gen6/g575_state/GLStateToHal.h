// GL state to HAL state: the changed GL state groups to state-processor calls, the pre-draw
// synchronisation, and the scissor, stencil-face and vertex-output-space helpers.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Result.h"
#include "Gen6/records/GLDRecords.h"

struct GLDContextRec;

extern "C" void glrUpdateHardwareState(GLDContextRec* context, uint32_t* changeWords, uint8_t lockHeld);
// Binds the pipeline and writes the state; false (with the context's sync-failed flag) when the
// pipeline could not be bound or no room could be had: the caller then writes no primitive.
bool glrOstraSyncState(GLDContextRec* context, int sendAll);
// The submission's re-send after a new buffer (context services syncState).
void glrSyncStateService(GLDContextRec* context, uint32_t full);
// Deletes the uniform blocks' constant buffers (context teardown, while the state processor lives).
void glrReleaseUniformBlocks(GLDContextRec* context);
void SetGHALScissorRectangle(GLDContextRec* context);
void SetGHALStencilState(GLDContextRec* context, const GLDStencilTestRec* record, int face);
void SetGHALVertexShaderOutputSpace(GLDContextRec* context, uint8_t hardwarePath, uint8_t guardBand);

// Device values the translation reads: the guard-band extent and the most bytes between vertices.
constexpr float kGLRGuardBandCapability = 16384.0f;
constexpr uint32_t kGLRMaxVertexBufferPitch = 2048;
