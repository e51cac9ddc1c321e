// The start-up sequence: the program's state, the four windows in their fixed order, then the
// event loop.
#pragma once

namespace vx {

class Application;
struct ProgramState;
struct Windows;

// Creates, in this order, the login dialog (which thereby becomes the main form), the client table
// window, the user management dialog and the row editor, each with state and windows.
void CreateForms(Application& application, ProgramState& state, Windows& windows);

// The whole program; returns its exit code, which is 0 on every way out.
int RunProgram(int argc, char** argv);

} // namespace vx
