// Constant-buffer promotion: the most valuable direct constant-buffer reads are given channels of
// free constant registers, recorded in the shader's constant-buffer map, and every function is
// rewritten to read the registers (a division by a promoted reciprocal becomes a multiplication).
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"
#include "GHAL3D/shader/ShaderDirectConstantBufferAccessList.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
using CList = CShaderDirectConstantBufferAccessList;
// Pair p covers registers 2 * p and 2 * p + 1, so the arrays indexed by pair have half as many
// entries as there are registers.
constexpr unsigned kPairs = CShaderConstantBufferMap::kRegisters / 2;

// Counts the set bits among the low four of a channel mask; 0b1011 gives 3.
unsigned ChannelCount(unsigned mask)
{
    return ((mask >> 0) & 1u) + ((mask >> 1) & 1u) + ((mask >> 2) & 1u) + ((mask >> 3) & 1u);
}

// Register pairs handed out to promoted accesses.
struct SPlacement
{
    CShader* Shader;
    const CShaderDecl* Declared;
    CShaderConstantBufferMap* Map;
    // Filled by Collect and consumed front to back by Open through NextPair, so half-declared
    // pairs are used up before wholly free ones.
    unsigned Pairs[kPairs] = {};
    unsigned PairCount = 0;
    unsigned NextPair = 0;
    unsigned Opened[kPairs] = {};
    // Entry o sums pairs 0 to o, so the last entry is the room left overall. Opening a pair with
    // one free register and then one with two gives {4, 12}. Signed, because an early entry can
    // drop below zero when Search's second pass picks a pair whose room the queued single channels
    // have already claimed.
    int64_t Free[kPairs] = {}; // cumulative free channels of the opened pairs
    unsigned OpenedCount = 0;
    // Channels taken per register, 0 to 4, which is also the index of the next channel MapChannels
    // fills. Single-channel accesses are counted here only at the end of Place.
    unsigned Used[CShaderConstantBufferMap::kRegisters] = {};

    SPlacement(CShader* shader, CShaderConstantBufferMap* map)
        : Shader(shader), Declared(shader->GetConstantRegisterDeclarations()), Map(map)
    {
    }
    // A shader without a declarations object counts every register as free.
    bool IsDeclared(unsigned reg) const { return Declared != nullptr && Declared->IsDeclared(reg); }

    // Pairs with one free register, then pairs with two while fewer than budget / 2 are collected.
    unsigned Collect(unsigned budget)
    {
        unsigned registers = 0;
        // The budget does not limit this loop, only the next one. With a budget of 8 and three
        // half-declared pairs, one empty pair joins them and the result is 5 registers.
        for (unsigned p = 0; p < kPairs; ++p)
        {
            if (IsDeclared(2 * p) != IsDeclared(2 * p + 1))
            {
                Pairs[PairCount++] = p;
                ++registers;
            }
        }
        for (unsigned p = 0; p < kPairs && PairCount < budget / 2; ++p)
        {
            if (!IsDeclared(2 * p) && !IsDeclared(2 * p + 1))
            {
                Pairs[PairCount++] = p;
                registers += 2;
            }
        }
        return registers;
    }

    // Opens the next collected pair; false when none is left. `target` is its first free register.
    bool Open(unsigned& target)
    {
        if (NextPair == PairCount)
        {
            return false;
        }
        const unsigned p = Pairs[NextPair++];
        int64_t free = 0;
        bool targetSet = false;
        for (unsigned reg = 2 * p; reg <= 2 * p + 1; ++reg)
        {
            if (IsDeclared(reg))
            {
                // Counting a declared register as full makes Search and the final loop of Place
                // pass over it without asking for declarations again.
                Used[reg] = 4;
                continue;
            }
            Used[reg] = 0;
            free += 4;
            // Declared on opening, whether or not an access ends up in it. The test above has
            // already run for this register, so its own declaration cannot make it look taken.
            Shader->DeclareConstantRegister(reg);
            if (!targetSet)
            {
                target = reg;
                targetSet = true;
            }
        }
        Free[OpenedCount] = (OpenedCount ? Free[OpenedCount - 1] : 0) + free;
        Opened[OpenedCount++] = p;
        return true;
    }

