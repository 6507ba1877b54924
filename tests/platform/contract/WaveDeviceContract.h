#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "contract/DeviceRig.h"

// The WaveIn/WaveOut contract (platform/WaveDevice.h), written once and run on
// every backend: each test program instantiates it with its backend's rig:
//   INSTANTIATE_TEST_SUITE_P(Backend, WaveDeviceContract, ::testing::Values(RigMaker{...}),
//                            contract::rigName);

namespace nativeaudio::platform::contract {

class WaveDeviceContract : public ::testing::TestWithParam<RigMaker> {
protected:
    void SetUp() override;
    std::unique_ptr<DeviceRig> rig_;
};

std::string rigName(const ::testing::TestParamInfo<RigMaker>& info);
// Test listings show the rig by its name.
void PrintTo(const RigMaker& rig, std::ostream* out);

}  // namespace nativeaudio::platform::contract
