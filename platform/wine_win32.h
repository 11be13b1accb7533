// Whether the Windows program runs under Wine, for the few calls whose cost there differs from Windows.
#pragma once

namespace plat {

// True under Wine: its ntdll exports functions of its own (wine_get_version) that no Windows ntdll has.
bool UnderWine();

}  // namespace plat
