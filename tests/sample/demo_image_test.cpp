// The generated image of the demo and the benchmarks, written as zavelmkimage writes it: the image
// and its summary, and one cut off by a full disk or a failing device, which leaves no image (an
// older one stays) and says why.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample/demo_image.h"
#include "tests/output/output_fixtures.h"

namespace {

TEST(DemoImage, AFailedWriteLeavesNoImageButAnOlderOne) {
  output_test::ScratchFolder folder;
  const DemoImageOptions options{2, 1000, 1};
  const std::string whole = (folder.path / "whole.img").string();
  std::string summary, error;
  ASSERT_TRUE(writeDemoImage(whole, options, summary, error)) << error;
  const uint64_t size = std::filesystem::file_size(whole);
  EXPECT_EQ(summary, whole + ": " + std::to_string(size) + " bytes, 2 model groups");
  std::filesystem::remove(whole);
  output_test::expectFaultsLeaveOnlyOlderFiles(
      folder.path, "demo.img", size, [&](const std::filesystem::path& path, const output_test::FaultCase&) {
        std::string told, failed;
        EXPECT_FALSE(writeDemoImage(path.string(), options, told, failed));
        return failed;
      });
  EXPECT_FALSE(writeDemoImage((folder.path / "no" / "x.img").string(), options, summary, error));
  EXPECT_NE(error.find("no/x.img: cannot create: No such file or directory"), std::string::npos) << error;
}

}  // namespace
