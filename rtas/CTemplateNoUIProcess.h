#pragma once

#include "platform/carbon/CarbonTypes.h"
#include "platform/rtaslib/ProcessSide.h"
#include "platform/vst/Vst24Abi.h"
#include "rtas/ITemplateProcess.h"

#include <cstdint>

class AudioEffect;
class CPlugInView;
class ITemplateCustomUI;

/**
 * The RTAS process half that owns one effect: one linear control per effect parameter (index =
 * parameter index + 1) and the master bypass after them, host control changes into the effect,
 * the effect's own automation back to the library, the effect's chunk when it keeps one, the host's
 * sample rate, and the view side that shows the effect's editor.
 *
 * The process hands itself out only as its ITemplateProcess interface (the effect's `user` field,
 * the custom user interface). User-interface thread, except that control changes may arrive on
 * any thread the library delivers them on.
 */
class CTemplateNoUIProcess : public virtual CEffectProcess, private ITemplateProcess
{
public:
    CTemplateNoUIProcess();
    /** Closes an open editor and detaches the view from the custom user interface, deletes the
     * custom user interface, then the effect (which deletes its editor). */
    ~CTemplateNoUIProcess() override;

    std::int32_t SetControlValue(std::int32_t controlIndex, std::int32_t value) override;
    std::int32_t GetControlValue(std::int32_t controlIndex, std::int32_t* value) override;
    std::int32_t GetControlDefaultValue(std::int32_t controlIndex, std::int32_t* value) override;
    void setEditor(void* customUI) override;
    std::int32_t ProcessTouchControl(std::int32_t controlIndex) override;
    std::int32_t ProcessReleaseControl(std::int32_t controlIndex) override;
    std::int32_t ProcessDoIdle() override;
    void* ProcessGetModuleHandle() override;
    std::int32_t ProcessUseResourceFile() override;
    void ProcessRestoreResourceFile(std::int16_t previous) override;
    void* getEditor() override;

    void SetViewPort(GrafPtr port) override;
    void GetViewRect(Rect* viewRect) override;
    void DoTokenIdle() override;
    std::int32_t DoSetCursor(EventRecord* event) override;
    std::int32_t UpdateControlGraphic(std::int32_t controlIndex, std::int32_t value) override;
    CPlugInView* CreateCPlugInView() override;
    std::int32_t SetControlHighliteInfo(std::int32_t controlIndex, std::int16_t isHighlighted,
                                        std::int16_t color) override;
    std::int32_t ChooseControl(Point where, std::int32_t* controlIndex) override;
    std::int32_t GetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk) override;
    std::int32_t GetChunkSize(std::uint32_t chunkID, std::int32_t* size) override;
    std::int32_t SetChunk(std::uint32_t chunkID, SFicPlugInChunk* chunk) override;
    void UpdateControlValueInAlgorithm(std::int32_t controlIndex) override;
    void EffectInit() override;
    /** The library's rate first, then the effect's, as a float. */
    void SetSampleRate(double rate) override;

    /** The effect's host callback: touch (43), release (44) and set (0) of control index + 1 for
     * the indices 0 .. numParams - 1; 0 to everything. */
    static VstIntPtr VSTCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                 void* ptr, float opt);

protected:
    AudioEffect* GetEffect() const { return mEffect; }

private:
    bool IsEffectChunk(std::uint32_t chunkID) const;
    void MakeCustomUI();

    GrafPtr mWindowPort = nullptr;
    ITemplateCustomUI* mCustomUI = nullptr;
    Rect mViewRect{0, 0, 0, 0};
    CPlugInView* mPlugInView = nullptr;
    AudioEffect* mEffect = nullptr;
    bool mHasEffectChunk = false;      // registered at construction
    std::int32_t mEffectChunkSize = 0; // the size last reported for the effect's chunk
};
