/* Loopvox: records what the PC plays (loopback of the default playback device) and encodes
 * it to MP3 frames (44100 Hz, 128 kbit/s, stereo) for any caller. */
#ifndef LOOPVOX_H
#define LOOPVOX_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(LOOPVOX_BUILD)
#define LOOPVOX_API __attribute__((visibility("default")))
#else
#define LOOPVOX_API
#endif

/* The volume-scaled float samples of each captured packet, and each whole MP3 frame (417 or
 * 418 bytes). Both run on the thread inside RecordAudio. */
typedef void (*AudioPcmCallback)(const float* samples, int byteLength);
typedef void (*AudioMp3Callback)(const unsigned char* frame, int length);

/* Records on the calling thread until RecorAudioStop; 0, or the failing step's error word
 * (0x88890010: no sound server; 0x88890004: the playback device went away). */
LOOPVOX_API int RecordAudio(void);
/* Ends a RecordAudio that is running, from any thread, within one period (about 5 ms). A stop
 * made before RecordAudio starts does not end the next recording. */
LOOPVOX_API void RecorAudioStop(void);
/* Replaces both callbacks; either may be null. Takes effect from the next packet on. */
LOOPVOX_API void CALLBACK(AudioPcmCallback pcm, AudioMp3Callback mp3);

#ifdef __cplusplus
}
#endif

#endif
