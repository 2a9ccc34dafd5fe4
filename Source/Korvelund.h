// The one header a game includes.
#pragma once

#include "Core/Object.h"
#include "Core/String.h"
#include "Core/WString.h"
#include "Scripting/VirtualMachine.h"
#include "Engine/GameEngine.h"
#include "Engine/IDSystem.h"
#include "Engine/Mutex.h"
#include "Engine/Semaphore.h"
#include "Engine/Thread.h"
#include "Engine/ThreadManager.h"
#include "Files/Console.h"
#include "Files/MessageBox.h"
#include "Window/Event.h"
