// Corpus, fragment programs: several colour outputs of a program with the draw-buffers option,
// each compared in the render-target write of its own binding-table entry, on both render cores.
// The stream names colour buffer b as colour index 2b.
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

// Draw buffers 0, 1 (and 2) enabled: key bits 27 on.
constexpr uint64_t kTwoBuffers = uint64_t(3) << 27;
constexpr uint64_t kThreeBuffers = uint64_t(7) << 27;

const SPixelCorpusCase kOutputs[] = {
    {"TwoColours", "MOV.MAIN O[o], I[c]\nADD O[o1], I[c], I[t]", "option ARB_draw_buffers\noutput o1 color 2", {}, 0,
     false, kTwoBuffers},
    {"ThreeColours", "MUL.MAIN O[o2], I[t], I[c]\nMOV O[o], -I[t]\nMOV O[o1], I[c].wzyx",
     "option ARB_draw_buffers\noutput o1 color 2\noutput o2 color 4", {}, 0, false, kThreeBuffers},
};

PIXEL_CORPUS_SUITE(Outputs)
PIXEL_CORPUS_CASES(Outputs, Outputs, kOutputs, 7u, 8u);

} // namespace
