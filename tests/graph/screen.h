// A fresh emulated PC for each test, and theScreen as the program starts with it.
#pragma once

#include <gtest/gtest.h>

#include "graph/display.h"
#include "platform/machine/machine.h"
#include "platform/machine/vga.h"
#include "tests/support/scopedscreen.h"

class ScreenTest : public ::testing::Test {
 protected:
  platform::VideoCard& card() { return machine_->video; }

 private:
  platform::ScopedMachine machine_;
  ScopedScreen screen_;  // after the machine, so it lets go of the screen first
};
