// Corpus, fragment programs of version 2: IF/ELSE/ENDIF and loops with their breaks and continues
// under uniform conditions (from parameters) and per-pixel ones (from the inputs), on both render cores.
#include "tests/integration/corpus/PixelCorpusTable.h"

namespace
{

using namespace corpustest;

#define FLOW(name, code, declarations, ...) \
    SPixelCorpusCase{name, code, "option NV_fragment_program2\n" declarations, __VA_ARGS__, 0, true}

const SPixelCorpusCase kFlow[] = {
    FLOW("UniformIf", "MOV.MAIN.CC0 T0, P[0]\nIF (NE0.x)\nMOV O[o], I[c]\nELSE\nMOV O[o], I[t]\nENDIF", "local 0",
         {SIRVec4::Floats(1, 0, 0, 0)}),
    FLOW("UniformElse", "MOV.MAIN.CC0 T0, P[0]\nIF (NE0.x)\nMOV O[o], I[c]\nELSE\nMOV O[o], I[t]\nENDIF", "local 0",
         {SIRVec4::Floats(0, 1, 1, 1)}),
    FLOW("PerPixelIf", "MOV.MAIN.CC0 T0, I[c]\nIF (GT0.x)\nMUL O[o], I[c], I[t]\nELSE\nADD O[o], I[c], I[t]\nENDIF",
         "", {}),
    FLOW("NestedPerPixelIf",
         "MOV.MAIN O[o], I[c]\nMOV.CC0 T0, I[c]\nIF (GT0.x)\nMOV.CC0 T1, I[t]\nIF (LT0.y)\nMOV O[o], I[t]\nENDIF\n"
         "ELSE\nMOV O[o], -I[t]\nENDIF",
         "", {}),
    FLOW("UniformLoop", "MOV.MAIN T0, I[c]\nREP P[0]\nADD T0, T0, I[t]\nENDREP\nMOV O[o], T0", "local 0",
         {SIRVec4::Floats(3, 0, 0, 0)}),
    FLOW("PerPixelBreak",
         "MOV.MAIN T0, I[c]\nREP P[0]\nADD T0, T0, P[1]\nSGT.CC0 T1, T0, I[t]\nBRK (GT0.x)\nENDREP\nMOV O[o], T0",
         "local 0\nlocal 1", {SIRVec4::Floats(6, 0, 0, 0), SIRVec4::Floats(0.25f, 0.5f, -0.25f, 1)}),
    // Each pixel breaks in its own pass (c.x runs from -0.5 to 0.4375): the first pass past 0.5.
    FLOW("PerPixelBreakPass",
         "MOV.MAIN T0, I[c]\nREP P[0]\nADD T0, T0, P[1]\nSGT.CC0 T1, T0, P[2]\nBRK (GT0.x)\nENDREP\nMOV O[o], T0",
         "local 0\nlocal 1\nlocal 2",
         {SIRVec4::Floats(8, 0, 0, 0), SIRVec4::Floats(0.125f, 0.25f, -0.5f, 1), SIRVec4::Floats(0.5f, 0, 0, 0)}),
    // A conditional continue: uniform (T1 counts 1 to 5, the passes past 2 skip the add), per pixel
    // (T1.x steps from -0.5 by 0.25; a pass continues where it is above c.x), and per pixel to a
    // target ahead (the step replayed before the continue).
    FLOW("UniformContinue",
         "MOV.MAIN T0, I[c]\nMOV T1, P[1]\nREP P[0]\nADD T1, T1, P[2]\nSGT.CC0 T2, T1, P[3]\nself:\n"
         "CONT (GT0.x), self\nADD T0, T0, I[t]\nENDREP\nMOV O[o], T0",
         "local 0\nlocal 1\nlocal 2\nlocal 3",
         {SIRVec4::Floats(5, 0, 0, 0), SIRVec4::Floats(0, 0, 0, 0), SIRVec4::Floats(1, 1, 1, 1),
          SIRVec4::Floats(2, 0, 0, 0)}),
    FLOW("PerPixelContinue",
         "MOV.MAIN T0, I[c]\nMOV T1, P[1]\nREP P[0]\nADD T1, T1, P[2]\nSGT.CC0 T2, T1, I[c]\nself:\n"
         "CONT (GT0.x), self\nADD T0, T0, T1\nENDREP\nMOV O[o], T0",
         "local 0\nlocal 1\nlocal 2",
         {SIRVec4::Floats(8, 0, 0, 0), SIRVec4::Floats(-0.75f, 0, 0.5f, 1), SIRVec4::Floats(0.25f, 0.5f, -0.25f, 1)}),
    FLOW("PerPixelContinueAhead",
         "MOV.MAIN T0, I[c]\nMOV T1, P[1]\nREP P[0]\nSGT.CC0 T2, T1, I[c]\nCONT (GT0.x), step\n"
         "ADD T0, T0, I[t]\nstep:\nTARGCONT\nADD T1, T1, P[2]\nENDREP\nMOV O[o], T0",
         "local 0\nlocal 1\nlocal 2",
         {SIRVec4::Floats(8, 0, 0, 0), SIRVec4::Floats(-0.5f, 0, 0, 0), SIRVec4::Floats(0.25f, 0, 0, 0)}),
    FLOW("Subroutine", "sub:\nMAD T0, T0, I[t], I[c]\nRET\nMOV.MAIN T0, I[c]\nCAL sub\nCAL sub\nMOV O[o], T0", "", {}),
    FLOW("PerPixelCall",
         "sub:\nADD T0, T0, I[t]\nRET\nMOV.MAIN T0, I[c]\nMOV.CC0 T1, I[t]\nCAL (GT0.x), sub\nMOV O[o], T0", "", {}),
};

INSTANTIATE_PIXEL_CORPUS(Flow, kFlow);

} // namespace
