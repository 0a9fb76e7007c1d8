// Version tests against the platform's version profile.
#pragma once

// Compares major, then minor, then service-pack major.
bool IsWindowsVersionAtLeast(unsigned major, unsigned minor, unsigned servicePackMajor);
// Exactly version 10.0 (which includes Windows 11).
bool IsWindowsVersion10();
