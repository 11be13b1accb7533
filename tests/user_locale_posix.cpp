// The user's numeric locale on POSIX: the LC_ALL variable, which outranks the others.
#include <cstdlib>

#include "user_locale.h"

void SetUserLocale(const char* name) { ::setenv("LC_ALL", name, 1); }

void RestoreUserLocale() { ::unsetenv("LC_ALL"); }
