// Corpus, fragment programs: the transcendental scalar instructions on both render cores, compared
// within a few units in the last place (both interpreters take the math library's single-precision
// value; the kernels may reach it through other steps).
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

constexpr unsigned kUlps = 4;

const SPixelCorpusCase kMath[] = {
    {"RCP", "RCP.MAIN T0.x, I[c].x\nRCP T0.y, -I[t].z\nRCP T0.zw, I[t].w\nMOV O[o], T0", "", {}, kUlps},
    {"RSQ", "RSQ.MAIN T0, |I[c].y|\nRSQ T0.yw, |I[t].x|\nMOV O[o], T0", "", {}, kUlps},
    {"EX2", "EX2.MAIN T0, I[c].z\nEX2 T0.xz, -I[t].y\nMOV O[o], T0", "", {}, kUlps},
    {"LG2", "LG2.MAIN T0, |I[c].w|\nLG2 T0.x, |I[t].x|\nMOV O[o], T0", "", {}, kUlps},
    {"POW", "POW.MAIN T0, |I[c].x|, I[t].y\nPOW T0.w, |I[t].z|, I[c].w\nMOV O[o], T0", "", {}, kUlps},
    {"SIN", "SIN.MAIN T0, I[c].x\nSIN T0.zw, I[t].w\nMOV O[o], T0", "", {}, kUlps},
    {"COS", "COS.MAIN T0, I[c].y\nCOS T0.xy, -I[t].z\nMOV O[o], T0", "", {}, kUlps},
};

INSTANTIATE_PIXEL_CORPUS(Math, kMath);

} // namespace
