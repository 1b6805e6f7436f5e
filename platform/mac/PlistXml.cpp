/*
 * Converts between property-list objects and XML text, in both directions. Writing is a recursive
 * walk over the object tree that appends to one output string, with the depth of the walk deciding
 * the indentation. Reading checks the whole input for strict UTF-8 and forbidden control
 * characters first, then a recursive-descent reader moves a single shared position forward through
 * the bytes, building objects as elements close. Both directions use the same base64 alphabet and
 * the same nesting limit. What does not fit is refused by throwing Failure, and containers under
 * construction sit in Owned holders so that a throw releases them.
 */
#include "platform/mac/PlistCodec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform::mac::plist
{

namespace
{

// The writer indexes this by 6-bit value; the reader searches it and takes the position found as
// the value, so the order of the characters is the encoding itself.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 characters per line of a <data> element, as the platform's writer makes them.
constexpr std::size_t kBase64LineLength = 76;

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ---------------------------------------------------------------------------------------------
// Writing

void appendEscaped(const std::string& utf8, std::string& out)
{
    // Works byte by byte on UTF-8: the characters replaced here are all ASCII, and bytes of
    // multi-byte sequences are 0x80 or above, so those pass through untouched.
    for (char c : utf8)
    {
        // Plain char may be signed, in which case a byte such as 0xC3 would be negative and pass
        // for a control character in the test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // Control characters (carriage return included, which a reader would turn into a
            // line feed) travel as character references.
            if (byte < 0x20 && c != '\t' && c != '\n')
            {
                out += "&#" + std::to_string(byte) + ";";
            }
            else
            {
                out += c;
            }
        }
    }
}

std::string utf8Of(CFTypeRef string)
{
    std::string text;
    if (!encodeUtf8(objectAs<CfString>(string).text(), text))
    {
        throw Failure("a string holds an unpaired surrogate, which XML cannot carry");
    }
    return text;
}

std::string realText(double value)
{
    // NaN and the infinities are spelled out here in words that real() accepts again.
    if (std::isnan(value))
    {
        return "nan";
    }
    if (std::isinf(value))
    {
        return value > 0 ? "+infinity" : "-infinity";
    }
    char text[64];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double, whatever the locale: 0.1 becomes "0.1". It writes no terminating zero, so the length
    // comes from result.ptr. The shortest form of a double is far below 64 characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Appends one value and, through recursion, all it holds. Each successful case returns by itself;
// reaching the throw at the end means the object has no XML form. After a throw, `out` holds a
// partial text that must be discarded.
void writeValue(CFTypeRef object, int depth, std::string& out)
{
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    out += indent;
    switch (kindOf(object))
    {
    case Kind::String:
        out += "<string>";
        appendEscaped(utf8Of(object), out);
        out += "</string>\n";
        return;
    case Kind::Data:
    {
        const auto& bytes = objectAs<CfData>(object).bytes();
        std::string encoded;
        // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8
        // characters.
        encoded.reserve((bytes.size() + 2) / 3 * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 3)
        {
            const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
            // Packs up to three bytes into 24 bits, with zeros for those lacking, then cuts them
            // into four 6-bit indexes. The bytes 4D 61 make 0x4D6100, so indexes 19, 22 and 4, and
            // with n == 2 the last place becomes '=': "TWE=".
            const UInt32 group = (UInt32{bytes[i]} << 16) |
                                 (n > 1 ? UInt32{bytes[i + 1]} << 8 : 0) |
                                 (n > 2 ? UInt32{bytes[i + 2]} : 0);
            encoded += kBase64Alphabet[(group >> 18) & 63];
            encoded += kBase64Alphabet[(group >> 12) & 63];
            encoded += n > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
            encoded += n > 2 ? kBase64Alphabet[group & 63] : '=';
        }
        out += "<data>\n";
        // Each line repeats the element's own indentation. 100 bytes encode to 136 characters, so
        // one line of 76 and one of 60. Empty data runs no round and leaves just the two tags,
        // which read back as no bytes.
        for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength)
        {
            out += indent + encoded.substr(i, kBase64LineLength) + "\n";
        }
        out += indent + "</data>\n";
        return;
    }
    case Kind::Number:
    {
        const auto& number = objectAs<CfNumber>(object);
        switch (number.kind())
        {
        case CfNumber::Kind::Signed:
            out += "<integer>" + std::to_string(number.signedValue()) + "</integer>\n";
            return;
        case CfNumber::Kind::Unsigned:
            out += "<integer>" + std::to_string(number.unsignedValue()) + "</integer>\n";
            return;
        case CfNumber::Kind::Float:
            out += "<real>" + realText(number.floatValue()) + "</real>\n";
            return;
        }
        return;
    }
    case Kind::Boolean:
        out += objectAs<CfBooleanObject>(object).value() ? "<true/>\n" : "<false/>\n";
        return;
    case Kind::Array:
    {
        // The outermost container has depth 0, so 256 nested containers pass and the 257th is
        // refused, even if it is empty. This is also what ends the recursion for a container that
        // holds itself.
        if (depth >= kMaxDepth)
        {
            throw Failure("nesting too deep or a container holds itself");
        }
        const auto& values = objectAs<CfArray>(object).values();
        if (values.empty())
        {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const void* value : values)
        {
            writeValue(value, depth + 1, out);
        }
        out += indent + "</array>\n";
        return;
    }
    case Kind::Dictionary:
    {
        if (depth >= kMaxDepth)
        {
            throw Failure("nesting too deep or a container holds itself");
        }
        const auto& dictionary = objectAs<CfDictionary>(object);
        if (dictionary.pairs().empty())
        {
            out += "<dict/>\n";
            return;
        }
        // All keys are checked before sorting, because sortedPairs relies on its caller for that
        // and would otherwise treat other objects as strings.
        for (const auto& pair : dictionary.pairs())
        {
            if (kindOf(pair.first) != Kind::String)
            {
                throw Failure("a dictionary key is not a string");
            }
        }
        out += "<dict>\n";
        // Sorted order makes the text depend on the contents of the dictionary and not on the
        // order of its pairs.
        for (const auto& pair : sortedPairs(dictionary))
        {
            // The extra tab puts the key in the same column as its value, which is written with
            // depth + 1.
            out += indent + "\t<key>";
            appendEscaped(utf8Of(pair.first), out);
            out += "</key>\n";
            writeValue(pair.second, depth + 1, out);
        }
        out += indent + "</dict>\n";
        return;
    }
    case Kind::Invalid:
        break;
    }
    throw Failure("not a property-list object");
}

// ---------------------------------------------------------------------------------------------
// Reading

/** A recursive-descent reader of the plist subset of XML over strict UTF-8 text. */
class XmlReader
{
public:
    XmlReader(const char* text, std::size_t size, CFOptionFlags mutability)
        : mText(text), mSize(size), mMutability(mutability)
    {
    }

    CFTypeRef document()
    {
        // A UTF-8 byte order mark is skipped only at the very start; anywhere else its bytes count
        // as content.
        if (mSize >= 3 && std::memcmp(mText, "\xEF\xBB\xBF", 3) == 0)
        {
            mPos = 3;
        }
        skipMisc(true);
        if (mPos >= mSize || mText[mPos] != '<')
        {
            throw Failure("neither an XML nor a binary property list");
        }
        // The outermost element may be <plist> or the value itself. In the second case this tag is
        // already that of the value and is passed on below instead of opening another.
        const Tag tag = openTag();
        if (tag.name == "plist" && tag.empty)
        {
            throw Failure("an empty <plist> element");
        }
        if (tag.name == "plist")
        {
            skipMisc(false);
        }
        // The root is held while the rest is checked, since a missing </plist> or trailing content
        // still throws after the whole tree has been built.
        Owned root(value(tag.name == "plist" ? openTag() : tag, 0));
        if (tag.name == "plist")
        {
            skipMisc(false);
            closeTag("plist");
        }
        skipMisc(false);
        if (mPos != mSize)
        {
            throw Failure("content after the property list");
        }
        return root.release();
    }

private:
    struct Tag
    {
        std::string name;
        bool empty = false; // written as <name/>
    };

    // The subtraction is unsigned and depends on mPos never passing mSize. Near the end of the
    // text a longer prefix simply does not match, so callers need no bounds check of their own.
    bool startsWith(const char* prefix) const
    {
        const std::size_t n = std::strlen(prefix);
        return n <= mSize - mPos && std::memcmp(mText + mPos, prefix, n) == 0;
    }

    // Leaves the position just behind the terminator; callers that need the text before it
    // subtract the terminator's length.
    void skipPast(const char* terminator, const char* what)
    {
        const std::size_t n = std::strlen(terminator);
        while (mPos < mSize)
        {
            if (startsWith(terminator))
            {
                mPos += n;
                return;
            }
            ++mPos;
        }
        throw Failure(std::string("unterminated ") + what);
    }

    /** Spaces, comments and processing instructions; in the prolog also the document type, which
        may not declare anything of its own (no internal subset, so no entities). */
    void skipMisc(bool prolog)
    {
        while (mPos < mSize)
        {
            if (isXmlSpace(mText[mPos]))
            {
                ++mPos;
            }
            else if (startsWith("<!--"))
            {
                // The opening is stepped over before the search, so that the dashes of "<!-->" are
                // not taken for the end of the comment as well.
                mPos += 4;
                skipPast("-->", "comment");
            }
            else if (startsWith("<?"))
            {
                mPos += 2;
                skipPast("?>", "processing instruction");
            }
            else if (prolog && startsWith("<!DOCTYPE"))
            {
                skipDoctype();
            }
            else
            {
                return;
            }
        }
    }

    void skipDoctype()
    {
        // The open quote character, or 0 outside quotes. Within quotes neither '>' nor '[' has a
        // meaning, so an identifier that contains them does not end or fail the document type.
        char quote = 0;
        for (++mPos; mPos < mSize; ++mPos)
        {
            const char c = mText[mPos];
            if (quote != 0)
            {
                if (c == quote)
                {
                    quote = 0;
                }
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[')
            {
                throw Failure("a document type with declarations of its own");
            }
            else if (c == '>')
            {
                ++mPos;
                return;
            }
        }
        throw Failure("unterminated document type");
    }

    // ASCII only: a byte of 0x80 or above ends the name. The colon counts as part of it, so a
    // prefixed name is compared whole, prefix included.
    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == ':';
    }

    std::string name()
    {
        const std::size_t start = mPos;
        while (mPos < mSize && isNameChar(mText[mPos]))
        {
            ++mPos;
        }
        if (mPos == start)
        {
            throw Failure("a tag without a name");
        }
        return std::string(mText + start, mPos - start);
    }

    void skipSpaces()
    {
        while (mPos < mSize && isXmlSpace(mText[mPos]))
        {
            ++mPos;
        }
    }

    /** A start tag; its attributes are read and ignored. */
    Tag openTag()
    {
        if (mPos >= mSize || mText[mPos] != '<')
        {
            throw Failure(mPos >= mSize ? "the list ends early" : "text where an element belongs");
        }
        ++mPos;
        Tag tag;
        tag.name = name();
        // One attribute per round, until '>' or "/>" ends the tag. The position is then just
        // behind the tag, which is where text(), nextEntry() and value() expect it.
        while (true)
        {
            skipSpaces();
            if (mPos >= mSize)
            {
                throw Failure("unterminated tag");
            }
            if (mText[mPos] == '>')
            {
                ++mPos;
                return tag;
            }
            if (startsWith("/>"))
            {
                mPos += 2;
                tag.empty = true;
                return tag;
            }
            // Called for its effect on the position and for refusing a missing name; the name
            // itself is dropped.
            name();
            skipSpaces();
            if (mPos >= mSize || mText[mPos] != '=')
            {
                throw Failure("an attribute without a value");
            }
            ++mPos;
            skipSpaces();
            if (mPos >= mSize || (mText[mPos] != '"' && mText[mPos] != '\''))
            {
                throw Failure("an attribute value without quotes");
            }
            // The value runs to the same quote that opened it, so the other kind may occur inside.
            const char quote = mText[mPos++];
            while (mPos < mSize && mText[mPos] != quote)
            {
                if (mText[mPos] == '<')
                {
                    throw Failure("'<' in an attribute value");
                }
                ++mPos;
            }
            if (mPos >= mSize)
            {
                throw Failure("unterminated attribute value");
            }
            ++mPos;
        }
    }

    // Must be called with the position on "</". Spaces are accepted after the name but not before
    // it: "</dict >" closes, "</ dict>" fails for want of a name.
    void closeTag(const std::string& expected)
    {
        if (!startsWith("</"))
        {
            throw Failure("missing </" + expected + ">");
        }
        mPos += 2;
        if (name() != expected)
        {
            throw Failure("mismatched closing tag in <" + expected + ">");
        }
        skipSpaces();
        if (mPos >= mSize || mText[mPos] != '>')
        {
            throw Failure("unterminated closing tag");
        }
        ++mPos;
    }

    /** Appends the UTF-8 of a character reference's code point. */
    static void appendCodePoint(UInt32 c, std::string& out)
    {
        // Zero, surrogates and values above 0x10FFFF are refused, so "&#55296;" (0xD800) throws.
        // Other control characters are let through, which is what brings back the references that
        // appendEscaped writes.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        {
            throw Failure("a character reference to no character");
        }
        appendUtf8(c, out);
    }

    // Called with the position on '&'; replaces the whole reference, semicolon included, by its
    // character.
    void reference(std::string& out)
    {
        ++mPos; // '&'
        static const struct
        {
            const char* name;
            char value;
        } kEntities[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& entity : kEntities)
        {
            if (startsWith(entity.name))
            {
                mPos += std::strlen(entity.name);
                out += entity.value;
                return;
            }
        }
        if (mPos >= mSize || mText[mPos] != '#')
        {
            throw Failure("an entity other than the five of XML");
        }
        ++mPos;
        // Only a lower-case 'x' marks hexadecimal, while the digits after it may be of either
        // case.
        const bool hex = mPos < mSize && mText[mPos] == 'x';
        mPos += hex ? 1 : 0;
        UInt32 value = 0;
        std::size_t digits = 0;
        while (mPos < mSize && mText[mPos] != ';')
        {
            const char c = mText[mPos];
            UInt32 digit = 0;
            if (c >= '0' && c <= '9')
            {
                digit = static_cast<UInt32>(c - '0');
            }
            else if (hex && c >= 'a' && c <= 'f')
            {
                digit = static_cast<UInt32>(c - 'a' + 10);
            }
            else if (hex && c >= 'A' && c <= 'F')
            {
                digit = static_cast<UInt32>(c - 'A' + 10);
            }
            else
            {
                throw Failure("a malformed character reference");
            }
            value = value * (hex ? 16 : 10) + digit;
            // Tested after every digit and not once at the end: the value is at most 0x10FFFF
            // before each step, so the next one gives at most 0x10FFFFF and cannot wrap round in
            // 32 bits, however many digits follow.
            if (value > 0x10FFFF)
            {
                throw Failure("a character reference beyond Unicode");
            }
            ++digits;
            ++mPos;
        }
        // The loop ends at the semicolon or at the end of the input; the second case, and "&#;"
        // with no digits, are refused here.
        if (mPos >= mSize || digits == 0)
        {
            throw Failure("a malformed character reference");
        }
        ++mPos; // ';'
        appendCodePoint(value, out);
    }

    /** The text of an element up to its closing tag (UTF-8), with references replaced, CDATA
        sections taken as they stand, comments dropped and line ends made line feeds. */
    std::string text(const Tag& tag)
    {
        std::string out;
        if (tag.empty)
        {
            return out;
        }
        while (true)
        {
            if (mPos >= mSize)
            {
                throw Failure("unterminated <" + tag.name + ">");
            }
            const char c = mText[mPos];
            if (c == '<')
            {
                if (startsWith("<![CDATA["))
                {
                    mPos += 9;
                    const std::size_t start = mPos;
                    skipPast("]]>", "CDATA section");
                    // skipPast went beyond the three characters of "]]>", which are taken off
                    // again. For "<![CDATA[a<b]]>" the position ends at start + 6, so 3 characters
                    // are copied.
                    out.append(mText + start, mPos - 3 - start);
                    continue;
                }
                if (startsWith("<!--"))
                {
                    mPos += 4;
                    skipPast("-->", "comment");
                    continue;
                }
                // Every other '<' has to be the closing tag: a nested element makes closeTag
                // throw, as these elements hold text only.
                closeTag(tag.name);
                return out;
            }
            if (c == '&')
            {
                // The result goes straight to the output and is not looked at again, so "&#13;"
                // stays a carriage return where a raw one becomes a line feed, and "&amp;lt;"
                // gives the text "&lt;".
                reference(out);
                continue;
            }
            if (c == '\r')
            {
                out += '\n';
                // A pair counts as one line end: "\r\n\r" gives two line feeds, not three.
                mPos += startsWith("\r\n") ? 2 : 1;
                continue;
            }
            out += c;
            ++mPos;
        }
    }

    static std::string trimmed(const std::string& s)
    {
        std::size_t begin = 0;
        std::size_t end = s.size();
        while (begin < end && isXmlSpace(s[begin]))
        {
            ++begin;
        }
        while (end > begin && isXmlSpace(s[end - 1]))
        {
            --end;
        }
        return s.substr(begin, end - begin);
    }

    // Accepts surrounding spaces, one optional sign and decimal digits, from -2^63 to 2^64 - 1.
    // The digits are gathered without the sign, because neither 64-bit type holds both ends of
    // that range.
    static CFTypeRef integer(const std::string& raw)
    {
        const std::string s = trimmed(raw);
        std::size_t i = 0;
        const bool negative = !s.empty() && s[0] == '-';
        if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        {
            i = 1;
        }
        if (i == s.size())
        {
            throw Failure("an empty or malformed <integer>");
        }
        UInt64 magnitude = 0;
        for (; i < s.size(); ++i)
        {
            if (s[i] < '0' || s[i] > '9')
            {
                throw Failure("a malformed <integer>");
            }
            const auto digit = static_cast<UInt64>(s[i] - '0');
            // Asks before multiplying whether the next step still fits. At 1844674407370955161 a
            // further digit 5 gives exactly 2^64 - 1 and passes; with a 6 the limit drops to
            // 1844674407370955160 and the number is refused.
            if (magnitude > (std::numeric_limits<UInt64>::max() - digit) / 10)
            {
                throw Failure("an <integer> out of range");
            }
            magnitude = magnitude * 10 + digit;
        }
        constexpr UInt64 kMostNegative = UInt64{1} << 63;
        if (negative)
        {
            if (magnitude > kMostNegative)
            {
                throw Failure("an <integer> out of range");
            }
            // 2^63 does not fit a signed 64-bit integer, so -9223372036854775808 cannot be made by
            // negating its magnitude and is chosen by name.
            const SInt64 value = magnitude == kMostNegative ? std::numeric_limits<SInt64>::min()
                                                            : -static_cast<SInt64>(magnitude);
            return makeIntegerValue(value, 0, false);
        }
        // From 9223372036854775808 (2^63) upwards a positive number needs the unsigned form; below
        // that it stays signed.
        if (magnitude >= kMostNegative)
        {
            return makeIntegerValue(0, magnitude, true);
        }
        return makeIntegerValue(static_cast<SInt64>(magnitude), 0, false);
    }

    // Checks the spelling by hand before converting, since from_chars alone accepts more: it takes
    // a leading '-', so "--5" would pass once its first sign is cut off, and it also knows forms
    // such as "nan(1)".
    static double real(const std::string& raw)
    {
        const std::string s = trimmed(raw);
        std::string lower;
        for (char c : s)
        {
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
        const bool negative = !lower.empty() && lower[0] == '-';
        const std::string body =
            !lower.empty() && (lower[0] == '-' || lower[0] == '+') ? lower.substr(1) : lower;
        // The sign of a NaN is accepted and dropped. For infinity it is applied below, so
        // "+infinity" and "INF" both give the positive one.
        if (body == "nan")
        {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (body == "inf" || body == "infinity")
        {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        // digits [. digits] or . digits, then an optional exponent: nothing else.
        std::size_t i = 0;
        // Counts digits on both sides of the point: "5." and ".5" are numbers, while "." and ".e5"
        // have none and are refused.
        std::size_t mantissaDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
        {
            ++i;
            ++mantissaDigits;
        }
        if (i < body.size() && body[i] == '.')
        {
            ++i;
            while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            {
                ++i;
                ++mantissaDigits;
            }
        }
        long exponent = 0;
        bool exponentNegative = false;
        if (i < body.size() && body[i] == 'e')
        {
            ++i;
            if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            {
                exponentNegative = body[i] == '-';
                ++i;
            }
            const std::size_t start = i;
            while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            {
                // Capped so that a long run of exponent digits cannot overflow; the value matters
                // only for its sign and for not being zero, as from_chars reads the exponent
                // itself.
                exponent = std::min<long>(exponent * 10 + (body[i] - '0'), 100000);
                ++i;
            }
            if (i == start)
            {
                throw Failure("a malformed <real>");
            }
        }
        if (mantissaDigits == 0 || i != body.size())
        {
            throw Failure("a malformed <real>");
        }
        double value = 0.0;
        // The body has no sign any more, so the sign is put back at the end; "-0" therefore gives
        // negative zero.
        const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
        if (result.ec == std::errc::result_out_of_range)
        {
            // Beyond the double range: a large exponent overflows, a small one underflows.
            const bool overflow = !exponentNegative && exponent > 0;
            value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        }
        else if (result.ec != std::errc() || result.ptr != body.data() + body.size())
        {
            throw Failure("a malformed <real>");
        }
        return negative ? -value : value;
    }

    // Gathers 6 bits per character and emits bytes when four characters are complete. "TWE="
    // builds 0x4D6100 and, with one padding character, yields 4D and 61 only. Spaces are skipped
    // anywhere, also within a group, so line breaks need not fall between groups.
    static std::vector<UInt8> base64(const std::string& s)
    {
        std::vector<UInt8> bytes;
        bytes.reserve(s.size() / 4 * 3);
        UInt32 group = 0;
        int inGroup = 0;
        int padding = 0;
        for (char c : s)
        {
            if (isXmlSpace(c))
            {
                continue;
            }
            if (c == '=')
            {
                // Padding ends a group of at least two characters.
                if (inGroup < 2)
                {
                    throw Failure("misplaced base64 padding");
                }
                // Padding counts as a character of its group and shifts in six zero bits, so that
                // the bytes before it land in the same places as in a full group.
                ++padding;
                ++inGroup;
                group <<= 6;
            }
            else
            {
                const char* found = std::strchr(kBase64Alphabet, c);
                // strchr also finds the terminating zero of the alphabet, which would otherwise
                // pass as a 65th character.
                if (found == nullptr || c == '\0')
                {
                    throw Failure("a character outside base64 in <data>");
                }
                if (padding > 0)
                {
                    throw Failure("base64 after padding");
                }
                group = (group << 6) | static_cast<UInt32>(found - kBase64Alphabet);
                ++inGroup;
            }
            if (inGroup == 4)
            {
                bytes.push_back(static_cast<UInt8>(group >> 16));
                if (padding < 2)
                {
                    bytes.push_back(static_cast<UInt8>(group >> 8));
                }
                if (padding < 1)
                {
                    bytes.push_back(static_cast<UInt8>(group));
                }
                group = 0;
                inGroup = 0;
                // With inGroup back at 0, another '=' fails the test for two characters, and a
                // letter fails the test for earlier padding.
                if (padding > 0)
                {
                    padding = 3; // nothing but spaces may follow
                }
            }
        }
        if (inGroup != 0)
        {
            throw Failure("base64 in <data> is not a whole number of groups");
        }
        return bytes;
    }

    // Called with the position just behind the start tag `tag`; on return it is behind the
    // matching closing tag, or unchanged if the tag was written as <name/>. `depth` is the number
    // of containers around this value.
    CFTypeRef value(const Tag& tag, int depth)
    {
        const std::string& n = tag.name;
        if (n == "dict" || n == "array")
        {
            if (depth >= kMaxDepth)
            {
                throw Failure("nesting too deep");
            }
            return n == "dict" ? dictionary(tag, depth) : array(tag, depth);
        }
        if (n == "string")
        {
            return stringOf(text(tag), mMutability);
        }
        if (n == "data")
        {
            return makeDataValue(base64(text(tag)), mMutability);
        }
        if (n == "integer")
        {
            return integer(text(tag));
        }
        if (n == "real")
        {
            return new CfNumber(kCFNumberFloat64Type, real(text(tag)));
        }
        if (n == "true" || n == "false")
        {
            // text() has to run even though nothing is expected, because it also reads the closing
            // tag. Spaces and comments inside are accepted.
            if (!trimmed(text(tag)).empty())
            {
                throw Failure("text inside <" + n + ">");
            }
            return n == "true" ? kCFBooleanTrue : kCFBooleanFalse;
        }
        if (n == "date")
        {
            throw Failure("dates are not supported");
        }
        throw Failure("an unknown element <" + n + ">");
    }

    /** Spaces and comments between the elements of a container. */
    void skipBetween()
    {
        while (mPos < mSize)
        {
            if (isXmlSpace(mText[mPos]))
            {
                ++mPos;
            }
            else if (startsWith("<!--"))
            {
                mPos += 4;
                skipPast("-->", "comment");
            }
            else
            {
                return;
            }
        }
    }

    /** A string of element text, strict UTF-8 as read: the document was checked whole, and a
        character reference adds only a character. */
    static CFTypeRef stringOf(const std::string& utf8, CFOptionFlags mutability)
    {
        std::u16string units;
        decodeUtf8(utf8.data(), utf8.size(), units);
        return makeStringValue(std::move(units), mutability);
    }

    /** Moves to the next entry of the container that `tag` opens: true at the start of an entry,
        false once the container is read to the end of its closing tag `</name>`. */
    bool nextEntry(const Tag& tag, const char* name)
    {
        if (tag.empty)
        {
            return false;
        }
        skipBetween();
        // At the end of the input this also returns true; the openTag call that follows then
        // reports that the list ends early.
        if (!startsWith("</"))
        {
            return true;
        }
        closeTag(name);
        return false;
    }

    CFTypeRef array(const Tag& tag, int depth)
    {
        CfArray* a = makeArrayValue(mMutability);
        // Takes charge of the array before anything can throw; `a` is only a typed view of the
        // same object for inserting.
        Owned result(a);
        while (nextEntry(tag, "array"))
        {
            // The holder gives up its reference at the end of each round, so the array must have
            // its own by then.
            Owned element(value(openTag(), depth + 1));
            a->insert(a->values().size(), element.get());
        }
        return result.release();
    }

    CFTypeRef dictionary(const Tag& tag, int depth)
    {
        CfDictionary* d = makeDictionaryValue(mMutability);
        Owned result(d);
        while (nextEntry(tag, "dict"))
        {
            const Tag keyTag = openTag();
            if (keyTag.name != "key")
            {
                throw Failure("a dictionary entry without a <key>");
            }
            // Keys are made immutable whatever mutability was asked for; only values follow the
            // caller's options. An empty <key/> is accepted and gives the empty string.
            Owned key(stringOf(text(keyTag), kCFPropertyListImmutable));
            skipBetween();
            // Gives a lone key its own message; without this test openTag would fail on the '/' as
            // a tag without a name.
            if (startsWith("</"))
            {
                throw Failure("a <key> without a value");
            }
            Owned element(value(openTag(), depth + 1));
            d->set(key.get(), element.get(), true, true);
        }
        return result.release();
    }

    // Borrowed from the caller, who must keep it alive while the reader runs. It need not end in a
    // zero byte, since reads are bounded by mSize.
    const char* mText;
    std::size_t mSize;
    // The only state that changes during reading: it moves forward, stays within mSize, and each
    // method starts where the one before it stopped.
    std::size_t mPos = 0;
    CFOptionFlags mMutability;
};

/** Strict UTF-8 and no characters that XML forbids (controls other than tab, line feed and
    carriage return). */
void checkCharacters(const UInt8* bytes, std::size_t size)
{
    // Looking at single bytes is enough, as UTF-8 uses values below 0x80 only for ASCII
    // characters. References such as "&#1;" are plain text at this point and are judged later by
    // the reader.
    for (std::size_t i = 0; i < size; ++i)
    {
        const UInt8 c = bytes[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        {
            throw Failure("a control character in XML");
        }
    }
    // The decoded text is thrown away; only the verdict counts.
    std::u16string units;
    if (!decodeUtf8(reinterpret_cast<const char*>(bytes), size, units))
    {
        throw Failure("XML that is not valid UTF-8");
    }
}

} // namespace

std::string writeXml(CFPropertyListRef list)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    // Depth 0 puts the outermost value in the same column as the <plist> tag.
    writeValue(list, 0, out);
    out += "</plist>\n";
    return out;
}

CFTypeRef readXml(const UInt8* bytes, std::size_t size, CFOptionFlags mutability)
{
    // Has to come before reading: stringOf does not look at the result of decoding and depends on
    // the whole text having passed here.
    checkCharacters(bytes, size);
    XmlReader reader(reinterpret_cast<const char*>(bytes), size, mutability);
    return reader.document();
}

} // namespace platform::mac::plist
