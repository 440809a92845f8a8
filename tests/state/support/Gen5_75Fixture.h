// A render core 7 context whose state processor is the generation 5.75 leaf (binding slots neutral), with
// helpers that clear and read the current context's dirty words and images.
#pragma once

#include "tests/state/support/TestGen4Leaf.h"

#include <cstring>
#include <vector>

namespace stateTest
{

struct Core7
{
    explicit Core7(GHAL3D_DRIVER_MODEL_TYPE model = GHAL3D_DRIVER_MODEL_1)
    {
        context = factory.Make(7, model);
        p = CGen4LeafFactory<CGen5_75StateProcessor>::ProcessorOf(context);
        if (p != nullptr)
        {
            Clear();
        }
    }
    ~Core7() { CContext::Delete(context); }
    SGen4StateProcessorContext* C() const { return p->GetGen4Context(); }
    G4HDL::S3DStateContext& Hw() const { return C()->Hw; }
    void Clear() const
    {
        std::memset(Hw().DirectStateDirtyFlags, 0, sizeof(Hw().DirectStateDirtyFlags));
        Hw().IndirectStateDirtyFlags = 0;
        C()->Sw.Gen4DirtyFlags = 0;
    }
    bool Direct(uint32_t bit) const { return IsWordBitSet(Hw().DirectStateDirtyFlags, bit); }
    bool Indirect(uint32_t bit) const { return (Hw().IndirectStateDirtyFlags & Bit64(bit)) != 0; }
    std::vector<uint8_t> Image() const
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&Hw());
        return std::vector<uint8_t>(b, b + sizeof(Hw()));
    }

    CGen4LeafFactory<CGen5_75StateProcessor> factory;
    CContext* context = nullptr;
    CGen5_75StateProcessor* p = nullptr;
};

} // namespace stateTest
