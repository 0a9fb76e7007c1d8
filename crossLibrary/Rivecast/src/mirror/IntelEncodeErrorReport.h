// The hardware path's process-wide support value and the error callback the hardware encoder
// library calls on its own thread.
#pragma once

#include <atomic>
#include <cstdint>

// The probe's result; -1 means no hardware encoding (Windows 7, a failed probe, or after an
// error report).
extern std::atomic<int32_t> intelSupportMode;

// Logs the report; a non-zero status turns hardware encoding off. Then asks the host to
// restart the capture through its reset slot.
void OnIntelEncodeErrReport(int status);
