/*
 * Builds the Linux sound backend from the PulseAudio and ALSA backends, passing alsaHasSoundCard
 * as the test for whether ALSA has devices.
 */
#include "platform/SystemSoundBackend.h"

#include "platform/alsa/AlsaSound.h"
#include "platform/linux/ChosenSoundBackend.h"
#include "platform/pulse/PulseSound.h"

namespace nativeaudio::platform {

std::shared_ptr<SoundBackend> makeSystemSoundBackend() {
    return makeChosenSoundBackend(makePulseSound(), makeAlsaSound(), alsaHasSoundCard);
}

}  // namespace nativeaudio::platform
