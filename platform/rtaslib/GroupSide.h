#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEffectProcess;

/** Channel layout of a type's input, output and third stem. */
enum EPlugIn_StemFormat : std::int32_t
{
    kStemFormatMono = 0,
    kStemFormatStereo = 1
};

/**
 * One effect type of the group: names, IDs, category, sample-rate support, gestalts, stem
 * formats and the creator of its processes. Owned by the group once added. User-interface thread.
 */
class CEffectType
{
public:
    using ProcessCreator = CEffectProcess* (*)();

    /** IDs are four-character codes; `category` is a bit mask of host categories, also the set
     * of categories by which the host may bypass the type. */
    CEffectType(std::uint32_t typeID, std::uint32_t productID, std::uint32_t category);
    virtual ~CEffectType();

    CEffectType(const CEffectType&) = delete;
    /** Copies every definition except the type ID and the product ID. */
    CEffectType& operator=(const CEffectType& other);

    /** A copy of the name list (line feeds between entries, longest first). */
    void DefineTypeNames(const char* names);
    void DefineSampleRateSupport(std::int32_t support);
    /** Adds a gestalt selector the type answers 1 to. */
    virtual void AddGestalt(std::int32_t selector);
    /** The creator called for every process of the type; `context` is kept with it. */
    void AttachEffectProcessCreator(ProcessCreator creator, void* context);
    void DefineRelationID(std::uint32_t relationID);
    /** Stores the formats, sets the channel counts from the first two and adds gestalt 29. A
     * format other than mono or stereo is refused with a library error. */
    void DefineStemFormats(EPlugIn_StemFormat input, EPlugIn_StemFormat output,
                           EPlugIn_StemFormat third);

    std::uint32_t GetTypeID() const { return mTypeID; }
    std::uint32_t GetProductID() const { return mProductID; }
    std::uint32_t GetRelationID() const { return mRelationID; }
    std::uint32_t GetCategory() const { return mCategory; }
    std::uint32_t GetIsBypassableByCategory() const { return mCategory; }
    std::int32_t GetSampleRateSupport() const { return mSampleRateSupport; }
    std::string GetTypeName(std::int32_t limit) const;
    bool HasGestalt(std::int32_t selector) const;
    /** The type's own answer: 21 the category, 32 the sample-rate support (host-native types),
     * 1 for a present selector, else 0. */
    virtual std::int32_t GetGestaltAnswer(std::int32_t selector) const;
    EPlugIn_StemFormat GetInputStemFormat() const { return mStemFormats[0]; }
    EPlugIn_StemFormat GetOutputStemFormat() const { return mStemFormats[1]; }
    EPlugIn_StemFormat GetThirdStemFormat() const { return mStemFormats[2]; }
    std::int16_t GetNumInputs() const { return mNumInputs; }
    std::int16_t GetNumOutputs() const { return mNumOutputs; }
    ProcessCreator GetProcessCreator() const { return mCreator; }
    void* GetCreatorContext() const { return mCreatorContext; }
    /** Whether the type runs natively on the host (answers gestalt 32). */
    virtual bool IsHostNative() const { return false; }

private:
    std::uint32_t mTypeID;
    std::uint32_t mProductID;
    std::uint32_t mCategory;
    std::uint32_t mRelationID = 0;
    std::string mTypeNames;
    std::int32_t mSampleRateSupport = 0;
    std::vector<std::int32_t> mGestalts;
    ProcessCreator mCreator = nullptr;
    void* mCreatorContext = nullptr;
    EPlugIn_StemFormat mStemFormats[3] = {kStemFormatMono, kStemFormatMono, kStemFormatMono};
    std::int16_t mNumInputs = 0;
    std::int16_t mNumOutputs = 0;
};

/** The host-native kind of effect type: gestalt 7 present from construction. */
class CEffectTypeRTAS : public CEffectType
{
public:
    CEffectTypeRTAS(std::uint32_t typeID, std::uint32_t productID, std::uint32_t category);

