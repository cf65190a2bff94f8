#include "launcher/runs.h"

int main(int argc, char** argv) { return orvale::launcher_main(argc, argv); }
