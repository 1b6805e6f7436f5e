// Property lists are untrusted input (saved states, preset files): every malformed list must give
// a clean error, never a crash, an out-of-bounds read or a partial object. Run under the address
// and undefined-behaviour sanitizers too.

#include "platform/mac/CfApi.h"
#include "tests/platform/mac/CfTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cftest::Ref;

namespace
{

/** value big-endian in width bytes (bytes beyond the eighth are zero). */
std::string be(UInt64 value, int width)
{
    // Goes from the highest byte down, so be(258, 2) gives 01 02 and a width of 0 gives an empty
    // string. A value too large for the width silently loses its high bytes.
    std::string out;
    for (int i = width - 1; i >= 0; --i)
    {
        // Shifting a 64-bit value by 64 or more is undefined, hence the test on i for widths such
        // as 9 and 16.
        out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
    }
    return out;
}

/** A binary list made of the given objects, with a trailer that the overrides may falsify. */
struct Bplist
{
    // Since all ones means "use the real value", that number can't itself be written as a false
    // count or table offset. bytes() compares with the literal and not with this name, so both
    // have to change together.
    static constexpr UInt64 kTrue = ~UInt64{0}; // "the true value" for the overrides

    // Not explicit, so the case tables can build a list from nested braces. With the defaults the
    // trailer is truthful, and whatever is wrong then lies in the object bytes.
    Bplist(std::vector<std::string> objectBytes, int offsetBytes = 1, int refBytes = 1,
           UInt64 topObject = 0, UInt64 count = kTrue, UInt64 tableOffset = kTrue,
           std::vector<std::pair<std::size_t, UInt64>> offsets = {})
        : objects(std::move(objectBytes)), offsetSize(offsetBytes), refSize(refBytes),
          top(topObject), countOverride(count), tableOffsetOverride(tableOffset),
          offsetOverrides(std::move(offsets))
    {
    }

    // Each entry is a raw marker with its payload, and its index is the number by which other
    // objects refer to it.
    std::vector<std::string> objects;
    int offsetSize;
    // Only written into the trailer. References inside the objects are not converted, so whoever
    // builds them must already use this width.
    int refSize;
    UInt64 top;
    UInt64 countOverride;
    UInt64 tableOffsetOverride;
    // Pairs of object index and false offset. The index isn't checked and must be below the number
    // of objects.
    std::vector<std::pair<std::size_t, UInt64>> offsetOverrides;

