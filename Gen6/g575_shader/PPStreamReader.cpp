// Bounded reader of the framework's program token stream and the stream's name tables.
#include "Gen6/records/PPStreamReader.h"

#include <cstring>

// The opcode number is the index, so entry order must follow the opcode values: a name inserted in
// the middle would shift each name after it. CheckInstruction refuses opcodes at or above
// kPPStreamOpcodeCount, so the Opcode of an instruction from an opened stream stays inside this
// table.
const char* const ppstreamOpString[kPPStreamOpcodeCount] = {
    "MOV",         "LIT",          "ABS",        "CEI",      "FRC",         "FLR",          "FWD",
    "SSG",         "ANY",          "ALL",        "NOT",      "NSE",         "SQT",          "RSQ",
    "RCP",         "RCC",          "EX2",        "EXP",      "LEN",         "LG2",          "LOG",
    "NRM",         "RAD",          "DEG",        "SCS",      "SIN",         "COS",          "TAN",
    "ASN",         "ACS",          "ATN",        "ADD",      "SUB",         "MOD",          "MUL",
    "MLC",         "ANL",          "ORL",        "XRL",      "DOT",         "DP3",          "DP4",
    "DPH",         "DST",          "MIN",        "MAX",      "XPD",         "RFL",          "STR",
    "SEQ",         "SGE",          "SGT",        "SLE",      "SLT",         "SNE",          "SFL",
    "POW",         "SEL",          "DIV",        "FFW",      "LRP",         "CLM",          "CMP",
    "MAD",         "SMS",          "SWZ",        "TEX",      "TXP",         "TXB",          "TXPB",
    "TXL",         "TXPL",         "ARL",        "ARR",      "ARA",         "BRA",          "CAL",
    "RET",         "FTR",          "KIL",        "DDX",      "DDY",         "DP2",          "DP2A",
    "BRK",         "IF",           "LOOP",       "REP",      "ELSE",        "ENDIF",        "ENDLOOP",
    "ENDREP",      "PK2H",         "PK2US",      "PK4B",     "PK4UB",       "POPA",         "PUSHA",
    "TXD",         "TXPD",         "UP2H",       "UP2US",    "UP4B",        "UP4UB",        "X2D",
    "RFR",         "CONT",         "WHILE",      "ENDWHILE", "MTC",         "DSL",          "NOOP",
    "EXPE",        "LOGE",         "TARGBRA",    "TARGCONT", "TARGBRK",     "TRANSPOSE",    "OUTERPRODUCT",
    "EMITVERTEX",  "ENDPRIMITIVE", "VRL",        "BDL",      "ROUND",       "TRUNCATE",     "AND",
    "OR",          "XOR",          "SHL",        "SHR",      "TEXEL_FETCH", "TEXTURE_SIZE", "COMP",
    "DISTANCE",    "INVERSESQRT",  "FUNC_START", "FUNC_END", "ROUNDEVEN",   "ISNAN",        "ISINF",
    "DETERMINANT", "INVERSE",      "SWITCH",     "CASE",     "DEFAULT",     "ENDSWITCH",    "SINH",
    "COSH",        "TANH",         "ASINH",      "ACOSH",    "ATANH",       "TO_BITS",      "FROM_BITS",
    "UBO_LOAD",
};

// Indexed by the kind that GetOption returns. Entry 7 is null, so test the pointer before printing
// it. Open does not compare option kinds with kPPStreamOptionKindCount, and the field is 8 bits
// wide, so the caller must check the range before indexing.
const char* const ppstreamOptionString[kPPStreamOptionKindCount] = {
    "ARB_position_invariant",
    "ARB_fog_exp",
    "ARB_fog_exp2",
    "ARB_fog_linear",
    "ARB_precision_hint_fastest",
    "ARB_precision_hint_nicest",
    "OSTRA_fog_signed",
    nullptr,
    "NV_fragment_program",
    "NV_fragment_program2",
    "NV_vertex_program2",
    "NV_vertex_program3",
    "ARB_draw_buffers",
    "ARB_fragment_program_shadow",
};

