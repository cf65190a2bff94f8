#include "launcher/launcher_main.h"
#include "platform/process_exit.h"

// tools/make-release reads this from a launcher it cannot run (Launcher.exe on Linux), to refuse
// publishing it under another version than the one it reports.
[[gnu::used]] static const char version_stamp[] = "orvale-launcher-version=" ORVALE_LAUNCHER_VERSION;

int main(int argc, char** argv) {
  orvale::platform::prepare_process();
  orvale::platform::end_process(orvale::launcher_main(argc, argv));
}
