// The dummy-file filler: appends 1 MB chunks with progress lines, STOP between chunks and one error line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/output_pane.h"

inline constexpr int32_t FillChunkSize = 1048576;

// One chunk, allocated once and written by every fill; empty until AllocFillBuffer.
extern std::vector<unsigned char> FillBuffer;

// Set by the fill controls around a fill and cleared by STOP; the filler only reads it.
extern bool FillRunning;

// Drops any previous chunk and allocates a zero-filled one of FillChunkSize bytes.
void AllocFillBuffer();

// Appends Count chunks to FileName (created when missing), letting the window handle its events
// after each chunk. Ends with "... finished", "... stopped" or "... ERROR"; never throws.
void FillDummyFile(const std::string& FileName, int32_t Count, OutputPane& pane);
