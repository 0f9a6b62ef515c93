// fuzz-links: hv_core
// Feeds the input, in chunks, into a pseudo-terminal as the device's bytes and reads them through
// the serial stream with varying read sizes (serial_read_rig.h), each cut to what is still to
// come: no read waits for the line to go quiet, so an input takes microseconds. The quiet
// interval itself is fuzzed by serial_line_read.
#include "serial_read_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return serial_fuzz::WriteAndReadBack(data, size, /*cutToWhatIsLeft=*/true);
}
