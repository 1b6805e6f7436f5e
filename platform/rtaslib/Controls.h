#pragma once

#include <atomic>
#include <cstdint>
#include <string>

/**
 * Controls of a process: the library's automatable values, each holding one signed 32-bit
 * control value and nothing else. A process owns its controls (CProcess::AddControl).
 *
 * Threads: values are written whole and read whole (relaxed atomics), so the audio thread may
 * read what the user-interface thread writes; everything else is user-interface thread only.
 */
class CPluginControl
{
public:
    CPluginControl(std::uint32_t id, const char* name, bool isAutomatable);
    virtual ~CPluginControl() = default;

    CPluginControl(const CPluginControl&) = delete;
    CPluginControl& operator=(const CPluginControl&) = delete;

    /** Four-character ID. */
    std::uint32_t GetID() const { return mID; }
    /** Name for a length limit (the name may be a line-feed separated list, longest first). */
    std::string GetNameOfLength(std::int32_t limit) const;
    bool IsAutomatable() const { return mIsAutomatable; }

    /** The stored control value. */
    std::int32_t GetValue() const { return mValue.load(std::memory_order_relaxed); }
    /** Stores `value` as the control's own kind allows (discrete controls keep to their range). */
    void SetValue(std::int32_t value)
    {
        mValue.store(LimitValue(value), std::memory_order_relaxed);
    }

    /** `value` as the control stores it: unchanged for continuous controls. */
    virtual std::int32_t LimitValue(std::int32_t value) const { return value; }
    virtual std::int32_t GetDefaultValue() const = 0;
    /** Number of positions the host may step through. */
    virtual std::int32_t GetNumSteps() const = 0;
    /** Display text of `value`, at most `limit` characters (limit brought into 0..255). */
    virtual std::string GetValueString(std::int32_t value, std::int32_t limit) const = 0;
    /** Kind tests without a cast. */
    virtual bool IsContinuous() const { return false; }
    virtual bool IsDiscrete() const { return false; }

private:
    std::uint32_t mID;
    std::string mName;
    bool mIsAutomatable;
    std::atomic<std::int32_t> mValue{0};
};

/**
 * A control over a range [min, max] of its own units. The value rule: t = (x - min) / (max - min)
 * limited to 0..1, value = floor(t x 4294967295 + 0.5) - 2147483648; back, x = min + (max - min) x
 * (value + 2147483648) / 4294967295. min maps to -2147483648 and max to 2147483647 exactly, every
 * control value survives value -> x -> value, and for the range 0..1 every float of 2^-9 or more
 * survives float -> value -> float.
 */
class CPluginControl_Continuous : public CPluginControl
{
public:
    /** `defaultValue` in the control's units; min below max. */
    CPluginControl_Continuous(std::uint32_t id, const char* name, double min, double max,
                              double defaultValue, bool isAutomatable);

    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }

    /** Control value for `x` in the control's units; values beyond the range are limited to it.
     * Callers skip a NaN: it gives the minimum's value. */
    std::int32_t ConvertContinuousToControl(double x) const;
    /** `value` in the control's units. */
    double ConvertControlToContinuous(std::int32_t value) const;
    /** The stored value in the control's units. */
    double GetContinuous() const { return ConvertControlToContinuous(GetValue()); }
    void SetContinuous(double x) { SetValue(ConvertContinuousToControl(x)); }

    std::int32_t GetDefaultValue() const override { return mDefault; }
    bool IsContinuous() const override { return true; }

private:
    double mMin;
    double mMax;
    std::int32_t mDefault;
};

/** One entry of an SI prefix table: the prefix and its power of ten. */
struct SPrefixEntry
{
    const char* prefix;
    int exponent;
};

/** The standard prefixes "f" (10^-15) up to "E" (10^18); entry 6 (index 5) has no prefix. */
extern const SPrefixEntry cStandardPrefixDictionary[12];

/**
 * A continuous control stepped linearly: (max - min) / step + 1 positions, truncated. Its display
 * text scales the value by the largest allowed prefix not above it (the first allowed prefix for
 * smaller values) and shows as many decimals as the step needs at that scale, so adjacent
 * positions read differently; the text is formatted exactly, the same in every build.
 */
class CPluginControl_Linear : public CPluginControl_Continuous
{
public:
    /** `prefixBegin` .. `prefixEnd` (exclusive): the allowed prefixes, in ascending order. */
    CPluginControl_Linear(std::uint32_t id, const char* name, double min, double max, double step,
                          double defaultValue, bool isAutomatable, const SPrefixEntry* prefixBegin,
                          const SPrefixEntry* prefixEnd);

    double GetStep() const { return mStep; }
    std::int32_t GetNumSteps() const override { return mNumSteps; }
    std::string GetValueString(std::int32_t value, std::int32_t limit) const override;

private:
    double mStep;
    std::int32_t mNumSteps;
    const SPrefixEntry* mPrefixBegin;
    const SPrefixEntry* mPrefixEnd;
};

/** A control of whole values min..max; its control value is the discrete value itself. */
class CPluginControl_Discrete : public CPluginControl
{
public:
    CPluginControl_Discrete(std::uint32_t id, const char* name, std::int32_t min, std::int32_t max,
                            std::int32_t defaultValue, bool isAutomatable);

    std::int32_t GetMin() const { return mMin; }
    std::int32_t GetMax() const { return mMax; }
    std::int32_t GetDiscrete() const { return GetValue(); }

    std::int32_t LimitValue(std::int32_t value) const override;
    std::int32_t GetDefaultValue() const override { return mDefault; }
    std::int32_t GetNumSteps() const override;
    std::string GetValueString(std::int32_t value, std::int32_t limit) const override;
    bool IsDiscrete() const override { return true; }

private:
    std::int32_t mMin;
    std::int32_t mMax;
    std::int32_t mDefault;
};

/** A discrete control of 0 (off) and 1 (on); a value above 0 counts as on. Texts "Off" and "On"
 * unless others are given. */
class CPluginControl_OnOff : public CPluginControl_Discrete
{
public:
    CPluginControl_OnOff(std::uint32_t id, const char* name, std::int32_t defaultValue,
                         bool isAutomatable, const char* offText = nullptr,
                         const char* onText = nullptr);

    static bool IsOn(std::int32_t value) { return value > 0; }
    std::string GetValueString(std::int32_t value, std::int32_t limit) const override;

private:
    std::string mOffText;
    std::string mOnText;
};
