#pragma once
// Numbers of the launcher executable's resources (platform/win32/resources/launcher.rc.in), shared
// by the resource script and the code that loads them.

// The shell shows the executable's first icon, so the launcher's is number 1.
#define ORVALE_ICON_ID 1
