// Corpus, fragment programs: sampling a point-sampled 4 x 4 fake texture at its texel centres (pixel
// (X, Y) at texel (X, Y)), which both interpreters answer, on both render cores.
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

const SPixelCorpusCase kTextures[] = {
    {"Sample", "TEX.MAIN O[o], I[t], texture[0], 2D", "", {}, 0, false, CCorpusProgram::kDefaultKey, true},
    {"SampleThenArithmetic", "TEX.MAIN T0, I[t], texture[0], 2D\nMAD O[o], T0.wzyx, I[c], T0", "", {}, 0, false,
     CCorpusProgram::kDefaultKey, true},
    {"SwizzledCoordinates", "MOV.MAIN T1, I[t].yxzw\nTEX T0, T1, texture[0], 2D\nADD O[o], T0, I[c]", "", {}, 0,
     false, CCorpusProgram::kDefaultKey, true},
};

INSTANTIATE_PIXEL_CORPUS(Texture, kTextures);

} // namespace
