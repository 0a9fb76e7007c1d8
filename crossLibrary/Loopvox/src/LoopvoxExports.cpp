/*
 * Forwards the C entry points to the one process-wide recorder, so all callers share its recording
 * and callbacks.
 */
#include "Loopvox.h"

#include "LoopvoxRecorder.h"

extern "C" {

int RecordAudio(void)
{
    return LoopvoxRecorder::Instance().RecordAudio();
}

void RecorAudioStop(void)
{
    LoopvoxRecorder::Instance().Stop();
}

void CALLBACK(AudioPcmCallback pcm, AudioMp3Callback mp3)
{
    LoopvoxRecorder::Instance().SetCallbacks(pcm, mp3);
}

} // extern "C"
