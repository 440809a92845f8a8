// LIRText lexing and parsing of one line into SLine: predicate, destinations, mnemonic, sources,
// numbers, destination labels and attributes. Every character it cannot place is an error with its
// column; nothing is guessed.
#include "tests/lir/support/LIRTextParse.h"

#include <ctype.h>
#include <string.h>

namespace lirtest
{
namespace lirtext
{
namespace
{

// Reads one line of text from left to right with a single cursor, m_Pos, and fills an SLine in a
// fixed order: predicate, destinations up to '=', mnemonic, operands, labels after "->",
// attributes. HasAssignment, AtAttribute and AtArrow look ahead without moving the cursor, to
// decide which part comes next. Anything that does not fit throws SError with a 1-based column, so
// a caller never receives a half-filled line. Attribute values are kept as raw text; ParseList and
// ParseNumber decode them afterwards, adding offsets to the stored column so that their errors
// still point into the line.
class CParser
{
public:
    // Keeps a reference, not a copy, so the text has to outlive the parser.
    explicit CParser(const std::string& text) : m_Text(text) {}

    SLine Line()
    {
        SLine line;
        Skip();
        if (Peek() == '(')
        {
            ParsePredicate(line);
        }
        // Destinations when an '=' follows before any attribute; otherwise the first word is the
        // mnemonic.
        if (HasAssignment())
        {
            line.dests.push_back(Operand(false));
            while (Accept(','))
            {
                line.dests.push_back(Operand(false));
            }
            Expect('=');
        }
        Skip();
        // Taken after the blanks are skipped and before Word moves on, so errors in the mnemonic
        // point at its first letter.
        line.mnemonicColumn = Column();
        const std::string word = Word();
        if (word.empty())
        {
            Fail("expected a mnemonic");
        }
        SplitMnemonic(word, line);
        ParseOperands(line);
        // ParseOperands stops in front of an arrow, so "->" is still unread here, with or without
        // operands before it.
        if (Accept2('-', '>'))
        {
            line.hasArrow = true;
            do
            {
                // Number does not skip blanks itself; without this, "-> 3, 4" would fail at the
                // blank.
                Skip();
                line.destinationLabels.push_back(Number());
            } while (Accept(','));
        }
        ParseAttributes(line);
        return line;
    }

private:
    // Accepts "(-)", "(f0)" and "(!f0)". The first form sets predicated but returns before
    // predicateHasFlag, so code that reads line.predicate has to test predicateHasFlag and not
    // just predicated.
    void ParsePredicate(SLine& line)
    {
        Expect('(');
        line.predicated = true;
        Skip();
        if (Accept('-'))
        {
            Expect(')');
            return;
        }
        line.predicateInverse = Accept('!');
        Skip();
        line.predicate = Operand(true);
        if (!line.predicate.flag)
        {
            Fail(line.predicate.column, "a predicate is a flag");
        }
        line.predicateHasFlag = true;
        Expect(')');
    }

    // Only the first '=' from the cursor on decides. In "r0 = mov r1 a=1" it follows a blank, so
    // destinations are parsed; in "mov r1 a=1" it follows a letter, so they are not. An assignment
    // therefore needs a blank before its '=': with "r0=mov r1", "r0" is taken as the mnemonic and
    // the '=' then fails as an operand.
    bool HasAssignment() const
    {
        for (size_t p = m_Pos; p < m_Text.size(); ++p)
        {
            if (m_Text[p] == '=')
            {
                // An '=' of an attribute follows its word directly; an assignment stands apart.
                return p == 0 || m_Text[p - 1] == ' ' || m_Text[p - 1] == '\t';
            }
        }
        return false;
    }

    // Splits at dots: "a.b.c" gives mnemonic "a" and modifiers "b" and "c", in order.
    void SplitMnemonic(const std::string& word, SLine& line)
    {
        size_t start = 0;
        bool first = true;
        // The bound includes word.size() so that a trailing dot is caught: for "add." start
        // becomes 4, the part is empty and the call fails instead of dropping the dot.
        while (start <= word.size())
        {
            const size_t dot = word.find('.', start);
            const std::string part = word.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (part.empty())
            {
                Fail(line.mnemonicColumn, "empty word in mnemonic '" + word + "'");
            }
            if (first)
            {
                line.mnemonic = part;
            }
            else
            {
                line.modifiers.push_back(part);
            }
            first = false;
            if (dot == std::string::npos)
            {
                break;
            }
            start = dot + 1;
        }
    }

