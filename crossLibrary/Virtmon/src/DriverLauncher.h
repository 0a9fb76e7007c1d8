// The driver is our own program, kestro-display-driver, shipped beside the library (or the
// program that carries it): started when a device is opened and nothing serves it yet.
#pragma once

#include <string>

// The program's path; VIRTMON_DRIVER_PROGRAM names another (empty: none is started).
std::string DriverProgramPath();
// Starts the driver and waits until it serves the device or gave up; false when it could not.
bool StartDriverProgram();
// Runs the driver only to undo a screen change that a driver which died left behind.
void RestoreAfterDriver();