// Indexed by PPStreamSource::TextureTarget. That field is 5 bits wide and could reach 31, and
// CheckInstruction refuses values past the end of this table.
const char* const ppstreamTextureTargetString[kPPStreamTextureTargetCount] = {
    "CUBE",
    "3D",
    "RECT",
    "2D",
    "1D",
    "SHADOWRECT",
    "SHADOW2D",
    "SHADOW1D",
    "SHADOWCUBE",
    "ARRAY1D",
    "ARRAY2D",
    "SHADOWARRAY1D",
    "SHADOWARRAY2D",
    "BUFFER",
    "MULTISAMPLE2D",
    "MULTISAMPLEARRAY2D",
    "ARRAYCUBE",
    "SHADOWARRAYCUBE",
};

namespace
{
// The cast to uint8_t drops everything above bit 7, then int8_t supplies the sign: 0x7F gives 127
// and 0xFE gives -2.
int32_t SignExtend8(uint32_t v)
{
    return int32_t(int8_t(uint8_t(v)));
}

// Unpacks four 2-bit selectors, component 0 from the lowest bits. 0xE4 is 11 10 01 00 in binary
// and gives 0, 1, 2, 3, the identity.
void Swizzle4(uint32_t bits8, uint8_t out[4])
{
    for (unsigned c = 0; c < 4; ++c)
    {
        out[c] = uint8_t((bits8 >> (2 * c)) & 3u);
    }
}
} // namespace

// Does no bounds check, so callers must first prove that index is below m_WordCount. memcpy lets
// the stream start at any alignment, and the index is widened before the multiplication because
// index 0x20000000 times 8 would wrap to 0 in 32 bits.
uint64_t PPStreamReader::Word(uint32_t index) const
{
    uint64_t w;
    std::memcpy(&w, m_Words + uint64_t(index) * 8, 8);
    return w;
}

// The offset is in bytes, unlike the word index that Word takes. It relies on Open having
// established that the buffer holds at least kPPStreamHeaderBytes.
uint32_t PPStreamReader::HeaderField(uint32_t byteOffset) const
{
    uint32_t v;
    std::memcpy(&v, m_Words + byteOffset, 4);
    return v;
}

// Count and offset are in 8-byte words. With 10 words in the stream, offset 8 fits 2 entries but
// not 3. The sum is taken in 64 bits because offset 0xFFFFFFFF plus 1 would wrap to 0 and pass. An
// empty list passes with whatever offset it carries, since nothing is read through it.
bool PPStreamReader::ListFits(uint32_t count, uint32_t offset) const
{
    return count == 0 || uint64_t(offset) + uint64_t(count) <= m_WordCount;
}

