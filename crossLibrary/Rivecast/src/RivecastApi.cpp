// Placeholder until the engine interface is built.
extern "C" __attribute__((visibility("default"))) int GetSDKVersion() { return 0; }
