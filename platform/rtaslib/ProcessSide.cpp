/*
 * Keeps a plug-in's controls, reports value changes and touches to a connected host, and saves,
 * restores and compares control values as a chunk. A change enters through SetControlValue, which
 * notifies the host and then updates the control, the algorithm hook and the graphic hook, in that
 * order. Controls are addressed by an index that starts at 1, while chunk entries are found by
 * control ID. Saving, loading and comparing share one parser member, so these operations must not
 * overlap. Initialize comes after the process type is set and fixes whether the controls chunk is
 * visible.
 */
#include "platform/rtaslib/ProcessSide.h"

#include "platform/rtaslib/Controls.h"
#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/GroupSide.h"
#include "platform/rtaslib/LibraryError.h"
#include "platform/rtaslib/NameList.h"
#include "platform/rtaslib/Views.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{

constexpr std::uint32_t kControlsChunkID = platform::rtas::fourChar("elck");
// Placeholder size of a registered chunk; the real size always comes from GetChunkSize.
constexpr std::int32_t kSizePlaceholder = -152;
constexpr std::int32_t kMaxMeters = 64;

/**
 * The control value a parsed controls chunk holds for `control`: a continuous control's stored
 * position, when a number, converted to a control value; a discrete control's stored value as
 * written. None for a control of neither kind, or without its entry.
 */
std::optional<std::int32_t> storedValue(const ChunkDataParser& parser,
                                        const CPluginControl& control)
{
    // Entries are keyed by the control's ID, as BuildControlsEntries writes them, so a chunk still
    // matches when controls change their order.
    const std::string name = platform::rtas::fourCharText(control.GetID());
    if (const auto* continuous = dynamic_cast<const CPluginControl_Continuous*>(&control))
    {
        const ChunkDataParser::Entry* entry = parser.Find(ChunkDataParserDefs::DOUBLE_TYPE, name);
        // A stored NaN counts as a missing entry: SetChunk then leaves the control alone and
        // CompareChunk sees no difference.
        if (entry != nullptr && !std::isnan(entry->doubleValue))
        {
            return continuous->ConvertContinuousToControl(entry->doubleValue);
        }
    }
    else if (control.IsDiscrete())
    {
        const ChunkDataParser::Entry* entry = parser.Find(ChunkDataParserDefs::LONG_TYPE, name);
        if (entry != nullptr)
        {
            return entry->longValue;
        }
    }
    return std::nullopt;
}

/** Whether a control's live value is the `stored` one: a continuous control's by its value texts,
    a discrete control's once limited. */
bool holdsValue(const CPluginControl& control, std::int32_t stored)
{
    if (dynamic_cast<const CPluginControl_Continuous*>(&control) != nullptr)
    {
        // Different control values that print the same text count as equal, so a deviation too
        // small to show does not make a chunk differ.
        return control.GetValueString(stored, platform::rtas::kMaxNameLength) ==
               control.GetValueString(control.GetValue(), platform::rtas::kMaxNameLength);
    }
    return control.LimitValue(stored) == control.GetValue();
}

} // namespace

CProcess::CProcess() = default;

CProcess::~CProcess()
{
    // The views may point at what the controls describe: they go first.
    mRootView.reset();
    mControls.clear();
}

// Takes ownership at once, so the control is freed even if growing the lists throws. The result is
// the new control's index, 1 for the first one added.
std::int32_t CProcess::AddControl(CPluginControl* control)
{
    std::unique_ptr<CPluginControl> owned(control);
    if (!owned)
    {
        throw CDAEError(platform::rtas::kStatusUnexpected);
    }
    // Reserving before either list changes means the later push of the count cannot fail for lack
    // of memory. Both lists therefore stay equally long, which TouchControl and ReleaseControl
    // need when they index the counts.
    mTouchCounts.reserve(mControls.size() + 1);
    mControls.push_back(std::move(owned));
    mTouchCounts.push_back(0);
    return static_cast<std::int32_t>(mControls.size());
}

