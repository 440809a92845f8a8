// Fuzz entry point over the command-buffer decoder: every range must decode into commands that
// cover it exactly, in order, without a read outside the bytes.
#include "tests/hal/fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/CommandDecoder/CommandDecoder.h"

namespace halfuzz
{
namespace
{

[[noreturn]] void Fail(const char* what, uint32_t offset)
{
    std::fprintf(stderr, "fuzz: %s at byte %u\n", what, offset);
    std::abort();
}

// The commands follow each other without gap or overlap and end at the range's last whole dword.
void CheckCover(const std::vector<cmdDecode::SCommand>& commands, uint32_t size)
{
    uint32_t at = 0;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.offset != at || c.dwords == 0)
            Fail("commands do not follow each other", c.offset);
        at += 4 * c.dwords;
    }
    if (at != size / 4 * 4)
        Fail("the commands do not cover the range", at);
}

} // namespace

int FuzzCommandDecoder(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const cmdDecode::EGeneration generation =
        (data[0] & kDecodeGen6) ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4;
    if (data[0] & kDecodeClientBuffer)
    {
        const std::vector<uint8_t> bytes(data + 1, data + size);
        std::vector<cmdDecode::SCommand> commands;
        if (cmdDecode::DecodeClientBuffer(bytes, generation, commands))
            cmdDecode::Names(cmdDecode::FoldNoops(commands));
        return 0;
    }
    size_t at = 1;
    std::vector<uint32_t> tokens;
    if (at < size)
    {
        const unsigned count = data[at++] % 16;
        for (unsigned k = 0; k < count && at < size; ++k)
            tokens.push_back(4u * data[at++]);
    }
    // Exactly sized copy of the range, so that any read past it is caught.
    const std::vector<uint8_t> range(data + at, data + size);
    const uint32_t length = static_cast<uint32_t>(range.size());
    const std::vector<cmdDecode::SCommand> commands = cmdDecode::Decode(range.data(), length, generation, tokens);
    CheckCover(commands, length);
    for (const cmdDecode::SCommand& c : commands)
        c.Get("length");
    cmdDecode::Names(cmdDecode::FoldNoops(commands));
    return 0;
}

} // namespace halfuzz

#if defined(KORVA_LIBFUZZER_DECODER)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return halfuzz::FuzzCommandDecoder(data, size);
}
#endif
