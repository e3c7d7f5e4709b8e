// A fresh emulated PC for each test, with theScreen looking at its video window.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "graph/display.h"
#include "platform/machine/machine.h"
#include "platform/machine/vga.h"

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.emplace();
    theScreen.g_mem = segment(0xA000);
    curbank = -1;
    curmode = -1;
  }
  void TearDown() override {
    machine_.reset();
    theScreen.g_mem = segment(0xA000);  // back to the program's machine
    theScreen.g_clip = nullptr;
    theScreen.pointershown = 0;
  }
  platform::VideoCard& card() { return (*machine_)->video; }

 private:
  std::optional<platform::ScopedMachine> machine_;
};