    // Lays out header, objects, offset table and trailer. A single one-byte object lands at offset
    // 8, its table at 9, and with one-byte offsets the whole is 8 + 1 + 1 + 32 = 42 bytes.
    std::string bytes() const
    {
        std::string out = "bplist00";
        std::vector<UInt64> offsets;
        for (const std::string& object : objects)
        {
            // Taken before the object is appended, so it is the position of the object's marker.
            offsets.push_back(out.size());
            out += object;
        }
        for (const auto& o : offsetOverrides)
        {
            offsets[o.first] = o.second;
        }
        // Must be read before the table itself is appended, or the trailer would point behind it.
        const UInt64 table = out.size();
        for (UInt64 offset : offsets)
        {
            out += be(offset, offsetSize);
        }
        // The trailer has to come to exactly 32 bytes: these 6, two size bytes and three 8-byte
        // numbers.
        out += std::string(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize);
        out += be(countOverride != ~UInt64{0} ? countOverride : objects.size(), 8);
        out += be(top, 8);
        out += be(tableOffsetOverride != ~UInt64{0} ? tableOffsetOverride : table, 8);
        return out;
    }
};

void expectRefused(const std::string& bytes, const std::string& what)
{
    // Starts at 0, so a reader that returns null without reporting an error fails too.
    CFIndex error = 0;
    const Ref list = cftest::decode(bytes, &error);
    EXPECT_FALSE(list) << what;
    EXPECT_EQ(error, kCFPropertyListReadCorruptError) << what;
}

Bplist nestedArrays(int levels)
{
    // Two-byte offsets and references are needed: 257 arrays of 3 bytes end at offset 779, and the
    // last index is 257, both past one byte.
    Bplist p({}, 2, 2);
    for (int i = 0; i < levels; ++i)
    {
        // Array i holds only object i + 1, so two levels give A1 0001, A1 0002 and then the leaf,
        // which sits at the index the last array refers to.
        p.objects.push_back("\xA1" + be(static_cast<UInt64>(i + 1), 2));
    }
    p.objects.emplace_back("\x09");
    return p;
}

/** levels arrays, each holding the next one twice: 2^levels objects once unfolded. */
Bplist doublingArrays(int levels)
{
    Bplist p({}, 2, 2);
    for (int i = 0; i < levels; ++i)
    {
        // Each level costs 5 bytes but doubles the unfolded size: 30 levels stand for 2^30, about
        // a billion leaves. Both depths used, 30 and 200, stay below the nesting limit of 256, so
        // the refusal has to come from a limit on the unfolded size.
        const std::string next = be(static_cast<UInt64>(i + 1), 2);
        p.objects.push_back("\xA2" + next + next);
    }
    p.objects.emplace_back("\x08");
    return p;
}

std::string nestedXml(int levels)
{
    std::string xml;
    for (int i = 0; i < levels; ++i)
    {
        xml += "<array>";
    }
    xml += "<true/>";
    for (int i = 0; i < levels; ++i)
    {
        xml += "</array>";
    }
    return xml;
}

TEST(PlistHostileBinary, MalformedStructuresAreRefused)
{
    // A sound one-character ASCII key, so the dictionary using it can be refused only for its
    // value, which is the dictionary itself.
    const std::string s1 = std::string("\x51") + "k";
    // Literals with a zero byte are given an explicit length, as they would otherwise be cut at
    // that byte. A low marker nibble of F means that the count follows as an integer object: 4F 12
    // 00100000 announces 1048576 bytes of data, and AF 13 is followed by an 8-byte array count.
    // The false offset 60000 needs a two-byte table to be written whole.
    const struct
    {
        const char* name;
        Bplist list;
    } cases[] = {
        {"array holding itself", {{std::string("\xA1\x00", 2)}}},
        {"two arrays holding each other", {{"\xA1\x01", std::string("\xA1\x00", 2)}}},
        {"dictionary holding itself", {{std::string("\xD1\x01\x00", 3), s1}}},
        {"reference beyond the objects", {{"\xA1\x05"}}},
        {"offset into the offset table", {{"\x09"}, 1, 1, 0, ~UInt64{0}, ~UInt64{0}, {{0, 9}}}},
        {"offset into the header", {{"\x09"}, 1, 1, 0, ~UInt64{0}, ~UInt64{0}, {{0, 3}}}},
        {"offset past the end", {{"\x09"}, 2, 1, 0, ~UInt64{0}, ~UInt64{0}, {{0, 60000}}}},
        {"top object beyond the objects", {{"\x09"}, 1, 1, 1}},
        {"no objects", {{"\x09"}, 1, 1, 0, 0}},
        {"object count beyond the table", {{"\x09"}, 1, 1, 0, 2}},
        {"object count of 2^63", {{"\x09"}, 1, 1, 0, UInt64{1} << 63}},
        {"object count of 2^64 - 1", {{"\x09"}, 1, 1, 0, ~UInt64{0} - 1}},
        {"table offset past the trailer", {{"\x09"}, 1, 1, 0, ~UInt64{0}, 1000}},
        {"table offset in the header", {{"\x09"}, 1, 1, 0, ~UInt64{0}, 4}},
        {"offset size 0", {{"\x09"}, 0}},
        {"offset size 9", {{"\x09"}, 9}},
        {"reference size 0", {{"\x09"}, 1, 0}},
        {"array count of 2^63 - 1", {{std::string("\xAF\x13\x7F", 3) + std::string(7, '\xFF')}}},
        {"negative array count", {{std::string("\xAF\x13\xFF", 3) + std::string(7, '\xFF')}}},
        {"dictionary count of 2^62", {{std::string("\xDF\x13\x40", 3) + std::string(7, '\0')}}},
        {"data longer than the file", {{std::string("\x4F\x12\x00\x10\x00\x00", 6)}}},
        {"string count that is a real", {{std::string("\x5F\x23", 2) + std::string(8, '\0')}}},
        {"truncated count", {{"\x5F"}}},
        {"non-string key", {{std::string("\xD1\x01\x02", 3), "\x10\x01", "\x10\x02"}}},
        {"16-byte integer beyond 64 bits", {{"\x14" + be(1, 8) + be(0, 8)}}},
        {"32-byte integer", {{"\x15" + std::string(32, '\0')}}},
        {"integer past the object area", {{"\x13\x01\x02"}}},
        {"2-byte real", {{"\x21\x00\x00"}}},
        {"date", {{"\x33" + std::string(8, '\0')}}},
        {"uid", {{std::string("\x80\x01", 2)}}},
        {"set", {{std::string("\xC0", 1)}}},
        {"null", {{std::string("\x00", 1)}}},
        {"fill", {{"\x0F"}}},
        {"unused marker", {{"\x70"}}},
        {"high byte in an ASCII string", {{"\x51\x80"}}},
        {"lone high surrogate", {{std::string("\x61\xD8\x00", 3)}}},
        {"low surrogate first", {{std::string("\x62\xDC\x00\xD8\x00", 5)}}},
        {"257 nested arrays", nestedArrays(257)},
        {"200 levels each holding the next twice", doublingArrays(200)},
        {"30 levels each holding the next twice", doublingArrays(30)},
    };
    for (const auto& c : cases)
    {
        expectRefused(c.list.bytes(), c.name);
    }
}

TEST(PlistHostileBinary, LimitsLetSoundListsThrough)
{
    // 256 nested containers is the limit; a container may be shared as long as the whole does
    // not unfold into far more objects than the file holds.
    EXPECT_TRUE(cftest::decode(nestedArrays(256).bytes()));
    // Both keys refer to the same array (object 3), which refers three times to the integer 7.
    // Five stored objects unfold into eleven, which must still be accepted.
    Bplist shared({"\xD2\x01\x02\x03\x03", "\x51\x61", "\x51\x62",
                   std::string("\xA3\x04\x04\x04", 4), "\x10\x07"});
    const Ref sharedList = cftest::decode(shared.bytes());
    ASSERT_TRUE(sharedList);
    EXPECT_EQ(cftest::describe(sharedList.get()), "{s:61=a[i:7,i:7,i:7],s:62=a[i:7,i:7,i:7]}");
    // Wide sizes, 16-byte integers that fit, and a reference to an object used twice.
    Bplist wide{{std::string("\xA3\x00\x01\x00\x02\x00\x01", 7),
                 "\x14" + be(0, 8) + be(~UInt64{0}, 8),
                 "\x14" + be(~UInt64{0}, 8) + be(~UInt64{0}, 8)},
                8,
                2};
    // The references 1, 2, 1 are two bytes wide. A high half of zero with a low half of all ones
    // is 2^64 - 1, while all ones in both halves is -1, so the reader has to look at both halves
    // to tell them apart.
    const Ref list = cftest::decode(wide.bytes());
    ASSERT_TRUE(list);
    EXPECT_EQ(cftest::describe(list.get()),
              "a[i:18446744073709551615,i:-1,i:18446744073709551615]");
}

std::string validBinary()
{
    // Mixes the kinds so that cuts and changed bytes hit many parts of the reader: 68 bytes and a
    // long string need a separate count, the accented name needs UTF-16 units, and there are
    // nested dictionaries and reals of both widths.
    const Ref state = cftest::dict(
        {{"version", cftest::int32(0)},
         {"data", cftest::bytes(std::string(68, '\x3F'))},
         {"name", cftest::str("caf\xC3\xA9")},
         {"element-name", cftest::dict({{"1", cftest::dict({{"0", cftest::str("In")}})}})},
         {"list",
          cftest::array({cftest::real(0.5), cftest::real32(2.0f), Ref(CFRetain(kCFBooleanTrue)),
                         cftest::int64(-70000), cftest::str("a string longer than fifteen")})}});
    return cftest::dataText(
        cftest::encode(state.get(), kCFPropertyListBinaryFormat_v1_0).as<CFDataRef>());
}

TEST(PlistHostileBinary, EveryTruncationIsRefused)
{
    const std::string b = validBinary();
    // Without this check, a list that never decodes would make the refusals below meaningless.
    ASSERT_TRUE(cftest::decode(b));
    // Stops one short of the full size, since the whole list is valid. The trailer is found from
    // the end, so with each cut other bytes are taken for it.
    for (std::size_t n = 0; n < b.size(); ++n)
    {
        expectRefused(b.substr(0, n), "binary cut at " + std::to_string(n));
    }
}

TEST(PlistHostileBinary, EveryByteChangeIsSafe)
{
    // Each byte replaced by a few values: the reader either refuses or gives a whole list that
    // can be written again.
    const std::string b = validBinary();
    for (std::size_t i = 0; i < b.size(); ++i)
    {
        const auto original = static_cast<UInt8>(b[i]);
        // The flipped high bit and the step to the next value depend on the original byte, and the
        // cast wraps 0xFF to 0x00. A replacement may equal the original, which simply leaves the
        // valid list.
        const UInt8 replacements[] = {
            0x00, 0xFF, static_cast<UInt8>(original ^ 0x80), static_cast<UInt8>(original + 1),
            0x0F, 0x7F};
        for (UInt8 r : replacements)
        {
            std::string changed = b;
            changed[i] = static_cast<char>(r);
            CFIndex error = 0;
            const Ref list = cftest::decode(changed, &error);
            if (list)
            {
                // Writing the result again visits the whole list, so a missing or unsuitable
                // object inside it would show up here.
                EXPECT_TRUE(cftest::encode(list.get(), kCFPropertyListBinaryFormat_v1_0))
                    << "byte " << i;
            }
            else
            {
                EXPECT_EQ(error, kCFPropertyListReadCorruptError) << "byte " << i;
            }
        }
    }
}

TEST(PlistHostileXml, MalformedDocumentsAreRefused)
{
    // Many cases sit just beyond something accepted: the two long integers are one past the limits
    // read elsewhere, &#x110000; is one past the last code point, and AAE lacks one base64
    // character. ED A0 80 is a surrogate spelled in UTF-8 and C0 AF an overlong form. A date is
    // refused although the element is well formed, as it is in the binary reader.
    const char* const cases[] = {
        "",
        "   \n",
        "{ a = b; }",
        "<plist/>",
        "<plist version=\"1.0\"></plist>",
        "<data>AAE</data>",
        "<data>A=AA</data>",
        "<data>AA=A</data>",
        "<data>AAA=AAAA</data>",
        "<data>AAAA====</data>",
        "<data>====</data>",
        "<data>AA*A</data>",
        "<data>AA-_</data>",
        "<string>&foo;</string>",
        "<string>&amp</string>",
        "<string>&#0;</string>",
        "<string>&#xD800;</string>",
        "<string>&#x110000;</string>",
        "<string>&#;</string>",
        "<string>&#x;</string>",
        "<string>&#12a;</string>",
        "<string>&#99999999999999999999;</string>",
        "<!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>",
        "<string>\xC0\xAF</string>",
        "<string>\xED\xA0\x80</string>",
        "<string>\xFF</string>",
        "<string>\x01</string>",
        "<integer>18446744073709551616</integer>",
        "<integer>-9223372036854775809</integer>",
        "<integer>12a</integer>",
        "<integer></integer>",
        "<integer>+</integer>",
        "<integer>0x10</integer>",
        "<real>1.2.3</real>",
        "<real>e5</real>",
        "<real>1e</real>",
        "<real>--1</real>",
        "<real></real>",
        "<real>0x1p3</real>",
        "<dict><key>a</key></dict>",
        "<dict><key>a</key><key>b</key><true/></dict>",
        "<dict><true/></dict>",
        "<array></dict>",
        "<array><true/>",
        "<array>text</array>",
        "<foo/>",
        "<date>2001-01-01T00:00:00Z</date>",
        "<true/><true/>",
        "<plist><true/></plist>trailing",
        "<true>x</true>",
        "<string attr=\"x>",
        "<string attr=x>a</string>",
        "<!-- unterminated comment",
        "<string><![CDATA[unterminated</string>",
        "<string>unterminated",
    };
    for (const char* xml : cases)
    {
        expectRefused(xml, std::string("XML: ") + xml);
    }
    // Held in a std::string because the table's C strings would end at the NUL byte.
    std::string nul = "<string>a</string>";
    nul[9] = '\0';
    expectRefused(nul, "XML with a NUL byte");
}

TEST(PlistHostileXml, NestingIsLimited)
{
    // The same limit as for binary lists: 256 containers, with the leaf not counted.
    EXPECT_TRUE(cftest::decode(nestedXml(256)));
    expectRefused(nestedXml(257), "257 nested arrays");
    // Deep enough that a reader recursing without a limit would risk running out of stack.
    expectRefused(nestedXml(100000), "100000 nested arrays");
    std::string dicts;
    for (int i = 0; i < 5000; ++i)
    {
        // Nothing is closed here, so the input is also incomplete; the error must be the same
        // whichever is noticed first.
        dicts += "<dict><key>k</key>";
    }
    expectRefused(dicts, "5000 open dictionaries");
}

TEST(PlistHostileXml, EveryTruncationIsRefused)
{
    // The text holds a literal &amp;, so its ampersand is escaped again in the XML and cuts also
    // fall inside a reference. The 100 data bytes end in base64 padding, which gets cut as well.
    const Ref state =
        cftest::dict({{"data", cftest::bytes(std::string(100, '\x11'))},
                      {"name", cftest::str("a &amp; b")},
                      {"list", cftest::array({cftest::real(0.25), cftest::int32(-3)})}});
    const std::string xml = cftest::dataText(
        cftest::encode(state.get(), kCFPropertyListXMLFormat_v1_0).as<CFDataRef>());
    // The writer ends with a line feed after the closing tag. Cutting only that would leave a
    // complete document, so the longest cut tested drops the last '>' as well.
    const std::size_t end = xml.rfind('>');
    for (std::size_t n = 0; n <= end; ++n)
    {
        expectRefused(xml.substr(0, n), "XML cut at " + std::to_string(n));
    }
}

} // namespace
