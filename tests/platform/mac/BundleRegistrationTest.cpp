// Registration of a component from its bundle: a sound bundle of the build tree, then broken
// copies made in a temporary folder (each fails with a status and registers nothing).

#include "platform/mac/AudioUnitApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// The build supplies this path. One test registers the bundle as it stands, the other takes its
// module to fill the broken copies.
const fs::path kBundle = QFB_REGISTRATION_BUNDLE;

// Both arguments go in as raw XML, so components must be whole key and value pairs. An empty one
// gives a well-formed list with no AudioComponents key.
std::string infoPlist(const std::string& executable, const std::string& components)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleExecutable</key><string>" +
           executable + "</string>\n" + components + "</dict>\n</plist>\n";
}

// An empty entry leaves the entry key out altogether instead of writing an empty string, which is
// how the "no entry key" case is made.
std::string component(const std::string& type, const std::string& entry)
{
    return "<key>AudioComponents</key><array><dict>"
           "<key>type</key><string>" +
           type +
           "</string><key>subtype</key><string>Rgst</string>"
           "<key>manufacturer</key><string>Qfbt</string>"
           "<key>name</key><string>Registration</string>"
           "<key>version</key><integer>42</integer>" +
           (entry.empty() ? std::string() : "<key>entry</key><string>" + entry + "</string>") +
           "</dict></array>\n";
}

TEST(BundleRegistrationTest, ASoundBundleRegistersItsComponent)
{
    Component c = nullptr;
    ASSERT_EQ(RegisterComponentBundle(kBundle.c_str(), &c), noErr);
    ASSERT_NE(c, nullptr);
    ComponentDescription desc{};
    ASSERT_EQ(GetComponentInfo(c, &desc, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(desc.componentType, kAudioUnitType_Effect);
    // The first character sits in the highest byte: R is 0x52, g 0x67, s 0x73, t 0x74.
    EXPECT_EQ(desc.componentSubType, 0x52677374u);      // 'Rgst'
    EXPECT_EQ(desc.componentManufacturer, 0x51666274u); // 'Qfbt'
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(c, &ci), noErr);
    EXPECT_EQ(CallComponentVersion(ci), 42);
    // The instance is closed before its component is unregistered.
    EXPECT_EQ(CloseComponent(ci), noErr);
    UnregisterComponent(c);
}

TEST(BundleRegistrationTest, ABrokenBundleRegistersNothing)
{
    const fs::path module = kBundle / "Contents" / "MacOS" / QFB_REGISTRATION_MODULE;
    const std::string sound = component("aufx", "QfbRegistrationEntry");
    struct Case
    {
        const char* what;
        std::string plist; // empty: no Info.plist
        bool withModule;
    };
    // Each row spoils one part and keeps the others sound, so a failure can be traced to the part
    // named in what.
    const Case cases[] = {
        {"no Info.plist", "", true},
        {"not a plist", "<plist><dict>", true},
        {"no AudioComponents", infoPlist(QFB_REGISTRATION_MODULE, ""), true},
        {"a three-letter type",
         infoPlist(QFB_REGISTRATION_MODULE, component("afx", "QfbRegistrationEntry")), true},
        {"no entry key", infoPlist(QFB_REGISTRATION_MODULE, component("aufx", "")), true},
        {"a missing symbol", infoPlist(QFB_REGISTRATION_MODULE, component("aufx", "NoSuchEntry")),
         true},
        {"no module", infoPlist(QFB_REGISTRATION_MODULE, sound), false},
        {"a path as the executable", infoPlist("../MacOS/x.so", sound), true},
    };
    // The count is compared with its own earlier value, not with zero, since other components may
    // be registered in this process.
    const long before = CountComponents(nullptr);
    int n = 0;
    for (const Case& c : cases)
    {
        // A folder of its own each: a process keeps one bundle object and module per path.
        const fs::path folder = fs::temp_directory_path() /
                                ("qfb-registration-" + std::to_string(::getpid())) /
                                ("Broken" + std::to_string(n++) + ".component");
        // Clears what an earlier run with the same process id may have left, because copy_file
        // fails on an existing target.
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder / "Contents" / "MacOS");
        if (!c.plist.empty())
        {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before registration reads it.
            std::ofstream(folder / "Contents" / "Info.plist") << c.plist;
        }
        if (c.withModule)
        {
            fs::copy_file(module, folder / "Contents" / "MacOS" / QFB_REGISTRATION_MODULE);
        }
        // A non-null start value shows that the failing call itself clears the result. It is
        // compared and never followed.
        Component registered = reinterpret_cast<Component>(std::uintptr_t{0x20});
        EXPECT_NE(RegisterComponentBundle(folder.c_str(), &registered), noErr) << c.what;
        EXPECT_EQ(registered, nullptr) << c.what;
        fs::remove_all(folder.parent_path());
    }
    EXPECT_EQ(CountComponents(nullptr), before);
    Component none = nullptr;
    EXPECT_NE(RegisterComponentBundle("/no/such/Bundle.component", &none), noErr);
    // A null path has a fixed status, while a missing folder above may fail with whichever error
    // applies.
    EXPECT_EQ(RegisterComponentBundle(nullptr, &none), paramErr);
}

} // namespace
