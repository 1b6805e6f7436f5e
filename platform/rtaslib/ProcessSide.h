#pragma once

#include "platform/carbon/CarbonTypes.h"
#include "platform/rtaslib/ChunkRecord.h"
#include "platform/rtaslib/HostRoutines.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPluginControl;
class CPlugInView;
class CEffectType;
class CEffectGroup;

namespace platform::rtas
{

/** What the library knows of the host of one process; set once by the library before the
 * process is initialised. */
struct HostConnection
{
    QfbRtasHostCallbacks callbacks{};
    std::uint32_t handle = 0; // the host's name for the process
    bool connected = false;   // false: no host; control values are applied at once
};

} // namespace platform::rtas

/**
 * The library's process: its controls (numbered from 1, owned), their values, touches and host
 * notices, the sample rate, the view tree and its port, idle time and meters.
 *
 * Control road: SetControlValue hands a value to the host (when connected) and then applies it
 * through UpdateControlValue, which stores it in the control and ends in
 * UpdateControlValueInAlgorithm and UpdateControlGraphic. The host's own changes enter at
 * UpdateControlValue.
 *
 * Threads: user-interface thread, except that control values and the sample rate may be read
 * from the audio thread.
 */
class CProcess
{
public:
    CProcess();
    /** Deletes the view tree and the controls. */
    virtual ~CProcess();

    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    /** Takes ownership of `control` and gives it the next index (from 1); returns the index. A
     * null control is refused with a library error. */
    std::int32_t AddControl(CPluginControl* control);
    std::int32_t GetNumControls() const;
    /** True for 1 .. GetNumControls(). */
    bool IsValidControlIndex(std::int32_t controlIndex) const;
    /** The control, or null for an invalid index. */
    CPluginControl* GetControl(std::int32_t controlIndex) const;

    /** Asks for a new value: to the host when connected, then applied. Status 0, or
     * kStatusUnknownControl for an invalid index. */
    virtual std::int32_t SetControlValue(std::int32_t controlIndex, std::int32_t value);
    /** The value (0 for an invalid index); status 0. */
    virtual std::int32_t GetControlValue(std::int32_t controlIndex, std::int32_t* value);
    /** The default (as GetControlValue for an invalid index); status 0. */
    virtual std::int32_t GetControlDefaultValue(std::int32_t controlIndex, std::int32_t* value);
    /** Applies a value: stores it, then UpdateControlValueInAlgorithm and UpdateControlGraphic.
     * Invalid indices are ignored. */
    virtual void UpdateControlValue(std::int32_t controlIndex, std::int32_t value);
    /** The plug-in's hook after a value was applied. */
    virtual void UpdateControlValueInAlgorithm(std::int32_t controlIndex);

    /** Counted per control: the first touch and the release back to no touch tell the host.
     * Status 0, or kStatusUnknownControl. A release without a touch changes nothing. */
    std::int32_t TouchControl(std::int32_t controlIndex);
    std::int32_t ReleaseControl(std::int32_t controlIndex);
    std::int32_t GetTouchCount(std::int32_t controlIndex) const;

    /** Hz; 44100 until the host tells. Rates that are not positive and finite are ignored. */
    virtual void SetSampleRate(double rate);
    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }

    /** Views: the port the view tree shows in (null: hidden). */
    virtual void SetViewPort(GrafPtr port);
    GrafPtr GetViewPort() const { return mPort; }
    /** The view rectangle for the host: the tree's bounds, zero without a tree. */
    virtual void GetViewRect(Rect* viewRect);
    /** Makes the process's view tree; the library owns what it returns. Default: none. */
    virtual CPlugInView* CreateCPlugInView();
    /** A control's value changed: redraw its view. Default: nothing; returns 0. */
    virtual std::int32_t UpdateControlGraphic(std::int32_t controlIndex, std::int32_t value);
    virtual std::int32_t SetControlHighliteInfo(std::int32_t controlIndex,
                                                std::int16_t isHighlighted, std::int16_t color);
    /** The control at a point: 0 (none) by default. */
    virtual std::int32_t ChooseControl(Point where, std::int32_t* controlIndex);
    virtual std::int32_t DoSetCursor(EventRecord* event);
    /** The process's own idle work; default nothing. */
    virtual void DoTokenIdle();
    /** Idle time: DoTokenIdle, then the group's critical section is yielded. Status 0. */
    std::int32_t DoIdle(EventRecord* event);

    /** Meter values (0 .. 2^31 - 1) and clip flags, one per declared meter. Default: nothing. */
    virtual void GetMetersFromDSPorRTAS(std::int32_t* meterValues, bool* clipped);
    std::int32_t GetNumMeters() const { return mNumMeters; }

    /** Library side: the view tree (null without one) and the host connection. */
    CPlugInView* GetPlugInView() const { return mRootView.get(); }
    const platform::rtas::HostConnection& GetHostConnection() const { return mHost; }
    void SetHostConnection(const platform::rtas::HostConnection& host) { mHost = host; }
    /** Library side: makes the view tree with CreateCPlugInView; throws kStatusInitFailed when
     * none comes. */
    void InitializeViews();

protected:
    /** Declares `count` meters (0 .. 64). */
    void DefineNumMeters(std::int32_t count);

