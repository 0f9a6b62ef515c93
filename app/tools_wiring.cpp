#include "app/tools_wiring.h"

#include "app/app_hooks.h"
#include "app/forms/polar_scope.h"
#include "app/forms_man.h"
#include "app/tool_hooks.h"

void WireTools() {
  Hooks().polarScope = [] {
    if (ToolsHooks().setFooterMessage) ToolsHooks().setFooterMessage("");
    CFormsMan::Instance()->Show(Tf_PolarScope::Instance());
  };
}
