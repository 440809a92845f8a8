// The parsed form of one LIRText line, shared by the assembler (LIRText.cpp) and the dumper
// (LIRTextDump.cpp): operands with their slot registers, masks and marks, the mnemonic, numbers,
// destination labels and attributes, each with the column it started at.
#pragma once

#include <stdint.h>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lirtest
{
namespace lirtext
{

// A line the assembler cannot read: the column (from 1) and what is wrong.
struct SError : std::runtime_error
{
    SError(unsigned int c, const std::string& what) : std::runtime_error(what), column(c) {}
    unsigned int column;
};

struct SOperand
{
    unsigned int column = 0;
    bool flag = false;
    std::vector<uint32_t> slots;
    bool hasMask = false;
    uint32_t mask = 15;   // destination write mask
    uint32_t enable = 15; // destination channel-enable mask
    bool hasSwizzle = false;
    uint32_t swizzle = 0xE4;
    bool added = false;
    bool hasRead = false;
    uint32_t readMask = 15;
    bool negate = false;
    bool absolute = false;
    bool hasReplicate = false;
    uint8_t replicateScalar = 0;
    uint8_t replicateVector = 0;
    uint32_t component = 0;
};

struct SAttribute
{
    std::string value;
    unsigned int column = 0;     // of the value
    unsigned int nameColumn = 0; // of the name
};

struct SLine
{
    bool predicated = false;
    bool predicateInverse = false;
    bool predicateHasFlag = false;
    SOperand predicate;
    std::vector<SOperand> dests;
    std::string mnemonic;
    std::vector<std::string> modifiers; // the dotted words after the mnemonic
    unsigned int mnemonicColumn = 0;
    bool flowInverse = false; // 'if !f2'
    std::vector<SOperand> sources;
    std::vector<std::pair<uint32_t, unsigned int>> numbers; // value, column
    bool hasArrow = false;
    std::vector<uint32_t> destinationLabels;
    std::map<std::string, SAttribute> attributes;
};

// Parses one line (without its comment); throws SError.
SLine ParseLine(const std::string& text);
// The values of a comma-separated attribute list ("3,*4,0"): each value and whether it had a '*'.
std::vector<std::pair<uint32_t, bool>> ParseList(const SAttribute& attribute, bool allowStar);
uint32_t ParseNumber(const SAttribute& attribute);

} // namespace lirtext
} // namespace lirtest
