// The Lua binding layer: usertypes, functions, overloads, properties and value conversion.
// Include only in .cpp files: it pulls in the Lua headers. See README.md beside it.
#pragma once
#include "Scripting/Binding/StateRecord.h" // the state record, userdata layout, type records
#include "Scripting/Binding/Stack.h"       // the stack conversions
#include "Scripting/Binding/Call.h"        // the call and overload machinery, globals, values from C++
#include "Scripting/Binding/Class.h"       // the class builder
