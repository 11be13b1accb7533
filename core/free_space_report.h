// The free-space report that the test button writes into the output pane.
#pragma once

#include "core/output_pane.h"

// Replaces the pane's content with the report on one drive (lower-case letter).
void ReportFreeSpace(char driveLetter, OutputPane& pane);
