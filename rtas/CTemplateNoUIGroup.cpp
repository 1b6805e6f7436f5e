/*
 * Describes the plug-in to the RTAS library and supplies the factories it builds from. The
 * constructor sets the group's names, IDs and version, Initialize registers the view creator, and
 * CreateEffectTypes builds a mono and a stereo type that share one process creator.
 * CreateProcessGroup is the entry through which a caller obtains the group.
 */
#include "rtas/CTemplateNoUIGroup.h"

#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/Views.h"
#include "rtas/CTemplateNoUIProcessRTAS.h"
#include "rtas/CTemplateNoUIView.h"

namespace
{

using platform::rtas::fourChar;

constexpr const char* kManufacturerNames = "Quillfen\nQlfn\n";
constexpr std::uint32_t kManufacturerID = fourChar("Qlfn");
constexpr const char* kPlugInNames = "Quillfen BRS\nQF BRS\nBRS";
constexpr std::uint32_t kPlugInVersion = 1;
constexpr std::int32_t kGroupGestalt = 14;
constexpr std::uint32_t kMonoTypeID = fourChar("uiRT");
constexpr std::uint32_t kStereoTypeID = fourChar("rtst");
constexpr std::uint32_t kProductID = fourChar("qbrs");
constexpr std::uint32_t kRelationID = fourChar("qbrs");
constexpr std::uint32_t kCategory = 2;
constexpr const char* kTypeNames = "Quillfen Brastel\nQuillfenBRS\nQlfenBRS\nQBRS";
constexpr std::int32_t kSampleRateSupport = 6;
constexpr std::int32_t kTypeGestalt = 8;
constexpr std::int32_t kVariableBlocksGestalt = 48;
constexpr const char* kViewTypeName = "NoUIView";

} // namespace

CTemplateNoUIGroup::CTemplateNoUIGroup()
{
    DefineManufacturerNamesAndID(kManufacturerNames, kManufacturerID);
    DefinePlugInNamesAndVersion(kPlugInNames, kPlugInVersion);
    AddGestalt(kGroupGestalt);
}

void CTemplateNoUIGroup::Initialize()
{
    CDSPProcessGroup::Initialize();
    // The process asks for its view by a description containing this same name, so the two strings
    // must change together.
    CCustomView::AddNewViewProc(kViewTypeName, CreateCTemplateNoUIView);
}

CTemplateNoUIGroup::~CTemplateNoUIGroup() = default;

void CTemplateNoUIGroup::CreateEffectTypes()
{
    auto* mono = new CEffectTypeRTAS(kMonoTypeID, kProductID, kCategory);
    CEffectTypeRTAS* stereo = nullptr;
    try
    {
        // Built in its own try block because mono is still a raw pointer here and would leak if
        // this allocation threw.
        stereo = new CEffectTypeRTAS(kStereoTypeID, kProductID, kCategory);
    }
    catch (...)
    {
        delete mono;
        throw;
    }
    // Neither type belongs to the group before it is added; both are released on a failure.
    try
    {
        // The common definitions are made once on mono and then assigned to stereo. Anything both
        // types need belongs before that assignment; the stem formats come after it because they
        // differ.
        mono->DefineTypeNames(kTypeNames);
        mono->DefineSampleRateSupport(kSampleRateSupport);
        mono->AddGestalt(kTypeGestalt);
        mono->AddGestalt(kVariableBlocksGestalt);
        mono->AttachEffectProcessCreator(NewTemplateProcessRTAS, nullptr);
        mono->DefineRelationID(kRelationID);
        *stereo = *mono;
        mono->DefineStemFormats(kStemFormatMono, kStemFormatMono, kStemFormatMono);
        stereo->DefineStemFormats(kStemFormatStereo, kStemFormatStereo, kStemFormatMono);
    }
    catch (...)
    {
        delete mono;
        delete stereo;
        throw;
    }
    AddEffectType(mono);
    AddEffectType(stereo);
}

CProcessGroup* CProcessGroup::CreateProcessGroup()
{
    return new CTemplateNoUIGroup;
}
