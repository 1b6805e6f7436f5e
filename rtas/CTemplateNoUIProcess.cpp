/*
 * Owns one effect and translates between it and the RTAS library. Construction creates the effect,
 * EffectInit turns its parameters into controls, and from then on control changes go to the effect
 * through UpdateControlValueInAlgorithm while the effect's own edits come back through
 * VSTCallback. Both directions rely on the same offset: control index = parameter index + 1. The
 * chunk methods answer for the effect's chunk and leave other IDs to the library. The view methods
 * create the custom user interface on demand, and SetViewPort opens and closes it as the host's
 * port comes and goes.
 */
#include "rtas/CTemplateNoUIProcess.h"

#include "platform/rtaslib/Controls.h"
#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/GroupSide.h"
#include "platform/rtaslib/Views.h"
#include "platform/vst/EditorBase.h"
#include "platform/vst/EffectBase.h"
#include "plugin/Effect.h"
#include "rtas/CTemplateCustomUI.h"
#include "rtas/CTemplateNoUIView.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{

// Control IDs: space, "l", "d", then 0x20 + the parameter index.
constexpr std::uint32_t kFirstParameterID = 0x206C6420;
constexpr std::uint32_t kMasterBypassID = platform::rtas::fourChar("bypa");
constexpr const char* kMasterBypassName = "Master Bypass";
constexpr const char* kEffectChunkName = "Plugin Chunk";
constexpr std::int32_t kChunkSizePlaceholder = -152;
// Must contain the view type name that the group registers, or the library has no creator to match
// it with.
constexpr const char* kViewDescription = "!NoUIView[('NoID')]";
// Prefixes from the sixth entry of the table (no prefix) to the twelfth ("E").
constexpr int kFirstPrefix = 5;
// One past the last entry used: the range runs over indices 5 to 11, seven prefixes.
constexpr int kEndPrefix = 12;
constexpr std::size_t kParamNameSize = 256;

} // namespace

CTemplateNoUIProcess::CTemplateNoUIProcess()
{
    // The effect may call back while it is being created. Its user field is not yet set to this
    // process then, and VSTCallback answers 0 in that state.
    mEffect = createEffectInstance(&CTemplateNoUIProcess::VSTCallback);
    if (mEffect == nullptr)
    {
        return;
    }
    AEffect* const record = mEffect->getAeffect();
    // Stored as an ITemplateProcess pointer because VSTCallback casts the void pointer back to
    // exactly that type. Storing plain `this` would give a different address when the interface is
    // not at the start of the object.
    record->user = static_cast<ITemplateProcess*>(this);
    // The chunk is registered under the effect's unique ID only when the effect declares that it
    // keeps program chunks. IsEffectChunk later relies on both the flag set here and that ID.
    if ((record->flags & effFlagsProgramChunks) != 0)
    {
        AddChunk(static_cast<std::uint32_t>(record->uniqueID), kEffectChunkName,
                 kChunkSizePlaceholder);
        mHasEffectChunk = true;
    }
}

CTemplateNoUIProcess::~CTemplateNoUIProcess()
{
    if (mCustomUI != nullptr)
    {
        // No frame may stay in the host's window pointing at an editor about to go, and the view,
        // which the library deletes after this destructor, no longer reaches the custom UI.
        mCustomUI->Close();
        if (auto* view = dynamic_cast<CTemplateNoUIView*>(mPlugInView))
        {
            view->SetCustomUI(nullptr);
        }
        delete mCustomUI;
        mCustomUI = nullptr;
    }
    mPlugInView = nullptr;
    // The effect goes last, since the custom user interface holds a borrowed pointer to its
    // editor.
    delete mEffect;
    mEffect = nullptr;
}

std::int32_t CTemplateNoUIProcess::SetControlValue(std::int32_t controlIndex, std::int32_t value)
{
    // The qualified call runs the library's version; without the qualifier this override would
    // call itself without end. The forwarding methods below follow the same pattern.
    return CProcess::SetControlValue(controlIndex, value);
}

std::int32_t CTemplateNoUIProcess::GetControlValue(std::int32_t controlIndex, std::int32_t* value)
{
    return CProcess::GetControlValue(controlIndex, value);
}

std::int32_t CTemplateNoUIProcess::GetControlDefaultValue(std::int32_t controlIndex,
                                                          std::int32_t* value)
{
    return CProcess::GetControlDefaultValue(controlIndex, value);
}

