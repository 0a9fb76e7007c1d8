// The three host callbacks, each kept from its first registration on, and the library's log.
#pragma once

#include "Grabwin.h"

RgbFrameCallback StoreFrameCallback(RgbFrameCallback callback);
RequestUIChangeFrameSizeCallback StoreResizeRequestCallback(RequestUIChangeFrameSizeCallback callback);
GrabwinLogCallback StoreLogCallback(GrabwinLogCallback callback);

RgbFrameCallback FrameCallback();
RequestUIChangeFrameSizeCallback ResizeRequestCallback();

// Formats one line into 256 bytes (ending it with "\n") for the log callback, when one is set.
void GrabwinLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
