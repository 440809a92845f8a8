// The ISA scheduler's graph types: edges, nodes (single instructions or bundles), the dependence
// graph of one basic block with its build, bundling and list scheduling, the basic block, and the
// scheduler that cuts a kernel into blocks and writes the new order back.
#pragma once

#include "GHAL3D/isa/ISAInstInfo.h"

#include <atomic>

namespace GHAL3D
{
namespace ISAScheduler
{

class CDagNode;
class CDependenceDAG;
class CBasicBlock;

class CEdge : public CISObject
{
public:
    static RETVAL Create(CPool& pool, CDagNode* from, CDagNode* to, EdgeType type, uint32_t latency,
                         RegisterType regType, CEdge*& out);
    static void Delete(CEdge*& e) { ISRelease(e); }

    CEdge(CPool& pool, CDagNode* from, CDagNode* to, EdgeType type, uint32_t latency, RegisterType regType)
        : CISObject(pool), m_Type(type), m_Latency(latency), m_pFrom(from), m_pTo(to), m_RegType(regType)
    {
    }

    void SetRegister(uint32_t r) { m_RegMap[(r / 32) & 3] |= 1u << (r % 32); }
    bool HasRegister(uint32_t r) const { return ((m_RegMap[(r / 32) & 3] >> (r % 32)) & 1) != 0; }
    void UpdateRegMap(CRegIterator a, CRegIterator b);
    bool DoesMatchAllRegisters(CRegIterator it) const;
    bool DoesMatchAnyRegister(CRegIterator it) const;

    EdgeType m_Type;
    uint32_t m_Latency;
    CDagNode* m_pFrom;
    CDagNode* m_pTo;
    RegisterType m_RegType;
    uint32_t m_RegMap[4] = {0, 0, 0, 0};
};

class CDagNode : public CISObject
{
public:
    static RETVAL Create(CPool& pool, uint32_t id, CInstInfo* info, CDependenceDAG& dag, CDagNode*& out);
    static void Delete(CDagNode*& n) { ISRelease(n); }

    CDagNode(CPool& pool, uint32_t id, CDependenceDAG& dag)
        : CISObject(pool), m_Instructions(pool), m_Id(id), m_Predecessors(pool), m_Successors(pool),
          m_pDAG(&dag)
    {
    }
    ~CDagNode() override;

    RETVAL Initialize(CInstInfo* info) { return AddToBundle(info, NONE); }
    RETVAL AddToBundle(CInstInfo* info, BundleType type);
    RETVAL AddPredecessor(CEdge* e);
    RETVAL AddSuccessor(CEdge* e);
    void RemovePredecessor(CEdge* e);
    void RemoveSuccessor(CEdge* e);
    void CheckBarrier(const CInstInfo& info);
    // The delay this node imposes on a later node: its latency or its largest edge latency to it.
    uint32_t GetDAGLatency(const CDagNode* later) const;
    bool IsUnanalysable() const;

    // Interference tests of a candidate instruction against the node's instructions.
    DepType IsRAW(const CInstInfo* I, bool checkAll) const;
    DepType IsWAW(const CInstInfo* I, bool checkAll) const;
    bool IsImplicitAccRAW(const CInstInfo* I) const;
    bool IsImplicitAccWAW(const CInstInfo* I) const;
    DepType CheckCommonDeps(const CInstInfo* I) const;

    CISLinkedList<CInstInfo*> m_Instructions;
    BundleType m_BundleType = NONE;
    uint32_t m_Id;
    uint32_t m_Priority = 0xFFFFFFFFu;
    uint32_t m_EarliestTime = 0;
    uint32_t m_Latency = 0;
    uint32_t m_BarrierKind = BARRIER_KIND_NONE;
    CDagNode* m_pCriticalPredecessor = nullptr;
    uint32_t m_ScheduledCycle = 0;
    uint32_t m_VisitMark = 0;
    uint32_t m_ProgramOrderCycle = 0;
    CISLinkedList<CEdge*> m_Predecessors;
    CISLinkedList<CEdge*> m_Successors;
    uint32_t m_PredecessorCount = 0;
    uint32_t m_UnscheduledPredecessorCount = 0;
    uint32_t m_SuccessorCounts[4] = {0, 0, 0, 0};
    CDependenceDAG* m_pDAG;

