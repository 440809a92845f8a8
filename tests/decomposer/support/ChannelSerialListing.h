// The golden-listing lines of the channel-serial arithmetic: the channel-serial ALU and comparison
// families in the form of LIRListing.h, every other family in that listing's own form.
//
//   cs N [dests] [<- sources] {attr}     channel-serial ALU of CSIL opcode N
//   csc N fF <- sources c=C [inf] {attr} comparison of CSIL opcode N into flag F, comparison C
//
// Flag destinations come first, then register ones; flag sources (the predicate or selector) first,
// then register sources with their modifiers, then the immediate sources as #0x.. in immediate order
// (an immediate move's value the same way). Attributes: sat=D, inv (inverted predicate; on a
// comparison its predicate inverse, as the predicated pixel kill reads it), flags=N (the
// flag byte), q=N (quarter control, on every family, when not 0). Registers are named through the
// fixture. Sampler messages print as "smp N xE dests <- sources [modifiers] [off=u,v,r] tR sS", the
// generation 6 buffer loads as "ld N xE dest <- sources tR file=F".
#pragma once

#include "tests/decomposer/support/ChannelSerialFixture.h"

#include <string>

namespace decomposertest
{

std::string ChannelSerialLine(const GHAL3D::CGen4LIRInstruction& instruction);
// The fixture's list from instruction `first` on, one named line each ending in a line break.
std::string ChannelSerialListing(const CChannelSerialFixture& fixture, unsigned int first = 0);

// One IR line as an instruction (a line that does not assemble fails the test, naming it), and the
// write mask of one of its destinations changed, for the masks the text cannot write (none).
GHAL3D::CShaderInstruction AssembleInstruction(const std::string& line);
void SetWriteMask(GHAL3D::CShaderInstruction& instruction, unsigned int destination, unsigned int mask);

// A handler slot of the channel-serial decomposer.
using ChannelSerialHandler = GHAL3D::RETVAL (GHAL3D::CGen4ChannelSerialShaderDecomposer::*)(
    const GHAL3D::CShaderInstruction&, GHAL3D::CGen4LIRInstructionList*);

// One IR line, the listing its handler appends and the handler's result.
struct SListingCase
{
    const char* line;
    const char* listing;
    GHAL3D::RETVAL result = GHAL3D::RETVAL_SUCCESS;
};

// Lowers the case's line through `handler` on a fixture of `options` and compares result and listing.
void ExpectListing(ChannelSerialHandler handler, const SListingCase& t, const SChannelSerialOptions& options);

} // namespace decomposertest
