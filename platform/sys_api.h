// Calling convention of the system's own entry points, and the one place that tells the systems apart.
#pragma once

#if defined(_WIN32)
#if defined(__MINGW32__) && defined(__i386__)
// 32-bit kernel32 exports are __stdcall; a pointer fetched by GetProcAddress must say so.
#define KORRIMEL_SYSCALL __attribute__((stdcall))
#elif defined(_M_IX86)
#define KORRIMEL_SYSCALL __stdcall
#else
#define KORRIMEL_SYSCALL
#endif
#else
#define KORRIMEL_SYSCALL
#endif
