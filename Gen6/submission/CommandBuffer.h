// Command buffers lent by the kernel driver, the token chain in the command stream and the patch
// list beside it: header and segment layouts, token opcodes, the common token writer, the start of
// a buffer's chain, the GL layer's submit and its reservation of command space.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct GLDContextRec;
struct sIOClientShared;
struct GLRBufferCopy;

// Command-buffer header (driver memory).
enum : uint32_t
{
    kGLRBufferHeaderBytes = 64,
    kGLRBufferSize = 48,       // u32: dwords after the header
    kGLRBufferFlags = 52,      // u8: bit 1 allows the swap-mode switch
    kGLRBufferStamp = 56,      // u32
    kGLRBufferFirstToken = 60, // u32: anchor of the token chain
    kGLRBufferKeptBytes = 512, // tail of the command area never written
};

// Patch-list segment (driver memory).
enum : uint32_t
{
    kGLRSegmentHeaderBytes = 64,
    kGLRSegmentSize = 48, // u32: dwords
    kGLRSegmentUsed = 56, // u32: entry dwords after the header
    kGLRPatchEntryHead = 3,
    kGLRTokenDistanceMask = 0x00FFFFFF,
};

// Context connection selectors of submission.
enum : uint32_t
{
    kGLRConnectionContext = 1,
    kGLRContextSelectorNextBuffer = 16,
    kGLRContextSelectorNextSegment = 17,
    kGLRContextSelectorRegisterPage = 19,
    kGLRContextSelectorUnregisterPage = 20,
};

// Token opcodes.
enum : uint8_t
{
    kGLRTokenStart = 0x00,
    kGLRTokenEndInternal = 0x01,
    kGLRTokenEndClient = 0x02,
    kGLRTokenEndSwap = 0x03,
    kGLRTokenEndSwapFlush = 0x04,
    kGLRTokenBindingTablePointers = 0x21,
    kGLRTokenGeneralStateSize = 0x23,
    kGLRTokenFence = 0x2A,
    kGLRTokenPipeControlInfo = 0x2B,
    kGLRTokenStoreRegisterToMemory = 0x2C,
    kGLRTokenStoreDataImmediate = 0x2D,
    kGLRTokenDrawingRectangle = 0x2E,
    kGLRTokenStateBaseAddress = 0x2F,
    kGLRTokenIndexBuffer = 0x30,
    kGLRTokenVertexBuffer4 = 0x31,
    kGLRTokenVertexBuffer = 0x32,
    kGLRTokenSamplerSurfaces = 0x34,
    kGLRTokenSamplerSurfacesShort = 0x36,
    kGLRTokenColorBuffer = 0x37,
    kGLRTokenDepthBuffer = 0x38,
    kGLRTokenColorBufferHeap = 0x3C,
    kGLRTokenDepthBufferHeap = 0x3D,
    kGLRTokenSeparateStencil = 0x3E,
    kGLRTokenHierarchicalDepth = 0x3F,
    kGLRTokenPipeControl = 0x42,
    kGLRTokenHardwareCounters = 0x43,
    kGLRTokenLoadRegisterImmediate = 0x44,
    kGLRTokenSamplerSurfacesSlot = 0x45,
    kGLRTokenDrawTargetReleased = 0x39, // release of the draw target, resolve marker
    kGLRTokenReadFramebuffer = 0x3A,
    kGLRTokenReadFramebufferReleased = 0x3B,
};

// Generation 6 as the context's device flags say (bit 21).
bool glrContextIsGen6(const GLDContextRec* context);

