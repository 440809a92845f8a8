// Corpus, fragment programs: KIL, whose killed pixels must be cleared in the render-target write's
// pixel mask while the others keep their colour, on both render cores.
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

const SPixelCorpusCase kKills[] = {
    // c.x is 0.25 + X / 16 - Y / 4: rows 0 and 1 live, 2 and 3 killed.
    {"ByOneComponent", "KIL.MAIN I[c].x\nMOV O[o], I[t]"},
    {"ByAComputedValue", "ADD.MAIN T0, I[t], P[0]\nKIL T0.xyxy\nMOV O[o], I[c]", "local 0",
     {SIRVec4::Floats(2, 0.5f, 0, 0)}},
    {"AfterTheColour", "MOV.MAIN O[o], I[c]\nKIL -I[c].xxxx"},
    {"ByAParameter", "KIL.MAIN P[0]\nMOV O[o], I[c]", "local 0", {SIRVec4::Floats(1, 1, -1, 1)}},
};

INSTANTIATE_PIXEL_CORPUS(Kill, kKills);

} // namespace
