#include "core/tracking_trace.h"

#include <bit>
#include <numbers>

namespace HV {

namespace {

void AppendFloat(std::vector<uint8_t>& out, double value) {
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void AppendDouble(std::vector<uint8_t>& out, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

double RadiansToArcseconds(double x) { return x / std::numbers::pi * 180.0 * 60.0 * 60.0; }

}  // namespace

// --- CBinStream_File ---

CBinStream_File::~CBinStream_File() {
  if (file_ != nullptr) std::fclose(file_);
}

void CBinStream_File::Write(const std::vector<uint8_t>& bytes) {
  if (file_ == nullptr) {
    file_ = std::fopen(kFileName, "wb");
    if (file_ == nullptr) return;  // record lost; the next write tries again
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
  std::fflush(file_);
}

// --- CBinStream_Net ---

CBinStream_Net::CBinStream_Net() {
  TCPStreamCommParam param;
  param.timeoutMs = kTimeoutMs;
  param.host = kHost;
  param.port = kPort;
  stream_.reset(CreateStreamComm(param));
}

CBinStream_Net::~CBinStream_Net() = default;

void CBinStream_Net::Reset() {
  if (!stream_) return;
  stream_->Close();
  stream_->Open();
}

void CBinStream_Net::Write(const std::vector<uint8_t>& bytes) {
  if (!stream_) return;
  if (!stream_->IsOpen()) stream_->Open();
  stream_->Write(bytes.data(), static_cast<int>(bytes.size()));
}

// --- CAzTrackTrace ---

CAzTrackTrace* CAzTrackTrace::Instance() {
  static CAzTrackTrace* const instance = new CAzTrackTrace();
  return instance;
}

bool CAzTrackTrace::SinksCreated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileSink_ != nullptr && netSink_ != nullptr;
}

void CAzTrackTrace::CreateMissingSinks() {
  if (!fileSink_) fileSink_ = std::make_unique<CBinStream_File>();
  if (!netSink_) netSink_ = std::make_unique<CBinStream_Net>();
}

std::vector<uint8_t> CAzTrackTrace::MakeHeaderRecord(double period, double proportionalGain,
                                                     double integralGain, double derivativeGain,
                                                     double correctionLimit) {
  std::vector<uint8_t> r;
  r.reserve(kHeaderSize);
  r.push_back('S');
  AppendFloat(r, period);
  AppendFloat(r, proportionalGain);
  AppendFloat(r, integralGain);
  AppendFloat(r, derivativeGain);
  AppendFloat(r, correctionLimit);
  return r;
}

std::vector<uint8_t> CAzTrackTrace::MakeUpdateRecord(double elapsed, const double radians[12]) {
  std::vector<uint8_t> r;
  r.reserve(kUpdateSize);
  r.push_back('A');
  AppendDouble(r, elapsed);
  for (int i = 0; i < 12; ++i) AppendDouble(r, RadiansToArcseconds(radians[i]));
  return r;
}

void CAzTrackTrace::WriteHeader(double period, double proportionalGain, double integralGain,
                                double derivativeGain, double correctionLimit) {
  std::lock_guard<std::mutex> lock(mutex_);
  CreateMissingSinks();
  if (fileEnabled_.load()) fileSink_->Reset();
  if (netEnabled_.load()) netSink_->Reset();
  WriteLocked(MakeHeaderRecord(period, proportionalGain, integralGain, derivativeGain,
                               correctionLimit));
}

void CAzTrackTrace::WriteUpdate(double elapsed, double target0, double target1, double position0,
                                double position1, double integral0, double integral1,
                                double derivative0, double derivative1, double baseSpeed0,
                                double baseSpeed1, double correction0, double correction1) {
  const double values[12] = {target0,     target1,     position0,  position1,
                             integral0,   integral1,   derivative0, derivative1,
                             baseSpeed0,  baseSpeed1,  correction0, correction1};
  Write(MakeUpdateRecord(elapsed, values));
}

void CAzTrackTrace::Write(const std::vector<uint8_t>& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(record);
}

void CAzTrackTrace::WriteLocked(const std::vector<uint8_t>& record) {
  CreateMissingSinks();
  if (fileEnabled_.load()) fileSink_->Write(record);
  if (netEnabled_.load()) netSink_->Write(record);
}

}  // namespace HV
