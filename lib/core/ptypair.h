// Opening a pseudo-terminal pair.
#pragma once

#include <string>

namespace velkor {

// Opens a pseudo-terminal pair and stores the master's descriptor in
// *master and, when slave is not null, the slave's in *slave; a slave that
// is not asked for is closed again (it can be opened by its name).  The
// device names are stored when their addresses are not null.  On failure
// (no pair, or a wanted name that cannot be had) nothing stays open, the
// descriptors are -1 and the names empty.  Both descriptors are
// close-on-exec.
void open_pty(int* slave, int* master, std::string* slave_name, std::string* master_name);

}  // namespace velkor
