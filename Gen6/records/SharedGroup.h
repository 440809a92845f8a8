// The shared group record GLDSharedRec: the group's kernel connection, status page, recursive group
// mutex and the objects its contexts share; gldCreateShared / gldDestroyShared and the group-mutex
// rule that every path touching the group's shared objects follows.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "Gen6/records/DeviceRec.h"
#include "Gen6/records/GLDInterface.h"
#include "platform/GLImage.h"
#include "platform/IOKit.h"

struct GLDTextureRec;
struct GLDPipelineProgramRec;
struct GLDContextRec;
struct GLRKeptRecord;

enum : uint32_t
{
    kGLRZeroTextureRows = 2,
    kGLRZeroTexturesPerRow = 11,
    kGLRSharedCounters = 7,
};

// Shared connection: connection type and the selectors the group itself calls.
enum : uint32_t
{
    kGLRConnectionShared = 4,
    kGLRSharedSelectorOpen = 0,
    kGLRSharedSelectorWait = 4,
    kGLRSharedSelectorCreateObject = 5,
    kGLRSharedSelectorReleaseObject = 6,
    kGLRSharedSelectorStatusPage = 8,
};

// One node of the group's context list: (context record, next node).
struct GLRContextNode
{
    GLDContextRec* context;
    GLRContextNode* next;
};

struct GLDSharedRec
{
    uint32_t connection;   // shared connection (type 4); other records reach it as the first field
    pthread_mutex_t mutex; // recursive
    uint64_t frameworkValue;
    const GLRDeviceRec* device;
    // Set when the second context joins, never cleared. Read without the mutex by the paths that
    // decide whether to take it, so it is published with release and read with acquire.
    std::atomic<uint8_t> multiContext;
    uint32_t contextCount; // 1 at creation, +1 per joined context
    uint32_t deviceFlags;
    uint32_t reserved;
    GLGProcessorState imageProcessor;
    uint32_t counters[kGLRSharedCounters];
    GLDPipelineProgramRec* pipelinePrograms;
    GLDTextureRec* zeroTextures[kGLRZeroTextureRows][kGLRZeroTexturesPerRow];
    const volatile void* statusPage;
    uint64_t integer702; // u32 value in a 64-bit slot
    const volatile void* statisticsPage;
    GLRContextNode* contexts;
    // Paths under way without the mutex (a group of one context); the join of the second context
    // waits for them, so that nothing of the group runs unlocked beside a locked path.
    std::atomic<uint32_t> unlockedPaths;
    // Records of kernel objects whose release the driver refused (glrEndKeptRecords).
    GLRKeptRecord* keptRecords;
};
static_assert(offsetof(GLDSharedRec, connection) == 0, "the shared connection is the first field");
static_assert(sizeof(std::atomic<uint8_t>) == 1 && std::atomic<uint8_t>::is_always_lock_free,
              "the multi-context flag is one lock-free byte");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the unlocked-path count is lock-free");

extern "C" GLD_EXPORT GLDError gldCreateShared(GLDSharedRec** shared, uint32_t displayMask,
                                               uint64_t frameworkValue);
extern "C" GLD_EXPORT GLDError gldDestroyShared(GLDSharedRec* shared);

extern "C" void glrInitializeHardwareShared(GLDSharedRec* shared, const volatile void* statusPage);
extern "C" void glrDestroyHardwareShared(GLDSharedRec* shared);

// The group-mutex rule: the mutex is taken only once the group has its second context; a path that
// runs without it is counted until glrUnlockShared. Answers whether it was taken; hand that to
// glrUnlockShared.
bool glrLockShared(GLDSharedRec* shared);
void glrUnlockShared(GLDSharedRec* shared, bool locked);

// Scoped form of the rule above.
class GLRSharedLock
{
public:
    explicit GLRSharedLock(GLDSharedRec* shared) : m_shared(shared), m_locked(glrLockShared(shared)) {}
    ~GLRSharedLock() { glrUnlockShared(m_shared, m_locked); }
    GLRSharedLock(const GLRSharedLock&) = delete;
    GLRSharedLock& operator=(const GLRSharedLock&) = delete;

private:
    GLDSharedRec* m_shared;
    bool m_locked;
};

// The group's lists (its contexts and its pipeline programs) are changed and walked always under the
// mutex, whatever the rule above says: a context joining while another links or unlinks a member
// would otherwise leave one side unlocked beside the other locked. Creation and destruction paths
// only; the mutex is recursive.
class GLRSharedListLock
{
public:
    explicit GLRSharedListLock(GLDSharedRec* shared) : m_shared(shared) { pthread_mutex_lock(&m_shared->mutex); }
    ~GLRSharedListLock() { pthread_mutex_unlock(&m_shared->mutex); }
    GLRSharedListLock(const GLRSharedListLock&) = delete;
    GLRSharedListLock& operator=(const GLRSharedListLock&) = delete;

private:
    GLDSharedRec* m_shared;
};

// Joins a context connection to the group: always under the mutex, IOConnectAddClient, then the
// count is raised and, when it reaches 3, the multi-context flag set; then waits until no path that
// began without the mutex is still under way. The driver's code on failure (count and flag
// unchanged).
kern_return_t glrJoinSharedGroup(GLDSharedRec* shared, io_connect_t contextConnection);