private:
    std::vector<std::unique_ptr<CPluginControl>> mControls;
    std::vector<std::int32_t> mTouchCounts;
    std::atomic<double> mSampleRate{44100.0};
    GrafPtr mPort = nullptr;
    std::unique_ptr<CPlugInView> mRootView;
    std::int32_t mNumMeters = 0;
    platform::rtas::HostConnection mHost;
};

/**
 * A process of an effect type: chunks (the controls chunk "elck", "Complete Controls State",
 * registered first, then those added), the master-bypass control, channel counts from the type,
 * and the effect's initialisation.
 */
class CEffectProcess : public virtual CProcess
{
public:
    CEffectProcess();
    ~CEffectProcess() override;

    /** The plug-in's set-up of its controls; called once by Initialize. */
    virtual void EffectInit();

    /** Registers a chunk after those before it; the size placeholder is never reported. */
    void AddChunk(std::uint32_t chunkID, const char* name, std::int32_t sizePlaceholder);
    /** Listed chunks: the controls chunk is hidden while no control goes into it. */
    std::int32_t GetNumChunks() const;
    /** ID by 1-based index; beyond the list four spaces and kStatusChunk. */
    std::int32_t GetChunkIDFromIndex(std::int32_t chunkIndex, std::uint32_t* chunkID) const;
    /** Registered name of a listed chunk; kStatusChunk for another ID. */
    std::int32_t GetChunkName(std::uint32_t chunkID, std::string* name) const;

    /** The library's chunks: the controls chunk; size 0 and kStatusChunk for unknown IDs. */
    virtual std::int32_t GetChunkSize(std::uint32_t chunkID, std::int32_t* size);
    /** Fills `chunk`, whose block holds the size GetChunkSize gave. */
    virtual std::int32_t GetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk);
    /** Applies `chunk`, whose size field the caller has checked against its block. Unknown IDs:
     * status 0, nothing changes. */
    virtual std::int32_t SetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk);
    /** Whether `chunk` (size field checked) holds the live state. */
    std::int32_t CompareChunk(const SFicPlugInChunk* chunk, bool* isEqual);

    /** The master-bypass control: its value drives MasterBypassChanged, and a discrete one with
     * a non-zero ID is left out of the controls chunk. */
    void DefineMasterBypassControlIndex(std::int32_t controlIndex);
    std::int32_t GetMasterBypassControlIndex() const { return mMasterBypassIndex; }

    std::int16_t GetNumInputs() const;
    std::int16_t GetNumOutputs() const;
    CEffectType* GetProcessType() const { return mType; }

    void UpdateControlValue(std::int32_t controlIndex, std::int32_t value) override;

    /** Delay in samples that the process adds; 0 by default. */
    virtual std::int32_t GetDelaySamplesLong() const;

    /** Library side: the type and group, set before Initialize. */
    void SetProcessType(CEffectType* type, const CEffectGroup* group);
    /** Library side: EffectInit, then the view tree unless `withViews` is false, then the count of
     * controls that go into the controls chunk. */
    void Initialize(bool withViews);

protected:
    /** The master bypass's value changed; `on` when above 0. */
    virtual void MasterBypassChanged(bool on);

private:
    struct ChunkEntry
    {
        std::uint32_t id;
        std::string name;
    };

    bool IsControlsChunkHidden() const;
    bool IsLeftOut(std::uint32_t controlID) const;
    void BuildControlsEntries();
    std::int32_t CheckHeader(const SFicPlugInChunk* chunk) const;
    void FillHeader(std::uint32_t chunkID, SFicPlugInChunk* chunk) const;

    std::vector<ChunkEntry> mChunks;
    std::vector<std::uint32_t> mLeftOutIDs;
    std::int32_t mMasterBypassIndex = 0;
    std::int32_t mChunkControlCount = 0;
    std::int32_t mControlsChunkSize = 0; // 0 until the first size request
    bool mInitialized = false;
    CEffectType* mType = nullptr;
    const CEffectGroup* mGroup = nullptr;
    ChunkDataParser mParser;
};

/**
 * The host-native process: renders on the host's audio thread through the plug-in's RenderAudio,
 * keeps the bypass flag that follows the master-bypass control, and reports no delay. Derives
 * virtually and overrides nothing a plug-in's shared half overrides, so a plug-in process made of
 * both halves has one final overrider of each operation.
 */
class CEffectProcessRTAS : public virtual CEffectProcess
{
public:
    CEffectProcessRTAS() = default;

    /** One block: one channel pointer per input and output, `numSamples` floats each. */
    virtual void RenderAudio(float** inputs, float** outputs, std::int32_t numSamples) = 0;

    /** On while the master-bypass control is above 0. Audio thread may read it. */
    bool IsBypassed() const { return mBypassed.load(std::memory_order_relaxed); }

    /** Library side: whether blocks may have any length (else 32 frames). */
    bool HasVariableBlocks() const { return mVariableBlocks; }
    void SetVariableBlocks(bool variable) { mVariableBlocks = variable; }
    /** Library side, audio thread: RenderAudio with every exception caught; a block that
     * throws leaves its outputs zero. Returns false for such a block. */
    bool RenderBlock(float** inputs, float** outputs, std::int32_t numOutputs,
                     std::int32_t numSamples) noexcept;

protected:
    void MasterBypassChanged(bool on) override;

private:
    std::atomic<bool> mBypassed{false};
    bool mVariableBlocks = false;
};
