/*
 * Handles an encoder library's error report: logs it, withdraws hardware support on a non-zero
 * status, and passes the status on to the host.
 */
#include "mirror/IntelEncodeErrorReport.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"

std::atomic<int32_t> intelSupportMode{-1};

void OnIntelEncodeErrReport(int status)
{
    WriteLog("OnIntelEncodeErrReport\n", 1);
    if (status != 0) {
        if (status == 1)
            WriteLogFormat(1, "[DLL][Intel] dxgi fail surrportMode,%d.\n", status);
        else
            WriteLogFormat(1, "[DLL][Intel] Callbcak just set surrportMode,%d.\n", status);
        intelSupportMode = -1;
    }
    // Status 0 gets here too, so the host is asked to reset either way.
    const EngineCallbackTable* table = StoredEngineCallbackTable();
    if (table && table->OnUIRequestResetScreenCapture) {
        WriteLog("[DLL][Intel] Callbcak ui reset.\n", 1);
        table->OnUIRequestResetScreenCapture(status);
    } else {
        WriteLog("[DLL][Intel] Callbcak ui Failed.\n", 1);
    }
}
