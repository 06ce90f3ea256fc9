#pragma once
// Tests set environment variables for one test, or take them away, with the program's own helper,
// which puts the old values back afterwards.

#include "runtime/scoped_env.h"

namespace tarnwick::testing {

using tarnwick::ScopedEnv;

}  // namespace tarnwick::testing