    void AddGestalt(std::int32_t selector) override;
    bool IsHostNative() const override { return true; }
};

/**
 * The one process group of a loaded bundle. The plug-in defines CreateProcessGroup; the bundle
 * entry calls it, then Initialize, and deletes the group through its virtual destructor when the
 * bundle is unloaded.
 */
class CProcessGroup
{
public:
    CProcessGroup();
    virtual void Initialize();
    virtual ~CProcessGroup();

    CProcessGroup(const CProcessGroup&) = delete;
    CProcessGroup& operator=(const CProcessGroup&) = delete;

    /** Defined by the plug-in: a new group, or null. */
    static CProcessGroup* CreateProcessGroup();

    /**
     * Makes the plug-in bundle's resource file current and returns the one current before. The
     * bundle's resource map is opened by the outermost of nested uses. User-interface thread.
     */
    static std::int16_t UseResourceFile();
    /** Makes `previous` current again; one nesting level less, the map closed at the outermost. */
    static void RestoreResourceFile(std::int16_t previous);

protected:
    /** Makes the group's process types. */
    virtual void CreateProcessTypeObjects();
};

/** A group whose processes run on the host's audio engine. */
class CDSPProcessGroup : public CProcessGroup
{
public:
    CDSPProcessGroup() = default;
    ~CDSPProcessGroup() override;

    /** Connects to the host's audio engine, then makes the process types and prepares them. */
    void Initialize() override;

    bool IsConnected() const { return mConnected; }

private:
    bool mConnected = false;
};

/** The group of an effect plug-in: manufacturer and plug-in names, IDs, version, group gestalts
 * and its effect types in the order added. */
class CEffectGroup : public CDSPProcessGroup
{
public:
    CEffectGroup() = default;
    ~CEffectGroup() override;

    /** Copies of the lists (line feeds between entries, longest first). */
    void DefineManufacturerNamesAndID(const char* names, std::uint32_t manufacturerID);
    void DefinePlugInNamesAndVersion(const char* names, std::uint32_t version);
    /** A selector answered 1 for every type of the group, before the type's own. */
    void AddGestalt(std::int32_t selector);
    /** Takes ownership of `type` (also when it cannot be added; a null type is refused). */
    void AddEffectType(CEffectType* type);

    std::string GetManufacturerName(std::int32_t limit) const;
    std::uint32_t GetManufacturerID() const { return mManufacturerID; }
    std::string GetPlugInName(std::int32_t limit) const;
    std::uint32_t GetVersion() const { return mVersion; }
    std::int32_t GetNumTypes() const;
    /** The type by 1-based index, or null. */
    CEffectType* GetType(std::int32_t typeIndex) const;
    bool HasGestalt(std::int32_t selector) const;
    /** Gestalt answer for a type: the group's selectors first, then the type's. */
    std::int32_t GetGestaltAnswer(const CEffectType& type, std::int32_t selector) const;

protected:
    void CreateProcessTypeObjects() override;
    /** The plug-in's effect types; called by CreateProcessTypeObjects. */
    virtual void CreateEffectTypes();

private:
    std::string mManufacturerNames;
    std::uint32_t mManufacturerID = 0;
    std::string mPlugInNames;
    std::uint32_t mVersion = 0;
    std::vector<std::int32_t> mGestalts;
    std::vector<std::unique_ptr<CEffectType>> mTypes;
};

namespace platform::rtas
{

/** The plug-in bundle's resource file reference. */
constexpr std::int16_t kPlugInResourceFile = 0x5146;

/** Resource state of the process, for hosts and tests: the current file, the nesting depth of
 * UseResourceFile and whether the bundle's map is open. */
std::int16_t currentResourceFile();
void setCurrentResourceFile(std::int16_t file);
std::int32_t resourceNesting();
bool isResourceMapOpen();
/** Number of times the bundle's map has been opened. */
std::int32_t resourceMapOpenCount();

} // namespace platform::rtas
