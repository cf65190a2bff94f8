#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/test_server.h"

namespace orvale::test {

// A launcher folder holding this build's Launcher, and a loopback update site that
// tools/make-release publishes to: where the tests of whole update runs start.
class LauncherFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string base_url() const { return server.http_url("/orvale/updates"); }
  std::string manifest_url() const { return base_url() + "/latest.json"; }
  // tools/make-release --out (the site) --base-url (its address) ARGUMENTS, which must succeed.
  void make_release(const std::string& arguments);

  TempDir dir;
  std::filesystem::path updates_site = dir / "site" / "orvale" / "updates";
  std::filesystem::path launcher_folder = dir / "launcher";
  TestServer server;
};

}  // namespace orvale::test
