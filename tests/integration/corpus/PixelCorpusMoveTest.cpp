// Corpus, fragment programs: moves, swizzles, negation and absolute value, on both render cores.
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

const SPixelCorpusCase kMoves[] = {
    {"Move", "MOV.MAIN O[o], I[c]"},
    {"Swizzle", "MOV.MAIN O[o], I[c].wzyx"},
    {"Broadcast", "MOV.MAIN O[o], I[c].y"},
    {"Negate", "MOV.MAIN O[o], -I[c].zxwy"},
    {"Absolute", "MOV.MAIN O[o], |I[c]|"},
    {"NegatedAbsolute", "MOV.MAIN O[o], -|I[c].yyxw|"},
    {"WriteMasks", "MOV.MAIN T0, I[c]\nMOV T0.xz, I[t]\nMOV T0.w, -I[t].x\nMOV O[o], T0"},
    {"SWZ", "SWZ.MAIN O[o], I[c], -w, 1, x, 0"},
};

INSTANTIATE_PIXEL_CORPUS(Moves, kMoves);

} // namespace
