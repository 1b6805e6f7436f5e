#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace auhost
{

/** One check of a validation run. */
struct CheckResult
{
    std::string name; // stable, one word with dashes: "open-close", "render", ...
    bool passed = false;
    std::string detail; // the first failures found, empty when passed
};

struct ValidationReport
{
    std::vector<CheckResult> checks; // in the order they ran
    std::string fatal;               // set when the bundle could not be loaded at all

    std::size_t failures() const;
};

/**
 * The checks a Mac validator runs on an effect unit, through the host's calls only: loading and
 * registration, open and close (handles never reused, calls on a closed instance refused),
 * required properties with their sizes and short reads, channel pairs, formats and rates, render
 * at several block sizes up to the maximum slice, bypass, parameters and their info, factory
 * presets, state save and restore (also through XML and binary property lists), reset, and
 * uninitialise/initialise cycles; for a music effect ('aumf') also MIDI events and a
 * system-exclusive message. Each check opens its own instance.
 */
class Validator
{
public:
    explicit Validator(std::string bundlePath);

    ValidationReport run() const;

private:
    std::string path;
};

} // namespace auhost