void CTemplateNoUIProcess::setEditor(void* customUI)
{
    mCustomUI = static_cast<ITemplateCustomUI*>(customUI);
}

std::int32_t CTemplateNoUIProcess::ProcessTouchControl(std::int32_t controlIndex)
{
    return CProcess::TouchControl(controlIndex);
}

std::int32_t CTemplateNoUIProcess::ProcessReleaseControl(std::int32_t controlIndex)
{
    return CProcess::ReleaseControl(controlIndex);
}

std::int32_t CTemplateNoUIProcess::ProcessDoIdle()
{
    return CProcess::DoIdle(nullptr);
}

void* CTemplateNoUIProcess::ProcessGetModuleHandle()
{
    return nullptr;
}

std::int32_t CTemplateNoUIProcess::ProcessUseResourceFile()
{
    return CProcessGroup::UseResourceFile();
}

void CTemplateNoUIProcess::ProcessRestoreResourceFile(std::int16_t previous)
{
    CProcessGroup::RestoreResourceFile(previous);
}

void* CTemplateNoUIProcess::getEditor()
{
    return mEffect != nullptr ? mEffect->getEditor() : nullptr;
}

void CTemplateNoUIProcess::MakeCustomUI()
{
    // Creates the interface at most once and caches its rectangle, which CreateCPlugInView needs
    // for the view sizes. GetViewRect can have created it earlier.
    if (mCustomUI == nullptr)
    {
        mCustomUI = CreateCTemplateCustomUI(static_cast<ITemplateProcess*>(this));
        mCustomUI->GetRect(&mViewRect.left, &mViewRect.top, &mViewRect.right, &mViewRect.bottom);
    }
}

// A non-null port opens the editor in that port's window, enables the view and then requests a
// full draw, in that order, so that the draw finds an open editor. A null port closes the editor
// and disables the view. Without a custom user interface a new port is recorded and passed to the
// library, and nothing is opened.
void CTemplateNoUIProcess::SetViewPort(GrafPtr port)
{
    mWindowPort = port;
    CProcess::SetViewPort(port);
    if (mWindowPort != nullptr)
    {
        if (mCustomUI == nullptr)
        {
            return;
        }
        mCustomUI->Open(GetWindowFromPort(mWindowPort));
        if (mPlugInView != nullptr)
        {
            mPlugInView->SetEnable(1);
        }
        mCustomUI->Draw(mViewRect.left, mViewRect.top, mViewRect.right, mViewRect.bottom);
    }
    else
    {
        if (mCustomUI != nullptr)
        {
            mCustomUI->Close();
        }
        if (mPlugInView != nullptr)
        {
            mPlugInView->SetEnable(0);
        }
    }
}

void CTemplateNoUIProcess::GetViewRect(Rect* viewRect)
{
    if (mCustomUI == nullptr)
    {
        mCustomUI = CreateCTemplateCustomUI(static_cast<ITemplateProcess*>(this));
    }
    mCustomUI->GetRect(&mViewRect.left, &mViewRect.top, &mViewRect.right, &mViewRect.bottom);
    if (viewRect != nullptr)
    {
        *viewRect = mViewRect;
    }
}

void CTemplateNoUIProcess::DoTokenIdle()
{
    CProcess::DoTokenIdle();
    if (mCustomUI != nullptr)
    {
        mCustomUI->Idle();
    }
}

std::int32_t CTemplateNoUIProcess::DoSetCursor(EventRecord* /*event*/)
{
    return 0;
}

std::int32_t CTemplateNoUIProcess::UpdateControlGraphic(std::int32_t controlIndex,
                                                        std::int32_t value)
{
    return mCustomUI != nullptr ? mCustomUI->UpdateGraphicControl(controlIndex, value) : 0;
}

CPlugInView* CTemplateNoUIProcess::CreateCPlugInView()
{
    // Holds the root view until it is returned, so an exception in any later step deletes it.
    // Release passes ownership to the caller.
    std::unique_ptr<CNoResourceView> root;
    try
    {
        MakeCustomUI();
        root = std::make_unique<CNoResourceView>();
        root->SetSize(mViewRect.right, mViewRect.bottom);
        // This member points to the sub-view, not to the root that is returned; the root owns it.
        mPlugInView = root->AddView2(kViewDescription, 0, 0, mViewRect.right, mViewRect.bottom, 0);
        // The cast gives null if the library answered with another kind of view, which is then
        // left without a custom user interface.
        if (auto* view = dynamic_cast<CTemplateNoUIView*>(mPlugInView))
        {
            view->SetCustomUI(mCustomUI);
        }
    }
    catch (...)
    {
        delete mCustomUI;
        mCustomUI = nullptr;
        // The sub-view goes with the resource-less view: nothing may point at it.
        mPlugInView = nullptr;
        return nullptr;
    }
    return root.release();
}

