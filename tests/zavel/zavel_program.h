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

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class ZavelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zavel-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // args is pasted into a shell command line: quote paths in it. environment ("NAME=value ...")
  // is set for the program alone.
  Outcome run(const std::string& args, const std::string& environment = "") const {
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    const std::string prefix = environment.empty() ? "" : "env " + environment + " ";
    const std::string command = prefix + "'" + ZAVEL_PROGRAM + "' " + args + " >'" + out + "' 2>'" + err + "'";
    Outcome r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::stringstream o, e;
    o << std::ifstream(out).rdbuf();
    e << std::ifstream(err).rdbuf();
    r.out = o.str();
    r.err = e.str();
    return r;
  }

  // A shell command run in the scratch folder, which must succeed; its standard output.
  std::string shell(const std::string& command) const {
    const std::string out = (dir_ / "shell-stdout").string();
    const int raw = std::system(("cd '" + dir_.string() + "' && { " + command + "; } >'" + out + "'").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
    std::stringstream o;
    o << std::ifstream(out).rdbuf();
    return o.str();
  }

  // `zavel info --json ARGS`, which must succeed.
  nlohmann::json json(const std::string& args) const {
    const Outcome r = run("info --json " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }

  std::filesystem::path dir_;
};
