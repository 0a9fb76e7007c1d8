// Process-wide values set through the C interface and read by the session and media code.
// Set on the host thread, read on any thread.
#pragma once

struct AudioSenderConfiguration {
    int audioFormat = 1;    // 0 resampled 16-bit PCM, otherwise MP3
    int sampleRateFlag = 0; // 0 44100 Hz, 1 48000 Hz
    int channels = 2;
};

// -1 no hardware encoding; 0 to 3 the hardware encoder's mode. Above 3 is stored as 3.
int StoreEncodeMode(int mode);
int CurrentEncodeMode();

void StoreAudioSenderConfiguration(const AudioSenderConfiguration& configuration);
AudioSenderConfiguration CurrentAudioSenderConfiguration();
