// Corpus, fragment programs: the arithmetic, comparison and rounding instructions on both render
// cores, with sources swizzled so that every lane and component reads a value of its own.
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

const SPixelCorpusCase kArithmetic[] = {
    {"ADD", "ADD.MAIN O[o], I[c], I[t].yxwz"},
    {"MUL", "MUL.MAIN O[o], I[c], -I[t]"},
    {"MAD", "MAD.MAIN O[o], I[c], I[t].wzyx, I[t]"},
    {"DP3", "DP3.MAIN O[o], I[c], I[t]"},
    {"DP4", "DP4.MAIN O[o], I[c].yzwx, I[t]"},
    {"MIN", "MIN.MAIN O[o], I[c], I[t]"},
    {"MAX", "MAX.MAIN O[o], I[c], -I[t].wxyz"},
    {"SLT", "SLT.MAIN O[o], I[c], I[t]"},
    {"SGE", "SGE.MAIN O[o], I[c], I[t].yxzw"},
    {"CMP", "CMP.MAIN O[o], I[c], I[t], -I[t].wzyx"},
    {"LRP", "LRP.MAIN O[o], I[c], I[t], I[t].zwxy"},
    {"FRC", "FRC.MAIN O[o], I[c]"},
    {"FLR", "FLR.MAIN O[o], -I[t].ywxz"},
    {"Saturate", "ADD.SAT.MAIN O[o], I[c], I[t]"},
    {"Chain", "MUL.MAIN T0, I[c], I[t]\nADD T1, T0, -I[c].wzyx\nMAD T2, T1, T0, I[t]\nMAX O[o], T2, T1.yyxx"},
};

INSTANTIATE_PIXEL_CORPUS(Arithmetic, kArithmetic);

// A dot product written into one component of a temporary that holds a whole vector.
const SPixelCorpusCase kDotProductIntoOneComponent[] = {
    {"DP3IntoOneComponent", "MOV.MAIN T0, I[c]\nDP3 T0.y, I[c], I[t].zzxy\nMOV O[o], T0"},
};
PIXEL_CORPUS_CASES(DotProductIntoOneComponent, Arithmetic, kDotProductIntoOneComponent, 7u, 8u);

} // namespace
