// Whether the Windows program runs under Wine, asked of ntdll once.
#include "platform/wine_win32.h"

#include <windows.h>

namespace plat {

bool UnderWine() {
    static const bool wine = [] {
        HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace plat
