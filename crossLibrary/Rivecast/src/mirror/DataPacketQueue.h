// The packet queue between the hardware encoder library (the writer, on its own threads) and
// the engine's packet thread (the only reader). Its fields are a memory contract with the
// library, which writes into them directly (IntelEncodeDLL.h).
//
// A pushed packet belongs to the queue: Release destroys the packet it held, the destructor
// the ones still queued.
#pragma once

#include "IntelEncodeDLL.h"

#include <cstddef>

class DataPacketQueue {
public:
    explicit DataPacketQueue(int capacity);
    virtual ~DataPacketQueue();
    DataPacketQueue(const DataPacketQueue&) = delete;
    DataPacketQueue& operator=(const DataPacketQueue&) = delete;

    // Waits for a filled slot, the wake event or the stop event. The packet at the read index
    // (now held), or null when woken or stopped, or while a packet is held.
    void WaitPop(IntelEncodePacket** packet);
    // Frees the held slot (and destroys its packet); true when one was held.
    bool Release();
    // Puts the held packet back, to be read again next time.
    void GiveBack();
    void Stop();
    // False when the system refused the queue's handles.
    bool Valid() const { return fields.freeSlots >= 0 && fields.filledSlots >= 0 && fields.stopEvent >= 0 && fields.wakeEvent >= 0; }

    // The address handed to the library: the object itself.
    void* Handle() { return this; }
    const IntelEncodeQueueFields& Fields() const { return fields; }

private:
    IntelEncodeQueueFields fields;
};
