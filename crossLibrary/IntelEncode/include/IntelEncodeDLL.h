/* The hardware encoder library: captures a screen and encodes it to H.264 on threads of its
 * own, pushing each access unit (Annex B; parameter sets ahead of every IDR picture) into a
 * packet queue that its caller owns. Linked by import.
 *
 * Back-ends: VA-API (h264_vaapi, frames uploaded to the GPU) when a render node's driver can
 * encode H.264; with KESTRO_HWENC_BACKEND=software, libx264 in low-latency settings instead,
 * so that the whole path runs on machines without a GPU. KESTRO_HWENC_FAULT=<n>:<status>
 * makes a share report status after n packets and stop encoding, as a failing device would.
 */
#ifndef INTELENCODEDLL_H
#define INTELENCODEDLL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#if defined(INTELENCODE_BUILD)
#define INTELENCODE_API __attribute__((visibility("default")))
#else
#define INTELENCODE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One encoded access unit, made and destroyed by the library. The owner of the queue calls
 * table->destroy(packet, 1) once it is done with it. */
typedef struct IntelEncodePacket IntelEncodePacket;
typedef struct IntelEncodePacketTable {
    void (*destroy)(IntelEncodePacket* packet, int flags);
} IntelEncodePacketTable;

struct IntelEncodePacket {
    const IntelEncodePacketTable* table;
    void* reserved[9]; /* the library's own */
    uint8_t* data;
    int32_t length;
};

/* The queue's fields after its owner's table pointer, in the order of the memory contract.
 * Critical sections are mutexes; the two semaphores and the two events are eventfds (the
 * semaphores in semaphore mode, the stop event never reset). count changes only atomically. */
typedef struct IntelEncodeQueueFields {
    uint8_t cleared;
    uint8_t holding;
    uint8_t stopped;
    uint8_t reserved;
    int32_t capacity;
    int32_t writePos;
    int32_t readPos;
    int32_t count;
    pthread_mutex_t writerSection;
    pthread_mutex_t readerSection;
    int32_t freeSlots;
    int32_t filledSlots;
    int32_t stopEvent;
    int32_t wakeEvent;
    IntelEncodePacket** slots;
} IntelEncodeQueueFields;

/* The queue handed to IntelSdkEncode_SetParameter begins with a pointer to its owner's table
 * of virtual operations; these fields follow it. */
static inline IntelEncodeQueueFields* IntelEncodeQueueFieldsOf(void* queue)
{
    return (IntelEncodeQueueFields*)((char*)queue + sizeof(void*));
}

typedef void (*IntelEncodeErrorCallback)(int status);

/* Probes for an encoder. The four buffers (256 bytes each) get the back-end, the encoder,
 * the device and the library's version as text. Result >= 0: encoding possible; < 0: not. */
INTELENCODE_API int IntelSdkEncode_Init(char* backend, char* encoder, char* device, char* version);
/* Current share parameters (each output may be null); 0, or -1 before the first parameters. */
INTELENCODE_API int IntelSdkEncode_WatchParameter(int* width, int* height, int* frameRate);
/* Counts since the library was loaded (each output may be null): frames captured, packets
 * made, packets destroyed, bytes made in kilobytes. Always 0. */
INTELENCODE_API int IntelSdkEncode_Statistics(int* frames, int* packetsMade, int* packetsDestroyed, int* kilobytes);
/* Called on a thread of the library with a non-zero status when encoding fails. */
INTELENCODE_API int IntelSdkEncode_SetErrRpCallback(IntelEncodeErrorCallback callback);
/* adapter: 0 (the X screen); cursor: 1 draws the pointer; flags: 0. extended: 1 for the
 * extended screen, 0 for the primary one. mode: 0 fastest to 3 best quality. queue: see
 * above. width and height: multiples of 16; kilobytesPerSecond: bit rate / 8000 (0 picks
 * 4 Mbit/s). -1 on a bad argument or while encoding runs. */
INTELENCODE_API int IntelSdkEncode_SetParameter(int adapter, int cursor, int flags, int extended, int mode,
                                                void* queue, int width, int height, int frameRate,
                                                int kilobytesPerSecond);
/* Starts encoding with the last parameters; -1 without any or when it cannot start. */
INTELENCODE_API int IntelSdkEncode_Start(void);
/* Stops encoding; returns after the library no longer touches the queue. */
INTELENCODE_API int IntelSdkEncode_Stop(void);
/* Ends a share still running and forgets its parameters, so that the next share starts afresh. */
INTELENCODE_API int IntelSdkEncode_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
