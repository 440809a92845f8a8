// CGen4LIRInterferenceGraph: the register allocator's interference graph of one allocation round, one
// node per live-range number (a value of n registers is n consecutive nodes, the first its head), a
// triangular edge matrix, per-node adjacency records with blocking weights, and the forest of
// coalesced nodes, the colour search for one value (ColorNode) and the compaction that makes room for a
// value by moving coloured neighbours (CompactAssignedColors, in the decomposer layer: it reads the
// symbol table).
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/Array.h"
#include "kstd/BitSet.h"
#include "kstd/DisjointSet.h"
#include "kstd/Object.h"
#include "kstd/SparseSet.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4ShaderSymbolTable;

// Base-register parity rule of a value.
enum IG_NODE_ALIGNMENT_TYPE : uint32_t
{
    IG_NODE_ALIGNMENT_UNSET = 0, // odd sizes take ANY, even sizes EVEN_DEFAULT
    IG_NODE_ALIGNMENT_ANY = 1,
    IG_NODE_ALIGNMENT_EVEN = 2,
    IG_NODE_ALIGNMENT_ODD = 3,
    IG_NODE_ALIGNMENT_EVEN_DEFAULT = 4,
    IG_NODE_ALIGNMENT_ODD_FLAG = 5,
};

// Register-half rule of a value: bit 6 of the base set (UPPER) or clear (LOWER).
enum IG_NODE_GRF_BLOCK : uint32_t
{
    IG_NODE_GRF_BLOCK_ANY = 0,
    IG_NODE_GRF_BLOCK_UPPER = 1,
    IG_NODE_GRF_BLOCK_LOWER = 2,
};

// Node kinds.
enum : uint32_t
{
    IG_NODE_KIND_NONE = 0,
    IG_NODE_KIND_GRF = 1,
    IG_NODE_KIND_FLAG = 2,
};

#pragma pack(push, 1)
struct SGen4LIRAdjacency
{
    uint32_t Neighbour;
    uint8_t Weight;          // colours of this node the neighbour can block
    uint8_t NeighbourWeight; // colours of the neighbour this node can block
    uint8_t NeighbourSize;
};
#pragma pack(pop)
static_assert(sizeof(SGen4LIRAdjacency) == 7, "adjacency records are 7 bytes");

using CLIRSparseSet = kSTD::CSparseSet<CAllocator>;
using CLIRColorArray = kSTD::CArray<unsigned int, CAllocator>;
using CLIRSizeArray = kSTD::CArray<unsigned char, CAllocator>;
using CLIRBoolArray = kSTD::CArray<bool, CAllocator>;

// Colours of a node of `size` registers that one neighbour of `neighbourSize` registers can block.
inline uint32_t BlockingWeight(uint32_t size, uint32_t neighbourSize)
{
    if (size == 0)
    {
        return neighbourSize;
    }
    if (size < 3)
    {
        return neighbourSize + neighbourSize % size;
    }
    return neighbourSize + ((size % 2 == 0 && neighbourSize % 2 == 0) ? size - 2 : size - 1);
}

// The alignment a value of `size` registers colours with when its class is unset.
inline IG_NODE_ALIGNMENT_TYPE EffectiveAlignment(uint32_t alignment, uint32_t size)
{
    if (alignment != IG_NODE_ALIGNMENT_UNSET)
    {
        return static_cast<IG_NODE_ALIGNMENT_TYPE>(alignment);
    }
    return size % 2 != 0 ? IG_NODE_ALIGNMENT_ANY : IG_NODE_ALIGNMENT_EVEN_DEFAULT;
}

class CGen4LIRInterferenceGraphNode : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CGen4LIRInterferenceGraphNode*& out);
    static void Delete(CGen4LIRInterferenceGraphNode*& node);

    ~CGen4LIRInterferenceGraphNode() override;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    void Print() const {}

    // Merges `other` into this node: records appended (the larger array takes both), counts summed,
    // with `unionSizes` the larger size and both masks; `other` is emptied. 8, with both nodes as they
    // were, when a record array cannot be had.
    RETVAL Coalesce(CGen4LIRInterferenceGraphNode* other, bool unionSizes, bool retainSizes);

    // Appends a record, growing the array when it is full; false when it cannot grow.
    bool AppendAdjacency(const SGen4LIRAdjacency& record);
    // The record of `neighbour`, null when none.
    SGen4LIRAdjacency* FindAdjacency(unsigned int neighbour);

    uint32_t m_AdjacencyCapacity = 0;
    uint32_t m_AdjacencyCount = 0;
    SGen4LIRAdjacency* m_pAdjacency = nullptr;
    uint32_t m_Kind = IG_NODE_KIND_NONE;
    uint32_t m_Alignment = IG_NODE_ALIGNMENT_UNSET;
    uint32_t m_GrfBlock = IG_NODE_GRF_BLOCK_ANY;
    uint32_t m_WeightedDegree = 0;
    uint32_t m_PreviousEdgeCount = 0;
    uint32_t m_EdgeCount = 0;
    uint8_t m_Size = 0;
    uint32_t m_SizeMask = 1;
    uint32_t m_Head = 0xFFFFFFFFu;

private:
    CGen4LIRInterferenceGraphNode() = default;
    friend class CGen4LIRInterferenceGraph;
    // Replaces the record array by an empty one of `capacity` records; false when out of memory.
    bool Reserve(uint32_t capacity);
};

class CGen4LIRInterferenceGraph : public kSTD::CObject<CAllocator>
{
public:
    class CGen4LIRInterferenceGraphUtil
    {
    public:
        CGen4LIRInterferenceGraphUtil(const CGen4LIRInterferenceGraph* graph, const CLIRColorArray* colours)
            : m_pGraph(graph), m_pColours(colours)
        {
        }
        // Ascending colour; on equal colours the larger value first. 1, 0 or 0xFFFFFFFF.
        uint32_t Compare(unsigned int a, unsigned int b) const;

