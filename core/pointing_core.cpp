#include "core/pointing_core.h"

namespace HV {

CPAECore::~CPAECore() { ListenToAligner(nullptr); }

void CPAECore::ListenToAligner(const std::shared_ptr<CAligner>& aligner) {
  if (subscription_.HasValue()) {
    Subscription old = std::move(subscription_.Value());
    // Nullable keeps its value on Reset: overwrite it first so no share of the aligner stays.
    subscription_ = Subscription{};
    subscription_.Reset();
    old.aligner->Changed.RemoveListener(old.listenerId);
    old.aligner.reset();
  }
  if (aligner) {
    const int id = aligner->Changed.AddListener([this] { OnAlignmentChanged(); });
    subscription_ = Subscription{aligner, id};
  }
}

std::shared_ptr<CAligner> CPAECore::FollowedAligner() const {
  return subscription_.HasValue() ? subscription_.Value().aligner : nullptr;
}

void CPAECore::AddCorrection(PAECorrection correction) {
  std::lock_guard<std::mutex> lock(mutex_);
  corrections_.push_back(std::move(correction));
}

std::vector<PAECorrection> CPAECore::Corrections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return corrections_;
}

void CPAECore::OnAlignmentChanged() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    corrections_.clear();
  }
  Changed.Fire();
}

}  // namespace HV