    void ParseOperands(SLine& line)
    {
        Skip();
        // Having no operands is valid. Without this test, the first attribute or the arrow would
        // be handed to Operand and rejected.
        if (AtEnd() || AtAttribute() || AtArrow())
        {
            return;
        }
        do
        {
            Skip();
            if (isdigit(static_cast<unsigned char>(Peek())))
            {
                const unsigned int column = Column();
                // The column is saved beforehand because Number moves the cursor. The continue
                // below jumps to the loop condition, so the comma after a number is still
                // consumed.
                line.numbers.emplace_back(Number(), column);
                continue;
            }
            // '!' counts only in front of the first operand; a later one reaches Operand and is an
            // error.
            if (Peek() == '!' && line.sources.empty() && line.numbers.empty())
            {
                ++m_Pos;
                line.flowInverse = true;
            }
            // Sources come before numbers: "r1, 5, 6" passes, "5, r1" does not.
            if (!line.numbers.empty())
            {
                Fail("an operand after a number");
            }
            line.sources.push_back(Operand(true));
        } while (Accept(','));
    }

    void ParseAttributes(SLine& line)
    {
        for (;;)
        {
            Skip();
            if (AtEnd())
            {
                return;
            }
            const unsigned int column = Column();
            const std::string name = Word();
            if (name.empty())
            {
                Fail("unexpected '" + std::string(1, Peek()) + "'");
            }
            SAttribute attribute;
            attribute.column = column;
            attribute.nameColumn = column;
            // A value runs to the next blank, so it may contain commas and stars but no spaces. A
            // bare word keeps an empty value, and its column stays that of the name.
            if (Peek() == '=')
            {
                ++m_Pos;
                attribute.column = Column();
                while (!AtEnd() && Peek() != ' ' && Peek() != '\t')
                {
                    attribute.value += m_Text[m_Pos++];
                }
                if (attribute.value.empty())
                {
                    Fail("attribute '" + name + "' without a value");
                }
            }
            // emplace leaves an existing entry alone and reports false. The saved column is passed
            // because the cursor is already behind the repeated attribute.
            if (!line.attributes.emplace(name, attribute).second)
            {
                Fail(column, "attribute '" + name + "' given twice");
            }
        }
    }

    // Parses one register or flag operand. Sources may carry the prefixes '+', '-' and '|' in
    // exactly that order, then a swizzle, a read mask and a replicate suffix; destinations take
    // only a write mask with an optional '/' mask. The suffixes are matched without skipping
    // blanks, so a blank ends the operand.
    SOperand Operand(bool source)
    {
        Skip();
        SOperand operand;
        operand.column = Column();
        if (source)
        {
            operand.added = Accept('+');
            operand.negate = Accept('-');
            operand.absolute = Accept('|');
        }
        const char kind = Peek();
        if (kind != 'r' && kind != 'f')
        {
            Fail("expected an operand (r or f), found '" + std::string(1, kind == '\0' ? ' ' : kind) + "'");
        }
        operand.flag = kind == 'f';
        ++m_Pos;
        // An explicit list keeps its written order and is separated by blanks: "r[4 7 9]" gives
        // slots 4, 7, 9, and a comma inside is an error. "r[]" gives no slots.
        if (Accept('['))
        {
            Skip();
            while (!Accept(']'))
            {
                if (AtEnd())
                {
                    Fail("slot list without ']'");
                }
                operand.slots.push_back(Number());
                Skip();
            }
        }
        else
        {
            // The short form is a first slot and an optional count: "r4:3" gives slots 4, 5, 6,
            // and "r4" just slot 4.
            const uint32_t first = Number();
            uint32_t size = 1;
            if (AcceptHere(':'))
            {
                const unsigned int column = Column();
                size = Number();
                if (size == 0)
                {
                    Fail(column, "size 0 is written as an empty slot list");
                }
                // Added in 64 bits, since a 32-bit sum could wrap and pass. First slot 4294967295
                // with size 1 reaches the limit exactly and is accepted; size 2 is refused, which
                // keeps first + r below from overflowing.
                if (first + static_cast<uint64_t>(size) > 0x100000000ull)
                {
                    Fail(column, "slots past the register range");
                }
            }
            for (uint32_t r = 0; r < size; ++r)
            {
                operand.slots.push_back(first + r);
            }
        }
        if (AcceptHere('.'))
        {
            if (source)
            {
                operand.hasSwizzle = true;
                operand.swizzle = Swizzle();
            }
            else
            {
                operand.hasMask = true;
                operand.mask = Mask();
                if (AcceptHere('/'))
                {
                    operand.enable = Mask();
                }
            }
        }
        // The closing bar comes after the swizzle, as in "|r1.xyzw|". It is consumed only if an
        // opening bar was seen; a stray one is left for the final check.
        if (operand.absolute && !AcceptHere('|'))
        {
            Fail("expected '|'");
        }
        const unsigned int readColumn = Column();
        if (source && AcceptHere('<'))
        {
            if (!operand.added)
            {
                Fail(readColumn, "a read mask belongs to an added source ('+')");
            }
            operand.hasRead = true;
            operand.readMask = Mask();
            if (!AcceptHere('>'))
            {
                Fail("expected '>'");
            }
        }
        if (source && AcceptHere('^'))
        {
            operand.hasReplicate = true;
            // The letters may come in either order, but a component number has to follow, as in
            // "^s2".
            while (Peek() == 's' || Peek() == 'v')
            {
                (Peek() == 's' ? operand.replicateScalar : operand.replicateVector) = 1;
                ++m_Pos;
            }
            operand.component = Number();
        }
        // Catches leftovers glued to the operand: in "r1.xyzwx" the swizzle takes four letters and
        // the fifth fails here.
        if (!AtEnd() && Peek() != ',' && Peek() != ' ' && Peek() != '\t' && Peek() != ')' && Peek() != '=')
        {
            Fail("unexpected '" + std::string(1, Peek()) + "' in an operand");
        }
        return operand;
    }