// Validates the whole stream once so that later reads need only an index test. It loads the
// header, has CheckDeclarations test the lists, then walks the instructions through
// CheckInstruction. The bytes are not copied: m_Words points into the caller's buffer, which must
// outlive the reader's use of it and stay unchanged, or the checks no longer hold.
PPStreamStatus PPStreamReader::Open(const void* data, size_t bytes)
{
    // Resetting first means that a refused reopen does not leave the previous stream readable.
    m_Words = nullptr;
    m_WordCount = 0;
    m_Header = {};
    // A null pointer and a size that is not a whole number of words share the status of a short
    // buffer.
    if (!data || bytes < kPPStreamHeaderBytes || (bytes % 8) != 0)
    {
        return kPPStreamTooShort;
    }
    // Both members must be set before the header is read and checked, because HeaderField,
    // ListFits and the getters used by CheckDeclarations work from them.
    m_Words = static_cast<const uint8_t*>(data);
    m_WordCount = bytes / 8;

    PPStreamHeader& h = m_Header;
    // Only the low 16 bits of this header field are kept as the target.
    h.Target = HeaderField(kPPStreamHeaderTarget) & 0xFFFFu;
    h.Flags = HeaderField(kPPStreamHeaderFlags);
    h.TemporaryCount = HeaderField(kPPStreamHeaderTemporaryCount);
    h.TemporaryOffset = HeaderField(kPPStreamHeaderTemporaryOffset);
    h.AddressCount = HeaderField(kPPStreamHeaderAddressCount);
    h.AddressOffset = HeaderField(kPPStreamHeaderAddressOffset);
    h.InputCount = HeaderField(kPPStreamHeaderInputCount);
    h.InputOffset = HeaderField(kPPStreamHeaderInputOffset);
    h.ParameterCount = HeaderField(kPPStreamHeaderParameterCount);
    h.ParameterOffset = HeaderField(kPPStreamHeaderParameterOffset);
    h.OutputCount = HeaderField(kPPStreamHeaderOutputCount);
    h.OutputOffset = HeaderField(kPPStreamHeaderOutputOffset);
    h.ParameterArrayCount = HeaderField(kPPStreamHeaderParameterArrayCount);
    h.ParameterArrayOffset = HeaderField(kPPStreamHeaderParameterArrayOffset);
    h.TemporaryArrayCount = HeaderField(kPPStreamHeaderTemporaryArrayCount);
    h.TemporaryArrayOffset = HeaderField(kPPStreamHeaderTemporaryArrayOffset);
    h.OptionCount = HeaderField(kPPStreamHeaderOptionCount);
    h.OptionOffset = HeaderField(kPPStreamHeaderOptionOffset);
    h.InstructionCount = HeaderField(kPPStreamHeaderInstructionCount);
    h.InstructionOffset = HeaderField(kPPStreamHeaderInstructionOffset);
    h.LiteralOffset = HeaderField(kPPStreamHeaderLiteralOffset);

    PPStreamStatus s = CheckDeclarations();
    if (s == kPPStreamOK)
    {
        // Instructions vary in length, so the start of each is known only after the lengths before
        // it have been added up.
        uint64_t offset = h.InstructionOffset;
        for (uint32_t n = 0; n < h.InstructionCount && s == kPPStreamOK; ++n)
        {
            uint32_t length = 0;
            // CheckInstruction reads the header word before it tests anything, so that word has to
            // be inside the stream already. This catches an InstructionCount larger than the
            // number of instructions that fit.
            if (offset >= m_WordCount)
            {
                s = kPPStreamInstructionTruncated;
                break;
            }
            s = CheckInstruction(uint32_t(offset), n, length);
            offset += length;
        }
    }
    if (s != kPPStreamOK)
    {
        // With m_Words null, NextInstruction and the getters return false, so a refused stream
        // behaves like one that was never opened.
        m_Words = nullptr;
        m_WordCount = 0;
        m_Header = {};
    }
    return s;
}

