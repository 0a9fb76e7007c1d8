// The writer side of the caller's packet queue.
#pragma once

#include "IntelEncodeDLL.h"

// Made by the library; the queue's owner destroys it through its table.
IntelEncodePacket* NewEncodePacket(struct AVPacket* packet);

// Waits for a free slot (or for stop or the queue's stop event), then stores the packet and
// counts it as filled. On false the packet has been destroyed: the queue is stopping, or
// cancel became readable.
bool PushEncodePacket(void* queue, IntelEncodePacket* packet, int cancelFd);

// Packets made and destroyed since the library was loaded.
int EncodePacketsMade();
int EncodePacketsDestroyed();
