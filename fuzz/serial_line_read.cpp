// fuzz-links: hv_core
// Feeds the input, in chunks, into a pseudo-terminal as the device's bytes and reads them through
// the serial stream with varying read sizes (serial_read_rig.h), some larger than what is left.
// This is the slow target, kept for the line itself: such a read ends on the line's quiet
// interval, a real wait of tens of milliseconds, so it runs tens of inputs a second;
// serial_stream_read covers the rest fast.
#include "serial_read_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return serial_fuzz::WriteAndReadBack(data, size, /*cutToWhatIsLeft=*/false);
}
