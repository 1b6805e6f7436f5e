#pragma once

#include "platform/carbon/CarbonTypes.h"
#include "rtas/EditorWindow.h"
#include "rtas/ITemplateCustomUI.h"

#include <memory>

class AEffEditor;

/**
 * The custom user interface of the RTAS process: shows the effect's own editor, borrowed from
 * the process at construction (never closed or deleted by the destructor), in the host's window,
 * and reports a fixed rectangle of 418 x 336 pixels. User-interface thread only.
 */
class CTemplateCustomUI : public ITemplateCustomUI
{
public:
    static constexpr std::int16_t kWidth = 418;
    static constexpr std::int16_t kHeight = 336;

    /** `process` is the owning process as its ITemplateProcess interface; not null. */
    explicit CTemplateCustomUI(void* process);
    ~CTemplateCustomUI() override;

    std::int32_t Init() override;
    /** Opens the editor in `window` inside the plug-in's resource file; 1 always. An editor still
     * open from an earlier window is closed first. */
    std::int32_t Open(void* window) override;
    /** Closes the editor when Open opened it; 0. */
    std::int32_t Close() override;
    std::int32_t UpdateGraphicControl(std::int32_t controlIndex, std::int32_t value) override;
    void Idle() override;
    /** The editor's rectangle-draw request; each edge keeps its low 16 bits. */
    void Draw(std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom) override;
    /** 0, 0, 418, 336. */
    void GetRect(std::int16_t* left, std::int16_t* top, std::int16_t* right,
                 std::int16_t* bottom) override;
    void SetRect(std::int16_t left, std::int16_t top, std::int16_t right,
                 std::int16_t bottom) override;
    void SetControlHighlight(std::int32_t controlIndex, std::int16_t isHighlighted,
                             std::int16_t color) override;
    /** No control is found at any point: 0. */
    void GetControlIndexFromPoint(std::int32_t x, std::int32_t y,
                                  std::int32_t* controlIndex) override;
    std::int32_t MouseCommmand(std::int32_t x, std::int32_t y) override;

private:
    void* mWindow = nullptr;
    Rect mRect{0, 0, 0, 0};
    AEffEditor* mEditor = nullptr;
    bool mOpened = false; // a window was handed to Open since the last Close
    std::unique_ptr<qfb::rtas::EditorWindow> mShownIn;
};

ITemplateCustomUI* CreateCTemplateCustomUI(void* process);
