// The extent of a program token stream that the framework hands over without a length, worked out
// once from its header, and the reader opened over that extent that every later read goes through.
#include <stdint.h>
#include <string.h>

#include "Gen6/g575_shader/Program.h"

namespace
{

uint32_t HeaderField(const _PPStreamToken* stream, uint32_t byteOffset)
{
    uint32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(stream) + byteOffset, 4);
    return v;
}

uint64_t ListEnd(const _PPStreamToken* stream, uint32_t countAt)
{
    const uint32_t count = HeaderField(stream, countAt);
    return count ? uint64_t(HeaderField(stream, countAt + 4)) + count : 0;
}

// Words from the start of the stream to the end of its last list, literal or instruction.
uint64_t StreamWords(const _PPStreamToken* stream)
{
    uint64_t end = kPPStreamHeaderBytes / 8;
    auto cover = [&end](uint64_t e) { end = e > end ? e : end; };
    for (uint32_t countAt : {kPPStreamHeaderTemporaryCount, kPPStreamHeaderAddressCount, kPPStreamHeaderInputCount,
                             kPPStreamHeaderParameterCount, kPPStreamHeaderOutputCount,
                             kPPStreamHeaderParameterArrayCount, kPPStreamHeaderTemporaryArrayCount,
                             kPPStreamHeaderOptionCount})
        cover(ListEnd(stream, countAt));

    // Literal data: four 32-bit values (two words) per literal that a parameter names.
    const uint32_t parameters = HeaderField(stream, kPPStreamHeaderParameterCount);
    const uint32_t parameterOffset = HeaderField(stream, kPPStreamHeaderParameterOffset);
    const uint64_t literalOffset = HeaderField(stream, kPPStreamHeaderLiteralOffset);
    for (uint32_t i = 0; i < parameters; ++i)
    {
        const _PPStreamToken word = stream[uint64_t(parameterOffset) + i];
        if (ppstreamBits(word.Lo(), 8, 5) == kPPStreamParameterLiteral)
            cover(literalOffset + 2 * uint64_t(word.Hi()) + 2);
    }

    // Instructions: a header word, a destination word and the source words the header counts.
    const uint32_t instructions = HeaderField(stream, kPPStreamHeaderInstructionCount);
    uint64_t w = HeaderField(stream, kPPStreamHeaderInstructionOffset);
    for (uint32_t i = 0; i < instructions; ++i)
        w += 2 + ppstreamBits(stream[w].Lo(), 0, 3);
    if (instructions)
        cover(w);
    return end;
}

} // namespace

bool glrOpenProgramStream(PPStreamReader& reader, const _PPStreamToken* stream)
{
    reader = PPStreamReader();
    if (!stream)
        return false;
    const uint64_t words = StreamWords(stream);
    if (words > SIZE_MAX / 8)
        return false;
    if (reader.Open(stream, size_t(words * 8)) != kPPStreamOK)
    {
        reader = PPStreamReader();
        return false;
    }
    return true;
}
