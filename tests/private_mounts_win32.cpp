// Windows has no mount namespaces: the drive letters a test sees under Wine are those of its prefix.
#include "private_mounts.h"

bool UsePrivateMounts(std::string* why) {
    if (why != nullptr) *why = "no mount namespaces on this system";
    return false;
}
