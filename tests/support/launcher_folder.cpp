#include "support/launcher_folder.h"

#include <cstdlib>

#include "support/run_program.h"

namespace orvale::test {

namespace fs = std::filesystem;

void LauncherFolderTest::SetUp() {
  fs::create_directories(updates_site);
  fs::create_directories(launcher_folder);
  ASSERT_TRUE(server.start(dir / "site"));
  fs::copy_file(launcher_path(), launcher_folder / "Launcher");
  // The launchers started here pause 20, 80 and 300 ms between download attempts, also when the
  // test program is started by hand.
  ::setenv("ORVALE_TEST_RETRY_PAUSE_MS", "20", 1);
}

void LauncherFolderTest::make_release(const std::string& arguments) {
  const std::string command = make_release_command() + " --out " + quoted(updates_site) + " --base-url " + base_url() +
                              " " + arguments + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace orvale::test
