// The one header a game includes.
#pragma once

#include "Core/Object.h"
#include "Core/String.h"
#include "Core/WString.h"
#include "Scripting/VirtualMachine.h"