std::int32_t CProcess::GetNumControls() const
{
    return static_cast<std::int32_t>(mControls.size());
}

bool CProcess::IsValidControlIndex(std::int32_t controlIndex) const
{
    return controlIndex >= 1 && controlIndex <= GetNumControls();
}

// Index 1 maps to element 0; an index outside the range, 0 included, gives null, which callers
// must check unless they have validated the index.
CPluginControl* CProcess::GetControl(std::int32_t controlIndex) const
{
    return IsValidControlIndex(controlIndex)
               ? mControls[static_cast<std::size_t>(controlIndex - 1)].get()
               : nullptr;
}

std::int32_t CProcess::SetControlValue(std::int32_t controlIndex, std::int32_t value)
{
    if (!IsValidControlIndex(controlIndex))
    {
        return platform::rtas::kStatusUnknownControl;
    }
    // The host receives the value as requested, before the control has changed. The local update
    // below happens with or without a connected host.
    if (mHost.connected && mHost.callbacks.controlValueRequested != nullptr)
    {
        mHost.callbacks.controlValueRequested(mHost.callbacks.context, mHost.handle, controlIndex,
                                              value);
    }
    UpdateControlValue(controlIndex, value);
    return 0;
}

// An unknown index is no error here, unlike in SetControlValue: the value becomes 0 and the status
// is still 0.
std::int32_t CProcess::GetControlValue(std::int32_t controlIndex, std::int32_t* value)
{
    if (value != nullptr)
    {
        const CPluginControl* control = GetControl(controlIndex);
        *value = control != nullptr ? control->GetValue() : 0;
    }
    return 0;
}

std::int32_t CProcess::GetControlDefaultValue(std::int32_t controlIndex, std::int32_t* value)
{
    const CPluginControl* control = GetControl(controlIndex);
    if (control == nullptr)
    {
        // Reuses the unknown-index path of the base getter, which writes 0 and reports 0.
        return CProcess::GetControlValue(controlIndex, value);
    }
    if (value != nullptr)
    {
        *value = control->GetDefaultValue();
    }
    return 0;
}

// The control stores the value first so that the algorithm hook can already read it. The graphic
// hook gets the value read back from the control, not the argument, and so shows what the control
// actually kept.
void CProcess::UpdateControlValue(std::int32_t controlIndex, std::int32_t value)
{
    CPluginControl* control = GetControl(controlIndex);
    if (control == nullptr)
    {
        return;
    }
    control->SetValue(value);
    UpdateControlValueInAlgorithm(controlIndex);
    UpdateControlGraphic(controlIndex, control->GetValue());
}

void CProcess::UpdateControlValueInAlgorithm(std::int32_t /*controlIndex*/) {}

// Touches nest, and the host hears only of the first touch and the last release. Two touches
// followed by two releases take the count through 1, 2, 1, 0 and cause one controlTouched and one
// controlReleased call.
std::int32_t CProcess::TouchControl(std::int32_t controlIndex)
{
    if (!IsValidControlIndex(controlIndex))
    {
        return platform::rtas::kStatusUnknownControl;
    }
    std::int32_t& count = mTouchCounts[static_cast<std::size_t>(controlIndex - 1)];
    // The count stays at its maximum, since a further increment would overflow a signed integer.
    if (count == INT32_MAX)
    {
        return 0;
    }
    if (++count == 1 && mHost.connected && mHost.callbacks.controlTouched != nullptr)
    {
        mHost.callbacks.controlTouched(mHost.callbacks.context, mHost.handle, controlIndex);
    }
    return 0;
}

std::int32_t CProcess::ReleaseControl(std::int32_t controlIndex)
{
    if (!IsValidControlIndex(controlIndex))
    {
        return platform::rtas::kStatusUnknownControl;
    }
    std::int32_t& count = mTouchCounts[static_cast<std::size_t>(controlIndex - 1)];
    // A release without a matching touch is ignored, which keeps the count from going negative.
    if (count == 0)
    {
        return 0;
    }
    if (--count == 0 && mHost.connected && mHost.callbacks.controlReleased != nullptr)
    {
        mHost.callbacks.controlReleased(mHost.callbacks.context, mHost.handle, controlIndex);
    }
    return 0;
}

