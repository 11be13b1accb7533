// The decimal separator of the locale that the environment names.
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/locale_info.h"
#include "platform/locale_info_posix.h"

namespace plat {
namespace {

// For locales that are named but not generated on this machine: the languages that write a decimal comma.
constexpr std::array<std::string_view, 48> kCommaLanguages = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "eo", "es", "et", "eu", "fi", "fo",
    "fr", "gl", "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky", "lt", "lv", "mk", "mn", "nb",
    "nl", "nn", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tr", "uk", "uz", "vi"};

// Countries where those languages write a full stop all the same.
constexpr std::array<std::string_view, 12> kPointTerritories = {"de_CH", "de_LI", "it_CH", "es_MX", "es_US", "es_GT",
                                                                "es_HN", "es_NI", "es_PA", "es_PR", "es_DO", "es_SV"};

std::string SeparatorByName(std::string_view name) {
    const std::string_view language = name.substr(0, std::min(name.find_first_of("_.@"), name.size()));
    const std::string_view territory = name.substr(0, std::min(name.find_first_of(".@"), name.size()));
    if (std::find(kPointTerritories.begin(), kPointTerritories.end(), territory) != kPointTerritories.end()) return ".";
    if (std::find(kCommaLanguages.begin(), kCommaLanguages.end(), language) != kCommaLanguages.end()) return ",";
    return ".";
}

}  // namespace

std::string DecimalSeparatorOfLocale(const std::string& name) {
    if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return ".";
    // A locale object of our own, so the process's locale (and printf's) stays as it is.
    if (locale_t loc = ::newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
        const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
        std::string separator = (radix != nullptr && *radix != '\0') ? radix : ".";
        ::freelocale(loc);
        return separator;
    }
    return SeparatorByName(name);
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