    // A register of the opened pairs for n channels, and the index of its pair; false when none fits.
    bool Search(unsigned n, unsigned& target, unsigned& pair) const
    {
        // First a register that the access fills exactly, then any it fits in.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (unsigned o = 0; o < OpenedCount; ++o)
            {
                for (unsigned reg = 2 * Opened[o]; reg <= 2 * Opened[o] + 1; ++reg)
                {
                    // An access of 2 channels goes to a register with 2 already used before it
                    // goes to an empty one, which keeps the empty one whole for a wider access.
                    const bool fits =
                        pass == 0 ? (Free[o] >= int64_t(n) && Used[reg] + n == 4) : Used[reg] + n <= 4;
                    if (fits)
                    {
                        target = reg;
                        pair = o;
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // Takes n channels from the running totals of this pair and the later ones, then lowers
    // earlier entries so that none exceeds its successor. With Free at {4, 12}, nine single
    // channels charged to pair 1 leave {4, 3}, which becomes {3, 3}: the ninth has to come out of
    // pair 0's room.
    void Charge(unsigned pair, unsigned n)
    {
        for (unsigned o = pair; o < OpenedCount; ++o)
        {
            Free[o] -= n;
        }
        for (unsigned o = pair + 1 < OpenedCount ? pair + 1 : OpenedCount; o-- > 0;)
        {
            if (o + 1 < OpenedCount && Free[o] > Free[o + 1])
            {
                Free[o] = Free[o + 1];
            }
        }
    }

    // Packs the channels of the mask side by side from the first unused one. Mask 0b1010 into a
    // register with one channel used sends channel 1 to 1 and channel 3 to 2. The caller must have
    // checked that the channels fit.
    RETVAL MapChannels(const CList::SShaderDirectConstantBufferAccessData* a, unsigned target)
    {
        for (unsigned c = 0; c < 4; ++c)
        {
            if (((a->Mask >> c) & 1u) == 0)
            {
                continue;
            }
            const RETVAL r = Map->AddMap(a->Buffer, a->Offset, SHADER_CHANNEL(c), target,
                                         SHADER_CHANNEL(Used[target]), 1, SHADER_OPCODE(a->Opcode));
            if (!Succeeded(r))
            {
                return r;
            }
            ++Used[target];
        }
        return RETVAL_SUCCESS;
    }

    // Accesses of two or more channels get their register at once. Single channels are only
    // charged and queued, then fill the leftovers at the end, so they cannot split a register that
    // a wider access needs.
    RETVAL Place(const CList& total)
    {
        kSTD::CArray<unsigned, CAllocator> singles;
        unsigned singleCount = 0;
        for (unsigned k = 0; k < total.GetOrderCount(); ++k)
        {
            const CList::SShaderDirectConstantBufferAccessData* a = total.GetAccess(total.GetOrder(k));
            const unsigned n = ChannelCount(a->Mask);
            unsigned target = 0;
            unsigned pair = 0;
            // Enough room in total does not suffice for n >= 2, since the free channels may lie in
            // different registers. Search then fails and a new pair is opened although channels
            // remain.
            const bool roomy = OpenedCount != 0 && Free[OpenedCount - 1] >= int64_t(n);
            if (!roomy || (n >= 2 && !Search(n, target, pair)))
            {
                if (!Open(target))
                {
                    // Goes on rather than stopping, because a later access with fewer channels may
                    // still fit.
                    continue;
                }
                pair = OpenedCount - 1;
            }
            if (n == 1)
            {
                pair = OpenedCount - 1;
                if (!singles.SetElement(singleCount++, total.GetOrder(k)))
                {
                    return RETVAL_OUT_OF_MEMORY;
                }
            }
            else
            {
                const RETVAL r = MapChannels(a, target);
                if (!Succeeded(r))
                {
                    return r;
                }
            }
            Charge(pair, n);
        }
        unsigned slot = 0;
        for (unsigned k = 0; k < singleCount; ++k)
        {
            // Slots run through both registers of each opened pair; slot 5 is the second register
            // of Opened[2]. The slot never moves back, since Used only grows.
            while (slot < 2 * OpenedCount && Used[2 * Opened[slot / 2] + slot % 2] >= 4)
            {
                ++slot;
            }
            if (slot == 2 * OpenedCount)
            {
                break;
            }
            const RETVAL r =
                MapChannels(total.GetAccess(singles.GetElement(k)), 2 * Opened[slot / 2] + slot % 2);
            if (!Succeeded(r))
            {
                return r;
            }
        }
        return RETVAL_SUCCESS;
    }
};

// The map's register for a direct read under `opcode`; rewrites the source when there is one.
bool Remap(const CShaderConstantBufferMap* map, CShaderInstruction& ins, unsigned s, unsigned opcode)
{
    SShaderSourceRegisterToken t = ins.GetSourceRegister(s);
    const unsigned offset = t.HasIndirectOffset() ? unsigned(ins.GetSourceIndirectOffset(s)) : 0;
    unsigned reg = 0;
    SShaderSwizzle swizzle = g_cIdentityShaderSwizzle;
    // The token is a copy, so a failed lookup leaves the instruction untouched. The swizzle must
    // be replaced too, because MapChannels may have moved the channels.
    if (!map->FindMap(t.GetRegister(), offset, t.GetSwizzle(), SHADER_OPCODE(opcode), reg, swizzle))
    {
        return false;
    }
    t.SetFile(SHADER_FILE_CONSTANT_REGISTER);
    t.SetRegister(reg);
    t.SetSwizzle(swizzle);
    t.SetIndirectOffset(false);
    ins.SetSourceRegister(s, t);
    return true;
}
} // namespace

RETVAL CShaderCompiler::ConstantBufferToConstantRegister(CShader* shader, unsigned budget)
{
    CShaderConstantBufferMap* map = shader ? shader->GetConstantBufferMap() : nullptr;
    if (map == nullptr)
    {
        // A null shader is a plain failure; a shader without a map is reported as lack of memory.
        return shader ? RETVAL_OUT_OF_MEMORY : RETVAL_FAILURE;
    }
    CList* total = nullptr;
    RETVAL r = CList::Create(total);
    for (unsigned i = GetFunctionCount(shader); i-- > 0 && Succeeded(r);)
    {
        CShaderFunction* f = GetFunction(shader, i);
        if (f != nullptr && !(f->IsFunctionBody() && !f->m_Reached))
        {
            r = FuncConstantBufferToConstantRegisterWeights(total, f);
        }
    }
    if (Succeeded(r))
    {
        SPlacement placement(shader, map);
        // From version 4 on no pair is collected, so Open fails at its first call and nothing is
        // placed. The rewrite below still runs against whatever the map already holds.
        const unsigned registers = shader->GetVersion() < 4 ? placement.Collect(budget) : 0;
        r = total->PartialSortAccessesByWeight(0.0f, 4 * registers, registers);
        if (Succeeded(r))
        {
            // Weight decides which accesses are kept; time then decides the order in which they
            // are placed.
            total->SortSortedAccessesByTime();
            r = placement.Place(*total);
        }
    }
    CList::Delete(total);
    if (Succeeded(r))
    {
        // Rewriting waits until every access is placed, because a read can be replaced only once
        // its mapping exists.
        r = ForEachFunctionDown(shader, [&](CShaderFunction* f)
                                { return FuncConstantBufferToConstantRegisterRemap(shader, f); });
    }
    return r;
}

RETVAL CShaderCompiler::FuncConstantBufferToConstantRegisterRemap(CShader* shader, CShaderFunction* f)
{
    return RunFunctionLevel(f, [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                            { return ListConstantBufferToConstantRegisterRemap(shader, in, out, changed); });
}

RETVAL CShaderCompiler::ListConstantBufferToConstantRegisterRemap(CShader* shader, CShaderInstructionList* in,
                                                                  CShaderInstructionList* out, bool& changed)
{
    const CShaderConstantBufferMap* map = shader ? shader->GetConstantBufferMap() : nullptr;
    if (map == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SListWriter w(out);
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins;
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        const unsigned op = ins.GetOpcode();
        unsigned becomes = op;
        for (unsigned s = 0; s < ins.GetSourceCount(); ++s)
        {
            const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
            if (!IsDirectConstantBufferRead(t))
            {
                continue;
            }
            // An integer conversion of a negated or absolute value is not the converted element's.
            const bool convertible = op != SHADER_OPCODE_ITOF || (!t.GetNegate() && !t.GetAbsolute());
            bool done = false;
            // Only the divisor has a reciprocal form: a / c turns into a * r, where r holds 1 / c.
            if (op == SHADER_OPCODE_DIV && s == 1)
            {
                done = Remap(map, ins, s, SHADER_OPCODE_RCP);
                becomes = done ? unsigned(SHADER_OPCODE_MUL) : becomes;
            }
            else if (ins.GetSourceCount() == 1 && convertible)
            {
                // The register already holds the result of the operation, so the instruction only
                // has to copy it.
                done = Remap(map, ins, s, op);
                becomes = done ? unsigned(SHADER_OPCODE_MOV) : becomes;
            }
            // Falls back to the plain value under tag 0. The short circuit keeps a source that was
            // just rewritten from being looked up again.
            done = done || Remap(map, ins, s, 0);
            changed = changed || done;
        }
        // The opcode changes after the loop, so that all sources are judged by the original one.
        if (becomes != op)
        {
            SShaderOpcodeToken token = ins.GetHeader();
            token.SetOpcode(becomes);
            ins.SetHeader(token);
        }
        w.Put(ins);
    }
    return w.Result;
}

} // namespace GHAL3D