// The order matters: the list ranges come first because the loops below fetch entries through
// getters that compare the index with the declared count but not the word position with the
// stream's end.
PPStreamStatus PPStreamReader::CheckDeclarations() const
{
    const PPStreamHeader& h = m_Header;
    if (!ListFits(h.TemporaryCount, h.TemporaryOffset) || !ListFits(h.AddressCount, h.AddressOffset) ||
        !ListFits(h.InputCount, h.InputOffset) || !ListFits(h.ParameterCount, h.ParameterOffset) ||
        !ListFits(h.OutputCount, h.OutputOffset) ||
        !ListFits(h.ParameterArrayCount, h.ParameterArrayOffset) ||
        !ListFits(h.TemporaryArrayCount, h.TemporaryArrayOffset) || !ListFits(h.OptionCount, h.OptionOffset))
    {
        return kPPStreamListOutOfRange;
    }
    // Only the start can be tested here, since the total length depends on each instruction's
    // source count. The walk in Open covers the rest.
    if (h.InstructionCount != 0 && h.InstructionOffset >= m_WordCount)
    {
        return kPPStreamListOutOfRange;
    }
    for (uint32_t i = 0; i < h.ParameterArrayCount; ++i)
    {
        PPStreamArray a;
        GetParameterArray(i, a);
        // First and Last are both inclusive, so with 4 parameters the widest array is 0 to 3. When
        // no parameters are declared, an array entry cannot pass.
        if (a.First > a.Last || a.Last >= h.ParameterCount)
        {
            return kPPStreamBadArray;
        }
    }
    for (uint32_t i = 0; i < h.TemporaryArrayCount; ++i)
    {
        PPStreamArray a;
        GetTemporaryArray(i, a);
        if (a.First > a.Last || a.Last >= h.TemporaryCount)
        {
            return kPPStreamBadArray;
        }
    }
    for (uint32_t i = 0; i < h.ParameterCount; ++i)
    {
        PPStreamParameter p;
        GetParameter(i, p);
        // A literal takes two words, and Data is its number. With LiteralOffset 20 and Data 3 it
        // occupies words 26 and 27, so the stream needs at least 28 words. The sum is 64-bit
        // because Data can be any 32-bit value.
        if (p.Kind == kPPStreamParameterLiteral &&
            uint64_t(h.LiteralOffset) + 2 * uint64_t(p.Data) + 2 > m_WordCount)
        {
            return kPPStreamBadLiteral;
        }
    }
    return kPPStreamOK;
}

// Chooses the declared count that belongs to the register kind and requires the index to be below
// it. Inputs and parameters are read-only, so as destinations they fail on kind before the index
// is looked at.
PPStreamStatus PPStreamReader::CheckRegister(uint32_t kind, uint32_t index, bool isDestination) const
{
    const PPStreamHeader& h = m_Header;
    uint32_t count;
    switch (kind)
    {
    case kPPStreamRegisterInput:
        if (isDestination)
        {
            return kPPStreamBadRegisterKind;
        }
        count = h.InputCount;
        break;
    case kPPStreamRegisterTemporary:
        count = h.TemporaryCount;
        break;
    case kPPStreamRegisterParameter:
        if (isDestination)
        {
            return kPPStreamBadRegisterKind;
        }
        count = h.ParameterCount;
        break;
    case kPPStreamRegisterOutput:
        count = h.OutputCount;
        break;
    case kPPStreamRegisterAddress:
        count = h.AddressCount;
        break;
    default:
        return kPPStreamBadRegisterKind;
    }
    return index < count ? kPPStreamOK : kPPStreamBadRegisterIndex;
}

// The address register field is one bit, so it names register 0 or 1. With one address register
// declared, a relative operand using register 1 is refused. Without relative addressing the field
// is ignored.
PPStreamStatus PPStreamReader::CheckRelative(bool relative, uint32_t addressRegister) const
{
    return (!relative || addressRegister < m_Header.AddressCount) ? kPPStreamOK : kPPStreamBadAddressRegister;
}

