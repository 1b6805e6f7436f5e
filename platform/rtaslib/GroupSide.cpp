/*
 * Keeps the description of a plug-in that a host queries: one group, its effect types, their
 * names, IDs, gestalts and stem formats. Initialize runs the virtual chain
 * CreateProcessTypeObjects, then CreateEffectTypes, where a plug-in's override builds its types
 * and hands them to AddEffectType. Gestalt queries start at the group and fall through to the
 * type. Separately, the file tracks which resource file is current in one state shared by all
 * groups, changed by paired UseResourceFile and RestoreResourceFile calls.
 */
#include "platform/rtaslib/GroupSide.h"

#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/LibraryError.h"
#include "platform/rtaslib/NameList.h"

#include <algorithm>

namespace
{

// Gestalt selectors the library answers itself.
constexpr std::int32_t kGestaltHostNative = 7;
constexpr std::int32_t kGestaltCategory = 21;
constexpr std::int32_t kGestaltStemFormats = 29;
constexpr std::int32_t kGestaltSampleRateSupport = 32;

// Keeps each list free of duplicates and in the order added; adding a present selector changes
// nothing.
void addSelector(std::vector<std::int32_t>& selectors, std::int32_t selector)
{
    if (std::find(selectors.begin(), selectors.end(), selector) == selectors.end())
    {
        selectors.push_back(selector);
    }
}

struct ResourceState
{
    std::int16_t current = 0; // the host's own file until the plug-in's is used
    std::int32_t nesting = 0;
    bool mapOpen = false;
    std::int32_t mapOpenCount = 0;
};

// The state is made on first use, so calls during static initialisation work too. Its fields are
// plain integers without a lock, hence the single-thread rule.
ResourceState& resources()
{
    static ResourceState state;
    return state;
}

// An enum variable can hold a number outside its named values, for instance after a cast from an
// integer; such a value matches no case and reaches the throw.
std::int16_t channelsOf(EPlugIn_StemFormat format)
{
    switch (format)
    {
    case kStemFormatMono:
        return 1;
    case kStemFormatStereo:
        return 2;
    }
    throw CDAEError(platform::rtas::kStatusUnexpected);
}

} // namespace

CEffectType::CEffectType(std::uint32_t typeID, std::uint32_t productID, std::uint32_t category)
    : mTypeID(typeID), mProductID(productID), mCategory(category)
{
}

CEffectType::~CEffectType() = default;

CEffectType& CEffectType::operator=(const CEffectType& other)
{
    if (this != &other)
    {
        mCategory = other.mCategory;
        mRelationID = other.mRelationID;
        mTypeNames = other.mTypeNames;
        mSampleRateSupport = other.mSampleRateSupport;
        // The list is replaced, not merged: selectors added here before the assignment remain only
        // if the source has them too.
        mGestalts = other.mGestalts;
        mCreator = other.mCreator;
        mCreatorContext = other.mCreatorContext;
        std::copy(std::begin(other.mStemFormats), std::end(other.mStemFormats), mStemFormats);
        mNumInputs = other.mNumInputs;
        mNumOutputs = other.mNumOutputs;
    }
    return *this;
}

void CEffectType::DefineTypeNames(const char* names)
{
    // Constructing a std::string from null is undefined, so null is turned into an empty list
    // first.
    mTypeNames = names != nullptr ? names : "";
}

void CEffectType::DefineSampleRateSupport(std::int32_t support)
{
    mSampleRateSupport = support;
}

void CEffectType::AddGestalt(std::int32_t selector)
{
    addSelector(mGestalts, selector);
}

void CEffectType::AttachEffectProcessCreator(ProcessCreator creator, void* context)
{
    mCreator = creator;
    mCreatorContext = context;
}

void CEffectType::DefineRelationID(std::uint32_t relationID)
{
    mRelationID = relationID;
}

void CEffectType::DefineStemFormats(EPlugIn_StemFormat input, EPlugIn_StemFormat output,
                                    EPlugIn_StemFormat third)
{
    const std::int16_t inputs = channelsOf(input);
    const std::int16_t outputs = channelsOf(output);
    // Called only for its throw, the count being unused. All three formats are checked before the
    // first store, so a refused one leaves the type unchanged.
    channelsOf(third);
    mStemFormats[0] = input;
    mStemFormats[1] = output;
    mStemFormats[2] = third;
    mNumInputs = inputs;
    mNumOutputs = outputs;
    addSelector(mGestalts, kGestaltStemFormats);
}

std::string CEffectType::GetTypeName(std::int32_t limit) const
{
    return platform::rtas::lookUpName(mTypeNames, limit);
}

bool CEffectType::HasGestalt(std::int32_t selector) const
{
    return std::find(mGestalts.begin(), mGestalts.end(), selector) != mGestalts.end();
}

// Selector 21 needs no AddGestalt, and neither does 32 on a host-native type, where the answer is
// 0 until a support value is defined. On other types 32 is an ordinary selector, answering 1 if
// added.
std::int32_t CEffectType::GetGestaltAnswer(std::int32_t selector) const
{
    if (selector == kGestaltCategory)
    {
        return static_cast<std::int32_t>(mCategory);
    }
    if (selector == kGestaltSampleRateSupport && IsHostNative())
    {
        return mSampleRateSupport;
    }
    return HasGestalt(selector) ? 1 : 0;
}

