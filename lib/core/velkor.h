// The core library's master header: every module of lib/core.
#pragma once

#include "access.h"
#include "bool.h"
#include "capture.h"
#include "env.h"
#include "error.h"
#include "expand.h"
#include "host.h"
#include "inpath.h"
#include "path.h"
#include "popen.h"
#include "ptypair.h"
#include "regexp.h"
#include "shell.h"
#include "process.h"
#include "unixdate.h"
#include "vec.h"
