// The core library's master header: every module of lib/core.
#pragma once

#include "error.h"
#include "env.h"
#include "shell.h"
#include "vec.h"
