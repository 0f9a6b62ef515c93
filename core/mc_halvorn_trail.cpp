// The motor controller's field codecs for the extended trail commands: positions and speeds as
// 8 hex digits, the 10-byte value reply, and the 16-digit position pair of the point replies.
#include <cstdint>

#include "core/bytes.h"
#include "core/mc_halvorn.h"

namespace HV {

std::vector<uint8_t> CMC_Halvorn::EncodeAxisPosition(int axis, double radians) {
  return IntToHexBE(protocol.AngleToSteps(axis, AxisToMotorAngle(axis, radians)), 4);
}

std::vector<uint8_t> CMC_Halvorn::EncodeAxisSpeed(int axis, double radiansPerSecond) {
  return IntToHexBE(protocol.AngleToSteps(axis, radiansPerSecond * 1024.0), 4);
}

bool CMC_Halvorn::DecodeHex32Reply(const std::vector<uint8_t>& reply, uint32_t* value) {
  if (reply.size() != 10 || reply[0] != '=' || reply[9] != '\r') return false;
  int32_t v = 0;
  if (!HexToIntBE(SubBytes(reply, 1, 9), v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool CMC_Halvorn::DecodeAxisPositions(const std::vector<uint8_t>& digits, double out[2]) {
  if (digits.size() != 16) return false;
  int32_t steps[2] = {0, 0};
  if (!HexToIntBE(SubBytes(digits, 0, 8), steps[0])) return false;
  if (!HexToIntBE(SubBytes(digits, 8, 16), steps[1])) return false;
  for (int axis = 0; axis < 2; ++axis)
    out[axis] = MotorToAxisAngle(axis, protocol.StepsToAngle(axis, steps[axis]));
  return true;
}

}  // namespace HV
