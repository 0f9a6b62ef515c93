// The memory the running process holds, as the kernel reports it (Linux /proc). Any thread.
#pragma once

namespace plat {

// The resident set of the process now (VmRSS of /proc/self/status), in KiB; 0 when unknown.
long ResidentKb();

}  // namespace plat
