// How the POSIX backend reads a decimal separator from a locale name.
#pragma once

#include <string>

namespace plat {

// The locale named by LC_ALL, then LC_NUMERIC, then LANG; "C" when none is set.
std::string NumericLocaleName();

// The separator of that locale as the system's locale data gives it; "." for one that is not generated here.
std::string DecimalSeparatorOfLocale(const std::string& name);

}  // namespace plat