std::int32_t CProcess::GetTouchCount(std::int32_t controlIndex) const
{
    return IsValidControlIndex(controlIndex)
               ? mTouchCounts[static_cast<std::size_t>(controlIndex - 1)]
               : 0;
}

void CProcess::SetSampleRate(double rate)
{
    // Zero, negative, infinite and NaN rates are dropped and the previous rate stays; NaN already
    // fails the first comparison. The relaxed store publishes the rate alone and orders no other
    // data.
    if (rate > 0.0 && std::isfinite(rate))
    {
        mSampleRate.store(rate, std::memory_order_relaxed);
    }
}

void CProcess::SetViewPort(GrafPtr port)
{
    mPort = port;
}

void CProcess::GetViewRect(Rect* viewRect)
{
    if (viewRect != nullptr)
    {
        *viewRect = mRootView ? mRootView->GetBounds() : Rect{0, 0, 0, 0};
    }
}

// The default offers no view, and InitializeViews throws on null, so a class initialized with
// views has to supply one.
CPlugInView* CProcess::CreateCPlugInView()
{
    return nullptr;
}

std::int32_t CProcess::UpdateControlGraphic(std::int32_t /*controlIndex*/, std::int32_t /*value*/)
{
    return 0;
}

std::int32_t CProcess::SetControlHighliteInfo(std::int32_t /*controlIndex*/,
                                              std::int16_t /*isHighlighted*/,
                                              std::int16_t /*color*/)
{
    return 0;
}

// The answer 0 means no control, as valid indexes start at 1.
std::int32_t CProcess::ChooseControl(Point /*where*/, std::int32_t* controlIndex)
{
    if (controlIndex != nullptr)
    {
        *controlIndex = 0;
    }
    return 0;
}

std::int32_t CProcess::DoSetCursor(EventRecord* /*event*/)
{
    return 0;
}

void CProcess::DoTokenIdle() {}

std::int32_t CProcess::DoIdle(EventRecord* /*event*/)
{
    DoTokenIdle();
    return 0;
}

void CProcess::GetMetersFromDSPorRTAS(std::int32_t* /*meterValues*/, bool* /*clipped*/) {}

void CProcess::InitializeViews()
{
    // The new view is held locally until it is known to exist, so a failed creation leaves the
    // current root view in place.
    std::unique_ptr<CPlugInView> view(CreateCPlugInView());
    if (!view)
    {
        throw CDAEError(platform::rtas::kStatusInitFailed);
    }
    mRootView = std::move(view);
}

void CProcess::DefineNumMeters(std::int32_t count)
{
    // A count of 100 becomes 64 and -1 becomes 0.
    mNumMeters = std::clamp(count, std::int32_t{0}, kMaxMeters);
}

CEffectProcess::CEffectProcess()
{
    // Registering in the constructor puts the controls chunk ahead of the chunks a derived class
    // adds, so it has index 1 while it is visible.
    AddChunk(kControlsChunkID, EffectLayerDef::CONTROLS_CHUNK_DESCRIPTION, kSizePlaceholder);
}

CEffectProcess::~CEffectProcess() = default;

// Initialize calls this hook before it counts controls, so controls added here are included in the
// count.
void CEffectProcess::EffectInit() {}

// A null name is stored as an empty one. IDs are not checked for duplicates, and GetChunkName
// answers with the first match.
void CEffectProcess::AddChunk(std::uint32_t chunkID, const char* name,
                              std::int32_t /*sizePlaceholder*/)
{
    mChunks.push_back(ChunkEntry{chunkID, name != nullptr ? name : ""});
}

