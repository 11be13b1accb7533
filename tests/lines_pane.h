// An output pane that keeps its lines in a vector, for tests.
#pragma once

#include <string>
#include <vector>

#include "core/output_pane.h"

class LinesPane : public OutputPane {
public:
    void Clear() override { lines.clear(); }
    void Add(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};