    // Sets bit 0 for x up to bit 3 for w, so "xz" gives 1 + 4 = 5. '-' gives 0, and "m" with a
    // decimal number gives that number unchanged.
    uint32_t Mask()
    {
        const unsigned int column = Column();
        if (Accept('-'))
        {
            return 0;
        }
        if (Accept('m'))
        {
            return Number();
        }
        static const char kChannels[] = "xyzw";
        uint32_t mask = 0;
        int last = -1;
        while (!AtEnd())
        {
            const char c = Peek();
            // strchr also finds the terminating zero of kChannels, so '\0' has to be excluded or
            // it would count as a fifth channel.
            const char* at = c == '\0' ? nullptr : strchr(kChannels, c);
            if (at == nullptr)
            {
                break;
            }
            const int channel = static_cast<int>(at - kChannels);
            // Letters must strictly ascend, which rejects both "zx" and "xx", so each mask has one
            // spelling in letters.
            if (channel <= last)
            {
                Fail("mask channels out of order or repeated");
            }
            last = channel;
            mask |= 1u << channel;
            ++m_Pos;
        }
        if (last < 0)
        {
            Fail(column, "expected a mask (xyzw letters, '-' or m<number>)");
        }
        return mask;
    }

    // Packs two bits per letter, the first letter lowest: "xyzw" gives 0 + 4 + 32 + 192 = 228.
    // Unlike in a mask, letters may repeat and come in any order, but exactly four are read.
    uint32_t Swizzle()
    {
        const unsigned int column = Column();
        static const char kChannels[] = "xyzw";
        uint32_t swizzle = 0;
        for (unsigned int c = 0; c < 4; ++c)
        {
            const char ch = Peek();
            const char* at = ch == '\0' ? nullptr : strchr(kChannels, ch);
            if (at == nullptr)
            {
                Fail(column, "a swizzle has four letters of xyzw");
            }
            swizzle |= static_cast<uint32_t>(at - kChannels) << (2 * c);
            ++m_Pos;
        }
        return swizzle;
    }

    uint32_t Number()
    {
        const unsigned int column = Column();
        if (!isdigit(static_cast<unsigned char>(Peek())))
        {
            Fail("expected a number");
        }
        uint64_t value = 0;
        while (isdigit(static_cast<unsigned char>(Peek())))
        {
            value = value * 10 + static_cast<uint64_t>(Peek() - '0');
            // Tested after each digit, so value is at most 32 bits wide before the next
            // multiplication and the 64-bit arithmetic cannot overflow, however many digits
            // follow.
            if (value > 0xFFFFFFFFull)
            {
                Fail(column, "number past 32 bits");
            }
            ++m_Pos;
        }
        // A letter directly after the digits is refused, so "5x" does not turn into 5 followed by
        // a new word.
        if (isalpha(static_cast<unsigned char>(Peek())))
        {
            Fail("unexpected '" + std::string(1, Peek()) + "' in a number");
        }
        return static_cast<uint32_t>(value);
    }

    // Returns an empty string without moving when no word starts here; the callers turn that into
    // an error.
    std::string Word()
    {
        std::string word;
        while (isalnum(static_cast<unsigned char>(Peek())) || Peek() == '.' || Peek() == '_')
        {
            word += m_Text[m_Pos++];
        }
        return word;
    }

