#pragma once
// The slot of the process's one AudioController, shared by the methods of the class
// NativeAudio and the natives of the package nativeaudio.

#include "control/AudioController.h"
#include "jni/SharedInstance.h"

namespace nativeaudio::jni {

using Controllers = SharedInstance<AudioController>;

// Never destroyed: the library does no work when it is unloaded or the process exits.
Controllers& controllerSlot();

}  // namespace nativeaudio::jni
