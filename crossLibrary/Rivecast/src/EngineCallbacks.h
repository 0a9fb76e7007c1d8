// The host's two callback tables, copied by value the first time each is handed over and
// kept for the life of the process. Events run on whichever thread raises them.
#pragma once

#include "Rivecast.h"

#include <utility>

// Keep the first table; later calls change nothing. True when this call stored it.
bool StoreEngineCallbackTable(const EngineCallbackTable& table);
bool StoreDesignerCallbackTable(const DesignerCallbackTable& table);

// The stored tables, or null before the first registration. They never change once stored.
const EngineCallbackTable* StoredEngineCallbackTable();
const DesignerCallbackTable* StoredDesignerCallbackTable();

// Calls one engine slot when a table is stored and the slot is set, e.g.
// RaiseEngineEvent(&EngineCallbackTable::OnClientDisconnect, ip). True when it was called.
template <typename Slot, typename... Args>
bool RaiseEngineEvent(Slot EngineCallbackTable::*slot, Args&&... args)
{
    const EngineCallbackTable* table = StoredEngineCallbackTable();
    if (!table || !(table->*slot))
        return false;
    (table->*slot)(std::forward<Args>(args)...);
    return true;
}

// Hands one admitted log line to the designer table's log slot when it is set.
void RaiseDesignerLog(const char* line);
