// The statistics helpers a client looks up by name: the driver test and the element readers and
// writers on the client's counter record.

#include "Gen6/context/Integer.h"
#include "Gen6/statistics/Statistics.h"
#include "kstd/Unaligned.h"

namespace
{

// The element's address after the checks, or null with the failing status in *status.
uint8_t* Element(const GSTCtrInfoRec* record, uint32_t index, uint32_t* status)
{
    uint32_t failed = 0;
    if (record->data == 0)
        failed = kGSTBadArgument;
    // Checking goes on after a failure, and a later failure replaces the status. With count 4,
    // stride 8 and size 32, index 5 fails here, then its offset 40 fails the next test, so readers
    // report kGSTBadArgument.
    if (index >= record->count)
        failed = kGSTNoCounter;
    const uint32_t offset = index * record->stride;
    if (offset >= record->size)
        failed = kGSTBadArgument;
    *status = failed;
    if (failed)
        return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(record->data)) + offset;
}

// The first failing check in the writers' order.
uint8_t* ElementForWrite(const GSTCtrInfoRec* record, uint32_t index, uint32_t* status)
{
    *status = kGSTOk;
    // Stops at the first failure, unlike Element: with count 4, stride 8 and size 32, index 5
    // reports kGSTNoCounter here.
    if (record->data == 0)
        *status = kGSTBadArgument;
    else if (index >= record->count)
        *status = kGSTNoCounter;
    else if (index * record->stride >= record->size)
        *status = kGSTBadArgument;
    if (*status)
        return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(record->data)) + index * record->stride;
}

template <typename T>
T Load(const uint8_t* p)
{
    // The client chooses the address and stride, so an element may sit at any alignment.
    return kSTD::LoadUnaligned<T>(p);
}

template <typename T>
void Store(uint8_t* p, T v)
{
    kSTD::StoreUnaligned(p, 0, v);
}

// Truncation toward zero; a value with no 64-bit integer form (NaN, out of range) gives 0.
int64_t Truncate64(double v)
{
    // Written as a negated range test so that NaN, which fails every comparison, gives 0.
    // Converting a value that does not fit is undefined in C++. 2.9 gives 2 and -2.9 gives -2.
    if (!(v > -9223372036854775808.0 - 1.0 && v < 9223372036854775808.0))
        return 0;
    return static_cast<int64_t>(v);
}

int32_t Truncate32(double v)
{
    // The bounds are exclusive and lie one past the range, as the fraction is dropped:
    // -2147483648.9 still gives -2147483648, while 2147483648.0 gives 0.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    return static_cast<int32_t>(v);
}

void Report(uint32_t* status, uint32_t value)
{
    // The element getters accept a null status pointer; the failure then shows only as a value of
    // 0.
    if (status)
        *status = value;
}

} // namespace

uint32_t gstIsDriver(void)
{
    return 1;
}

int64_t gstGetElement64i(const GSTCtrInfoRec* record, uint32_t index, uint32_t* status)
{
    uint32_t s = 0;
    const uint8_t* p = Element(record, index, &s);
    if (!p)
    {
        Report(status, s);
        return 0;
    }
    int64_t v = 0;
    switch (record->type)
    {
    case 0x11: v = Load<int8_t>(p); break;
    case 0x14: v = Load<int32_t>(p); break;
    // 0x28 shares the signed load, so a stored value of 2^63 or more comes back negative;
    // gstGetElement64d reads the same type as unsigned.
    case 0x18:
    case 0x28: v = Load<int64_t>(p); break;
    case 0x21: v = Load<uint8_t>(p); break;
    case 0x24: v = Load<uint32_t>(p); break;
    case 0x44: v = Truncate64(Load<float>(p)); break;
    case 0x88: v = Truncate64(Load<double>(p)); break;
    // Text is answered by the element's address, not by its contents.
    case 0x108: v = static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); break;
    default: s |= kGSTFailed; break;
    }
    Report(status, s);
    return v;
}

