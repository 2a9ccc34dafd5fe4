// The window tests' display session, shared by the GUI tests that need a real window.
#include "Window/XSession.cpp"
