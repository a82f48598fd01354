#pragma once
// Runs the real `zavel` program on files written into a scratch folder, capturing its exit
// status, standard output and standard error.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

using Outcome = test_support::CommandRun;

class ZavelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = (dir_ / name).string();
    test_support::writeBytes(path, bytes);
    return path;
  }

  // args is pasted into a shell command line: quote paths in it. environment ("NAME=value ...")
  // is set for the program alone.
  Outcome run(const std::string& args, const std::string& environment = "") const {
    const std::string prefix = environment.empty() ? "" : "env " + environment + " ";
    return test_support::runShell(prefix + "'" + ZAVEL_PROGRAM + "' " + args);
  }

  // A shell command run in the scratch folder, which must succeed; its standard output.
  std::string shell(const std::string& command) const {
    const test_support::CommandRun result = test_support::runShell(command, dir_);
    EXPECT_EQ(result.status, 0) << command;
    return result.out;
  }

  // `zavel info --json ARGS`, which must succeed.
  nlohmann::json json(const std::string& args) const {
    const Outcome r = run("info --json " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }

  test_support::ScratchFolder scratch_{"zavel"};
  std::filesystem::path dir_ = scratch_.path;
};
