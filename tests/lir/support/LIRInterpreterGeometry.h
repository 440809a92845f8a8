// The geometry instructions of the LIR interpreter, with the meanings their definitions give them:
// - GS ALU (one word per component, register r of a two-register operand read and written as its
//   register r): 9 the flag value into every component (bit 4k + c: the flag of component c of the
//   k-th register compared); 10 the immediate; 11 or and 12 and with the immediate; 13 a move; 14
//   flag = source >= the immediate as floats, per component and register; 15 source + immediate where
//   the flag source (through its swizzle) holds, the destination kept elsewhere; 16 source + immediate
//   with the carry out of 32 bits in the flag destination;
// - the data-port reads (3 buffer index, 5 statistics, 7 primitive ID) fill register r, component c
//   of their destination with dword 4r + c of the surface entry that SLIRRunSetup::dataPort answers
//   (none: the read fails the run); the writes (4, 6, 8) are recorded with their data;
// - the URB write (GS URB 0) is recorded (offset, complete, used, allocate, end of thread, its data
//   registers and header); more than 30 registers fail the run; an allocating write answers the
//   next handle from SLIRRunSetup::urbHandle in x of its destination;
// - FF_SYNC (GS URB 1) is recorded with its header and allocate flag and answers, from
//   SLIRRunSetup::ffSync, the handle in x of its first destination register and the four streamed
//   vertex buffer indices in y, z, w of it and x of the second (the rest undefined); a second FF_SYNC
//   of the thread, or one without an answer, fails the run;
// - the bit set (GS 17 set, 18 get; execution size 1): i = the low 16 bits of x of source 0; byte
//   i / 8 of the eight-register bit set (16 bytes per register, x to w, little-endian) is ored with
//   (set) or anded into x of the result (get) with byte i % 8 of the mask table (source 2, bytes in
//   the same order); the other channels of the result are kept;
// - the output containers (GS 21 store, 22 load): the byte offset x of the offset source (low 16
//   bits) + 16 x immediate 0 selects register offset / 16 of the container; an offset that is not a
//   multiple of 16 or lies past the container fails the run; four dwords are moved;
// - the streamed vertex buffer writes (GS 2, and 19 and 20 that address the buffer by its
//   declaration) record, per pair of sources, the index source and the data source through their
//   swizzles, with the three control flags and the opcode (in `offset`); 20 also answers the commit
//   in its two destination registers, undefined;
// - a message that ends the thread ends the channel's run.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "tests/lir/support/LIRInterpreterCPArithmetic.h"

#include <string>
#include <vector>

namespace lirtest
{

// What the geometry instructions need of the machine beyond the arithmetic.
class IGeometryMachine : public ICPArithmeticMachine
{
public:
    // Register `reg` of destination `destination` as the instruction finds it (its added source, else
    // what it holds).
    virtual CLIRWords CurrentResult(const GHAL3D::CGen4LIRInstruction& i, unsigned int destination,
                                    unsigned int reg) = 0;
    virtual const SLIRRunSetup& RunSetup() const = 0;
    virtual unsigned int RunChannel() const = 0;
    virtual std::vector<SLIRMessage>& RunMessages() = 0;
    // Register `reg` of operand `operand` (a source the instruction rewrites in place) = words.
    virtual void StoreOperand(const GHAL3D::CGen4LIRInstruction& i, unsigned int operand, unsigned int reg,
                              const CLIRWords& words) = 0;
};

// Runs `i` when it is one of the instructions above; false (nothing done) otherwise.
bool ExecuteGeometry(const GHAL3D::CGen4LIRInstruction& i, IGeometryMachine& machine);

} // namespace lirtest
