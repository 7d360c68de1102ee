// The build id of a test's build of the render module (tests/cli/CMakeLists.txt): not the id
// that the build gives tolvane-cli, as a module from another build's install would have.
#pragma once
#define TOLVANE_RENDER_BUILD_ID "another build"
