// The private gldGetInteger parameters of the statistics interface: each unpacks its block of
// 32-bit words and unaligned 64-bit pointers, runs a common-layer operation and writes its status
// (or result) back into the block.

#include "Gen6/context/Integer.h"
#include "Gen6/statistics/Statistics.h"
#include "kstd/Unaligned.h"

// Carries a client's request to the common layer and the result back in the same block.
// gstHandleParameter finds the status offset in this table, reads the arguments through Block at
// fixed byte offsets, runs the operation and stores what it returned. The table and the switch
// must therefore agree on each parameter. gstInstall registers the handler, so it has to run
// before requests can arrive this way.
const GSTParameter kGSTParameters[13] = {
    {0xDAD1, 16}, {0xDAD2, 4},  {0xDAD3, 4},  {0xDAD4, 24}, {0xDAD5, 28},  {0xDAD6, 32},  {0xDAD7, 16},
    {0xDAD8, 44}, {0xDAD9, 16}, {0xDADA, 20}, {0xDADB, 20}, {0xDAD72, 12}, {0xDAD82, 24},
};

namespace
{

// Wraps the caller's block without copying it, so the caller sees what is written. Offsets count
// bytes, not words.
class Block
{
public:
    explicit Block(int32_t* words) : bytes_(reinterpret_cast<uint8_t*>(words)) {}
    uint32_t Word(uint32_t offset) const { return kSTD::Load32(bytes_, offset); }
    template <typename T>
    T* Pointer(uint32_t offset) const
    {
        return kSTD::PointerFrom<T>(kSTD::Load64(bytes_, offset));
    }
    void SetWord(uint32_t offset, uint32_t v) { kSTD::Store32(bytes_, offset, v); }
    void SetPointer(uint32_t offset, const void* p) { kSTD::Store64(bytes_, offset, reinterpret_cast<uintptr_t>(p)); }

private:
    uint8_t* bytes_;
};

uint32_t StatusOffset(int32_t parameter)
{
    for (const GSTParameter& p : kGSTParameters)
        if (p.parameter == parameter)
            return p.statusOffset;
    return 0;
}

} // namespace

GLDError gstHandleParameter(GLDContextRec* context, int32_t parameter, int32_t* words)
{
    if (!words)
        return kGLDNoError;
    Block b(words);
    const uint32_t at = StatusOffset(parameter);
    uint32_t result = 0;
    switch (parameter)
    {
    case 0xDAD1:
        // When the name is not found, the 8 bytes at offset 8 keep their old contents.
        if (void* function = gstLookUp(b.Pointer<const char>(0)))
        {
            b.SetPointer(8, function);
            result = kGSTOk;
        }
        else
            result = kGSTBadArgument;
        break;
    case 0xDAD2: result = gstctxInitialize(context, b.Word(0)); break;
    case 0xDAD3: result = gstctxShutdown(context, b.Word(0)); break;
    case 0xDAD4:
        result = gstctxGetInfo(context, b.Word(0), b.Word(4), b.Pointer<void>(8), b.Pointer<uint32_t>(16));
        break;
    case 0xDAD5:
        result = gstctxGetGroupInfo(context, b.Word(0), b.Word(4), b.Word(8), b.Pointer<void>(12),
                                    b.Pointer<uint32_t>(20));
        break;
    case 0xDAD6:
        result = gstctxGetCtrInfo(context, b.Word(0), b.Word(4), b.Word(8), b.Word(12), b.Pointer<void>(16),
                                  b.Pointer<uint32_t>(24));
        break;
    case 0xDAD7: result = gstctxGroupOp(context, b.Word(0), b.Word(4), b.Pointer<void>(8)); break;
    // The packing leaves pointers unaligned: indices fill bytes 20 to 27, stride is at 28, the
    // second reserved word at 32, the output pointer fills 36 to 43, and the status follows at 44,
    // as in the table.
    case 0xDAD8:
        result = gstctxGetCtrData(context, b.Word(0), b.Word(4), b.Word(8), b.Word(12), b.Word(16),
                                  b.Pointer<const uint32_t>(20), b.Word(28), b.Word(32), b.Pointer<uint64_t>(36));
        break;
    // The word at 16 receives the state byte, while the status goes out through the pointer at 8.
    // Set and clear below split their results the same way.
    case 0xDAD9: result = gstctxGetCtrState(context, b.Word(0), b.Word(4), b.Pointer<uint32_t>(8)); break;
    case 0xDADA:
        result = gstctxSetCtrState(context, b.Word(0), b.Word(4), b.Word(8), b.Pointer<uint32_t>(12));
        break;
    case 0xDADB:
        result = gstctxClearCtrState(context, b.Word(0), b.Word(4), b.Word(8), b.Pointer<uint32_t>(12));
        break;
    case 0xDAD72: result = gstctxAllOp(context, b.Word(0), b.Pointer<void>(4)); break;
    case 0xDAD82:
        result = gstctxGetCtrDataPtr(context, b.Word(0), b.Word(4), b.Word(8), b.Word(12), b.Pointer<uint64_t>(16));
        break;
    // Leaves before the write below, because StatusOffset answered 0 for an unknown parameter and
    // that is no status slot.
    default: return kGLDNoError;
    }
    // The return value reports no error even when the operation failed, so the caller has to look
    // at the results.
    b.SetWord(at, result);
    return kGLDNoError;
}

void gstInstall()
{
    glrSetStatisticsHandler(&gstHandleParameter);
}