std::int32_t CTemplateNoUIProcess::SetControlHighliteInfo(std::int32_t controlIndex,
                                                          std::int16_t isHighlighted,
                                                          std::int16_t color)
{
    if (mCustomUI != nullptr)
    {
        mCustomUI->SetControlHighlight(controlIndex, isHighlighted, color);
    }
    return 0;
}

std::int32_t CTemplateNoUIProcess::ChooseControl(Point where, std::int32_t* controlIndex)
{
    if (controlIndex == nullptr)
    {
        return 0;
    }
    *controlIndex = 0;
    if (mCustomUI != nullptr)
    {
        mCustomUI->GetControlIndexFromPoint(where.h, where.v, controlIndex);
    }
    return 0;
}

bool CTemplateNoUIProcess::IsEffectChunk(std::uint32_t chunkID) const
{
    // The unique ID is compared as unsigned, the same conversion used when the chunk was
    // registered.
    return mEffect != nullptr && mHasEffectChunk &&
           chunkID == static_cast<std::uint32_t>(mEffect->getAeffect()->uniqueID);
}

std::int32_t CTemplateNoUIProcess::GetChunkSize(std::uint32_t chunkID, std::int32_t* size)
{
    if (!IsEffectChunk(chunkID))
    {
        return CEffectProcess::GetChunkSize(chunkID, size);
    }
    void* data = nullptr;
    const std::int64_t length = mEffect->getChunk(&data, false);
    // Added in 64 bits so that a length near INT32_MAX cannot overflow before the range test
    // below.
    const std::int64_t total = length + kChunkHeaderSize;
    if (length < 0 || total > INT32_MAX)
    {
        if (size != nullptr)
        {
            *size = 0;
        }
        // Forgetting the size makes a following GetChunk refuse to copy, instead of trusting an
        // older size.
        mEffectChunkSize = 0;
        return platform::rtas::kStatusChunk;
    }
    mEffectChunkSize = static_cast<std::int32_t>(total);
    if (size != nullptr)
    {
        *size = mEffectChunkSize;
    }
    return 0;
}

std::int32_t CTemplateNoUIProcess::GetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk)
{
    if (!IsEffectChunk(chunkID))
    {
        return CEffectProcess::GetChunk(chunkID, chunk);
    }
    if (chunk == nullptr)
    {
        return platform::rtas::kStatusChunk;
    }
    void* data = nullptr;
    // The effect is asked again and its state may have grown since GetChunkSize, so the new length
    // is tested against the size remembered there. GetChunkSize must come first: the remembered
    // size starts at 0. A shorter chunk is accepted, and its own size is written to the header.
    const std::int64_t length = mEffect->getChunk(&data, false);
    // The caller's block holds the size reported last: never copy more.
    if (length < 0 || length + kChunkHeaderSize > mEffectChunkSize ||
        (length > 0 && data == nullptr))
    {
        return platform::rtas::kStatusChunk;
    }
    chunk->size = static_cast<std::int32_t>(length + kChunkHeaderSize);
    // An empty chunk may come with a null data pointer, which memcpy must not be given.
    if (length > 0)
    {
        std::memcpy(reinterpret_cast<unsigned char*>(chunk) + kChunkHeaderSize, data,
                    static_cast<std::size_t>(length));
    }
    return 0;
}

std::int32_t CTemplateNoUIProcess::SetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk)
{
    if (!IsEffectChunk(chunkID))
    {
        return CEffectProcess::SetChunk(chunkID, chunk);
    }
    // A size below the header would make the payload length negative, so such a chunk is ignored.
    // A size equal to the header passes on 0 bytes.
    if (chunk == nullptr || chunk->size < kChunkHeaderSize)
    {
        return 0;
    }
    mEffect->setChunk(reinterpret_cast<unsigned char*>(chunk) + kChunkHeaderSize,
                      chunk->size - kChunkHeaderSize, false);
    return 0;
}