bool CEffectProcess::IsControlsChunkHidden() const
{
    // Until Initialize has finished, the number of saved controls is not settled and the chunk
    // counts as visible. Afterwards it is hidden when there are no controls or all of them are
    // left out.
    return mInitialized && mChunkControlCount == 0;
}

std::int32_t CEffectProcess::GetNumChunks() const
{
    const auto count = static_cast<std::int32_t>(mChunks.size());
    return IsControlsChunkHidden() ? count - 1 : count;
}

std::int32_t CEffectProcess::GetChunkIDFromIndex(std::int32_t chunkIndex,
                                                 std::uint32_t* chunkID) const
{
    // Positions count visible chunks only. With the controls chunk hidden and one other chunk
    // registered, index 1 yields that other chunk and index 2 fails.
    std::int32_t position = 0;
    for (const ChunkEntry& entry : mChunks)
    {
        if (entry.id == kControlsChunkID && IsControlsChunkHidden())
        {
            continue;
        }
        if (++position == chunkIndex)
        {
            if (chunkID != nullptr)
            {
                *chunkID = entry.id;
            }
            return 0;
        }
    }
    if (chunkID != nullptr)
    {
        *chunkID = platform::rtas::fourChar("    ");
    }
    return platform::rtas::kStatusChunk;
}

std::int32_t CEffectProcess::GetChunkName(std::uint32_t chunkID, std::string* name) const
{
    for (const ChunkEntry& entry : mChunks)
    {
        if (entry.id == chunkID && !(entry.id == kControlsChunkID && IsControlsChunkHidden()))
        {
            if (name != nullptr)
            {
                *name = entry.name;
            }
            return 0;
        }
    }
    return platform::rtas::kStatusChunk;
}

bool CEffectProcess::IsLeftOut(std::uint32_t controlID) const
{
    return std::find(mLeftOutIDs.begin(), mLeftOutIDs.end(), controlID) != mLeftOutIDs.end();
}

void CEffectProcess::BuildControlsEntries()
{
    // The parser may still hold entries from a chunk that was loaded or compared, so it is emptied
    // before the live values go in.
    mParser.Clear();
    for (std::int32_t index = 1; index <= GetNumControls(); ++index)
    {
        const CPluginControl* control = GetControl(index);
        if (IsLeftOut(control->GetID()))
        {
            continue;
        }
        const std::string name = platform::rtas::fourCharText(control->GetID());
        // The entry type must agree with what storedValue looks up: a double for continuous
        // controls, a long for discrete ones. Otherwise a saved value would not be found again.
        if (const auto* continuous = dynamic_cast<const CPluginControl_Continuous*>(control))
        {
            mParser.AddDouble(name, continuous->GetContinuous());
        }
        else if (const auto* discrete = dynamic_cast<const CPluginControl_Discrete*>(control))
        {
            mParser.AddLong(name, discrete->GetDiscrete());
        }
    }
}

std::int32_t CEffectProcess::GetChunkSize(std::uint32_t chunkID, std::int32_t* size)
{
    // Only the controls chunk is answered here. Any other registered chunk gets size 0 and an
    // error status, so a class that adds one has to handle its ID itself.
    if (chunkID != kControlsChunkID || IsControlsChunkHidden())
    {
        if (size != nullptr)
        {
            *size = 0;
        }
        return platform::rtas::kStatusChunk;
    }
    // Zero means not computed yet. Later requests reuse the first result, so if the set of entries
    // grows afterwards, GetChunk finds a mismatch and refuses to write.
    if (mControlsChunkSize == 0)
    {
        BuildControlsEntries();
        mControlsChunkSize = kChunkHeaderSize + static_cast<std::int32_t>(mParser.GetDataSize());
    }
    if (size != nullptr)
    {
        *size = mControlsChunkSize;
    }
    return 0;
}

