// The core library's master header: every module of lib/core.
#pragma once

#include "access.h"
#include "bool.h"
#include "env.h"
#include "error.h"
#include "expand.h"
#include "path.h"
#include "popen.h"
#include "shell.h"
#include "vec.h"
