// Which command shell the system's command runners use.
#pragma once

namespace velkor {

// The environment's command shell, run with the arguments "sh", "-c" and
// the command.  Machines without it get /bin/sh in its place.
inline constexpr const char* QVSH = "/bin/QVsh";
const char* command_shell();

}  // namespace velkor
