#pragma once

// The render module (RenderModule.h) as a program finds and loads it: tolvane-cli when it first
// renders or plays, the window when it first plays. The module lies in a folder relative to the
// program's own, the same for both programs, installed and in the build tree.

#include "RenderModule.h"

#include <string>

namespace tolvane::sound {

// Where the render's module is: the program's own folder, as /proc/self/exe names it, then
// TOLVANE_RENDER_MODULE_FOLDER, which the build sets to where it installs the module from where
// it installs the programs (../lib/tolvane), and where it puts the module in the build tree
// from each program there.
std::string renderModuleFileName();

// The render's module, loaded the first time it is asked for and kept for the program's life;
// nothing, and `why` (dlerror()'s reason, or how its build is not the program's) when it cannot
// be loaded.
const RenderModule *renderModule(std::string &why);

} // namespace tolvane::sound
