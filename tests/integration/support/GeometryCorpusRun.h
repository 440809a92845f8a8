// The geometry run of the corpus: a front-end-compiled geometry shader of a CCorpusProgram made into
// the geometry kernel program of render core 7 or 8 through the factory table the state cache calls,
// with the key of an application geometry shader behind a vertex shader in a draw that rasterises,
// and the kernel (its rasterising variant on render core 8) run on the EU interpreter. The payload is
// laid out from the program's figures: r0 the header, the constant rows read, then each input
// vertex's block of URB read length registers, one 16-byte unit per declared input. Every run of URB
// writes with data down to offset 0 is one vertex: the entry's VUE header (and on render core 7 the
// 4D position), then the declared outputs in register order. The vertices the kernel writes must be,
// in order, those the test works out from GL's program rules. Each kernel is compiled twice, with the
// default controls and with MRF allocation only.
#pragma once

#include "tests/integration/support/CorpusProgram.h"

#include <map>
#include <string>
#include <vector>

namespace integrationtest
{

// One vertex: declared register -> value (an input vertex's inputs, or an emitted vertex's outputs).
using SGeometryVertex = std::map<unsigned, shadertest::SIRVec4>;

// "" when every run ends its thread and its URB writes carry exactly the `emitted` vertices in order
// (each listed output in all four components, bit-equal); else what went wrong, naming the controls.
// `inputs` gives the input vertices of the primitive.
std::string CheckGeometryRules(const corpustest::CCorpusProgram& program, const std::vector<SGeometryVertex>& inputs,
                               const std::vector<SGeometryVertex>& emitted);

} // namespace integrationtest
