// Pointing corrections that belong to one alignment of a mount: the core follows an aligner's
// change event and empties its list whenever the alignment changes, then fires its own event.
// ListenToAligner runs on one owner thread; the listener runs on the aligner's firing thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/nullable.h"
#include "core/star_alignment.h"

namespace HV {

// One pointing correction; only its name is read by the present operations.
struct PAECorrection {
  std::string name;
};

class CPAECore {
 public:
  CPAECore() = default;
  ~CPAECore();
  CPAECore(const CPAECore&) = delete;
  CPAECore& operator=(const CPAECore&) = delete;

  // Fired after the list was emptied because the followed alignment changed.
  CEventSource<> Changed;

  // Follows the given aligner instead of the current one (keeping it alive while followed);
  // an empty pointer just stops following.
  void ListenToAligner(const std::shared_ptr<CAligner>& aligner);
  // The aligner followed, or null.
  std::shared_ptr<CAligner> FollowedAligner() const;

  void AddCorrection(PAECorrection correction);
  std::vector<PAECorrection> Corrections() const;

 private:
  struct Subscription {
    std::shared_ptr<CAligner> aligner;
    int listenerId = 0;
  };
  void OnAlignmentChanged();

  Nullable<Subscription> subscription_;
  mutable std::mutex mutex_;  // guards corrections_; never held while Changed fires
  std::vector<PAECorrection> corrections_;
};

}  // namespace HV
