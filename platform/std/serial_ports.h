// The serial ports the settings form offers: the device nodes ttyS*, ttyUSB* and ttyACM* that
// exist and open, then the stable names under serial/by-id, all as full paths; a saved port that
// is not listed but still exists (a by-id name, a pseudo-terminal) is kept in the list rather than
// replaced. Reads the file system only; any thread.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Device nodes under devRoot whose names start with ttyS, ttyUSB or ttyACM and that open for
// reading and writing (non-blocking, without becoming the controlling terminal), in natural
// order (ttyS2 before ttyS10), followed by every entry of devRoot/serial/by-id in name order.
std::vector<std::string> ListSerialPorts(const std::string& devRoot = "/dev");

// ports with saved appended when saved is not empty, not already listed and names an existing
// file system entry; otherwise ports unchanged.
std::vector<std::string> KeepSavedPort(std::vector<std::string> ports, const std::string& saved);

}  // namespace plat
