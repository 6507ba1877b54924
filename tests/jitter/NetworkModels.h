/*
 * Builds the list of simulated networks that the schedule tests run once each and that name those
 * tests. Each model gets a name, a frame count and its own seed, so every network draws a
 * different but repeatable schedule. One or a few impairments are then set on it, and any field
 * left unset keeps NetworkModel's default.
 */
#pragma once
// The networks the jitter buffer is tested and measured on.

#include <vector>

#include "ArrivalSchedule.h"

namespace nativeaudio::testing {

inline constexpr int TwoMinutesOfFrames = 8000;
inline constexpr int TwelveMinutesOfFrames = 48000;

inline std::vector<NetworkModel> networkModels() {
    std::vector<NetworkModel> models;
    // The reference points into models and may dangle after the next emplace_back, so each caller
    // sets every field of a model before the next add.
    auto add = [&models](const char* name, int frames, std::uint32_t seed) -> NetworkModel& {
        NetworkModel& model = models.emplace_back();
        model.name = name;
        model.frames = frames;
        model.seed = seed;
        return model;
    };
    add("steady", TwoMinutesOfFrames, 1);
    add("jitter_20ms", TwoMinutesOfFrames, 2).jitterMs = 20;
    add("jitter_60ms", TwoMinutesOfFrames, 3).jitterMs = 60;
    add("loss_5pct", TwoMinutesOfFrames, 4).lossRate = 0.05;
    add("loss_10pct", TwoMinutesOfFrames, 5).lossRate = 0.10;
    add("loss_20pct", TwoMinutesOfFrames, 6).lossRate = 0.20;
    NetworkModel& bursts = add("bursts_2_3", TwoMinutesOfFrames, 7);
    bursts.lossRate = 0.10;
    bursts.burstMin = 2;
    bursts.burstMax = 3;
    add("reorder", TwoMinutesOfFrames, 8).reorderRate = 0.05;
    add("duplicates", TwoMinutesOfFrames, 9).duplicateRate = 0.05;
    NetworkModel& stalls = add("stall_300ms_every_5s", TwoMinutesOfFrames, 10);
    stalls.stallEveryMs = 5000;
    stalls.stallMs = 300;
    NetworkModel& mixed = add("jitter_20ms_loss_5pct", TwoMinutesOfFrames, 11);
    mixed.jitterMs = 20;
    mixed.lossRate = 0.05;
    // Both clock models send 48000 frames rather than 8000, so a 0.001 skew drifts by 48 frames'
    // worth over the run.
    add("clock_fast_0.1pct", TwelveMinutesOfFrames, 12).clockSkew = 0.001;
    add("clock_slow_0.1pct", TwelveMinutesOfFrames, 13).clockSkew = -0.001;
    return models;
}

}  // namespace nativeaudio::testing
