#pragma once

#include "image/status.h"

namespace dorvel {

// The name the file and configuration code has always used for Status.
using ConfigResult = Status;

}  // namespace dorvel
