#include "EngineCallbacks.h"

#include <atomic>

namespace {

// Each table is written once by the host thread and read afterwards by any thread: the
// state goes empty -> writing -> stored, and readers look only at a stored table.
enum : int { kEmpty = 0, kWriting = 1, kStored = 2 };

template <typename Table>
struct TableStore {
    std::atomic<int> state{kEmpty};
    Table table{};

    bool Store(const Table& value)
    {
        int expected = kEmpty;
        if (!state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel))
            return false;
        table = value;
        state.store(kStored, std::memory_order_release);
        return true;
    }

    const Table* Get() const
    {
        return state.load(std::memory_order_acquire) == kStored ? &table : nullptr;
    }
};

TableStore<EngineCallbackTable> engineStore;
TableStore<DesignerCallbackTable> designerStore;

} // namespace

bool StoreEngineCallbackTable(const EngineCallbackTable& table)
{
    return engineStore.Store(table);
}

bool StoreDesignerCallbackTable(const DesignerCallbackTable& table)
{
    return designerStore.Store(table);
}

const EngineCallbackTable* StoredEngineCallbackTable()
{
    return engineStore.Get();
}

const DesignerCallbackTable* StoredDesignerCallbackTable()
{
    return designerStore.Get();
}

void RaiseDesignerLog(const char* line)
{
    const DesignerCallbackTable* table = designerStore.Get();
    if (table && table->OnLogText)
        table->OnLogText(line);
}