    // Scratch of the list scheduler (kept within the node's pool slot): arrival in the ready set, the
    // delay toward this node of the node being placed, the node's place in the new order and, when a
    // gap of a cycle or more opens before it, its place in the block's list of gaps.
    uint32_t m_ReadySequence = 0;
    uint32_t m_Delay = 0;
    CISLinkedList<CDagNode*>::SElement* m_pScheduledAt = nullptr;
    CISLinkedList<CDagNode*>::SElement* m_pGapAt = nullptr;
};

using CNodeList = CISLinkedList<CDagNode*>;

class CDependenceDAG : public CISObject
{
public:
    static RETVAL Create(CPool& pool, CBasicBlock& block, CDependenceDAG*& out);
    static void Delete(CDependenceDAG*& d) { ISRelease(d); }

    CDependenceDAG(CPool& pool, CBasicBlock& block);
    ~CDependenceDAG() override;

    RETVAL Build();
    RETVAL ListSchedule();
    RETVAL TopologicalSort();
    struct SSortFrame;
    RETVAL Order(CDagNode* node, SSortFrame* stack, uint32_t capacity);
    void ComputeNodeDelays();
    void ComputeNonScheduledCycles();
    class CReadySet;
    RETVAL CriticalPathHeu(CReadySet& ready, unsigned, CDagNode*& best) const;

    RETVAL AddEdge(CDagNode* from, CDagNode* to, EdgeType type, uint32_t latency, RegisterType regType,
                   uint32_t reg);
    RETVAL AddEdges(CDagNode* node, const CInstInfo* info, CRegIterator it, CNodeList** lists,
                    EdgeType listType, CDagNode** writers, EdgeType writerType);
    RETVAL AddNodeEdges(CDagNode* node, CDagNode* nearestBarrier);
    RETVAL AddNodeDeps(CDagNode* node);
    RETVAL AddBarrierEdgeToLiveNodes(CDagNode* barrier);
    RETVAL LiveRegsAdd(CDagNode* node, CRegIterator it, CNodeList** lists);
    RETVAL LiveRegsRemove(CDagNode* node, CRegIterator it, CNodeList** lists, CDagNode** writers);
    RETVAL LiveListInitialize(CNodeList*& list);
    void InitDagBuildData();
    void DeleteDagBuildData();
    RETVAL AppendRoot(CDagNode* node);
    void RemoveEdge(CEdge* e);

    RETVAL Bundle(uint32_t& index, CDagNode*& node);
    RETVAL BundleNoDDClkChk(CDagNode* node, uint32_t& index, const G4HDL::SEUInstruction* current,
                            const G4HDL::SEUInstruction* next, bool& extended);
    RETVAL BundleSendWithA0(CDagNode* node, uint32_t& index, const G4HDL::SEUInstruction* current,
                            const G4HDL::SEUInstruction* next, bool& extended);
    RETVAL BundleAtomicSend(CDagNode* node, uint32_t& index, const G4HDL::SEUInstruction* current,
                            const G4HDL::SEUInstruction* next, bool& extended);
    RETVAL BundleAcc(CDagNode* node, uint32_t& index);

    const CISPlatform& GetPlatform() const;
    CGen4EUInstructionDecoder* GetDecoder() const { return m_pDecoder; }
    CBasicBlock& Block() const { return *m_pBlock; }

    CBasicBlock* m_pBlock;
    CInstInfo** m_InstInfo = nullptr; // one per instruction while the graph is built
    uint32_t m_InstCount = 0;
    CISLinkedList<CEdge*> m_Edges;
    CNodeList m_Nodes;
    CNodeList m_Roots;
    CNodeList m_TopologicalOrder;
    uint32_t m_SortGeneration = 0;
    uint32_t m_ProgramOrderCycles = 0;
    uint32_t m_ScheduledCycles = 0;
    CGen4EUInstructionDecoder* m_pDecoder = nullptr;
    uint8_t* m_Placed = nullptr;

