// Sampler messages read back by their definitions.
#include "tools/EuInterpreter/EUSamplerMessage.h"

#include <algorithm>
#include <bit>

namespace eutest
{

namespace
{

// Builds the common start of a refusal, and the caller appends the reason. The type is passed in
// already decoded because its place in the descriptor depends on the core.
std::string Named(uint32_t core, unsigned int type, const SEUSend& send)
{
    return "sampler message type " + std::to_string(type) + " of length " + std::to_string(send.MessageLength) +
           ", response " + std::to_string(send.ResponseLength) + " at execution size " +
           std::to_string(send.ExecSize) + " on render core " + std::to_string(core);
}

// Takes a mask whose set bits are returned channels, not disabled ones. With mask 7 (x, y, z)
// popcount is 3 and the answer is 1, so a reply of two registers per channel shrinks from 8 to 6.
unsigned int Disabled(unsigned int returned)
{
    return 4u - unsigned(std::popcount(returned & 15u));
}

} // namespace

// Works in two stages: the branches match type, lengths and width to a form and set s, params and
// coordinates, then one loop at the end reads the payload by those three numbers. SIMD mode 0 has
// another payload layout, so it fills the message itself and returns early. After a refusal m is
// only partly filled, so test the returned string before using it.
std::string ReadSamplerMessage(uint32_t core, const SEUSend& send, SEUSamplerMessage& m)
{
    const uint32_t d = send.Descriptor;
    // Clears whatever an earlier read left in m. The defaults also matter below: without a header
    // the offsets stay 0 and all four channels count as returned.
    m = SEUSamplerMessage{};
    m.bindingTable = d & 0xFF;
    m.sampler = (d >> 8) & 15;
    // Generation 6 packs its sampler descriptors and parameters as generation 5.75 does.
    const bool gen575 = core == 7 || core == 8;
    // Refused before the type or any payload dword is read, since their layout is known for cores
    // 3 to 8 only.
    if (core < 3 || core > 8)
    {
        return "no sampler messages of render core " + std::to_string(core);
    }
    // Core 3 has a two-bit type, because bits 12-13 hold its return format. With 8 in bits 12-15,
    // core 3 reads type 2 with format 0, while core 4 reads type 8.
    const unsigned int type = core == 3 ? (d >> 14) & 3 : (d >> 12) & 15;
    const bool header = gen575 ? send.Header : true;
    if (header)
    {
        const uint32_t h = send.PayloadDword(0, 2);
        // Sign-extends four bits and ignores those above, so the shifted header needs no mask: 7
        // stays 7, 8 becomes -8 and 15 becomes -1.
        const auto nibble = [](uint32_t v) { return int(v & 7) - int(v & 8); };
        // u sits in the highest of the three nibbles. A low header part of 0xF12 gives u = -1, v =
        // 1, r = 2.
        m.offsets = {nibble(h >> 8), nibble(h >> 4), nibble(h)};
        // The header's bits disable channels, so they are inverted here: a field of 8 drops w and
        // leaves returned = 7.
        m.returned = ~(h >> 12) & 15u;
    }
    const unsigned int first = header ? 1 : 0;
    unsigned int s = 1;       // registers per parameter
    unsigned int params = 0;  // parameters after the header
    unsigned int coordinates = 0;
    if (!gen575)
    {
        const bool eight = send.ExecSize == 8;
        if (!eight && send.ExecSize != 16)
        {
            return Named(core, type, send) + " is not modelled";
        }
        // Response length when every returned channel takes a register pair: 8 for all four
        // channels, 2 for a single one.
        const unsigned int pairRlen = 8 - 2 * Disabled(m.returned);
        // The response must be 4 whatever the header disables, because with one register per
        // channel a disabled channel keeps its place.
        if (eight && type == 0 && send.MessageLength == 4 && send.ResponseLength == 4)
        {
            m.form = EEUSampleForm::Sample;
            params = coordinates = 3;
        }
        else if (!eight && type == 0 && (send.MessageLength == 3 || send.MessageLength == 5 || send.MessageLength == 7) &&
                 send.ResponseLength == pairRlen)
        {
            m.form = EEUSampleForm::Sample;
            s = 2;
            // Lengths 3, 5 and 7 less the header are one, two and three register pairs, hence 1, 2
            // or 3 coordinates.
            params = coordinates = (send.MessageLength - 1) / 2;
        }
        else if (type <= 3 && send.MessageLength == 9 && send.ResponseLength == 8 - 2 * Disabled(m.returned))
        {
            static constexpr EEUSampleForm forms[4] = {EEUSampleForm::Bias, EEUSampleForm::Lod,
                                                       EEUSampleForm::Compare, EEUSampleForm::Load};
            m.form = forms[type];
            // Pairs are used even at eight channels. The read loop then takes only the first
            // register of each pair, since c / 8 stays 0.
            s = 2;
            params = 4;
            // A load's level counts as the fourth coordinate and lands in slot 3. For the other
            // three forms the fourth parameter is left over and goes to extra.
            coordinates = type == 3 ? 4 : 3;
        }
        else if (eight && type <= 1 && send.MessageLength == 6 && send.ResponseLength == 4)
        {
            m.form = type == 0 ? EEUSampleForm::BiasCompare : EEUSampleForm::LodCompare;
            params = 5;
            coordinates = 3;
        }
        else if (eight && type == 2 && (send.MessageLength == 7 || send.MessageLength == 10) &&
                 send.ResponseLength == 4)
        {
            m.form = EEUSampleForm::Gradients;
            // Each coordinate brings itself and two derivatives: length 7 gives 2 coordinates and
            // 6 parameters, length 10 gives 3 and 9.
            coordinates = (send.MessageLength - 1) / 3;
            params = 3 * coordinates;
        }
        else if (!eight && type == 2 && send.MessageLength != 3 && send.MessageLength != 9)
        {
            // Lengths 3 and 9 are kept out of this refusal so that a size query can still match
            // further down, and a length 9 that failed on its response gets the general refusal.
            return Named(core, type, send) +
                   ": at sixteen channels type 2 is the comparison (length 9) or the size query (length 3), "
                   "the gradient form has eight channels only";
        }
        else if (type == 1 && send.MessageLength == 4 && send.ResponseLength == 5)
        {
            // Tested inside the branch so that a sixteen-channel message is refused with this
            // specific reason.
            if (!eight)
            {
                return Named(core, type, send) + ": the pixel-kill form has eight channels only";
            }
            m.form = EEUSampleForm::Sample;
            m.killPixel = true;
            params = coordinates = 3;
        }
        else if ((type == 2 || type == 3) && send.MessageLength == 3 &&
                 send.ResponseLength == 8 - 2 * Disabled(m.returned))
        {
            m.form = type == 2 ? EEUSampleForm::Size : EEUSampleForm::Load;
            // Only core 3 has a return format in bits 12-13; on later cores these bits belong to
            // the type.
            m.floatSizes = type == 2 && core == 3 && ((d >> 12) & 3) == 0;
            s = 2;
            params = coordinates = 1;
        }
        else
        {
            return Named(core, type, send) + " is not modelled";
        }
        m.channels = send.ExecSize;
    }
    else if (((d >> 16) & 3) == 0)
    {
        // SIMD4x2: two vertices, vertex c in dwords 4c to 4c + 3 of each register.
        if (send.ExecSize != 8)
        {
            return Named(core, type, send) + " in SIMD mode 0 is not sent at execution size 8";
        }
        if (send.ResponseLength != 1)
        {
            return Named(core, type, send) + " in SIMD mode 0 answers 1 register";
        }
        // Parameter registers after the header. The subtraction is unsigned, so a message shorter
        // than its header is set to 0 and then refused below instead of wrapping to a huge count.
        const unsigned int n = send.MessageLength >= first ? send.MessageLength - first : 0;
        static constexpr EEUSampleForm forms[4] = {EEUSampleForm::Sample, EEUSampleForm::Bias, EEUSampleForm::Lod,
                                                   EEUSampleForm::Compare};
        if ((type == 0 || type == 7 || type == 10) && n == 1)
        {
            m.form = type == 0 ? EEUSampleForm::Sample : type == 7 ? EEUSampleForm::Load : EEUSampleForm::Size;
        }
        else if (type <= 3 && n == 2)
        {
            m.form = forms[type];
        }
        else if ((type == 5 || type == 6) && n == 2)
        {
            m.form = type == 5 ? EEUSampleForm::BiasCompare : EEUSampleForm::LodCompare;
        }
        else
        {
            return Named(core, type, send) + " in SIMD mode 0 is not modelled";
        }
        m.simd4x2 = true;
        // Counts vertices, not execution channels: the send runs at size 8 but carries two
        // four-component vertices.
        m.channels = 2;
        m.coordinates.assign(2, {});
        m.extra.assign(2, 0u);
        m.reference.assign(2, 0.0f);
        m.gradients.assign(2, {});
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int k = 0; k < 4; ++k)
            {
                // A size query has only its level, in x; the other three slots are set to 0
                // whatever the payload holds there.
                m.coordinates[c][k] = m.form == EEUSampleForm::Size && k > 0 ? 0 : send.PayloadDword(first, 4 * c + k);
            }
            if (m.form == EEUSampleForm::Size)
            {
                continue;
            }
            // The second register: the bias, level or reference in x; a compare's bias or level in y.
            if (m.form == EEUSampleForm::BiasCompare || m.form == EEUSampleForm::LodCompare)
            {
                m.reference[c] = std::bit_cast<float>(send.PayloadDword(first + 1, 4 * c));
                m.extra[c] = send.PayloadDword(first + 1, 4 * c + 1);
            }
            else if (n == 2)
            {
                m.extra[c] = send.PayloadDword(first + 1, 4 * c);
            }
        }
        // Must return here, because the loop at the end expects each register to hold one
        // parameter for eight pixels, not whole vertices.
        return "";
    }
    else
    {
        const unsigned int mode = (d >> 16) & 3;
        if (mode != 1 && mode != 2)
        {
            return Named(core, type, send) + " has SIMD mode " + std::to_string(mode);
        }
        s = mode;
        m.channels = 8 * mode;
        if (send.ExecSize != m.channels)
        {
            return Named(core, type, send) + " sent at a width its SIMD mode does not have";
        }
        // The length is compared with the header first because the unsigned difference would wrap.
        // In mode 2 with a header, length 9 gives 4 parameters and length 8 is refused.
        if (send.MessageLength < first || (send.MessageLength - first) % s != 0)
        {
            return Named(core, type, send) + " does not hold whole parameters";
        }
        params = (send.MessageLength - first) / s;
        // Gradients (4), comparisons with a bias (5) or level (6) and the pixel-kill sample (12) have
        // eight-channel forms only.
        if (s == 2 && (type == 4 || type == 5 || type == 6 || type == 12))
        {
            return Named(core, type, send) + ": SIMD mode 2 is not a mode of message type " + std::to_string(type);
        }
        m.killPixel = type == 12;
        // Mode 1 always answers 4 registers, or 5 with the kill mask. Mode 2 drops a pair per
        // disabled channel, so returned = 7 gives 8 - 2 = 6.
        const unsigned int rlen = (m.killPixel ? 5 : 4 * s) - (s == 2 ? 2 * Disabled(m.returned) : 0);
        static constexpr EEUSampleForm forms[4] = {EEUSampleForm::Sample, EEUSampleForm::Bias, EEUSampleForm::Lod,
                                                   EEUSampleForm::Compare};
        const bool load = type == 7 && params <= 4, size = type == 10 && params == 1;
        const bool paired = (type == 5 || type == 6) && params == 6;
        // Four slots plus two derivatives for each of one, two or three coordinates.
        const bool gradients = type == 4 && (params == 6 || params == 8 || params == 10);
        const bool kill = m.killPixel && params >= 1 && params <= 3;
        // A message ends at its last parameter that is not zero: the bias, level or reference of
        // types 1 to 3 (the fifth) and the trailing slots before it may be left out, and read as 0.
        if (!load && !size && !paired && !gradients && !kill &&
            (type > 3 || params == 0 || params > (type == 0 ? 4u : 5u)))
        {
            return Named(core, type, send) + " is not modelled";
        }
        if (send.ResponseLength != rlen)
        {
            return Named(core, type, send) + " answers " + std::to_string(rlen) + " registers";
        }
        // The forms found by their own tests come first. The table is reached only with types 0 to
        // 3, as the check above refused the rest, so the index stays in range.
        m.form = size     ? EEUSampleForm::Size
                 : load   ? EEUSampleForm::Load
                 : paired ? (type == 5 ? EEUSampleForm::BiasCompare : EEUSampleForm::LodCompare)
                 : gradients ? EEUSampleForm::Gradients
                 : kill      ? EEUSampleForm::Sample
                             : forms[type];
        // Paired and gradient forms always carry all four slots. Otherwise the first four
        // parameters are coordinates: with type 1, 3 parameters leave the bias at 0, while 5 put
        // it in extra.
        coordinates = paired || gradients ? 4 : std::min(params, 4u);
    }
    m.channelRegisters = s;
    m.coordinates.assign(m.channels, {});
    m.extra.assign(m.channels, 0u);
    m.reference.assign(m.channels, 0.0f);
    m.gradients.assign(m.channels, {});
    for (unsigned int c = 0; c < m.channels; ++c)
    {
        // Pixel c of a parameter: dword c of its register (pair) of the message.
        const auto at = [&](unsigned int p) {
            // With a header and register pairs, parameter 2 of pixel 9 is in register 1 + 2 * 2 +
            // 1 = 6, dword 1.
            const unsigned int reg = first + p * s + c / 8;
            return send.PayloadDword(reg, c % 8);
        };
        for (unsigned int k = 0; k < coordinates; ++k)
        {
            m.coordinates[c][k] = at(k);
        }
        if (m.form == EEUSampleForm::Gradients)
        {
            // Generations 4 to 5.5: every derivative in x, then in y; 5.75: in x and y per coordinate.
            const unsigned int n = gen575 ? (params - 4) / 2 : coordinates;
            for (unsigned int k = 0; k < 2 * n; ++k)
            {
                // Entries 0-2 take the x derivatives and 3-5 the y ones in both layouts. For two
                // coordinates, k = 0 to 3 goes to 0, 3, 1, 4 on 5.75 and to 0, 1, 3, 4 before it.
                const unsigned int to = gen575 ? (k % 2) * 3 + k / 2 : (k / n) * 3 + k % n;
                m.gradients[c][to] = std::bit_cast<float>(at(coordinates + k));
            }
        }
        else if (params > coordinates)
        {
            m.extra[c] = at(coordinates);
        }
        if (m.form == EEUSampleForm::BiasCompare || m.form == EEUSampleForm::LodCompare)
        {
            // Generation 5.75 sends the reference before the bias or level.
            m.reference[c] = std::bit_cast<float>(at(coordinates + (gen575 ? 0 : 1)));
            // Replaces the value stored just above, which on 5.75 is the reference.
            m.extra[c] = at(coordinates + (gen575 ? 1 : 0));
        }
    }
    return "";
}

