#pragma once
// The latest sample as the window, the status file and the history take it: the
// sampling thread's readings with what the modes and the automatic control are
// doing.

#include "engine/EngineState.h"
#include "engine/EngineThreads.h"
#include "engine/SampleFormat.h"
#include "engine/StartSettings.h"
#include "engine/StatusSnapshot.h"

namespace corvane {

// The readings, the mode, Auto Mode (and the duties read in it), the
// protections acting and each thread's progress; the caller adds the time, the
// board and what the window shows. Needs the sampling thread.
StatusSnapshot TakeSampleSnapshot(const EngineThreads& threads, const EngineState& state);

// The readings, Auto Mode and the settings the window formats them with; the
// caller adds the bus clock, the fan outputs and the speed ceilings. Needs the
// sampling thread.
SampleInputs TakeSampleInputs(const EngineThreads& threads, const EngineState& state, const StartSettings& settings);

}  // namespace corvane