    // Tracking state of the build.
    struct STracking
    {
        CNodeList* grfReaders[3][MAX_GRF];
        CNodeList* mrfReaders[MAX_MRF];
        CNodeList* arfReaders[MAX_ARF];
        CNodeList* flagReaders[MAX_FLAG];
        CDagNode* grfWriters[MAX_GRF];
        CDagNode* mrfWriters[MAX_MRF];
        CDagNode* arfWriters[MAX_ARF];
        CDagNode* flagWriters[MAX_FLAG];
        CNodeList* memoryReaders[1];
        CDagNode* memoryWriter[1];
        CNodeList* urbSends[1];
        CDagNode* urbWriter[1];
    };
    STracking* m_pTracking = nullptr;

private:
    // The reader lists and writer entries of a register type, and the number of tracked registers.
    void Tables(uint32_t regType, unsigned slot, CNodeList**& readers, CDagNode**& writers,
                uint32_t& count) const;
    RETVAL OperandEdges(CDagNode* node, const CInstInfo& info, unsigned slot, const COpndInfo& o);
    RETVAL OperandDeps(CDagNode* node, const CInstInfo& info, unsigned slot, const COpndInfo& o);
    RETVAL AddInstruction(CDagNode* node, uint32_t& index, BundleType type, bool& extended);
    RETVAL TrackedEdges(CDagNode* node, const CInstInfo& info, CRegIterator it, CNodeList** lists,
                        EdgeType listType, CDagNode** writers, EdgeType writerType, uint32_t count);
};

class CBasicBlock : public CISObject
{
public:
    static RETVAL Create(CPool& pool, const CISPlatform& platform, Gen4ISACodeSchedulerMode mode,
                         G4HDL::SEUInstruction* instructions, uint32_t count, uint32_t index, bool isLast,
                         CBasicBlock*& out);
    static void Delete(CBasicBlock*& b) { ISRelease(b); }

    CBasicBlock(CPool& pool, const CISPlatform& platform, Gen4ISACodeSchedulerMode mode,
                G4HDL::SEUInstruction* instructions, uint32_t count, uint32_t index, bool isLast)
        : CISObject(pool), m_Platform(platform), m_Mode(mode), m_pInstructions(instructions),
          m_InstCount(count), m_BlockIndex(index), m_IsLast(isLast), m_Scheduled(pool), m_Gaps(pool)
    {
    }
    ~CBasicBlock() override;

    RETVAL CreateDAG();
    // Gives the graph and the new order back (the block's instructions stay as they are).
    void ReleaseDAG();
    RETVAL Schedule();
    // The cycle of the first gap of the order that holds node and lies after its earliest time, with
    // the element it goes before; 0xFFFFFFFF when there is none, 0 with the end when nothing is placed.
    uint32_t TryToInsertEarlier(CDagNode* node, CNodeList::SElement*& before);
    // Keeps the list of gaps right once the node at e has been placed (appended or inserted); false
    // when the list cannot grow.
    bool NotePlaced(CNodeList::SElement* e);
    // Writes the block in its order; answers the number of instructions that order holds.
    uint32_t RewriteKernel(G4HDL::SEUInstruction* out) const;

    const CISPlatform& m_Platform;
    Gen4ISACodeSchedulerMode m_Mode;
    G4HDL::SEUInstruction* m_pInstructions;
    uint32_t m_InstCount;
    uint32_t m_BlockIndex;
    bool m_Schedule = false;
    bool m_IsLast;
    CDependenceDAG* m_pDAG = nullptr;
    CNodeList m_Scheduled;
    // The scheduled nodes with a gap of at least one cycle after their predecessor in the order,
    // in that order; unused (every placement scans the order) when a node of the block takes no
    // cycles, since then a gap of none is room enough.
    CNodeList m_Gaps;
    bool m_ScanWholeOrder = false;
};

// What the scheduler reads of a compilation.
struct SSchedulerInput
{
    G4HDL::SEUInstruction* instructions; // the joined stream
    uint32_t count;                      // instructions in it
    const uint32_t* boundaries;          // last instruction of each block, in program order
    uint32_t boundaryCount;
    Gen4ISACodeSchedulerMode mode;
};

class CScheduler : public CISObject
{
public:
    static RETVAL Create(CPool& pool, const CISPlatform& platform, CScheduler*& out);
    static void Delete(CScheduler*& s) { ISRelease(s); }
    static bool IsSchedulingEnabled(PLATFORM_STR platform, uint8_t controlsByte1);

    CScheduler(CPool& pool, const CISPlatform& platform)
        : CISObject(pool), m_Platform(platform), m_Blocks(pool)
    {
    }
    ~CScheduler() override;

    RETVAL Initialize();
    // Reorders the blocks of the input in place; on any failure the instructions stay as they were.
    RETVAL Schedule(const SSchedulerInput& input);

    CISPlatform m_Platform;
    Gen4ISACodeSchedulerMode m_Mode = VS;
    uint32_t m_KernelNumber = 0;
    CISLinkedList<CBasicBlock*> m_Blocks;

    // Raised once per scheduler, from any compiling thread.
    static std::atomic<uint32_t> s_KernelNumber;
};

} // namespace ISAScheduler
} // namespace GHAL3D
