#pragma once
// The status file: every sample the window shows, published as JSON for scripts
// and monitoring, and the readable and Prometheus forms corvane-status prints.

#include <chrono>
#include <string>
#include <string_view>

#include "engine/StatusSnapshot.h"

namespace corvane {

// The seven panels the status file always carries, in the order it writes them.
inline constexpr const char* kStatusPanelNames[] = {
    "PanelCpuFanRpm", "PanelSysFanRpm", "PanelCpuTemp",  "PanelCpuClk",
    "PanelCPUSpeed",  "PanelOvervoltage", "PanelModel",
};

// The sample as a JSON object (two-space indent, trailing newline). Bytes that are
// not UTF-8 become U+FFFD; a double that is not finite is written as null. Panels
// missing from the snapshot are written as "", others than the seven are left out.
std::string StatusToJson(const StatusSnapshot& snapshot);

// Reads what StatusToJson wrote. On malformed or incomplete input returns false
// with a message naming the fault and leaves `out` untouched. Unknown fields are
// ignored, so newer writers stay readable. Never throws.
bool ParseStatusJson(std::string_view text, StatusSnapshot& out, std::string& error);

// $XDG_RUNTIME_DIR/corvane/status.json, else /tmp/corvane-UID/status.json.
std::string DefaultStatusPath();

// Replaces the file at `path` in one rename, so a reader sees the old sample or
// the new one, never a part. The folder is created (mode 0700) when missing; a
// folder that is a symbolic link, belongs to another user or that group or others
// may write to is refused, since /tmp is shared. Returns false on any failure and
// leaves no temporary file behind.
bool PublishStatus(const std::string& path, const StatusSnapshot& snapshot);
// The same for any text (the history file).
bool PublishText(const std::string& path, std::string_view text);

// The sample time as the status file holds it: local time with its UTC offset,
// to the second, e.g. "2024-05-01T14:03:07+02:00".
std::string StatusTime(std::chrono::system_clock::time_point when);

// A readable summary, one fact a line, ending in a newline.
std::string StatusToText(const StatusSnapshot& snapshot);

// The Prometheus text exposition (format 0.0.4) of the sample.
std::string StatusToPrometheus(const StatusSnapshot& snapshot);

}  // namespace corvane
