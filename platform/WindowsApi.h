#pragma once

// The one way into the Win32 API: every Windows source includes this header, never
// <windows.h> itself, so that all of them see the same preamble. UNICODE makes a generic name
// such as CreateFile or MessageBox the wide ("W") function: text crosses into Windows as
// UTF-16 (WideText.h), never in the ANSI code page.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