// Expects m as ReadSamplerMessage filled it for this same send, and a response already sized for
// the reply: nothing is resized here, and at() throws if it is too short. Pixels beyond the end of
// texels are left as they were.
void WriteSamplerResponse(const SEUSamplerMessage& m, const SEUSend& send,
                          const std::vector<std::array<uint32_t, 4>>& texels, std::vector<uint32_t>& response,
                          uint32_t killBits)
{
    if (m.simd4x2)
    {
        // One register: vertex c's channels in dwords 4c to 4c + 3, as its half of the send enables them.
        for (unsigned int c = 0; c < 2 && c < texels.size(); ++c)
        {
            for (unsigned int k = 0; k < 4; ++k)
            {
                // A dword is written only if both the header's mask and the send's channel mask
                // allow it. For z of vertex 1 these are bit 2 of returned and mask bit
                // ChannelOffset + 6.
                if (((m.returned >> k) & 1) != 0 && ((send.ChannelMask >> (send.ChannelOffset + 4 * c + k)) & 1) != 0)
                {
                    response.at(4 * c + k) = texels[c][k];
                }
            }
        }
        return;
    }
    unsigned int reg = 0;
    for (unsigned int k = 0; k < 4; ++k)
    {
        const bool returned = ((m.returned >> k) & 1) != 0;
        // Skips without advancing reg, which closes the gap. With x and z returned, z lands in
        // registers 2-3; with one register per channel it stays in register 2.
        if (!returned && m.channelRegisters == 2)
        {
            continue;
        }
        for (unsigned int c = 0; returned && c < m.channels && c < texels.size(); ++c)
        {
            if (((send.ChannelMask >> (send.ChannelOffset + c)) & 1) != 0)
            {
                // Pixel 9 of a channel starting at register 2 goes to dword (2 + 1) * 8 + 1 = 25.
                response.at((reg + c / 8) * 8 + c % 8) = texels[c][k];
            }
        }
        reg += m.channelRegisters;
    }
    // Depends on the loop having run: kill forms use one register per channel and disabled ones
    // still advance reg, so reg is 4 here and the mask lands in dword 32.
    if (m.killPixel)
    {
        // Only the low byte is the mask; the rest of the word is not, and must not be read as one.
        response.at(reg * 8) = (killBits & 0xFFu) | 0xA55A5A00u;
    }
}

} // namespace eutest
