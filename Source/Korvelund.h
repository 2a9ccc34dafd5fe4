// The one header a game includes.
#pragma once

#include "Core/Buffer.h"
#include "Core/DateTime.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/WString.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/StreamBuffer.h"
#include "Scripting/VirtualMachine.h"
