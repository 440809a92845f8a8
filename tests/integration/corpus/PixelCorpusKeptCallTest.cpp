// Corpus, fragment programs whose calls stay calls (the front end's inlining off): values that cross a
// call into a kernel function, on both render cores.
#include "tests/integration/corpus/PixelCorpusTable.h"

#include "GHAL3D/shader/ShaderCompiler.h"
#include "tests/integration/support/KeptCalls.h"

namespace
{

using namespace corpustest;

#define KEPT(name, code, ...) SPixelCorpusCase{name, code, "option NV_fragment_program2\n", {}, 0, true, __VA_ARGS__}

const SPixelCorpusCase kKeptCalls[] = {
    // The output's initial components, equal numbers, are copies into the values the callee takes at
    // its entry; the callee writes them on some pixels only.
    KEPT("OutputWrittenOnlyInACalleesIf",
         "sub:\nMOV.CC0 T0, I[c]\nIF (GT0.x)\nMOV O[o], I[t]\nENDIF\nRET\nMOV.MAIN.CC0 T1, I[t]\nIF (GT0.y)\n"
         "MOV T2, I[t]\nENDIF\nCAL sub"),
    // The value written between two calls of one subroutine passes through it at the second call
    // only; the write is the colour's last definition before the render-target write.
    KEPT("OutputWrittenBetweenTwoCallsOfOneSubroutine",
         "sub:\nRET\nMOV.MAIN T0, I[c]\nCAL sub\nMOV O[o], I[t]\nCAL sub"),
    // The lookup reads what f returns and passes through g's second call.
    KEPT("SampleOfACalleesResultBetweenCalls",
         "g:\nRET\nf:\nMOV T0, I[t]\nRET\nMOV.MAIN T2, I[c]\nCAL g\nCAL f\nTEX T1, T0, texture[0], 2D\nCAL g\n"
         "ADD O[o], T1, T0",
         CCorpusProgram::kDefaultKey, true),
};

using integrationtest::CKeptCalls;

class KeptCallPixelCorpus : public PixelCorpus
{
};

TEST_P(KeptCallPixelCorpus, KernelsMatchTheIR)
{
    const CKeptCalls kept;
    Check();
}

PIXEL_CORPUS_CASES(KeptCalls, KeptCall, kKeptCalls, 7u, 8u);

} // namespace