void CTemplateNoUIProcess::UpdateControlValueInAlgorithm(std::int32_t controlIndex)
{
    // The bypass has no effect parameter behind it: with 10 parameters it is control 11, and
    // subtracting 1 would give parameter 10, one past the last index, 9.
    if (!IsValidControlIndex(controlIndex) || controlIndex == GetMasterBypassControlIndex() ||
        mEffect == nullptr)
    {
        return;
    }
    const auto* continuous =
        dynamic_cast<const CPluginControl_Continuous*>(GetControl(controlIndex));
    const float value =
        continuous != nullptr ? static_cast<float>(continuous->GetContinuous()) : 0.0f;
    mEffect->setParameter(controlIndex - 1, value);
}

// Controls are added in parameter order because their position gives their index, which the rest
// of the class converts by adding or subtracting 1. With 10 parameters, parameters 0 to 9 become
// controls 1 to 10 and the bypass becomes 11.
void CTemplateNoUIProcess::EffectInit()
{
    if (mEffect == nullptr)
    {
        return;
    }
    AEffect* const record = mEffect->getAeffect();
    const std::int32_t numParams = record->numParams;
    for (std::int32_t i = 0; i < numParams; ++i)
    {
        // Zeroed so that an effect that writes no name leaves an empty string; the last byte is
        // set again after the call to guarantee a terminator.
        char name[kParamNameSize] = {};
        record->dispatcher(record, effGetParamName, i, 0, name, 0.0f);
        name[kParamNameSize - 1] = 0;
        // The effect's value at this moment becomes the control's default, so anything that
        // changes parameters before EffectInit changes the defaults too.
        const double defaultValue = static_cast<double>(record->getParameter(record, i));
        AddControl(new CPluginControl_Linear(kFirstParameterID + static_cast<std::uint32_t>(i),
                                             name, 0.0, 1.0, 0.001, defaultValue, true,
                                             cStandardPrefixDictionary + kFirstPrefix,
                                             cStandardPrefixDictionary + kEndPrefix));
    }
    AddControl(new CPluginControl_OnOff(kMasterBypassID, kMasterBypassName, 0, true));
    DefineMasterBypassControlIndex(numParams + 1);
}

void CTemplateNoUIProcess::SetSampleRate(double rate)
{
    CProcess::SetSampleRate(rate);
    // Converting a double beyond the float range is undefined, so larger rates stop here. NaN
    // fails the first comparison, and zero or negative rates are also kept from the effect.
    if (mEffect != nullptr && rate > 0.0 && rate <= static_cast<double>(FLT_MAX) &&
        std::isfinite(rate))
    {
        mEffect->setSampleRate(static_cast<float>(rate));
    }
}

VstIntPtr CTemplateNoUIProcess::VSTCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr /*value*/, void* /*ptr*/, float opt)
{
    if (effect == nullptr || effect->user == nullptr)
    {
        return 0;
    }
    auto* const process = static_cast<ITemplateProcess*>(effect->user);
    // Parameter indices only: index numParams would reach the master bypass.
    if (index < 0 || index >= effect->numParams)
    {
        return 0;
    }
    const std::int32_t controlIndex = index + 1;
    // The downcast holds because the constructor stores only objects of this class in the user
    // field.
    auto* const self = static_cast<CTemplateNoUIProcess*>(process);
    // The user field is set before EffectInit adds the controls, so a valid parameter can still
    // lack its control.
    if (!self->IsValidControlIndex(controlIndex))
    {
        return 0;
    }
    switch (opcode)
    {
    case audioMasterBeginEdit:
        process->ProcessTouchControl(controlIndex);
        break;
    case audioMasterEndEdit:
        process->ProcessReleaseControl(controlIndex);
        break;
    case audioMasterAutomate:
    {
        // NaN has no position on the control's scale, so the edit is dropped and the control keeps
        // its value.
        if (std::isnan(static_cast<double>(opt)))
        {
            break;
        }
        const auto* continuous =
            dynamic_cast<const CPluginControl_Continuous*>(self->GetControl(controlIndex));
        // The effect sends a float, while the library stores an integer control value; the control
        // itself does the conversion. A control that is not continuous gets 0.
        const std::int32_t value =
            continuous != nullptr ? continuous->ConvertContinuousToControl(static_cast<double>(opt))
                                  : 0;
        process->SetControlValue(controlIndex, value);
        break;
    }
    default:
        break;
    }
    return 0;
}
