// What the report takes from the user's locale.
#pragma once

#include <string>

namespace plat {

// The user's decimal separator, read without changing the process's own locale.
std::string DecimalSeparator();

}  // namespace plat
