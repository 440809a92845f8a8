// Corpus, fragment programs: program parameters (in the constant registers the constant table names,
// delivered in CURBE rows on render core 7 and pushed registers on 8) and literals folded into the
// code, on both render cores.
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

const SPixelCorpusCase kParameters[] = {
    {"OneLocal", "ADD.MAIN O[o], I[c], P[0]", "local 0", {SIRVec4::Floats(0.5f, -2, 8, 0.125f)}},
    {"SwizzledLocals", "MAD.MAIN O[o], I[c], P[1].wzyx, -P[0].y", "local 0\nlocal 1",
     {SIRVec4::Floats(1, -3, 5, 7), SIRVec4::Floats(0.25f, 2, -0.5f, 4)}},
    {"ThreeLocals", "MUL.MAIN T0, I[t], P[2]\nADD T0, T0, P[0]\nMAX O[o], T0, P[1]", "local 0\nlocal 1\nlocal 2",
     {SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(-1, 2.5f, 0, 6), SIRVec4::Floats(-2, 0.5f, 3, -1)}},
    {"Literal", "MUL.MAIN O[o], I[c], P[0]", "literal 0.5 -2 4 0.25"},
    {"LiteralsAndALocal", "MAD.MAIN T0, I[c], P[1], P[2].zyxw\nADD O[o], T0, P[0].x", "local 0\nliteral 2 3 4 5\nliteral -1 0.5 0 1",
     {SIRVec4::Floats(-0.75f, 9, 9, 9)}},
    {"ParameterOnly", "MOV.MAIN O[o], P[0].yzwx", "local 0", {SIRVec4::Floats(1.5f, -2.5f, 3.5f, -4.5f)}},
};

INSTANTIATE_PIXEL_CORPUS(Parameters, kParameters);

} // namespace