// Writes one token: optional alignment (two zero dwords, then zero dwords up to the next 64-byte
// boundary), the link into the chain, the patch entry {opcode << 24, entryDwords, token index}
// with room made by a segment exchange when needed. *entry gets the entry (payload from dword 3).
// Answers the cursor just past the token.
// When no entry can be had (the driver gives no segment, or the entry is larger than a segment) a
// zero dword takes the token's place, no entry is written, *entry points at the context's discard
// area and the context's patchListLost flag is set. The same when no room for the entry's users can
// be had.
uint8_t* glrWriteToken(GLDContextRec* context, uint8_t* cursor, uint8_t opcode, uint32_t entryDwords,
                       bool aligned, uint32_t** entry);
// As glrWriteToken, for an entry that names no object the context adds a user of: it needs no room in
// the user list, so it is not lost when that list cannot grow.
uint8_t* glrWriteTokenNamingNothing(GLDContextRec* context, uint8_t* cursor, uint8_t opcode,
                                    uint32_t entryDwords, uint32_t** entry);

// The users that the entries of the open patch segment hold. A writer adds one for each object its
// entry names (glrAddBufferUser), or hands over one it already holds (glrGiveBufferUser); the room
// for them is made with the entry, one per entry dword. When the segment or the buffer reaches the
// driver the list is forgotten (the driver takes them off); when the driver refuses the buffer and
// its entries are dropped, glrDropBufferUsers takes them off again.
void glrAddBufferUser(GLDContextRec* context, sIOClientShared* header);
void glrGiveBufferUser(GLDContextRec* context, sIOClientShared* header);
void glrDropBufferUsers(GLDContextRec* context);
void glrForgetBufferUsers(GLDContextRec* context);
void glrFreeBufferUsers(GLDContextRec* context);

// The copies that the copy tokens of the open buffer make when the driver takes the buffer. A writer
// makes room for one before it writes its token (false: none can be had, and no token may be
// written) and records it after. When the driver takes the buffer the list is forgotten; when it
// refuses the buffer the copies are made with the processor, in order, each once its objects are
// idle, so that data a sub-data call took is not lost.
bool glrRoomForBufferCopy(GLDContextRec* context);
void glrRecordBufferCopy(GLDContextRec* context, const GLRBufferCopy& copy);
void glrMakeRefusedBufferCopies(GLDContextRec* context);
void glrForgetBufferCopies(GLDContextRec* context);
void glrFreeBufferCopies(GLDContextRec* context);

// Token index of a token in the current buffer.
uint32_t glrTokenIndex(const GLDContextRec* context, const void* token);

// Takes the next patch-list segment (context selector 17 with 1) after storing the used dwords of
// the current one. false when the driver refuses (0xE00002C2 ends the client).
bool glrNextPatchSegment(GLDContextRec* context);

// Starts the token chain and patch list of the current buffer: the chain anchor cleared, the start
// entry {0, 3, 0} written.
extern "C" void g575InitPackets(GLDContextRec* context);

// The GL layer's submit of the current buffer with an end of the given type.
extern "C" void g575SubmitPacketsToken(GLDContextRec* context, uint32_t submitType);

// Reserves bytes (rounded up to 64) of command space: 1 with [*start, *end); 0 when there is no room
// and noSubmit is set, or when the buffer could not be replaced after a bounded number of submits.
extern "C" uint32_t g575GetCommandBufferSpaceInByte(GLDContextRec* context, uint32_t bytes, uint8_t noSubmit,
                                                    uint8_t** start, uint8_t** end, uint32_t mark);

// Reserves `reserve` bytes and writes one token whose patch entry carries `count` payload dwords,
// then `trailerCount` trailer dwords after the token; a user is added on each non-null object of
// `users`. false when no command space or patch entry could be had: nothing then stays in the buffer
// and no user is added.
bool glrWriteObjectToken(GLDContextRec* context, uint32_t reserve, uint8_t opcode, bool aligned,
                         const uint32_t* payload, uint32_t count, sIOClientShared* const (&users)[2],
                         const uint32_t* trailer = nullptr, uint32_t trailerCount = 0);

// The buffer holds nothing but its start entry.
bool glrCommandBufferEmpty(GLDContextRec* context);