// Unpacks one instruction laid out as a header word, a destination word and then one word per
// source. It checks nothing itself: all 2 + SourceCount words must be inside the stream.
// CheckInstruction calls it before testing the opcode, so it must also cope with opcode values
// outside the table.
void PPStreamReader::Decode(uint32_t wordOffset, uint32_t number, PPStreamInstruction& out) const
{
    out = {};
    _PPStreamToken header{Word(wordOffset)};
    uint32_t lo = header.Lo(), hi = header.Hi();
    out.Number = number;
    out.WordOffset = wordOffset;
    // Three bits, so an instruction has at most 7 sources and is at most 9 words long.
    out.SourceCount = ppstreamBits(lo, 0, 3);
    out.Opcode = ppstreamBits(lo, 6, 8);
    out.BeginsMain = ppstreamBits(lo, 14, 1);
    out.SamplerParameter = ppstreamBits(lo, 17, 1);
    out.TexelOffset = ppstreamBits(lo, 18, 1);
    out.Precision = ppstreamBits(lo, 19, 3);
    out.OperandSizes = ppstreamBits(hi, 2, 4);
    out.DataType = ppstreamBits(hi, 6, 3);
    out.UpdatesCondition = ppstreamBits(hi, 9, 1);
    out.ConditionRegister1 = ppstreamBits(hi, 10, 1);
    out.Saturate = ppstreamBits(hi, 11, 1);
    out.Target = ppstreamBits(hi, 14, 18);

    _PPStreamToken d{Word(wordOffset + 1)};
    PPStreamDestination& dst = out.Destination;
    dst.ConditionRegister = ppstreamBits(d.Lo(), 0, 1);
    dst.ConditionTest = ppstreamBits(d.Lo(), 1, 3);
    Swizzle4(ppstreamBits(d.Lo(), 4, 8), dst.ConditionSwizzle);
    dst.Kind = ppstreamBits(d.Lo(), 12, 3);
    uint32_t mask = ppstreamBits(d.Lo(), 15, 4); // bit 18 x, 17 y, 16 z, 15 w
    // Reverses the four bits so that x ends up in bit 0 and w in bit 3. A stored mask of 8 (x
    // alone) becomes 1, and a stored 3 (z and w) becomes 12.
    dst.WriteMask =
        ((mask >> 3) & 1u) | (((mask >> 2) & 1u) << 1) | (((mask >> 1) & 1u) << 2) | ((mask & 1u) << 3);
    dst.Matrix = ppstreamBits(d.Lo(), 19, 2);
    dst.Size = ppstreamBits(d.Lo(), 21, 2);
    Swizzle4(ppstreamBits(d.Lo(), 23, 8), dst.Swizzle);
    dst.Relative = ppstreamBits(d.Hi(), 0, 1);
    dst.AddressRegister = ppstreamBits(d.Hi(), 1, 1);
    dst.AddressComponent = ppstreamBits(d.Hi(), 2, 2);
    // Signed, so the offset runs from -128 to 127.
    dst.RelativeOffset = SignExtend8(ppstreamBits(d.Hi(), 4, 8));
    dst.Index = ppstreamBits(d.Hi(), 16, 16);

    uint32_t n = out.SourceCount;
    for (uint32_t s = 0; s < n; ++s)
    {
        PPStreamSource& src = out.Sources[s];
        _PPStreamToken w{Word(wordOffset + 2 + s)};
        src.Word = w.Value;
        src.Role = kPPStreamSourceRegister;
        // A source's role comes from the opcode and its position, not from bits in the source
        // word. The role decides how the word is unpacked, and CheckInstruction picks its test by
        // the same role.
        if (out.Opcode == PPSTREAM_SWZ && s == 1)
        {
            src.Role = kPPStreamSourceSwizzleSelectors;
        }
        // The texture operand is the last source however many come before it: with 4 sources it is
        // Sources[3]. Code that needs it should look at SourceCount - 1, not at a fixed position.
        if (ppstreamIsTextureOpcode(out.Opcode) && s == n - 1)
        {
            src.Role = kPPStreamSourceTexture;
        }
        uint32_t l = w.Lo(), h = w.Hi();
        switch (src.Role)
        {
        case kPPStreamSourceRegister:
            src.Relative = ppstreamBits(l, 0, 1);
            src.AddressRegister = ppstreamBits(l, 1, 1);
            src.AddressComponent = ppstreamBits(l, 2, 2);
            src.Negate = ppstreamBits(l, 4, 1);
            src.Absolute = ppstreamBits(l, 5, 1);
            src.Kind = ppstreamBits(l, 6, 3);
            Swizzle4(ppstreamBits(l, 9, 8), src.Swizzle);
            if (src.Kind == kPPStreamRegisterAddress)
            {
                Swizzle4(0xE4, src.Swizzle); // address registers are read with the identity swizzle
            }
            src.Matrix = ppstreamBits(l, 17, 2);
            src.Size = ppstreamBits(l, 19, 2);
            src.RelativeOffset = SignExtend8(ppstreamBits(l, 24, 8));
            src.Index = ppstreamBits(h, 16, 16);
            break;
        case kPPStreamSourceSwizzleSelectors:
            for (unsigned c = 0; c < 4; ++c)
            {
                // Four 4-bit selectors fill the upper half of the low word, from bits 16 to 19 for
                // component 0 up to bits 28 to 31 for component 3. They are wider than the 2-bit
                // selectors of an ordinary swizzle, so Swizzle4 does not fit here.
                src.Selectors[c] = uint8_t(ppstreamBits(l, 16 + 4 * c, 4));
            }
            break;
        case kPPStreamSourceTexture:
            src.TextureTarget = ppstreamBits(l, 0, 5);
            src.TextureUnit = ppstreamBits(h, 0, 7);
            break;
        }
    }
}