    private:
        const CGen4LIRInterferenceGraph* m_pGraph;
        const CLIRColorArray* m_pColours;
    };

    // 8 when out of memory, 2 when the edge matrix of n(n-1)/2 bits does not fit 32 bits.
    static RETVAL Create(PLATFORM_STR platform, unsigned int nodeCount, CGen4LIRInterferenceGraph*& out);
    static void Delete(CGen4LIRInterferenceGraph*& graph);

    ~CGen4LIRInterferenceGraph() override;
    virtual RETVAL Initialize();

    // The bit count of the matrix for n nodes; false when it does not fit 32 bits.
    static bool EdgeMatrixBits(unsigned int n, uint32_t& bits);
    // The matrix bit of the pair a != b.
    static uint32_t EdgeIndex(unsigned int a, unsigned int b);

    bool HasEdge(unsigned int a, unsigned int b) const { return a != b && m_EdgeMatrix.Test(EdgeIndex(a, b)); }
    // Matrix bit and edge counts only; false when the matrix cannot grow.
    bool AddInterferenceEdge(unsigned int a, unsigned int b);
    // The pair with its weights (sizes from the size array, or the node sizes with `useNodeSize`);
    // an existing pair is refreshed when a node starts operands of two or more sizes. 8 when a record
    // array cannot grow, else 1.
    RETVAL AddInterferenceAdjacency(const CLIRSizeArray& sizes, unsigned int a, unsigned int b, bool useNodeSize);
    // A new building pass: records dropped, each node's edge count kept as its previous count and the
    // record array presized to it, matrix cleared. 8 when an array cannot be had.
    RETVAL Reset();
    // The live sizes of live ranges first .. end-1 from the live sets.
    void CalculateSizes(unsigned int first, unsigned int end, const CLIRSparseSet& liveRegs,
                        const CLIRSparseSet& liveFlags, CLIRSizeArray& sizes) const;
    void UpdateSizes(unsigned int node, unsigned int newSize, unsigned int oldSize, const CLIRSparseSet& liveRegs,
                     const CLIRSparseSet& liveFlags, CLIRSizeArray& sizes) const;
    void CheckSizeConsistency() const {}
    // Every node's weighted degree, each neighbour of a multi-register value counted once. 10 when
    // out of memory, else 1.
    RETVAL CalculateNodeDegrees();
    // Merges node b into node a and hangs b's forest root under a's. 8 (nothing linked) when the
    // merge cannot get its records.
    RETVAL Coalesce(unsigned int a, unsigned int b, bool unionSizes, bool retainSizes);
    RETVAL CoalesceAndUnionSizes(unsigned int a, unsigned int b) { return Coalesce(a, b, true, false); }
    RETVAL CoalesceAndRetainSizes(unsigned int a, unsigned int b) { return Coalesce(a, b, false, true); }
    void CheckConsistency() const {}
    void Print() const {}

    bool IsInfiniteSpillCost(unsigned int node, const CLIRBoolArray& noSpill) const;
    // 0xFFFFFFFF when every register of the node's value is no-spill, else its weighted degree (0 for
    // a missing node) (Gen4LIRSpillCosts.cpp).
    uint32_t MinimizingSelectHeuristic(unsigned int node, const CLIRBoolArray& noSpill) const;

    // A base colour for the value of `size` registers headed by `node`, or `limit`; writes the
    // value's colours unless `probeOnly`.
    unsigned int ColorNode(unsigned int node, unsigned int limit, unsigned int size, IG_NODE_ALIGNMENT_TYPE alignment,
                           IG_NODE_GRF_BLOCK block, CLIRBitSet& forbidden, CLIRColorArray& colours,
                           unsigned int start, bool probeOnly, SHADER_TYPE type) const;
    // After ColorNode found no base for the value of `size` registers headed by `node` (`forbidden` as
    // it left it): coloured neighbours moved out of a window of colours, and the window's first
    // colour for the value, or `limit` with no colour changed. Resets the value's alignment class.
    unsigned int CompactAssignedColors(unsigned int node, unsigned int size, CLIRColorArray& colours,
                                       CLIRBitSet& forbidden, unsigned int limit, CGen4ShaderSymbolTable* symbols,
                                       SHADER_TYPE type);

    CGen4LIRInterferenceGraphNode* GetNode(unsigned int i) const
    {
        return i < m_NodeCount ? m_Nodes.GetElement(i) : nullptr;
    }
    // The coalescing representative of node i.
    unsigned int Representative(unsigned int i) const
    {
        return m_pForest != nullptr && i < m_NodeCount ? m_pForest[i].GetSetValue() : i;
    }

    uint32_t m_NodeCount;
    uint8_t m_LargestSize = 0;
    CLIRBitSet m_EdgeMatrix;
    kSTD::CArray<CGen4LIRInterferenceGraphNode*, CAllocator> m_Nodes;
    // The nodes' storage, of which the first m_BuiltNodes are constructed; the graph destroys them.
    CGen4LIRInterferenceGraphNode* m_pNodeBlock = nullptr;
    uint32_t m_BuiltNodes = 0;
    CLIRDisjointSet* m_pForest = nullptr;
    PLATFORM_STR m_Platform;

private:
    CGen4LIRInterferenceGraph(PLATFORM_STR platform, unsigned int nodeCount);
    uint32_t NodeSize(unsigned int i) const
    {
        const CGen4LIRInterferenceGraphNode* node = GetNode(i);
        return node != nullptr ? node->m_Size : 0;
    }
};

} // namespace GHAL3D
