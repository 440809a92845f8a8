// EU interpreter: sends. Reads the message descriptor by the generation's envelope, checks the payload
// and response registers, captures the message, answers it (test responders first, then the built-in
// math box, sampler, data port and URB models) and ends the thread on end of thread.
#include "tools/EuInterpreter/EUMachine.h"

#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/EUMessageEnumerations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace G4HDL;

namespace eutest
{

namespace
{
constexpr unsigned SFID_NULL = 0;
constexpr unsigned SFID_MATH = 1;
constexpr unsigned SFID_SAMPLER = 2;
constexpr unsigned SFID_GATEWAY = 3;
constexpr unsigned SFID_DATA_READ = 4;
constexpr unsigned SFID_DATA_WRITE = 5;
constexpr unsigned SFID_URB = 6;
constexpr unsigned SFID_THREAD_SPAWNER = 7;
constexpr unsigned SFID_CONSTANT = 9;
constexpr unsigned SCRATCH_BINDING_TABLE_INDEX = 255;

uint32_t FloatBits(float f)
{
    uint32_t raw;
    std::memcpy(&raw, &f, 4);
    return raw;
}

float BitsFloat(uint32_t raw)
{
    float f;
    std::memcpy(&f, &raw, 4);
    return f;
}
} // namespace

bool CEUMachine::ExecuteSend(SExec& x)
{
    const SEUInstruction& w = *x.W;
    if (w.Get(EUField::Src1RegFile) != EU_REGISTER_FILE_IMM)
    {
        return Fault("send with a register descriptor is not supported");
    }
    SEUSend send;
    send.Address = x.Inst->Address;
    send.ExecSize = x.ExecSize;
    send.ChannelMask = x.Predicated ? (x.Enabled & x.PredicateBits) : x.Enabled;
    send.ChannelOffset = x.ChannelOffset;
    send.Descriptor = w.Get(EUField::MessageDescriptor);
    send.Sfid = m_pDecoder->GetSharedFunctionId();
    send.EndOfThread = (send.Descriptor >> 31) != 0;
    if (m_RenderCore == 7 || m_RenderCore == 8)
    {
        send.MessageLength = (send.Descriptor >> 25) & 15;
        send.ResponseLength = (send.Descriptor >> 20) & 31;
        send.Header = ((send.Descriptor >> 19) & 1) != 0;
        if ((send.Descriptor >> 29) & 3)
        {
            return Fault("descriptor bits 29 and 30 are not 0");
        }
    }
    else
    {
        send.MessageLength = (send.Descriptor >> 20) & 15;
        send.ResponseLength = (send.Descriptor >> 16) & 15;
    }
    if (send.MessageLength == 0)
    {
        return Fault("message length 0");
    }

    // The payload: generations 4 to 5.75 name the message register in the instruction and move a GRF
    // source 0 into it first; generation 6 names it as source 0.
    unsigned payloadFile = EU_REGISTER_FILE_MRF;
    if (Gen6())
    {
        payloadFile = w.Get(EUField::Src0RegFile);
        if (payloadFile != EU_REGISTER_FILE_MRF && payloadFile != EU_REGISTER_FILE_GRF)
        {
            return Fault("send payload must be in a message or general register");
        }
        send.FirstMessageRegister = w.Get(EUField::SrcField(0, EUField::Src::RegNum));
    }
    else
    {
        send.FirstMessageRegister = w.Get(EUField::MessageRegister);
        SOperand src0;
        if (w.Get(EUField::Src0RegFile) == EU_REGISTER_FILE_GRF && x.ExecSize <= 8 &&
            EUElementSize(w.Get(EUField::Src0Type)) == 4)
        {
            // The implied move is a mov of source 0, with its region, into the message register. It
            // moves every channel; one the send leaves off may read a register nothing wrote, and its
            // message dword then holds no value (a read of it faults where it is kept).
            if (!DecodeSource(x, 0, src0))
            {
                return false;
            }
            for (unsigned c = 0; c < x.ExecSize; ++c)
            {
                SValue v;
                m_DeferUnwritten = m_PropagateUndefined || ((send.ChannelMask >> (c + x.ChannelOffset)) & 1) == 0;
                m_ReadUnwritten = false;
                const bool read = ReadSource(x, src0, c, v);
                m_DeferUnwritten = false;
                m_WriteUndefined = m_ReadUnwritten;
                const bool wrote =
                    read && WriteRaw(EU_REGISTER_FILE_MRF, send.FirstMessageRegister * 32 + 4 * c, 4, ToRaw(v, src0.Type, false));
                m_WriteUndefined = false;
                if (!wrote)
                {
                    return false;
                }
            }
        }
        else if (w.Get(EUField::Src0RegFile) == EU_REGISTER_FILE_GRF)
        {
            const unsigned reg = w.Get(EUField::SrcField(0, EUField::Src::RegNum));
            for (unsigned i = 0; i < 32; i += 4)
            {
                uint32_t raw;
                if (!ReadRaw(EU_REGISTER_FILE_GRF, reg * 32 + i, 4, raw) ||
                    !WriteRaw(EU_REGISTER_FILE_MRF, send.FirstMessageRegister * 32 + i, 4, raw))
                {
                    return false;
                }
            }
        }
    }
    const unsigned limit = payloadFile == EU_REGISTER_FILE_MRF ? MrfCount() : EU_GRF_COUNT;
    if (send.FirstMessageRegister + send.MessageLength > limit)
    {
        return Fault("payload of " + std::to_string(send.MessageLength) + " registers from " +
                     (payloadFile == EU_REGISTER_FILE_MRF ? "m" : "r") +
                     std::to_string(send.FirstMessageRegister) + " runs past the last register");
    }
    for (unsigned i = 0; i < send.MessageLength * 8; ++i)
    {
        uint32_t raw;
        const bool keep = m_FaultOnUnwritten;
        m_FaultOnUnwritten = m_FaultOnUnwritten && payloadFile == EU_REGISTER_FILE_GRF;
        const uint32_t byte = (send.FirstMessageRegister * 8 + i) * 4;
        const bool ok = ReadRaw(payloadFile, byte, 4, raw);
        m_FaultOnUnwritten = keep;
        if (!ok)
        {
            return false;
        }
        send.Payload.push_back(raw);
        const bool* written = payloadFile == EU_REGISTER_FILE_GRF ? m_GrfWritten : m_MrfWritten;
        send.PayloadWritten.push_back(written[byte] && written[byte + 1] && written[byte + 2] && written[byte + 3]);
    }
    // The response registers.
    const unsigned dstFile = w.Get(EUField::DstRegFile);
    send.ResponseRegister = w.Get(EUField::DstRegNum);
    if (send.ResponseLength > 0)
    {
        if (dstFile != EU_REGISTER_FILE_GRF)
        {
            return Fault("response of " + std::to_string(send.ResponseLength) + " registers without a GRF destination");
        }
        if (send.ResponseRegister + send.ResponseLength > EU_GRF_COUNT)
        {
            return Fault("response of " + std::to_string(send.ResponseLength) + " registers from r" +
                         std::to_string(send.ResponseRegister) + " runs past r127");
        }
    }
    if (send.EndOfThread && send.ResponseLength != 0)
    {
        return Fault("end of thread on a message with a response");
    }

    std::vector<uint32_t> response(send.ResponseLength * 8, 0);
    // The response starts from what the registers hold, so that disabled channels keep their values.
    for (unsigned i = 0; i < response.size(); ++i)
    {
        std::memcpy(&response[i], &m_Grf[send.ResponseRegister * 32 + i * 4], 4);
    }
    m_ResponseKept.assign(response.size(), false);
    std::string error;
    const auto responder = m_Responders.find(send.Sfid);
    bool answered = false;
    if (responder != m_Responders.end())
    {
        if (!responder->second(send, response, error))
        {
            return Fault("shared function " + std::to_string(send.Sfid) + ": " + error);
        }
        answered = true;
    }
    if (!answered && !Answer(send, response))
    {
        return false;
    }
    if (response.size() != send.ResponseLength * 8)
    {
        return Fault("shared function " + std::to_string(send.Sfid) + " answered the wrong number of registers");
    }
    // A math result lands in the destination's elements: channel c at its sub-register plus c.
    const unsigned dstSub = w.Get(EUField::DstSubReg) / 4;
    const bool math = !Gen6() && send.Sfid == SFID_MATH;
    unsigned placedAt = 0;
    if (math && dstSub != 0 && response.size() == 8 && dstSub + x.ExecSize <= 8)
    {
        placedAt = dstSub;
        std::vector<uint32_t> placed(8);
        std::memcpy(placed.data(), &m_Grf[send.ResponseRegister * 32], 32);
        for (unsigned c = 0; c < x.ExecSize; ++c)
        {
            if ((send.ChannelMask >> (send.ChannelOffset + c)) & 1)
            {
                placed[dstSub + c] = response[c];
            }
        }
        response = placed;
    }
    // An Align16 math result passes the destination's write mask as an ALU result would: channel
    // d % 4 of each vec4 half is written only where the mask has it.
    const unsigned writeMask = x.Align16 && math ? w.Get(EUField::DstWriteMask) : 0xFu;
    const bool scalar = ((send.Descriptor >> 7) & 1) != 0;
    send.Response = response;
    for (unsigned i = 0; i < response.size(); ++i)
    {
        if (((writeMask >> (i % 4)) & 1u) == 0)
        {
            continue;
        }
        // So do the channel enables: a channel the message did not compute keeps its value and
        // whether anything wrote it.
        const unsigned c = i % 8 - std::min(i % 8, placedAt);
        if (math && (i % 8 < placedAt || c >= x.ExecSize || ((send.ChannelMask >> (send.ChannelOffset + c)) & 1) == 0))
        {
            continue;
        }
        if (i < m_ResponseKept.size() && m_ResponseKept[i])
        {
            continue;
        }
        // The math box works channel by channel: a channel computed from an undefined operand is
        // undefined.
        bool undefined = false;
        for (unsigned r = 0; math && r < send.MessageLength; ++r)
        {
            undefined = undefined || !send.PayloadWritten[r * 8 + (scalar ? 0 : c)];
        }
        m_WriteUndefined = undefined;
        const bool wrote = WriteRaw(EU_REGISTER_FILE_GRF, send.ResponseRegister * 32 + i * 4, 4, response[i]);
        m_WriteUndefined = false;
        if (!wrote)
        {
            return false;
        }
    }
    m_Sends.push_back(send);
    if (send.EndOfThread)
    {
        m_Ended = true;
    }
    return true;
}

bool CEUMachine::Answer(const SEUSend& send, std::vector<uint32_t>& response)
{
    const bool gen6 = Gen6();
    switch (send.Sfid)
    {
    case SFID_MATH:
        if (gen6)
        {
            return Fault("generation 6 has no math message; it uses the math instruction");
        }
        return AnswerMath(send, response);
    case SFID_SAMPLER:
        return AnswerSampler(send, response);
    case SFID_DATA_READ:
    case SFID_CONSTANT:
        if (send.Sfid == SFID_CONSTANT && !gen6)
        {
            break;
        }
        return AnswerDataPort(send, response, true);
    case SFID_DATA_WRITE:
        // Generation 6 reaches the render cache through this function for reads and writes alike;
        // the message type tells them apart.
        return AnswerDataPort(send, response, gen6 && RenderCacheCode(send.Descriptor) < 8);
    case SFID_URB:
        return AnswerUrb(send, response);
    case SFID_THREAD_SPAWNER:
    case SFID_NULL:
    case SFID_GATEWAY:
        if (send.ResponseLength != 0)
        {
            return Fault("shared function " + std::to_string(send.Sfid) + " has no response");
        }
        return true;
    default:
        break;
    }
    return Fault("unknown shared function " + std::to_string(send.Sfid));
}

// Math box message: operand 0 in the first payload register, operand 1 in the second; function in
// descriptor bits 0-3, signed integers bit 4, saturate bit 6, scalar operands bit 7. A second-half
// message (channels 8-15) reads its channel enables from there.
bool CEUMachine::AnswerMath(const SEUSend& send, std::vector<uint32_t>& response)
{
    const unsigned function = send.Descriptor & 15;
    const bool signedInt = (send.Descriptor >> 4) & 1;
    const bool saturate = (send.Descriptor >> 6) & 1;
    const bool scalar = (send.Descriptor >> 7) & 1;
    const bool binary = function == EU_MATHBOX_FUNCTION_POW || function >= EU_MATHBOX_FUNCTION_INT_DIV_BOTH;
    const bool integer = function >= EU_MATHBOX_FUNCTION_INT_DIV_BOTH;
    const bool twoResults = function == EU_MATHBOX_FUNCTION_CODE8 || function == EU_MATHBOX_FUNCTION_INT_DIV_BOTH;
    if (send.ExecSize > 8)
    {
        return Fault("math message of more than 8 channels");
    }
    if (send.MessageLength != (binary ? 2u : 1u))
    {
        return Fault("math function " + std::to_string(function) + " takes " + (binary ? "2" : "1") +
                     " payload registers, the descriptor says " + std::to_string(send.MessageLength));
    }
    if (send.ResponseLength != (twoResults ? 2u : 1u))
    {
        return Fault("math function " + std::to_string(function) + " answers " + (twoResults ? "2" : "1") +
                     " registers, the descriptor says " + std::to_string(send.ResponseLength));
    }
    for (unsigned c = 0; c < send.ExecSize; ++c)
    {
        if (((send.ChannelMask >> (send.ChannelOffset + c)) & 1) == 0)
        {
            continue;
        }
        const unsigned from = scalar ? 0 : c;
        const uint32_t rawA = send.Payload[from], rawB = binary ? send.Payload[8 + from] : 0;
        SValue a = FromRaw(rawA, integer ? (signedInt ? EU_REGISTER_TYPE_D : EU_REGISTER_TYPE_UD) : EU_REGISTER_TYPE_F);
        SValue b = FromRaw(rawB, integer ? (signedInt ? EU_REGISTER_TYPE_D : EU_REGISTER_TYPE_UD) : EU_REGISTER_TYPE_F);
        SValue r, r2;
        if (!MathFunction(function, a, b, signedInt, r, r2))
        {
            return false;
        }
        const unsigned type = integer ? (signedInt ? EU_REGISTER_TYPE_D : EU_REGISTER_TYPE_UD) : EU_REGISTER_TYPE_F;
        response[c] = ToRaw(r, type, saturate);
        if (twoResults)
        {
            response[8 + c] = ToRaw(r2, type, saturate);
        }
    }
    return true;
}

// Sampler: u and v after the header, 8 or 16 channels; the answer is red, green, blue and alpha of the
// nearest texel, one register (or pair) per component.
bool CEUMachine::AnswerSampler(const SEUSend& send, std::vector<uint32_t>& response)
{
    const unsigned bti = send.Descriptor & 0xFF;
    const auto it = m_Textures.find(bti);
    if (it == m_Textures.end())
    {
        return Fault("no texture at binding-table index " + std::to_string(bti));
    }
    const SEUTexture& t = it->second;
    const unsigned regs = send.ExecSize > 8 ? 2 : 1;
    const unsigned header = (send.Header || (!Gen6() && m_RenderCore != 7)) ? 1 : 0;
    if (send.MessageLength < header + 2 * regs)
    {
        return Fault("sampler message of " + std::to_string(send.MessageLength) + " registers has no u and v");
    }
    if (send.ResponseLength != 4 * regs)
    {
        return Fault("sampler answers " + std::to_string(4 * regs) + " registers, the descriptor says " +
                     std::to_string(send.ResponseLength));
    }
    if (t.Width == 0 || t.Height == 0 || t.Texels.size() != size_t(t.Width) * t.Height * 4)
    {
        return Fault("texture at binding-table index " + std::to_string(bti) + " is malformed");
    }
    for (unsigned c = 0; c < send.ExecSize; ++c)
    {
        if (((send.ChannelMask >> c) & 1) == 0)
        {
            continue;
        }
        const float u = BitsFloat(send.Payload[(header * 8) + c]);
        const float v = BitsFloat(send.Payload[(header + regs) * 8 + c]);
        auto texel = [](float f, unsigned n) {
            if (!(f > 0.0f))
            {
                return 0u;
            }
            const unsigned i = unsigned(std::floor(f * float(n)));
            return i >= n ? n - 1 : i;
        };
        const unsigned tx = texel(u, t.Width), ty = texel(v, t.Height);
        for (unsigned k = 0; k < 4; ++k)
        {
            response[(k * regs) * 8 + c] = FloatBits(t.Texels[(size_t(ty) * t.Width + tx) * 4 + k]);
        }
    }
    return true;
}

// The message of a data-port descriptor: the message type and control of the generation's layout
// (generation 4.0: read type in bits 12-13 and control 8-11; 4.5 and 5.75: the converted read type in
// bits 11-13 and control 8-10; writes up to 5.75: type 12-14, control 8-11, commit 15; generation 6:
// control 8-12, the render-cache code in bits 13-15 with bit 3 in bit 16, below 8 a read, 8 and above
// write type code - 8, commit 17; the other caches' read code in bits 13-15).
unsigned CEUMachine::RenderCacheCode(uint32_t descriptor)
{
    return ((descriptor >> 13) & 7) | (((descriptor >> 16) & 1) << 3);
}

bool CEUMachine::DecodeDataPortMessage(const SEUSend& send, bool read, SDataPortMessage& message)
{
    const uint32_t d = send.Descriptor;
    // Read codes back to message types: 0 oword block, 1 oword dual block, 2 media block, 3 dword
    // scattered, 4 and above the other kinds.
    static const int kConvertedRead[8] = {0, 4, 1, 5, 2, -1, 3, -1};
    static const int kGen6DataCacheRead[8] = {0, 4, 1, 5, 2, 6, 3, -1};
    static const int kGen6RenderCacheRead[8] = {0, 4, 1, -1, 2, 6, 3, -1};
    int type = -1;
    message.Commit = false;
    if (m_RenderCore == 3)
    {
        type = int(read ? (d >> 12) & 3 : (d >> 12) & 7);
        message.Control = (d >> 8) & 15;
        message.Commit = !read && ((d >> 15) & 1) != 0;
    }
    else if (!Gen6())
    {
        type = read ? kConvertedRead[(d >> 11) & 7] : int((d >> 12) & 7);
        message.Control = read ? (d >> 8) & 7 : (d >> 8) & 15;
        message.Commit = !read && ((d >> 15) & 1) != 0;
    }
    else
    {
        message.Control = (d >> 8) & 31;
        if (send.Sfid == SFID_DATA_WRITE)
        {
            const unsigned code = RenderCacheCode(d);
            type = read ? kGen6RenderCacheRead[code & 7] : int(code) - 8;
            message.Commit = !read && ((d >> 17) & 1) != 0;
        }
        else
        {
            type = kGen6DataCacheRead[(d >> 13) & 7];
        }
    }
    if (type < 0)
    {
        return Fault("data-port descriptor " + Hex(d) + " names no message type");
    }
    message.Type = unsigned(type);
    return true;
}

// Data port: oword block, oword dual-block and dword scattered reads and writes of a surface
// (binding-table index 255: the thread's scratch space, which writes fill). Offsets: bytes on generations 4 to 5.75; on generation 6 owords for block and
// dual-block messages and dwords for scattered ones. A block message takes its offset from header
// dword 2 and moves its owords whatever the channel enables (one oword: the low or the high half of
// the register by control 0 or 1; 2, 3, 4: two, four, eight owords); a dual-block message moves two
// owords, each at the offset in dword 0 or 4 of the register after the header, data or response
// dwords 0-3 and 4-7; a scattered message moves one dword per enabled channel at that channel's
// offset in the registers after the header (control 2: 8 channels, 3: 16). Render-target writes are
// only captured.
bool CEUMachine::AnswerDataPort(const SEUSend& send, std::vector<uint32_t>& response, bool read)
{
    const unsigned bti = send.Descriptor & 0xFF;
    const bool hasHeader = send.Header || !(m_RenderCore == 7 || m_RenderCore == 8);
    SDataPortMessage message;
    if (!DecodeDataPortMessage(send, read, message))
    {
        return false;
    }
    if (!read && message.Type == EU_DATA_PORT_WRITE_MESSAGE_TYPE_RENDER_TARGET)
    {
        if (!Gen6())
        {
            // Generations 4 to 5.75: two header registers, then the colour (replicated data: one
            // register, 16 wide: 8, 8 wide: 4, dual source: 8) and what the pixel state adds.
            const unsigned control = message.Control & 7;
            const unsigned minimum = control == 1 ? 3 : (control == 4 ? 6 : 10);
            if (control > 4)
            {
                return Fault("render-target write control " + std::to_string(control) + " is not supported");
            }
            if ((control == 1 && send.MessageLength != 3) || send.MessageLength < minimum)
            {
                return Fault("render-target write control " + std::to_string(control) + " with " +
                             std::to_string(send.MessageLength) + " registers");
            }
            const unsigned width = control == 0 ? 16 : 8;
            if (control != 1 && send.ExecSize != width)
            {
                return Fault("render-target write control " + std::to_string(control) + " with " +
                             std::to_string(send.ExecSize) + " channels");
            }
            if (send.ResponseLength != 0)
            {
                return Fault("render-target write with a response");
            }
            return true;
        }
        // Render-target write: the payload length follows from the message control, the header and
        // the pixel state.
        const unsigned control = message.Control & 7;
        SRenderTargetLayout layout;
        if (!RenderTargetLayout(send, layout))
        {
            return Fault("render-target write control " + std::to_string(control) + " is not supported");
        }
        if (send.MessageLength != layout.Length)
        {
            return Fault("render-target write control " + std::to_string(control) + " carries " +
                         std::to_string(layout.Length) + " registers, the descriptor says " +
                         std::to_string(send.MessageLength));
        }
        if ((control != 1 && control != 0 && send.ExecSize != 8) || (control == 0 && send.ExecSize != 16))
        {
            return Fault("render-target write control " + std::to_string(control) + " with " +
                         std::to_string(send.ExecSize) + " channels");
        }
        if (control == 1 && layout.Source0Alpha != kNoPart)
        {
            return Fault("replicated-data render-target write with source-0 alpha");
        }
        if (send.ResponseLength != 0)
        {
            return Fault("render-target write with a response");
        }
        return true;
    }
    if (!hasHeader)
    {
        return Fault(std::string("data-port ") + (read ? "read" : "write") + " without a header");
    }
    if (!read && send.ResponseLength != (message.Commit ? 1u : 0u))
    {
        return Fault("data-port write with " + std::string(message.Commit ? "" : "no ") + "commit and a response of " +
                     std::to_string(send.ResponseLength));
    }
    if (!read && message.Type == EU_DATA_PORT_WRITE_MESSAGE_TYPE_STREAMED_VERTEX_BUFFER)
    {
        return StreamedVertexWrite(send);
    }
    std::vector<uint32_t>* surface = nullptr;
    bool fixedSize = false;
    if (bti == SCRATCH_BINDING_TABLE_INDEX)
    {
        surface = &m_Scratch;
    }
    else
    {
        const auto it = m_Surfaces.find(bti);
        if (it == m_Surfaces.end())
        {
            return Fault("no surface at binding-table index " + std::to_string(bti));
        }
        if (!read && (message.Type != EU_DATA_PORT_WRITE_MESSAGE_TYPE_DWORD_SCATTERED ||
                      m_WritableSurfaces.count(bti) == 0))
        {
            return Fault("data-port write to the surface at binding-table index " + std::to_string(bti));
        }
        surface = &it->second;
        fixedSize = !read;
    }
    // Dword index of an offset in the unit of the message, or a fault for a misaligned one.
    std::string error;
    const auto dwordAt = [&](uint32_t offset, bool oword, size_t& dword) {
        if (Gen6())
        {
            dword = size_t(offset) * (oword ? 4 : 1);
            return true;
        }
        if (offset % (oword ? 16 : 4) != 0)
        {
            error = "offset " + std::to_string(offset) + " is not " + (oword ? "oword" : "dword") + " aligned";
            return false;
        }
        dword = offset / 4;
        return true;
    };
    // Moves `count` dwords between the surface at `at` and dwords `from` of the data or response.
    const auto move = [&](size_t at, const std::vector<uint32_t>& source, size_t from, size_t count,
                          std::vector<uint32_t>& target, size_t to) {
        if (read)
        {
            if (at + count > surface->size())
            {
                error = "data-port read of " + std::to_string(count) + " dwords at dword " + std::to_string(at) +
                        " runs past the surface of " + std::to_string(surface->size());
                return false;
            }
            for (size_t k = 0; k < count; ++k)
            {
                target[to + k] = (*surface)[at + k];
            }
            return true;
        }
        if (surface->size() < at + count && fixedSize)
        {
            error = "data-port write of " + std::to_string(count) + " dwords at dword " + std::to_string(at) +
                    " runs past the surface of " + std::to_string(surface->size());
            return false;
        }
        if (surface->size() < at + count)
        {
            surface->resize(at + count, 0);
        }
        std::copy(source.begin() + std::ptrdiff_t(from), source.begin() + std::ptrdiff_t(from + count),
                  surface->begin() + std::ptrdiff_t(at));
        return true;
    };
    std::vector<uint32_t> unused;
    const std::string kind = read ? "read" : "write";
    switch (message.Type)
    {
    case EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK:
    {
        const unsigned control = message.Control;
        if (control > 4)
        {
            return Fault("oword block control " + std::to_string(control) + " is not defined");
        }
        const unsigned registers = control <= 2 ? 1 : (control == 3 ? 2 : 4);
        const unsigned length = read ? 1 : 1 + registers;
        if (send.MessageLength != length || (read && send.ResponseLength != registers))
        {
            return Fault("oword block " + kind + " control " + std::to_string(control) + " takes " +
                         std::to_string(length) + " payload and " + std::to_string(read ? registers : 0) +
                         " response registers, the descriptor says " + std::to_string(send.MessageLength) + " and " +
                         std::to_string(send.ResponseLength));
        }
        size_t at = 0;
        if (!dwordAt(send.Payload[2], true, at))
        {
            return Fault("oword block " + kind + ": " + error);
        }
        const size_t half = control == 1 ? 4 : 0;
        const size_t count = control <= 1 ? 4 : 8 * registers;
        if (!move(at, send.Payload, 8 + half, count, read ? response : unused, half))
        {
            return Fault(error);
        }
        return true;
    }
    case EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_DUAL_BLOCK:
    {
        // Control 0: one oword per block; 2 (reads): four, register k holding oword k of each.
        const unsigned owords = message.Control == 2 && read ? 4 : 1;
        const unsigned length = read ? 2 : 3;
        if ((message.Control != 0 && owords != 4) || send.MessageLength != length ||
            (read && send.ResponseLength != owords))
        {
            return Fault("oword dual-block " + kind + " control " + std::to_string(message.Control) + " takes " +
                         std::to_string(length) + " payload and " + std::to_string(read ? owords : 0) +
                         " response registers, the descriptor says " + std::to_string(send.MessageLength) + " and " +
                         std::to_string(send.ResponseLength));
        }
        for (unsigned block = 0; block < 2; ++block)
        {
            // A read for a vertex half with no channel enabled moves nothing: its offset may be
            // anything, and its response dwords keep what the register holds.
            if (read && ((send.ChannelMask >> (send.ChannelOffset + 4 * block)) & 0xFu) == 0)
            {
                for (unsigned k = 0; k < owords; ++k)
                {
                    for (unsigned d = 0; d < 4; ++d)
                    {
                        m_ResponseKept[8 * k + 4 * block + d] = true;
                    }
                }
                continue;
            }
            size_t at = 0;
            if (!dwordAt(send.Payload[8 + 4 * block], true, at))
            {
                return Fault("oword dual-block " + kind + ": " + error);
            }
            for (unsigned k = 0; k < owords; ++k)
            {
                if (!move(at + 4 * k, send.Payload, 16 + 4 * block, 4, read ? response : unused, 8 * k + 4 * block))
                {
                    return Fault(error);
                }
            }
        }
        return true;
    }
    case EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED:
    {
        if (message.Control != 2 && message.Control != 3)
        {
            return Fault("dword scattered control " + std::to_string(message.Control) + " is not modelled");
        }
        const unsigned registers = message.Control == 2 ? 1 : 2;
        const unsigned length = read ? 1 + registers : 1 + 2 * registers;
        if (send.MessageLength != length || (read && send.ResponseLength != registers))
        {
            return Fault("dword scattered " + kind + " of " + std::to_string(8 * registers) + " channels takes " +
                         std::to_string(length) + " payload and " + std::to_string(read ? registers : 0) +
                         " response registers, the descriptor says " + std::to_string(send.MessageLength) + " and " +
                         std::to_string(send.ResponseLength));
        }
        for (unsigned c = 0; c < 8 * registers; ++c)
        {
            if (((send.ChannelMask >> (c + send.ChannelOffset)) & 1) == 0)
            {
                continue;
            }
            size_t at = 0;
            if (!dwordAt(send.Payload[8 + c], false, at))
            {
                return Fault("dword scattered " + kind + " channel " + std::to_string(c) + ": " + error);
            }
            if (!move(at, send.Payload, 8 * (1 + registers) + c, 1, read ? response : unused, c))
            {
                return Fault(error);
            }
        }
        return true;
    }
    default:
        break;
    }
    return Fault("data-port " + kind + " message type " + std::to_string(message.Type) + " is not modelled");
}

// Generation 6 streamed vertex buffer write: one register, vertex data in dwords 0-3 and the
// destination index in dword 5; the binding-table entry names the buffer, the entry's dword offset,
// the pitch and how many components it stores. A commit answers one register.
bool CEUMachine::StreamedVertexWrite(const SEUSend& send)
{
    if (!Gen6())
    {
        return Fault("the streamed vertex buffer write is modelled on generation 6 only");
    }
    const unsigned bti = send.Descriptor & 0xFF;
    const bool commit = ((send.Descriptor >> 17) & 1) != 0;
    if (send.MessageLength != 1 || send.ResponseLength != (commit ? 1u : 0u))
    {
        return Fault("streamed vertex buffer write of " + std::to_string(send.MessageLength) + " registers and " +
                     std::to_string(send.ResponseLength) + " response registers with " + (commit ? "" : "no ") +
                     "commit");
    }
    const auto entry = m_StreamSurfaces.find(bti);
    if (entry == m_StreamSurfaces.end())
    {
        return Fault("no stream-output surface at binding-table index " + std::to_string(bti));
    }
    const SEUStreamSurface& s = entry->second;
    const auto buffer = m_StreamBuffers.find(s.Buffer);
    if (buffer == m_StreamBuffers.end() || s.Components == 0 || s.Components > 4)
    {
        return Fault("stream-output surface at binding-table index " + std::to_string(bti) + " has no buffer " +
                     std::to_string(s.Buffer) + " or " + std::to_string(s.Components) + " components");
    }
    const uint64_t at = uint64_t(s.Offset) + uint64_t(send.Payload[5]) * s.Pitch;
    if (at + s.Components > buffer->second.size())
    {
        return Fault("streamed vertex at index " + std::to_string(send.Payload[5]) + " runs past stream buffer " +
                     std::to_string(s.Buffer));
    }
    std::copy(send.Payload.begin(), send.Payload.begin() + s.Components,
              buffer->second.begin() + std::ptrdiff_t(at));
    return true;
}

// URB: the payload after the header register goes to the URB image at the descriptor's offset (bits
// 4-9, in registers); a response reads the image back from there.
bool CEUMachine::AnswerUrb(const SEUSend& send, std::vector<uint32_t>& response)
{
    const size_t offset = size_t((send.Descriptor >> 4) & 0x3F) * 8;
    const size_t count = (send.MessageLength - 1) * 8;
    if (m_Urb.size() < offset + count)
    {
        m_Urb.resize(offset + count, 0);
    }
    std::copy(send.Payload.begin() + 8, send.Payload.end(), m_Urb.begin() + std::ptrdiff_t(offset));
    if (!response.empty())
    {
        if (m_Urb.size() < offset + response.size())
        {
            m_Urb.resize(offset + response.size(), 0);
        }
        std::copy(m_Urb.begin() + std::ptrdiff_t(offset), m_Urb.begin() + std::ptrdiff_t(offset + response.size()),
                  response.begin());
    }
    return true;
}

// Generation 6: [header: 2] [source-0 alpha: 1 or 2, header bit 11] [output mask: 1] colour
// (replicated 1, SIMD8 4, SIMD16 8, dual source 8) [source depth: 1 or 2]; the output mask and the
// depth as the pixel state says. The replicated form carries neither alpha nor depth.
bool CEUMachine::RenderTargetLayout(const SEUSend& send, SRenderTargetLayout& layout) const
{
    const unsigned control = (send.Descriptor >> 8) & 7;
    layout = SRenderTargetLayout();
    unsigned colour;
    switch (control)
    {
    case 0:
        colour = 8;
        layout.PerElement = 2;
        break;
    case 1:
        colour = 1;
        break;
    case 2:
    case 3:
        colour = 8;
        break;
    case 4:
        colour = 4;
        break;
    default:
        return false;
    }
    unsigned at = send.Header ? 2 : 0;
    if (send.Header && !send.Payload.empty() && (send.Payload[0] & 0x800) != 0)
    {
        layout.Source0Alpha = at;
        at += layout.PerElement;
    }
    if (m_RtOutputMask)
    {
        layout.OutputMask = at++;
    }
    layout.Colour = at;
    at += colour;
    if (m_RtSourceDepth && control != 1)
    {
        layout.SourceDepth = at;
        at += layout.PerElement;
    }
    layout.Length = at;
    return true;
}

bool CEUMachine::RenderTargetElement(const SEUSend& send, ERenderTargetPart part, unsigned pixel,
                                     uint32_t& raw) const
{
    SRenderTargetLayout layout;
    if (!Gen6() || !RenderTargetLayout(send, layout))
    {
        return false;
    }
    // The output mask register holds a word for each of 16 pixels whatever the width.
    if (pixel >= (part == ERenderTargetPart::OutputMask ? 16 : 8 * layout.PerElement))
    {
        return false;
    }
    unsigned dword;
    switch (part)
    {
    case ERenderTargetPart::Source0Alpha:
        if (layout.Source0Alpha == kNoPart)
        {
            return false;
        }
        dword = layout.Source0Alpha * 8 + pixel;
        break;
    case ERenderTargetPart::SourceDepth:
        if (layout.SourceDepth == kNoPart)
        {
            return false;
        }
        dword = layout.SourceDepth * 8 + pixel;
        break;
    default:
        if (layout.OutputMask == kNoPart)
        {
            return false;
        }
        dword = layout.OutputMask * 8 + pixel / 2;
        if (dword >= send.Payload.size())
        {
            return false;
        }
        raw = (send.Payload[dword] >> (16 * (pixel % 2))) & 0xFFFF;
        return true;
    }
    if (dword >= send.Payload.size())
    {
        return false;
    }
    raw = send.Payload[dword];
    return true;
}

bool CEUMachine::RenderTargetColor(const SEUSend& send, unsigned pixel, unsigned c, float& value) const
{
    const unsigned control = (send.Descriptor >> 8) & 7;
    unsigned dword;
    if (Gen6())
    {
        SRenderTargetLayout layout;
        if (!RenderTargetLayout(send, layout))
        {
            return false;
        }
        const bool dual = control == 2 || control == 3;
        if (c >= (dual ? 8u : 4u) || (control != 1 && pixel >= 8 * layout.PerElement))
        {
            return false;
        }
        // Replicated data: the four components in dwords 0 to 3 of one register.
        dword = control == 1 ? layout.Colour * 8 + c : (layout.Colour + layout.PerElement * c) * 8 + pixel;
    }
    else
    {
        // Generations 4 to 5.75 always carry the two header registers.
        const unsigned header = 2;
        switch (control)
        {
        case 1: // replicated data: one register, the four components in dwords 0 to 3
            dword = header * 8 + c;
            break;
        case 4: // SIMD8 single source: one register per component
            if (pixel >= 8)
            {
                return false;
            }
            dword = (header + c) * 8 + pixel;
            break;
        case 0: // SIMD16 single source: the four components of pixels 0-7, then those of pixels 8-15
            if (pixel >= 16)
            {
                return false;
            }
            dword = (header + c + (pixel >= 8 ? 4 : 0)) * 8 + pixel % 8;
            break;
        default:
            return false;
        }
        if (c >= 4)
        {
            return false;
        }
    }
    if (dword >= send.Payload.size())
    {
        return false;
    }
    value = BitsFloat(send.Payload[dword]);
    return true;
}

} // namespace eutest
