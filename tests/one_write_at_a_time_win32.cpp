// One write at a time on Windows: the fill writes its chunks so anyway.
#include "tests/one_write_at_a_time.h"

struct OneWriteAtATime::Saved {};

OneWriteAtATime::OneWriteAtATime() = default;
OneWriteAtATime::~OneWriteAtATime() = default;
