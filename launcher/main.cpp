#include "launcher/runs.h"
#include "platform/process_exit.h"

int main(int argc, char** argv) {
  orvale::platform::prepare_process();
  orvale::platform::end_process(orvale::launcher_main(argc, argv));
}