double gstGetElement64d(const GSTCtrInfoRec* record, uint32_t index, uint32_t* status)
{
    uint32_t s = 0;
    const uint8_t* p = Element(record, index, &s);
    if (!p)
    {
        Report(status, s);
        return 0;
    }
    double v = 0;
    switch (record->type)
    {
    case 0x11: v = Load<int8_t>(p); break;
    case 0x14: v = Load<int32_t>(p); break;
    // Integers beyond 2^53 in magnitude may be rounded, as a double has 53 significant bits.
    case 0x18: v = static_cast<double>(Load<int64_t>(p)); break;
    case 0x28: v = static_cast<double>(Load<uint64_t>(p)); break;
    case 0x21: v = Load<uint8_t>(p); break;
    case 0x24: v = Load<uint32_t>(p); break;
    case 0x44: v = Load<float>(p); break;
    case 0x88: v = Load<double>(p); break;
    case 0x108: v = static_cast<double>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); break;
    default: s |= kGSTFailed; break;
    }
    Report(status, s);
    return v;
}

uint32_t gstSetElement64i(const GSTCtrInfoRec* record, uint32_t index, int64_t value)
{
    uint32_t s = 0;
    uint8_t* p = ElementForWrite(record, index, &s);
    if (!p)
        return s;
    switch (record->type)
    {
    // Keeps the low 8 bits, so 300 is stored as 44 and -1 as 255. For 0x108 this writes one byte
    // at the address the getters return.
    case 0x11:
    case 0x21:
    case 0x108: Store<uint8_t>(p, static_cast<uint8_t>(value)); break;
    case 0x14:
    case 0x24: Store<uint32_t>(p, static_cast<uint32_t>(value)); break;
    case 0x18:
    case 0x28: Store<int64_t>(p, value); break;
    case 0x44: Store<float>(p, static_cast<float>(value)); break;
    case 0x88: Store<double>(p, static_cast<double>(value)); break;
    default: return kGSTFailed;
    }
    return kGSTOk;
}

uint32_t gstSetElement64d(const GSTCtrInfoRec* record, uint32_t index, double value)
{
    uint32_t s = 0;
    uint8_t* p = ElementForWrite(record, index, &s);
    if (!p)
        return s;
    switch (record->type)
    {
    // Drops the fraction, then keeps the low 8 bits: 300.7 becomes 300 and is stored as 44. NaN
    // stores 0.
    case 0x11:
    case 0x21:
    case 0x108: Store<uint8_t>(p, static_cast<uint8_t>(Truncate32(value))); break;
    case 0x14:
    case 0x24: Store<uint32_t>(p, static_cast<uint32_t>(Truncate32(value))); break;
    case 0x18: Store<int64_t>(p, Truncate64(value)); break;
    // Values from 2^63 up to, but not including, 2^64 fit only the unsigned type and are converted
    // directly. The rest go through Truncate64, so -1.0 stores all bits set and 2^64 stores 0.
    case 0x28:
        Store<uint64_t>(p, value >= 9223372036854775808.0 && value < 18446744073709551616.0
                            ? static_cast<uint64_t>(value)
                            : static_cast<uint64_t>(Truncate64(value)));
        break;
    case 0x44: Store<float>(p, static_cast<float>(value)); break;
    case 0x88: Store<double>(p, value); break;
    default: return kGSTFailed;
    }
    return kGSTOk;
}

void* gstLookUp(const char* name)
{
    struct Helper
    {
        const char* name;
        void* function;
    };
    // The addresses carry no type, so the caller must cast each one to the helper's real signature
    // before calling it.
    const Helper helpers[] = {
        {"IsDriver", reinterpret_cast<void*>(&gstIsDriver)},
        {"GetElement64i", reinterpret_cast<void*>(&gstGetElement64i)},
        {"SetElement64i", reinterpret_cast<void*>(&gstSetElement64i)},
        {"GetElement64d", reinterpret_cast<void*>(&gstGetElement64d)},
        {"SetElement64d", reinterpret_cast<void*>(&gstSetElement64d)},
        {"gldGetInteger", reinterpret_cast<void*>(&gldGetInteger)},
    };
    if (!name)
        return nullptr;
    for (const Helper& h : helpers)
        if (strcmp(h.name, name) == 0)
            return h.function;
    return nullptr;
}