    bool AtAttribute() const
    {
        // A word followed by '=' or the bare word "dead".
        size_t p = m_Pos;
        while (p < m_Text.size() && isalnum(static_cast<unsigned char>(m_Text[p])))
        {
            ++p;
        }
        if (p == m_Pos)
        {
            return false;
        }
        if (p < m_Text.size() && m_Text[p] == '=')
        {
            return true;
        }
        // Comparing the whole scanned word keeps "dead2" from matching. The bare word needs its
        // own case because, right after the mnemonic, it would otherwise be parsed as an operand
        // and fail on 'd'.
        return m_Text.compare(m_Pos, p - m_Pos, "dead") == 0 && (p == m_Text.size() || m_Text[p] == ' ');
    }
    // compare throws if its start lies past the end, so this relies on m_Pos never exceeding the
    // text size. At the very end it compares an empty string and yields false.
    bool AtArrow() const { return m_Text.compare(m_Pos, 2, "->") == 0; }
    bool AtEnd() const { return m_Pos >= m_Text.size(); }
    // Returning '\0' at the end lets callers test for a character without a bounds check.
    char Peek() const { return AtEnd() ? '\0' : m_Text[m_Pos]; }
    unsigned int Column() const { return static_cast<unsigned int>(m_Pos) + 1; }
    void Skip()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t'))
        {
            ++m_Pos;
        }
    }
    // Skips blanks first, and those stay skipped even when the character does not match.
    bool Accept(char c)
    {
        Skip();
        if (Peek() == c)
        {
            ++m_Pos;
            return true;
        }
        return false;
    }
    // Unlike Accept, requires the character right at the cursor; this ties suffixes such as '.' or
    // ':' to their operand.
    bool AcceptHere(char c)
    {
        if (Peek() == c)
        {
            ++m_Pos;
            return true;
        }
        return false;
    }
    // Both characters have to match before either is consumed, so a lone '-' stays in place.
    bool Accept2(char a, char b)
    {
        Skip();
        if (Peek() == a && m_Pos + 1 < m_Text.size() && m_Text[m_Pos + 1] == b)
        {
            m_Pos += 2;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Accept(c))
        {
            Fail(std::string("expected '") + c + "'");
        }
    }
    [[noreturn]] void Fail(const std::string& what) const { throw SError(Column(), what); }
    // For errors noticed after the cursor has passed the offending text; the overload above
    // reports the current position.
    [[noreturn]] void Fail(unsigned int column, const std::string& what) const { throw SError(column, what); }

    const std::string& m_Text;
    size_t m_Pos = 0;
};

} // namespace

SLine ParseLine(const std::string& text)
{
    return CParser(text).Line();
}

// Decodes comma-separated numbers, each with an optional leading '*': "*3,5" gives (3, true) and
// (5, false). The result is never empty, because an empty value is an error.
std::vector<std::pair<uint32_t, bool>> ParseList(const SAttribute& attribute, bool allowStar)
{
    std::vector<std::pair<uint32_t, bool>> values;
    const std::string& s = attribute.value;
    size_t p = 0;
    for (;;)
    {
        const unsigned int column = attribute.column + static_cast<unsigned int>(p);
        bool star = false;
        if (p < s.size() && s[p] == '*')
        {
            if (!allowStar)
            {
                throw SError(column, "no '*' in this list");
            }
            star = true;
            ++p;
        }
        // Also reached after a comma, so "3," and "3,,4" fail here, as does a '*' without a
        // number.
        if (p >= s.size() || !isdigit(static_cast<unsigned char>(s[p])))
        {
            throw SError(attribute.column + static_cast<unsigned int>(p), "expected a number in the list");
        }
        uint64_t value = 0;
        while (p < s.size() && isdigit(static_cast<unsigned char>(s[p])))
        {
            value = value * 10 + static_cast<uint64_t>(s[p++] - '0');
            if (value > 0xFFFFFFFFull)
            {
                throw SError(column, "number past 32 bits");
            }
        }
        values.emplace_back(static_cast<uint32_t>(value), star);
        if (p == s.size())
        {
            return values;
        }
        if (s[p] != ',')
        {
            throw SError(attribute.column + static_cast<unsigned int>(p), "expected ',' in the list");
        }
        ++p;
    }
}

// A bare attribute such as "dead" has an empty value and already fails inside ParseList; the size
// test rejects longer lists such as "1,2".
uint32_t ParseNumber(const SAttribute& attribute)
{
    const std::vector<std::pair<uint32_t, bool>> values = ParseList(attribute, false);
    if (values.size() != 1)
    {
        throw SError(attribute.column, "expected one number");
    }
    return values[0].first;
}

} // namespace lirtext
} // namespace lirtest