// Tests one instruction and reports its length in words so that Open can step to the next. The
// caller guarantees that the header word is in range. Cheap structural tests come first, and the
// first failure decides the status.
PPStreamStatus PPStreamReader::CheckInstruction(uint32_t wordOffset, uint32_t number, uint32_t& length) const
{
    _PPStreamToken header{Word(wordOffset)};
    uint32_t n = ppstreamBits(header.Lo(), 0, 3);
    length = 2 + n;
    // Must come before Decode, which reads the destination and all source words without a bounds
    // check.
    if (uint64_t(wordOffset) + length > m_WordCount)
    {
        return kPPStreamInstructionTruncated;
    }
    PPStreamInstruction ins;
    Decode(wordOffset, number, ins);
    if (ins.Opcode >= kPPStreamOpcodeCount)
    {
        return kPPStreamBadOpcode;
    }
    // The field can hold 0 to 7; only 0 to 4 are accepted.
    if (ins.DataType > 4)
    {
        return kPPStreamBadDataType;
    }
    // A target runs from 1 to InstructionCount inclusive, so 0 is refused and, in a program of 10
    // instructions, 10 is still accepted. Instruction numbers handed out by this reader count from
    // 0, so the two ranges are not the same.
    if (ppstreamHasTarget(ins.Opcode) && (ins.Target == 0 || ins.Target > m_Header.InstructionCount))
    {
        return kPPStreamBadTarget;
    }
    uint32_t needed = 0;
    if (ppstreamIsTextureOpcode(ins.Opcode))
    {
        // The texture operand takes one source, and the sampler parameter and texel offset take
        // one more each when flagged. An instruction with both flags needs at least 3.
        needed = 1 + (ins.SamplerParameter ? 1 : 0) + (ins.TexelOffset ? 1 : 0);
    }
    else if (ins.Opcode == PPSTREAM_SWZ)
    {
        // The second source holds the selectors, so with fewer than two sources there would be
        // none to read.
        needed = 2;
    }
    if (n < needed)
    {
        return kPPStreamBadSourceCount;
    }

    const PPStreamDestination& d = ins.Destination;
    // Kind 0 skips the register tests, so the destination word of such an instruction may hold any
    // index.
    if (d.Kind != 0)
    {
        PPStreamStatus s = CheckRegister(d.Kind, d.Index, true);
        if (s == kPPStreamOK)
        {
            s = CheckRelative(d.Relative, d.AddressRegister);
        }
        if (s != kPPStreamOK)
        {
            return s;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const PPStreamSource& src = ins.Sources[i];
        PPStreamStatus s = kPPStreamOK;
        switch (src.Role)
        {
        case kPPStreamSourceRegister:
            s = CheckRegister(src.Kind, src.Index, false);
            if (s == kPPStreamOK)
            {
                s = CheckRelative(src.Relative, src.AddressRegister);
            }
            break;
        case kPPStreamSourceSwizzleSelectors:
            for (unsigned c = 0; c < 4 && s == kPPStreamOK; ++c)
            {
                // Selectors are 4 bits wide, but only 0 to 10 are accepted.
                if (src.Selectors[c] > 10)
                {
                    s = kPPStreamBadSwizzleOperand;
                }
            }
            break;
        case kPPStreamSourceTexture:
            if (src.TextureTarget >= kPPStreamTextureTargetCount)
            {
                s = kPPStreamBadTextureOperand;
            }
            break;
        }
        if (s != kPPStreamOK)
        {
            return s;
        }
    }
    return kPPStreamOK;
}

// Steps a cursor through the instructions in order. At the end, or when no stream is open, it
// returns false and leaves out as it was. A cursor holds a word position in one particular stream,
// so start a new one after another Open.
bool PPStreamReader::NextInstruction(PPStreamCursor& cursor, PPStreamInstruction& out) const
{
    if (!m_Words || cursor.Number >= m_Header.InstructionCount)
    {
        return false;
    }
    // A new cursor does not know where the instructions begin, so the first call takes the
    // position from the header.
    if (!cursor.Started)
    {
        cursor.WordOffset = m_Header.InstructionOffset;
        cursor.Started = true;
    }
    // Open checked every instruction, so a walk from the first one stays inside the stream.
    Decode(cursor.WordOffset, cursor.Number, out);
    // The same length that CheckInstruction computed, so the walk lands on the same instruction
    // starts that Open tested.
    cursor.WordOffset += 2 + out.SourceCount;
    ++cursor.Number;
    return true;
}

// Walks from the first instruction each time, because variable lengths rule out computing a
// position from the number. To visit many instructions, use one cursor with NextInstruction;
// fetching each by number costs quadratic time. An unknown number clears out and returns false.
bool PPStreamReader::GetInstruction(uint32_t number, PPStreamInstruction& out) const
{
    PPStreamCursor c;
    while (NextInstruction(c, out))
    {
        if (out.Number == number)
        {
            return true;
        }
    }
    out = {};
    return false;
}

// The kind sits in the top byte of the low half. Failure also sets kind to 0, which is a valid
// index into ppstreamOptionString, so only the return value tells the two apart.
bool PPStreamReader::GetOption(uint32_t i, uint32_t& kind) const
{
    kind = 0;
    if (!m_Words || i >= m_Header.OptionCount)
    {
        return false;
    }
    kind = ppstreamBits(_PPStreamToken{Word(m_Header.OptionOffset + i)}.Lo(), 24, 8);
    return true;
}

// The attributes are packed in the low half and the index takes the whole high half. A low half of
// 0x8400, for example, has bits 10 and 15 set and gives Kind 1 with Flat set.
bool PPStreamReader::GetInput(uint32_t i, PPStreamInput& out) const
{
    out = {};
    if (!m_Words || i >= m_Header.InputCount)
    {
        return false;
    }
    _PPStreamToken w{Word(m_Header.InputOffset + i)};
    out.Kind = ppstreamBits(w.Lo(), 10, 5);
    out.NoPerspective = ppstreamBits(w.Lo(), 8, 1);
    out.Centroid = ppstreamBits(w.Lo(), 9, 1);
    out.Flat = ppstreamBits(w.Lo(), 15, 1);
    out.Precision = ppstreamBits(w.Lo(), 0, 3);
    out.ValueType = ppstreamBits(w.Lo(), 3, 3);
    out.Size = ppstreamBits(w.Lo(), 6, 2);
    out.Index = w.Hi();
    return true;
}

// CheckDeclarations calls this while Open is still running, so it may depend only on m_Words and
// the header. For a literal parameter, Data is the number to pass to GetLiteral. The raw low half
// is returned as well, beside the fields taken from it.
bool PPStreamReader::GetParameter(uint32_t i, PPStreamParameter& out) const
{
    out = {};
    if (!m_Words || i >= m_Header.ParameterCount)
    {
        return false;
    }
    _PPStreamToken w{Word(m_Header.ParameterOffset + i)};
    out.Kind = ppstreamBits(w.Lo(), 8, 5);
    out.ValueType = ppstreamBits(w.Lo(), 3, 3);
    out.Precision = ppstreamBits(w.Lo(), 0, 3);
    out.Data = w.Hi();
    out.Lo = w.Lo();
    return true;
}

// Kind is 4 bits from bit 8 here, against 5 bits from bit 8 for parameters and 5 bits from bit 10
// for inputs, so the three entry layouts cannot share a decoder.
bool PPStreamReader::GetOutput(uint32_t i, PPStreamOutput& out) const
{
    out = {};
    if (!m_Words || i >= m_Header.OutputCount)
    {
        return false;
    }
    _PPStreamToken w{Word(m_Header.OutputOffset + i)};
    out.Kind = ppstreamBits(w.Lo(), 8, 4);
    out.Invariant = ppstreamBits(w.Lo(), 12, 1);
    out.Precision = ppstreamBits(w.Lo(), 0, 3);
    out.Index = w.Hi();
    return true;
}

// Returns the declaration word undecoded. A stored word may itself be 0, so rely on the return
// value to detect a bad index.
bool PPStreamReader::GetTemporary(uint32_t i, uint64_t& word) const
{
    word = 0;
    if (!m_Words || i >= m_Header.TemporaryCount)
    {
        return false;
    }
    word = Word(m_Header.TemporaryOffset + i);
    return true;
}

// Works like GetTemporary, but on the address register list.
bool PPStreamReader::GetAddressRegister(uint32_t i, uint64_t& word) const
{
    word = 0;
    if (!m_Words || i >= m_Header.AddressCount)
    {
        return false;
    }
    word = Word(m_Header.AddressOffset + i);
    return true;
}

// First and Last are the upper 16 bits of the two halves. A low half of 0x00020000 and a high half
// of 0x00050000 describe parameters 2 to 5, four in all. Once Open has succeeded, First is at most
// Last and Last is below ParameterCount.
bool PPStreamReader::GetParameterArray(uint32_t i, PPStreamArray& out) const
{
    out = {};
    if (!m_Words || i >= m_Header.ParameterArrayCount)
    {
        return false;
    }
    _PPStreamToken w{Word(m_Header.ParameterArrayOffset + i)};
    out.First = ppstreamBits(w.Lo(), 16, 16);
    out.Last = ppstreamBits(w.Hi(), 16, 16);
    return true;
}

// Same packing as a parameter array, but the range indexes the temporaries and is checked against
// TemporaryCount.
bool PPStreamReader::GetTemporaryArray(uint32_t i, PPStreamArray& out) const
{
    out = {};
    if (!m_Words || i >= m_Header.TemporaryArrayCount)
    {
        return false;
    }
    _PPStreamToken w{Word(m_Header.TemporaryArrayOffset + i)};
    out.First = ppstreamBits(w.Lo(), 16, 16);
    out.Last = ppstreamBits(w.Hi(), 16, 16);
    return true;
}

// Copies the four 32-bit words of a literal without converting them. With LiteralOffset 20, number
// 3 starts at word 26, byte 208.
bool PPStreamReader::GetLiteral(uint32_t number, uint32_t values[4]) const
{
    uint64_t first = uint64_t(m_Header.LiteralOffset) + 2 * uint64_t(number);
    // The header declares no literal count, and number comes from the caller, so the range is
    // tested on each call. On failure the four values are zeroed.
    if (!m_Words || first + 2 > m_WordCount)
    {
        values[0] = values[1] = values[2] = values[3] = 0;
        return false;
    }
    std::memcpy(values, m_Words + first * 8, 16);
    return true;
}
