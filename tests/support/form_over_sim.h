#pragma once

// The form started over a running simulator, as the program starts on a DVR's page: the
// simulator's announcement read and its channels counted before a test begins. Header only, so
// each test binary links it with the host and simulator libraries it already has.
#include <gtest/gtest.h>

#include <memory>

#include "host/kestrova_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "tests/support/test_support.h"

namespace testsupport {

class FormOverSim : public ::testing::Test {
 protected:
  static constexpr int kChannels = 4;

  // A subclass that does more calls this first and stops on HasFatalFailure().
  void SetUp() override {
    sim::SimConfig config;
    config.channelNames = sim::SimConfig::defaultChannelNames(kChannels);
    dvr_ = std::make_unique<sim::DvrSim>(config);
    ASSERT_TRUE(dvr_->start()) << dvr_->error().toStdString();
    form_ = std::make_unique<TKestrovaIE_ZK>(dvr_->webUrl());
    form_->show();
    ASSERT_TRUE(waitUntil([] { return gSystemInfo->ChannelCount == kChannels; }));
  }
  void TearDown() override {
    form_.reset();
    dvr_.reset();
  }

  ScopedDataRoot root_;
  std::unique_ptr<sim::DvrSim> dvr_;
  std::unique_ptr<TKestrovaIE_ZK> form_;
};

}  // namespace testsupport
