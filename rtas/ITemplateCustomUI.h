#pragma once

#include <cstdint>

/**
 * A user interface that an RTAS process drives: opened in the host's window, closed, idled, asked
 * to draw a rectangle and told of clicks. `mProcess` is the owning process as its ITemplateProcess
 * interface. User-interface thread only.
 */
class ITemplateCustomUI
{
public:
    explicit ITemplateCustomUI(void* process) : mProcess(process) {}
    virtual ~ITemplateCustomUI() {}

    ITemplateCustomUI(const ITemplateCustomUI&) = delete;
    ITemplateCustomUI& operator=(const ITemplateCustomUI&) = delete;

    virtual std::int32_t Init() = 0;
    virtual std::int32_t Open(void* window) = 0;
    virtual std::int32_t Close() = 0;
    virtual std::int32_t UpdateGraphicControl(std::int32_t controlIndex, std::int32_t value) = 0;
    virtual void Idle() = 0;
    virtual void Draw(std::int32_t left, std::int32_t top, std::int32_t right,
                      std::int32_t bottom) = 0;
    virtual void GetRect(std::int16_t* left, std::int16_t* top, std::int16_t* right,
                         std::int16_t* bottom) = 0;
    virtual void SetRect(std::int16_t left, std::int16_t top, std::int16_t right,
                         std::int16_t bottom) = 0;
    virtual void SetControlHighlight(std::int32_t controlIndex, std::int16_t isHighlighted,
                                     std::int16_t color) = 0;
    virtual void GetControlIndexFromPoint(std::int32_t x, std::int32_t y,
                                          std::int32_t* controlIndex) = 0;
    // The entry's name has three m's, as the interface has always spelt it.
    virtual std::int32_t MouseCommmand(std::int32_t x, std::int32_t y) = 0;

protected:
    void* mProcess; // the owning process, as its ITemplateProcess interface
};
