// The output pane as the analysis and the filler see it: an ordered list of text lines.
#pragma once

#include <string>

class OutputPane {
public:
    virtual ~OutputPane() = default;
    virtual void Clear() = 0;
    // Appends one line at the end; an empty line is allowed.
    virtual void Add(const std::string& line) = 0;
};
