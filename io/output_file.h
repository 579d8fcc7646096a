// Outputs of every writer: files replaced whole or not at all
// (io/atomic_file.h), the signals that end a run and the hidden files it
// removes then (io/signals.h), and the inputs no output may replace
// (io/input_guard.h).
#pragma once

#include "io/atomic_file.h"
#include "io/input_guard.h"
#include "io/signals.h"
