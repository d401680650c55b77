/*
 * Tests for the preferred shell once; later calls reuse that answer.
 */
#include "shell.h"

#include <unistd.h>

namespace velkor {

const char* command_shell() {
    static const char* shell = access(QVSH, X_OK) == 0 ? QVSH : "/bin/sh";
    return shell;
}

}  // namespace velkor
