// How the POSIX backend reads a decimal separator from a locale name.
#pragma once

#include <string>

namespace plat {

// The locale named by LC_ALL, then LC_NUMERIC, then LANG; "C" when none is set.
std::string NumericLocaleName();

// The separator of that locale; known languages still answer when the locale is not installed.
std::string DecimalSeparatorOfLocale(const std::string& name);

}  // namespace plat
