// The decimal separator of the locale that the environment names.
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "platform/locale_info.h"
#include "platform/locale_info_posix.h"

namespace plat {

std::string DecimalSeparatorOfLocale(const std::string& name) {
    // A locale object of our own, so the process's locale (and printf's) stays as it is. A locale that is not
    // generated on this machine is the C locale here, as it is to every other program. (An empty name would
    // mean the environment's locale to newlocale: none is given here.)
    if (name.empty()) return ".";
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return ".";
    const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
    std::string separator = (radix != nullptr && *radix != '\0') ? radix : ".";
    ::freelocale(loc);
    return separator;
}

std::string NumericLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

std::string DecimalSeparator() { return DecimalSeparatorOfLocale(NumericLocaleName()); }

}  // namespace plat
