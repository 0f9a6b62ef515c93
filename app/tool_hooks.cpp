#include "app/tool_hooks.h"

ToolHooks& ToolsHooks() {
  static ToolHooks hooks;
  return hooks;
}

void OpenConnectPopup(std::function<void(int)> done) {
  if (ToolsHooks().showConnectPopup) {
    ToolsHooks().showConnectPopup(std::move(done));
  } else if (done) {
    done(2);
  }
}
