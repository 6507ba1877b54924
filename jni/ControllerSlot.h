#pragma once
// The controllers of the process: the one of the class NativeAudio, in its slot, and
// one per running operation of the package nativeaudio, each under a handle.
//
// The two never run at once: NativeAudio's starts and the package's creation of a
// controller happen under one lock (startGuard). NativeAudio's starts are refused
// while a package controller exists; a package controller is not created while
// NativeAudio's controller runs or starts an operation.

#include <mutex>

#include "control/AudioController.h"
#include "jni/HandleRegistry.h"
#include "jni/SharedInstance.h"

namespace nativeaudio::jni {

using Controllers = SharedInstance<AudioController>;
using PackageControllers = HandleRegistry<AudioController>;

// Never destroyed: the library does no work when it is unloaded or the process exits.
Controllers& controllerSlot();
PackageControllers& packageControllers();
std::mutex& startGuard();

}  // namespace nativeaudio::jni
