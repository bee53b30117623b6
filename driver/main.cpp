// The pre-installer's entry point: the main block under the platform's report of uncaught errors.
#include "driver/Setup_Brimvale.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Handed on to Setup.exe unchanged: an unattended deployment's switches reach it.
  Setup_Brimvale::SetupArguments = platform::ProgramArguments(argc, argv);
  return platform::RunApplication(Setup_Brimvale::MainBlock);
}
