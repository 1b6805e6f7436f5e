#pragma once

#include <cstdint>

/**
 * The RTAS process as its custom user interface and the effect's host callback see it. Control
 * indices are the library's, from 1; control values its signed 32-bit values; statuses 0 for
 * success. No data; the operations keep this slot order.
 */
class ITemplateProcess
{
public:
    virtual ~ITemplateProcess() = default;

    virtual std::int32_t SetControlValue(std::int32_t controlIndex, std::int32_t value) = 0;
    virtual std::int32_t GetControlValue(std::int32_t controlIndex, std::int32_t* value) = 0;
    virtual std::int32_t GetControlDefaultValue(std::int32_t controlIndex, std::int32_t* value) = 0;
    /** Takes `customUI` (an ITemplateCustomUI) as the process's own custom user interface. */
    virtual void setEditor(void* customUI) = 0;
    virtual std::int32_t ProcessTouchControl(std::int32_t controlIndex) = 0;
    virtual std::int32_t ProcessReleaseControl(std::int32_t controlIndex) = 0;
    virtual std::int32_t ProcessDoIdle() = 0;
    virtual void* ProcessGetModuleHandle() = 0;
    /** Makes the plug-in's resource file current; the one current before, widened with its sign. */
    virtual std::int32_t ProcessUseResourceFile() = 0;
    virtual void ProcessRestoreResourceFile(std::int16_t previous) = 0;
    /** The effect's editor (an AEffEditor), or null. */
    virtual void* getEditor() = 0;

protected:
    ITemplateProcess() = default;
    ITemplateProcess(const ITemplateProcess&) = default;
    ITemplateProcess& operator=(const ITemplateProcess&) = default;
};