void CEffectProcess::FillHeader(std::uint32_t chunkID, SFicPlugInChunk* chunk) const
{
    // A missing group or type gives zeros, the same substitutes CheckHeader uses for the
    // manufacturer and product. The size field is left to the caller.
    chunk->version = mGroup != nullptr ? static_cast<std::int32_t>(mGroup->GetVersion()) : 0;
    chunk->manufacturerID = mGroup != nullptr ? mGroup->GetManufacturerID() : 0;
    chunk->productID = mType != nullptr ? mType->GetProductID() : 0;
    chunk->typeID = mType != nullptr ? mType->GetTypeID() : 0;
    chunk->chunkID = chunkID;
    chunk->name[0] = 0;
}

std::int32_t CEffectProcess::GetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk)
{
    std::int32_t size = 0;
    const std::int32_t status = CEffectProcess::GetChunkSize(chunkID, &size);
    if (status != 0 || chunk == nullptr)
    {
        return status != 0 ? status : platform::rtas::kStatusChunk;
    }
    // Rebuilt even after the size request, because a cached size leaves the parser untouched and
    // the control values may have changed since.
    BuildControlsEntries();
    const std::size_t dataSize = mParser.GetDataSize();
    // The size reported is what the caller's block holds: never write more.
    if (kChunkHeaderSize + static_cast<std::int64_t>(dataSize) != size)
    {
        return platform::rtas::kStatusChunk;
    }
    chunk->size = size;
    FillHeader(chunkID, chunk);
    mParser.WriteData(reinterpret_cast<unsigned char*>(chunk) + kChunkHeaderSize);
    return 0;
}

std::int32_t CEffectProcess::CheckHeader(const SFicPlugInChunk* chunk) const
{
    const std::uint32_t manufacturer = mGroup != nullptr ? mGroup->GetManufacturerID() : 0;
    const std::uint32_t product = mType != nullptr ? mType->GetProductID() : 0;
    // Type and version are not compared, so a chunk saved by another type of the same product is
    // accepted.
    if (chunk->manufacturerID != manufacturer || chunk->productID != product)
    {
        return platform::rtas::kStatusChunk;
    }
    return 0;
}

// Restores controls through SetControlValue, so a connected host and the update hooks hear of each
// restored value. A null chunk, another ID or a size below the header's changes nothing and still
// returns 0; a header of another product returns an error.
std::int32_t CEffectProcess::SetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk)
{
    if (chunkID != kControlsChunkID || chunk == nullptr)
    {
        return 0;
    }
    const std::int32_t status = CheckHeader(chunk);
    if (status != 0)
    {
        return status;
    }
    // Keeps the data length passed to the parser from becoming negative.
    if (chunk->size < kChunkHeaderSize)
    {
        return 0;
    }
    mParser.ParseData(reinterpret_cast<const unsigned char*>(chunk) + kChunkHeaderSize,
                      chunk->size - kChunkHeaderSize);
    for (std::int32_t index = 1; index <= GetNumControls(); ++index)
    {
        // Loading must not switch the bypass. Saving leaves it out by ID, but only for a discrete
        // control with a non-zero ID, so the index is tested here as well.
        if (index == mMasterBypassIndex)
        {
            continue;
        }
        const std::optional<std::int32_t> stored = storedValue(mParser, *GetControl(index));
        // A control without a usable entry keeps its present value.
        if (stored)
        {
            SetControlValue(index, *stored);
        }
    }
    return 0;
}

// Stops at the first control that differs; a control without an entry does not count as a
// difference. When the header check fails, isEqual is left unwritten, so callers must look at the
// status first.
std::int32_t CEffectProcess::CompareChunk(const SFicPlugInChunk* chunk, bool* isEqual)
{
    if (chunk == nullptr || isEqual == nullptr)
    {
        return platform::rtas::kStatusChunk;
    }
    const std::int32_t status = CheckHeader(chunk);
    if (status != 0)
    {
        return status;
    }
    *isEqual = true;
    // There is nothing to compare in another chunk or one shorter than its header, so the result
    // stays equal.
    if (chunk->chunkID != kControlsChunkID || chunk->size < kChunkHeaderSize)
    {
        return 0;
    }
    mParser.ParseData(reinterpret_cast<const unsigned char*>(chunk) + kChunkHeaderSize,
                      chunk->size - kChunkHeaderSize);
    for (std::int32_t index = 1; index <= GetNumControls(); ++index)
    {
        if (index == mMasterBypassIndex)
        {
            continue;
        }
        const CPluginControl& control = *GetControl(index);
        const std::optional<std::int32_t> stored = storedValue(mParser, control);
        if (stored && !holdsValue(control, *stored))
        {
            *isEqual = false;
            return 0;
        }
    }
    return 0;
}

