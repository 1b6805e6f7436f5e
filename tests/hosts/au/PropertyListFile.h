#pragma once

// Property-list files as a Mac host reads and writes them: `.aupreset` files (XML) and saved
// sessions (often binary). The format of a file read is found from its content.

#include "platform/mac/AudioUnitApi.h"

#include <string>

namespace auhost
{

/** Files larger than this are refused unread: no saved state comes near it. */
constexpr long kMaxPropertyListFileBytes = 16L * 1024 * 1024;

/**
 * Reads a property list from `path` (XML or binary, found by content). Answers a new reference that
 * the caller releases, or null with a reason in `error` (missing file, too large, not a property
 * list).
 */
CFPropertyListRef readPropertyListFile(const std::string& path, std::string& error);

/**
 * Writes `plist` to `path` in `format` (kCFPropertyListXMLFormat_v1_0 or
 * kCFPropertyListBinaryFormat_v1_0), replacing the file. False with a reason on failure.
 */
bool writePropertyListFile(const std::string& path, CFPropertyListRef plist,
                           CFPropertyListFormat format, std::string& error);

} // namespace auhost
