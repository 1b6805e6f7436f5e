/*
 * Checks that property lists survive being written as XML or binary and read back, that the
 * written bytes match fixed expectations, and that unsuitable objects are refused. Lists are built
 * with the cftest helpers, pass through encode to CFData, through dataText to a std::string, and
 * through decode back to an object, with Ref holding the results. Comparison goes mostly through
 * describe, which turns a list into canonical text, so a mismatch shows up as two readable
 * strings. The tests share no state: the case builders make fresh objects on each call. The
 * nesting tests work as a pair, 256 levels accepted and 257 refused, so a change to the limit must
 * touch both.
 */
#include "platform/mac/CfApi.h"
#include "tests/platform/mac/CfTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using cftest::Ref;

namespace
{

// Only the two formats that can be written. The OpenStep format is left out because the writer
// refuses it, which is checked on its own further down.
const CFPropertyListFormat kFormats[] = {kCFPropertyListXMLFormat_v1_0,
                                         kCFPropertyListBinaryFormat_v1_0};

/** A unit's saved state as the Audio Unit base writes it. */
Ref savedState()
{
    // The data value needs the explicit length 12: its first byte is zero, so a plain literal
    // would end there and give an empty string.
    return cftest::dict({{"version", cftest::int32(0)},
                         {"type", cftest::int32(0x61756678)},
                         {"subtype", cftest::int32(0x62727331)},
                         {"manufacturer", cftest::int32(0x51666e6e)},
                         {"data", cftest::bytes(std::string("\0\0\0\0\0\0\0\0\0\0\0\7", 12))},
                         {"name", cftest::str("Untitled")}});
}

// Pairs a label with a list; the label is used only in failure messages, to tell which case broke.
std::vector<std::pair<const char*, Ref>> roundTripCases()
{
    // The integers sit on storage width edges: 255 fits one byte, 256 needs two, 65536 four and
    // 4294967296 eight. The largest UInt64 has its own maker because it doesn't fit a signed
    // 64-bit number. In the strings, a raw carriage return would be read back from XML as a line
    // feed and a raw 0x01 would be refused, so the writer has to put both out in another form. The
    // four-byte UTF-8 character takes a surrogate pair in UTF-16.
    return {
        {"state", savedState()},
        {"integers",
         cftest::array(
             {cftest::int64(0), cftest::int64(255), cftest::int64(256), cftest::int64(65536),
              cftest::int64(4294967296), cftest::int64(-1), cftest::int64(-4294967296),
              cftest::int64(std::numeric_limits<SInt64>::min()),
              cftest::int64(std::numeric_limits<SInt64>::max()),
              Ref(platform::mac::makeUnsigned64Number(std::numeric_limits<UInt64>::max()))})},
        {"reals", cftest::array({cftest::real(0.1), cftest::real(-0.0), cftest::real(1e308),
                                 cftest::real(5e-324), cftest::real(HUGE_VAL),
                                 cftest::real(-HUGE_VAL), cftest::real32(0.1f)})},
        {"strings",
         cftest::array({cftest::str(""), cftest::str("a < b & c > d"),
                        cftest::str("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB8"),
                        cftest::str("tab\tline\ncr\rctl\x01"),
                        cftest::str("long string of more than fifteen characters")})},
        {"data", cftest::array({cftest::bytes(""), cftest::bytes("a"), cftest::bytes("ab"),
                                cftest::bytes(std::string(200, '\xFF'))})},
        {"nested", cftest::dict({{"a", cftest::dict({{"b", cftest::array({cftest::dict({})})}})},
                                 {"t", Ref(CFRetain(kCFBooleanTrue))},
                                 {"f", Ref(CFRetain(kCFBooleanFalse))},
                                 {"empty", cftest::array({})}})},
        {"topString", cftest::str("alone")},
    };
}

TEST(PlistRoundTrip, EveryKindThroughBothFormats)
{
    for (const auto& c : roundTripCases())
    {
        for (CFPropertyListFormat format : kFormats)
        {
            // Assertions rather than expectations guard the steps whose result the next ones use,
            // so a failure ends the test instead of passing a null object on.
            ASSERT_TRUE(CFPropertyListIsValid(c.second.get(), format)) << c.first;
            const Ref data = cftest::encode(c.second.get(), format);
            ASSERT_TRUE(data) << c.first << " " << format;
            // Starts at a value that shows in the failure message if the reader never sets an
            // error.
            CFIndex error = -1;
            CFPropertyListFormat found = 0;
            const Ref back = cftest::decode(cftest::dataText(data.as<CFDataRef>()), &error, &found);
            ASSERT_TRUE(back) << c.first << " " << format << " error " << error;
            EXPECT_EQ(found, format) << c.first;
            // Reals are described by their bits, so the sign of -0.0 and the tiny 5e-324 count
            // here. The 32-bit 0.1f comes back from XML as a 64-bit number, so the description has
            // to depend on the value and not on the stored width.
            EXPECT_EQ(cftest::describe(back.get()), cftest::describe(c.second.get()))
                << c.first << " " << format;
            EXPECT_TRUE(CFEqual(back.get(), c.second.get())) << c.first << " " << format;
        }
    }
}

TEST(PlistRoundTrip, BinaryKeepsThirtyTwoBitFloats)
{
    const Ref f = cftest::real32(0.1f);
    const Ref data = cftest::encode(f.get(), kCFPropertyListBinaryFormat_v1_0);
    const Ref back = cftest::decode(cftest::dataText(data.as<CFDataRef>()));
    EXPECT_EQ(CFNumberGetType(back.as<CFNumberRef>()), kCFNumberFloat32Type);
    // An XML real is plain decimal text with no width, so the reader can only give back a 64-bit
    // number.
    const Ref xml = cftest::encode(f.get(), kCFPropertyListXMLFormat_v1_0);
    const Ref fromXml = cftest::decode(cftest::dataText(xml.as<CFDataRef>()));
    EXPECT_EQ(CFNumberGetType(fromXml.as<CFNumberRef>()), kCFNumberFloat64Type);
    float value = 0;
    // CFNumberGetValue returns true only for a lossless conversion. The text must therefore carry
    // enough digits for the widened 0.1f, about 0.10000000149; a shorter "0.1" would read as a
    // different double and fail here.
    EXPECT_TRUE(CFNumberGetValue(fromXml.as<CFNumberRef>(), kCFNumberFloat32Type, &value));
    EXPECT_EQ(value, 0.1f);
}

TEST(PlistRoundTrip, NanStaysNan)
{
    // NaN is unequal to itself, so it is tested with isnan instead of being compared with the
    // source.
    const Ref n = cftest::real(std::numeric_limits<double>::quiet_NaN());
    for (CFPropertyListFormat format : kFormats)
    {
        const Ref data = cftest::encode(n.get(), format);
        const Ref back = cftest::decode(cftest::dataText(data.as<CFDataRef>()));
        // Zero is not NaN, so a read that leaves d untouched also fails the test.
        double d = 0;
        CFNumberGetValue(back.as<CFNumberRef>(), kCFNumberFloat64Type, &d);
        EXPECT_TRUE(std::isnan(d)) << format;
    }
}

TEST(PlistWriter, XmlIsThePlatformLayoutWithSortedKeys)
{
    // The keys are given out of order, "version" first, while the expected text has it last;
    // insertion order can't pass by accident.
    const Ref list = cftest::dict({{"version", cftest::int32(0)},
                                   {"name", cftest::str("A & B")},
                                   {"data", cftest::bytes(std::string("\0\1\2\3", 4))},
                                   {"on", Ref(CFRetain(kCFBooleanTrue))},
                                   {"gain", cftest::real(0.5)},
                                   {"list", cftest::array({})}});
    const Ref data = cftest::encode(list.get(), kCFPropertyListXMLFormat_v1_0);
    // The comparison is byte for byte, including tabs and the final line feed. The root dict is
    // not indented below plist, and the base64 text sits at the same depth as its data tag. Bytes
    // 00 01 02 give AAEC and the remaining 03 gives Aw==.
    EXPECT_EQ(cftest::dataText(data.as<CFDataRef>()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>data</key>\n"
              "\t<data>\n"
              "\tAAECAw==\n"
              "\t</data>\n"
              "\t<key>gain</key>\n"
              "\t<real>0.5</real>\n"
              "\t<key>list</key>\n"
              "\t<array/>\n"
              "\t<key>name</key>\n"
              "\t<string>A &amp; B</string>\n"
              "\t<key>on</key>\n"
              "\t<true/>\n"
              "\t<key>version</key>\n"
              "\t<integer>0</integer>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PlistWriter, BinaryIsTheDocumentedLayout)
{
    // {"a": 1}: header, dict of one pair (refs 1 and 2), ASCII "a", 1-byte integer 1, a 1-byte
    // offset table (8, 11, 13) and the trailer (sizes 1 and 1, 3 objects, top 0, table at 15).
    const Ref list = cftest::dict({{"a", cftest::int32(1)}});
    const Ref data = cftest::encode(list.get(), kCFPropertyListBinaryFormat_v1_0);
    // The length is spelled out as header, dict, string, integer, table and trailer, 50 bytes in
    // total, because the zero bytes would otherwise end the string early.
    const std::string expected("bplist00"
                               "\xD1\x01\x02"
                               "\x51\x61"
                               "\x10\x01"
                               "\x08\x0B\x0D"
                               "\0\0\0\0\0\0\x01\x01"
                               "\0\0\0\0\0\0\0\x03"
                               "\0\0\0\0\0\0\0\0"
                               "\0\0\0\0\0\0\0\x0F",
                               8 + 3 + 2 + 2 + 3 + 32);
    EXPECT_EQ(cftest::dataText(data.as<CFDataRef>()), expected);
}

TEST(PlistWriter, SharesEqualLeavesInBinary)
{
    const Ref same = cftest::str("same");
    // The first and third elements are one object, the second is an equal but separate one.
    // Sharing by pointer alone would write three objects; sharing by value writes two, the array
    // and one string.
    const Ref list = cftest::array({same, cftest::str("same"), same});
    const Ref data = cftest::encode(list.get(), kCFPropertyListBinaryFormat_v1_0);
    const std::string b = cftest::dataText(data.as<CFDataRef>());
    // The last 24 bytes of the trailer are three big-endian 8-byte fields, the first of which is
    // the object count.
    EXPECT_EQ(b.substr(b.size() - 24, 8), std::string("\0\0\0\0\0\0\0\x02", 8)); // two objects
}

TEST(PlistWriter, RefusesWhatIsNotAPropertyList)
{
    CFMutableArrayRef cycle = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // The array retains its elements, so from here on it also holds a reference to itself.
    CFArrayAppendValue(cycle, cycle);
    CFMutableDictionaryRef numberKey = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(numberKey, cftest::int32(1).get(), kCFBooleanTrue);
    int record = 0;
    const void* raw[] = {&record};
    // With null callbacks the array says nothing about its elements, and this one is the address
    // of a plain int. The writer must refuse it without treating the element as a CF object.
    const Ref rawArray(CFArrayCreate(nullptr, raw, 1, nullptr));
    const Ref url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/x"), kCFURLPOSIXPathStyle, false));
    Ref deep = cftest::str("leaf");
    // One level more than the 256 that are accepted; the string leaf is not a container and
    // doesn't count.
    for (int i = 0; i < 257; ++i)
    {
        deep = cftest::array({deep});
    }
    // Half a surrogate pair has no valid UTF-8 form, so XML can't carry it, while the binary
    // format stores the UTF-16 units as they are.
    const UniChar lone[] = {0xD800};
    const Ref surrogate(CFStringCreateWithCharacters(nullptr, lone, 1));

    const struct
    {
        const char* name;
        // Borrowed pointer: the objects made above must stay alive until the loop is done.
        CFTypeRef list;
        bool binaryOk;
    } cases[] = {{"cycle", cycle, false},
                 {"non-string key", numberKey, false},
                 {"array without callbacks", rawArray.get(), false},
                 {"url", url.get(), false},
                 {"257 nested arrays", deep.get(), false},
                 {"null", nullptr, false},
                 {"unpaired surrogate", surrogate.get(), true}};
    for (const auto& c : cases)
    {
        for (CFPropertyListFormat format : kFormats)
        {
            const bool ok = format == kCFPropertyListBinaryFormat_v1_0 && c.binaryOk;
            CFErrorRef error = nullptr;
            const Ref data(CFPropertyListCreateData(nullptr, c.list, format, 0, &error));
            EXPECT_EQ(bool(data), ok) << c.name << " " << format;
            // The validity check must agree with what the writer really does, for each list and
            // format.
            EXPECT_EQ(bool(CFPropertyListIsValid(c.list, format)), ok) << c.name << " " << format;
            if (!ok)
            {
                ASSERT_NE(error, nullptr) << c.name;
                EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteInvalidError);
            }
            CFRelease(error);
        }
    }
    // This list is sound, so the refusal can only come from the format. It also shows that the
    // error pointer may be null.
    const Ref state = savedState();
    EXPECT_EQ(
        CFPropertyListCreateData(nullptr, state.get(), kCFPropertyListOpenStepFormat, 0, nullptr),
        nullptr);
    // Breaks the self-reference first; releasing alone would leave the array kept alive by its own
    // element.
    CFArrayRemoveAllValues(cycle);
    CFRelease(cycle);
    CFRelease(numberKey);
}

TEST(PlistWriter, TwoHundredFiftySixLevelsAreFine)
{
    Ref deep = cftest::str("leaf");
    for (int i = 0; i < 256; ++i)
    {
        deep = cftest::array({deep});
    }
    for (CFPropertyListFormat format : kFormats)
    {
        const Ref data = cftest::encode(deep.get(), format);
        ASSERT_TRUE(data) << format;
        EXPECT_TRUE(cftest::decode(cftest::dataText(data.as<CFDataRef>()))) << format;
    }
}

TEST(PlistReader, MutabilityOptions)
{
    const Ref source = cftest::dict({{"s", cftest::str("text")}, {"a", cftest::array({})}});
    for (CFPropertyListFormat format : kFormats)
    {
        const std::string b =
            cftest::dataText(cftest::encode(source.get(), format).as<CFDataRef>());
        const CFOptionFlags options[] = {kCFPropertyListImmutable, kCFPropertyListMutableContainers,
                                         kCFPropertyListMutableContainersAndLeaves};
        for (CFOptionFlags option : options)
        {
            const Ref list = cftest::decode(b, nullptr, nullptr, option);
            // This is only a cast and makes nothing mutable. The test relies on the mutating calls
            // below leaving an immutable object unchanged.
            auto d = list.as<CFMutableDictionaryRef>();
            CFDictionarySetValue(d, CFSTR("new"), kCFBooleanTrue);
            EXPECT_EQ(CFDictionaryContainsKey(d, CFSTR("new")), option != kCFPropertyListImmutable);
            // Borrowed from the dictionary under the Get rule, so it isn't released here.
            auto s = static_cast<CFMutableStringRef>(
                const_cast<void*>(CFDictionaryGetValue(d, CFSTR("s"))));
            // "text" has 4 units and grows to 5 only when leaves are mutable too; with mutable
            // containers alone it stays at 4.
            CFStringAppend(s, CFSTR("!"));
            EXPECT_EQ(CFStringGetLength(s),
                      option == kCFPropertyListMutableContainersAndLeaves ? 5 : 4);
        }
    }
}

TEST(PlistReader, DeepCopyMakesEveryLevelNew)
{
    const Ref source = savedState();
    const Ref copy(
        CFPropertyListCreateDeepCopy(nullptr, source.get(), kCFPropertyListMutableContainers));
    ASSERT_TRUE(copy);
    // Equal content is not enough: handing back the same object retained would pass CFEqual but
    // not this.
    EXPECT_NE(copy.get(), source.get());
    EXPECT_TRUE(CFEqual(copy.get(), source.get()));
    CFDictionarySetValue(copy.as<CFMutableDictionaryRef>(), CFSTR("part"), kCFBooleanTrue);
    EXPECT_FALSE(CFDictionaryContainsKey(source.as<CFDictionaryRef>(), CFSTR("part")));
}

// The expected text uses s: and d: with the bytes in hex (strings as UTF-8), i: in decimal, r:
// with the bits of the double, b: for booleans, a[...] for arrays and {key=value} for
// dictionaries. For example, 1E3 is r:408f400000000000.
struct XmlCase
{
    // Becomes the last part of the test's name, so googletest needs it to be unique and made of
    // letters, digits and underscores.
    const char* name;
    const char* xml;
    const char* expected; // canonical description
};

class PlistXmlReading : public testing::TestWithParam<XmlCase>
{
};

TEST_P(PlistXmlReading, ReadsWhatXmlAllows)
{
    CFIndex error = 0;
    const Ref list = cftest::decode(GetParam().xml, &error);
    ASSERT_TRUE(list) << "error " << error;
    EXPECT_EQ(cftest::describe(list.get()), GetParam().expected);
}

// Opens a plist element that the case using it must close. As a separate literal it also ends the
// hex escape before it.
#define PLIST_HEAD "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"

// Line ends show the order of work: CRLF and a lone CR in the text both become 0a, but a CR
// written as &#13; stays 0d, so line ends must be normalised before references are expanded. Reals
// out of range are not errors: 1e999 gives infinity and 1e-999 gives zero. The two long integers
// are the largest and smallest accepted; the next ones beyond are refused in the hostile tests.
INSTANTIATE_TEST_SUITE_P(
    Forms, PlistXmlReading,
    testing::Values(
        XmlCase{"bareRoot", "<string>x</string>", "s:78"},
        XmlCase{"byteOrderMark", "\xEF\xBB\xBF" PLIST_HEAD "<true/></plist>", "b:1"},
        XmlCase{"doctypeAndComments",
                "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
                "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
                "<plist version='1.0'><!-- c --><array><!-- c --><false></false></array></plist>",
                "a[b:0]"},
        XmlCase{"entitiesAndReferences",
                "<string>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xe9;&#x1F3B8;</string>",
                "s:3c3e2622274142c3a9f09f8eb8"},
        XmlCase{"cdataAndCommentInText", "<string>a<![CDATA[<&>]]><!-- x -->b</string>",
                "s:613c263e62"},
        XmlCase{"lineEndsBecomeLineFeeds", "<string>a\r\nb\rc&#13;</string>", "s:610a620a630d"},
        XmlCase{"base64WithSpaces", "<data>\n\tAA\n\tEC\r\n Aw==\n</data>", "d:00010203"},
        XmlCase{"emptyForms", "<array><string/><data/><dict/><array/><data></data></array>",
                "a[s:,d:,{},a[],d:]"},
        XmlCase{"integers",
                "<array><integer> +7 </integer><integer>-0</integer>"
                "<integer>18446744073709551615</integer>"
                "<integer>-9223372036854775808</integer></array>",
                "a[i:7,i:0,i:18446744073709551615,i:-9223372036854775808]"},
        XmlCase{"reals",
                "<array><real>1E3</real><real>.5</real><real>5.</real><real>-inf</real>"
                "<real>NaN</real><real>1e999</real><real>1e-999</real></array>",
                "a[r:408f400000000000,r:3fe0000000000000,r:4014000000000000,r:fff0000000000000,"
                "r:nan,r:7ff0000000000000,r:0000000000000000]"},
        XmlCase{"dictionaryLastValueWins",
                "<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>",
                "{s:6b=i:2}"}),
    [](const testing::TestParamInfo<XmlCase>& param) { return param.param.name; });

} // namespace
