// Lets a test choose the user's numeric locale the way each system stores it.
#pragma once

// name is a POSIX locale name ("C", "de_DE.UTF-8"); on Windows the user's decimal separator is set
// to that locale's own. RestoreUserLocale undoes it.
void SetUserLocale(const char* name);
void RestoreUserLocale();
