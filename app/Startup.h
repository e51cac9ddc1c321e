// The start-up sequence: the four windows in their fixed order, then the event loop.
#pragma once

namespace vx {

class TApplication;

// Creates, in this order, the login dialog (which thereby becomes the main form), the client table
// window, the user management dialog and the row editor.
void CreateForms(TApplication& application);

// The whole program; returns its exit code, which is 0 on every way out.
int RunProgram(int argc, char** argv);

} // namespace vx