// The control must already have been added, or its ID cannot be found and left out of the chunk.
// Calling this no later than EffectInit lets Initialize see the omission: if the bypass is the
// only control, the count is 0 and the controls chunk is hidden. IDs left out earlier stay out
// when the index changes.
void CEffectProcess::DefineMasterBypassControlIndex(std::int32_t controlIndex)
{
    mMasterBypassIndex = controlIndex;
    const CPluginControl* control = GetControl(controlIndex);
    if (control != nullptr && control->IsDiscrete() && control->GetID() != 0 &&
        !IsLeftOut(control->GetID()))
    {
        mLeftOutIDs.push_back(control->GetID());
    }
}

std::int16_t CEffectProcess::GetNumInputs() const
{
    return mType != nullptr ? mType->GetNumInputs() : std::int16_t{0};
}

std::int16_t CEffectProcess::GetNumOutputs() const
{
    return mType != nullptr ? mType->GetNumOutputs() : std::int16_t{0};
}

void CEffectProcess::UpdateControlValue(std::int32_t controlIndex, std::int32_t value)
{
    // The base update runs first, so the bypass state below comes from the value the control kept.
    // The index check matters because the bypass index may name no existing control.
    CProcess::UpdateControlValue(controlIndex, value);
    if (controlIndex == mMasterBypassIndex && IsValidControlIndex(controlIndex))
    {
        MasterBypassChanged(CPluginControl_OnOff::IsOn(GetControl(controlIndex)->GetValue()));
    }
}

std::int32_t CEffectProcess::GetDelaySamplesLong() const
{
    return 0;
}

// Both are held as plain pointers and not deleted here, so they must outlive their use by the
// process. Without a type, the input and output counts read as 0.
void CEffectProcess::SetProcessType(CEffectType* type, const CEffectGroup* group)
{
    mType = type;
    mGroup = group;
}

// EffectInit comes first so that its controls exist when views are built and the count is taken.
// The initialized flag is set last, so an exception on the way does not mark the process as ready.
void CEffectProcess::Initialize(bool withViews)
{
    EffectInit();
    if (withViews)
    {
        InitializeViews();
    }
    mChunkControlCount = 0;
    for (std::int32_t index = 1; index <= GetNumControls(); ++index)
    {
        if (!IsLeftOut(GetControl(index)->GetID()))
        {
            ++mChunkControlCount;
        }
    }
    mInitialized = true;
}

void CEffectProcess::MasterBypassChanged(bool /*on*/) {}

// Turns an exception from RenderAudio into silence and a false result; letting it leave a noexcept
// function would end the program. Any partly rendered output is overwritten.
bool CEffectProcessRTAS::RenderBlock(float** inputs, float** outputs, std::int32_t numOutputs,
                                     std::int32_t numSamples) noexcept
{
    try
    {
        RenderAudio(inputs, outputs, numSamples);
        return true;
    }
    catch (...)
    {
        for (std::int32_t c = 0; c < numOutputs; ++c)
        {
            // A negative sample count is treated as 0, as the end pointer would otherwise lie
            // before the start.
            std::fill(outputs[c], outputs[c] + std::max(numSamples, std::int32_t{0}), 0.0f);
        }
        return false;
    }
}

void CEffectProcessRTAS::MasterBypassChanged(bool on)
{
    // The atomic flag can be read from another thread; relaxed order is enough for the flag alone
    // but makes no other write visible with it.
    mBypassed.store(on, std::memory_order_relaxed);
}