CEffectTypeRTAS::CEffectTypeRTAS(std::uint32_t typeID, std::uint32_t productID,
                                 std::uint32_t category)
    : CEffectType(typeID, productID, category)
{
    CEffectType::AddGestalt(kGestaltHostNative);
}

void CEffectTypeRTAS::AddGestalt(std::int32_t selector)
{
    CEffectType::AddGestalt(selector);
}

CProcessGroup::CProcessGroup() = default;

void CProcessGroup::Initialize()
{
    CreateProcessTypeObjects();
}

CProcessGroup::~CProcessGroup() = default;

void CProcessGroup::CreateProcessTypeObjects() {}

// Example from current file 0: the first call returns 0 and opens the map; a nested call returns
// 0x5146 and leaves the open count at 1. Restoring 0x5146 keeps the map open, then restoring 0
// closes it. Each caller must therefore hand back its own returned value, innermost first.
std::int16_t CProcessGroup::UseResourceFile()
{
    ResourceState& state = resources();
    const std::int16_t previous = state.current;
    if (state.nesting == 0)
    {
        state.mapOpen = true;
        ++state.mapOpenCount;
    }
    ++state.nesting;
    state.current = platform::rtas::kPlugInResourceFile;
    return previous;
}

void CProcessGroup::RestoreResourceFile(std::int16_t previous)
{
    ResourceState& state = resources();
    // A surplus restore cannot push the nesting below zero, but it still sets the current file.
    if (state.nesting > 0)
    {
        --state.nesting;
        if (state.nesting == 0)
        {
            state.mapOpen = false;
        }
    }
    state.current = previous;
}

CDSPProcessGroup::~CDSPProcessGroup()
{
    mConnected = false;
}

void CDSPProcessGroup::Initialize()
{
    // Set before the types are made, so code in CreateEffectTypes already sees IsConnected() as
    // true.
    mConnected = true;
    CreateProcessTypeObjects();
}

CEffectGroup::~CEffectGroup() = default;

void CEffectGroup::DefineManufacturerNamesAndID(const char* names, std::uint32_t manufacturerID)
{
    mManufacturerNames = names != nullptr ? names : "";
    mManufacturerID = manufacturerID;
}

void CEffectGroup::DefinePlugInNamesAndVersion(const char* names, std::uint32_t version)
{
    mPlugInNames = names != nullptr ? names : "";
    mVersion = version;
}

void CEffectGroup::AddGestalt(std::int32_t selector)
{
    addSelector(mGestalts, selector);
}

void CEffectGroup::AddEffectType(CEffectType* type)
{
    // Ownership is taken before anything can throw, so the type is deleted if push_back fails. The
    // caller must not delete the pointer or add it twice.
    std::unique_ptr<CEffectType> owned(type);
    if (!owned)
    {
        throw CDAEError(platform::rtas::kStatusUnexpected);
    }
    mTypes.push_back(std::move(owned));
}

std::string CEffectGroup::GetManufacturerName(std::int32_t limit) const
{
    return platform::rtas::lookUpName(mManufacturerNames, limit);
}

std::string CEffectGroup::GetPlugInName(std::int32_t limit) const
{
    return platform::rtas::lookUpName(mPlugInNames, limit);
}

std::int32_t CEffectGroup::GetNumTypes() const
{
    return static_cast<std::int32_t>(mTypes.size());
}

// With three types, index 3 gives element 2, while 0 and 4 give null. The pointer stays valid as
// more types are added, since the vector moves only the owning pointers.
CEffectType* CEffectGroup::GetType(std::int32_t typeIndex) const
{
    if (typeIndex < 1 || typeIndex > GetNumTypes())
    {
        return nullptr;
    }
    return mTypes[static_cast<std::size_t>(typeIndex - 1)].get();
}

bool CEffectGroup::HasGestalt(std::int32_t selector) const
{
    return std::find(mGestalts.begin(), mGestalts.end(), selector) != mGestalts.end();
}

std::int32_t CEffectGroup::GetGestaltAnswer(const CEffectType& type, std::int32_t selector) const
{
    // A group selector hides the type's richer answer: with 21 added to the group, the result is 1
    // instead of the category mask.
    return HasGestalt(selector) ? 1 : type.GetGestaltAnswer(selector);
}

void CEffectGroup::CreateProcessTypeObjects()
{
    CreateEffectTypes();
}

void CEffectGroup::CreateEffectTypes() {}

namespace platform::rtas
{

std::int16_t currentResourceFile()
{
    return resources().current;
}

void setCurrentResourceFile(std::int16_t file)
{
    // Nesting and map state stay as they are; only the current file changes.
    resources().current = file;
}

std::int32_t resourceNesting()
{
    return resources().nesting;
}

bool isResourceMapOpen()
{
    return resources().mapOpen;
}

std::int32_t resourceMapOpenCount()
{
    return resources().mapOpenCount;
}

} // namespace platform::rtas
